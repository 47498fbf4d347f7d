// SPDX-License-Identifier: MIT
#include "codec/codec.h"

#include "codec/crc16.h"
#include "codec/frame.h"
#include "codec/status_messages.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>

namespace varnox {
namespace {

constexpr int kGapMs = 50;
constexpr int kWaitRereadMs = 30000;
constexpr int kWaitRereadLongMs = 40000;
constexpr std::size_t kStatusPacketSize = 7; // "ER"/"NP": tag, 2 bytes, status, checksum

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool checksumAt(const std::uint8_t* bytes, std::size_t from, std::size_t len)
{
    std::uint16_t crc = crc16(bytes + from, len);
    return bytes[from + len] == static_cast<std::uint8_t>(crc >> 8) &&
           bytes[from + len + 1] == static_cast<std::uint8_t>(crc);
}

PacketScan scanOk(const std::uint8_t* b, std::size_t count, std::size_t p)
{
    PacketScan s{PacketKind::Ok, false, p};
    std::size_t avail = count - p;
    if (avail <= 3)
        return s;
    std::size_t len = b[p + 3];
    if (len < 4 || len + 2 > avail)
        return s;
    s.moreFlag = b[p + 2];
    s.dataLen = len - 4;
    s.valid = checksumAt(b, p, len);
    return s;
}

PacketScan scanStatus(const std::uint8_t* b, std::size_t count, std::size_t p, PacketKind kind)
{
    PacketScan s{kind, false, p};
    if (count - p < kStatusPacketSize)
        return s;
    s.status = b[p + 4];
    s.valid = checksumAt(b, p, 5);
    return s;
}

void failExchange(DeviceContext& ctx)
{
    ctx.dataLen = 0;
    ctx.status = 255;
    ctx.ok = 0;
    ctx.answered = 1;
}

bool okPacketComplete(std::span<const std::uint8_t> bytes)
{
    PacketScan s = scanPacket(bytes.data(), bytes.size());
    return s.kind == PacketKind::Ok && s.valid;
}

// Only a whole "NP" packet ends the wait early: its tail would otherwise arrive after the next chunk's
// purge and be taken for the answer to that chunk.
bool chunkAcknowledged(std::span<const std::uint8_t> bytes)
{
    auto p = findPattern(bytes.data(), bytes.size(), "NP");
    return p && bytes.size() - *p >= kStatusPacketSize;
}

bool send(DeviceContext& ctx, std::size_t frameLen) { return ctx.transport().sendBytes(ctx.frameBuf, frameLen); }

Received receiveInto(DeviceContext& ctx, int firstByteMs, const AnswerComplete& complete)
{
    std::memset(ctx.frameBuf, 0, sizeof ctx.frameBuf);
    return ctx.transport().receiveBytes(ctx.frameBuf, sizeof ctx.frameBuf, kGapMs, firstByteMs, complete);
}

// One answer packet, waiting again while the device answers "WT", but never longer in all than the first wait
// and kWaitLimitMs of "WT" re-reads: a device (or noise) that repeats "WT" must not hold the caller forever.
void receivePacket(DeviceContext& ctx, int firstByteMs, int waitMs)
{
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(firstByteMs) + std::chrono::milliseconds(kWaitLimitMs);
    Received r = receiveInto(ctx, firstByteMs, okPacketComplete);
    scanResponse(ctx, r.count, r.overflow);
    for (int waits = 1; ctx.waitFlag; ++waits) {
        ctx.dataLen = 0;
        int left = msUntil(deadline);
        if (left == 0 || waits > kMaxWaitPackets || ctx.cancelRequested()) {
            ctx.waitFlag = 0;
            ctx.status = 255;
            return;
        }
        r = receiveInto(ctx, std::min(waitMs, left), okPacketComplete);
        scanResponse(ctx, r.count, r.overflow);
    }
}

// Drops every byte that arrives until the line has been quiet for kQuietMs (at most kDrainLimitMs in all).
void drainUntilQuiet(DeviceContext& ctx)
{
    ctx.transport().prepareDrain();
    static std::uint8_t sink[kFrameBufSize];
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDrainLimitMs);
    while (msUntil(deadline) > 0) {
        Received r = ctx.transport().receiveBytes(sink, sizeof sink, kGapMs, kQuietMs, nullptr);
        if (r.count == 0)
            return;
    }
}

bool fenceAnswerIn(const std::uint8_t* b, std::size_t count)
{
    for (std::size_t i = 0; i + kStatusPacketSize <= count; ++i)
        if (b[i] == 'E' && b[i + 1] == 'R' && b[i + 4] == kFenceStatus && checksumAt(b, i, 5))
            return true;
    return false;
}

// Sends the fence and reads until its answer: whatever comes before it answers an earlier request. The device
// answers the fence's unused command code with status 47, which no request of this library ever gets, so its
// answer cannot be mistaken for a late one (an empty "OK" of an earlier command could be).
bool passFence(DeviceContext& ctx, int timeoutMs)
{
    if (!send(ctx, buildFrame(ctx.frameBuf, kFenceCommand, nullptr, 0)))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto fenceSeen = [](std::span<const std::uint8_t> b) { return fenceAnswerIn(b.data(), b.size()); };
    for (int left = timeoutMs; left > 0; left = msUntil(deadline)) {
        Received r = receiveInto(ctx, left, fenceSeen);
        if (r.count == 0)
            return false;
        if (fenceAnswerIn(ctx.frameBuf, r.count))
            return true;
    }
    return false;
}

// A line that failed its last exchange must show it is in step before a new request goes out; a silent device
// thus costs the short fence timeout for each further command, not the command's whole timeout.
bool lineReady(DeviceContext& ctx, int commandTimeoutMs)
{
    if (!ctx.lineSuspect)
        return true;
    const int wait = ctx.connecting ? commandTimeoutMs : std::min(commandTimeoutMs, kFenceTimeoutMs);
    ctx.connecting = false;
    if (!passFence(ctx, wait)) {
        drainUntilQuiet(ctx);
        return false;
    }
    ctx.lineSuspect = false;
    return true;
}

// After an exchange that did not end on its own answer.
void settleAfterFailure(DeviceContext& ctx)
{
    if (ctx.status != 255)
        return;
    ctx.clearCancel(); // the drain itself must not be cut short
    drainUntilQuiet(ctx);
    ctx.lineSuspect = true;
}

void clearExchangeState(DeviceContext& ctx, char* msg)
{
    if (msg)
        msg[0] = 0;
    ctx.clearCancel();
    ctx.answered = ctx.ok = 0;
    ctx.status = ctx.moreFlag = 0;
    ctx.dataLen = 0;
}

int finish(DeviceContext& ctx, char* msg)
{
    settleAfterFailure(ctx);
    // Status 47 is what the fence gets: met by a real request, the line may be one answer behind.
    if (ctx.answered && ctx.status == kFenceStatus)
        ctx.lineSuspect = true;
    statusMessage(ctx, msg);
    return ctx.answered && ctx.ok ? 1 : 0;
}

// Nothing was sent: the line is still suspect and was drained already.
int refuseOnSuspectLine(DeviceContext& ctx, char* msg)
{
    ctx.status = 255;
    statusMessage(ctx, msg);
    return 0;
}

} // namespace

