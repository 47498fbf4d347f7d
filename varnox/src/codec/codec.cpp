#include "codec/codec.h"

#include "codec/crc16.h"
#include "codec/frame.h"
#include "codec/status_messages.h"

#include <cstring>
#include <span>

namespace varnox {
namespace {

constexpr int kGapMs = 50;
constexpr int kWaitRereadMs = 30000;
constexpr int kWaitRereadLongMs = 40000;
constexpr std::size_t kStatusPacketSize = 7; // "ER"/"NP": tag, 2 bytes, status, checksum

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

Received receiveInto(DeviceContext& ctx, int firstByteMs, const AnswerComplete& complete)
{
    std::memset(ctx.frameBuf, 0, sizeof ctx.frameBuf);
    return ctx.transport().receiveBytes(ctx.frameBuf, sizeof ctx.frameBuf, kGapMs, firstByteMs, complete);
}

// One answer packet, waiting again for as long as the device answers "WT".
void receivePacket(DeviceContext& ctx, int firstByteMs, int waitMs)
{
    Received r = receiveInto(ctx, firstByteMs, okPacketComplete);
    scanResponse(ctx, r.count, r.overflow);
    while (ctx.waitFlag) {
        ctx.dataLen = 0;
        r = receiveInto(ctx, waitMs, okPacketComplete);
        scanResponse(ctx, r.count, r.overflow);
    }
}

void clearExchangeState(DeviceContext& ctx, char* msg)
{
    if (msg)
        msg[0] = 0;
    ctx.answered = ctx.ok = 0;
    ctx.status = ctx.moreFlag = 0;
    ctx.dataLen = 0;
}

bool send(DeviceContext& ctx, std::size_t frameLen) { return ctx.transport().sendBytes(ctx.frameBuf, frameLen); }

int finish(DeviceContext& ctx, char* msg)
{
    statusMessage(ctx, msg);
    return ctx.answered && ctx.ok ? 1 : 0;
}

} // namespace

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
    if (!send(ctx, buildContinuationFrame(ctx.frameBuf)))
        ctx.status = 255;
    else
        receivePacket(ctx, kDefaultTimeoutMs, kWaitRereadMs);
    return finish(ctx, msg);
}

} // namespace varnox