void connectLine(DeviceContext& ctx)
{
    ctx.clearCancel();
    drainUntilQuiet(ctx);
    ctx.lineSuspect = true; // the greeting's empty answer looks like many a late one: the fence goes first
    ctx.connecting = true;
}

void rejectAnswer(DeviceContext& ctx, char* msg, bool silently)
{
    ctx.status = kStatusMisshapenAnswer;
    ctx.ok = 0;
    ctx.dataLen = 0;
    drainUntilQuiet(ctx);
    ctx.lineSuspect = true;
    if (silently) {
        if (msg)
            msg[0] = 0;
    } else {
        statusMessage(ctx, msg);
    }
}

PacketScan scanPacket(const std::uint8_t* b, std::size_t count)
{
    if (count < 4)
        return {PacketKind::TooShort};
    if (auto p = findPattern(b, count, "OK"))
        return scanOk(b, count, *p);
    if (auto p = findPattern(b, count, "ER"))
        return scanStatus(b, count, *p, PacketKind::Er);
    if (auto p = findPattern(b, count, "WT"))
        return {PacketKind::Wait, true, *p};
    if (auto p = findPattern(b, count, "NP"))
        return scanStatus(b, count, *p, PacketKind::Np);
    return {PacketKind::None};
}

void scanResponse(DeviceContext& ctx, std::size_t count, bool overflow)
{
    ctx.answered = ctx.ok = ctx.waitFlag = 0;
    ctx.status = ctx.moreFlag = 0;
    if (overflow) {
        failExchange(ctx);
        return;
    }
    PacketScan s = scanPacket(ctx.frameBuf, count);
    switch (s.kind) {
    case PacketKind::TooShort:
        ctx.status = 255;
        return;
    case PacketKind::None:
        failExchange(ctx);
        return;
    case PacketKind::Wait:
        ctx.waitFlag = 1;
        return;
    case PacketKind::Ok:
        ctx.ok = 1;
        if (!s.valid || ctx.dataLen + s.dataLen > kRespDataSize)
            return failExchange(ctx);
        ctx.moreFlag = s.moreFlag;
        std::memcpy(ctx.respData + ctx.dataLen, ctx.frameBuf + s.tagAt + 4, s.dataLen);
        ctx.dataLen += static_cast<std::int32_t>(s.dataLen);
        ctx.answered = 1;
        return;
    case PacketKind::Er:
    case PacketKind::Np:
        if (!s.valid)
            return failExchange(ctx);
        ctx.status = s.status;
        ctx.answered = 1;
        return;
    }
}

void statusMessage(const DeviceContext& ctx, char* msg)
{
    if (!msg)
        return;
    const std::string& text = statusText(ctx.status);
    std::memcpy(msg, text.c_str(), text.size() + 1);
}

int exchange(DeviceContext& ctx, std::uint8_t cmd, const std::uint8_t* data, std::size_t n, int timeoutMs, char* msg)
{
    clearExchangeState(ctx, msg);
    if (n > kReqDataSize) { // never build a frame from more than the request area holds
        ctx.status = 255;
        return finish(ctx, msg);
    }
    if (!lineReady(ctx, timeoutMs))
        return refuseOnSuspectLine(ctx, msg);
    if (!send(ctx, buildFrame(ctx.frameBuf, cmd, data, n)))
        ctx.status = 255;
    else
        receivePacket(ctx, timeoutMs, kWaitRereadMs);
    return finish(ctx, msg);
}

int exchangeLong(DeviceContext& ctx, std::uint8_t cmd, const std::uint8_t* data, std::size_t n, int timeoutMs,
                 char* msg)
{
    clearExchangeState(ctx, msg);
    if (n > kReqDataSize) {
        ctx.status = 255;
        return finish(ctx, msg);
    }
    if (!lineReady(ctx, timeoutMs))
        return refuseOnSuspectLine(ctx, msg);
    std::size_t sent = 0;
    while (n - sent > kChunkData) {
        bool delivered = send(ctx, buildFrame(ctx.frameBuf, cmd, data + sent, kChunkData, 1));
        if (delivered)
            sent += kChunkData;
        Received r = receiveInto(ctx, timeoutMs, chunkAcknowledged);
        if (!findPattern(ctx.frameBuf, r.count, "NP")) {
            ctx.status = 255;
            return finish(ctx, msg);
        }
    }
    if (!send(ctx, buildFrame(ctx.frameBuf, cmd, data + sent, n - sent)))
        ctx.status = 255;
    else
        receiveAll(ctx, timeoutMs);
    return finish(ctx, msg);
}

void receiveAll(DeviceContext& ctx, int timeoutMs)
{
    for (;;) {
        receivePacket(ctx, timeoutMs, kWaitRereadLongMs);
        if (!(ctx.answered && ctx.ok && ctx.moreFlag == 1))
            return;
        if (!send(ctx, buildContinuationFrame(ctx.frameBuf))) {
            ctx.answered = ctx.ok = 0;
            ctx.status = 255;
            return;
        }
    }
}

int exchangeNext(DeviceContext& ctx, char* msg)
{
    clearExchangeState(ctx, msg);
    if (!lineReady(ctx, kDefaultTimeoutMs))
        return refuseOnSuspectLine(ctx, msg);
    if (!send(ctx, buildContinuationFrame(ctx.frameBuf)))
        ctx.status = 255;
    else
        receivePacket(ctx, kDefaultTimeoutMs, kWaitRereadMs);
    return finish(ctx, msg);
}

} // namespace varnox
