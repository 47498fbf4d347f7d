// SPDX-License-Identifier: MIT
#include "protocol/frame_assembler.h"

#include "codec/crc16.h"
#include "protocol/status_codes.h"

namespace devsim {
namespace {

constexpr std::uint8_t kHeader0 = 0x1B;
constexpr std::uint8_t kHeader1 = 0x10;
constexpr std::uint8_t kChunkLength = 0xFD;
constexpr std::uint8_t kContinuationLength = 5;
// Byte offsets in a frame: command at 2, flag at 3, length at 4, data from 5.
constexpr std::size_t kLengthAt = 4;
constexpr std::size_t kFlagAt = 3;
constexpr std::size_t kDataAt = 5;

bool startsFrame(std::uint8_t b) { return b == kHeader0 || b == 'N'; }

bool headerPair(std::uint8_t a, std::uint8_t b) { return (a == kHeader0 && b == kHeader1) || (a == 'N' && b == 'P'); }

} // namespace

std::vector<FrameEvent> FrameAssembler::feed(std::span<const std::uint8_t> bytes, Clock::time_point now)
{
    std::vector<FrameEvent> out;
    for (std::uint8_t b : bytes)
        take(b, now, out);
    // lastByte_ is updated after the bytes are taken, so lineQuiet measures silence from the end
    // of the last batch.
    if (!bytes.empty())
        lastByte_ = now;
    return out;
}

std::optional<FrameEvent> FrameAssembler::lineQuiet(Clock::time_point now, Clock::duration quietFor)
{
    if (now - lastByte_ < quietFor)
        return std::nullopt;
    if (frame_.empty()) {
        resyncing_ = false;
        return std::nullopt;
    }
    std::vector<FrameEvent> out;
    // fail reports the partial frame as a bad length and sets resyncing_, which is then cleared so
    // the next byte starts afresh.
    fail(status::kBadLength, out);
    resyncing_ = false;
    return out.front();
}

void FrameAssembler::take(std::uint8_t byte, Clock::time_point now, std::vector<FrameEvent>& out)
{
    if (frame_.empty()) {
        // Outside a frame, the first stray byte is answered once with a bad header. The error puts
        // the assembler into resync, so further stray bytes are dropped silently until a header or
        // a quiet line.
        if (!startsFrame(byte)) {
            if (!resyncing_) {
                frameStart_ = now;
                frame_.push_back(byte);
                fail(status::kBadHeader, out);
            }
            return;
        }
        frameStart_ = now;
    }
    frame_.push_back(byte);
    if (frame_.size() == 2 && !checkHeader(out)) {
        // For 1B 1B 10 …, the pair 1B 1B fails, and the second 1B is fed again to start the real
        // frame, so only one error results.
        if (startsFrame(byte)) // the second byte may itself begin the real frame
            take(byte, now, out);
        return;
    }
    if (frame_.size() == kLengthAt + 1 && !checkLength(out))
        return;
    // A frame is complete at len + 2 bytes (len bytes plus the CRC). For len 5 that is 7 bytes
    // with no data.
    if (frame_.size() > kLengthAt && frame_.size() == std::size_t{frame_[kLengthAt]} + 2)
        finishFrame(out);
}

bool FrameAssembler::checkHeader(std::vector<FrameEvent>& out)
{
    if (headerPair(frame_[0], frame_[1])) {
        resyncing_ = false;
        return true;
    }
    if (resyncing_)
        frame_.clear();
    else
        fail(status::kBadHeader, out);
    return false;
}

bool FrameAssembler::checkLength(std::vector<FrameEvent>& out)
{
    std::uint8_t len = frame_[kLengthAt];
    if (continuationFrame()) {
        if (len != kContinuationLength)
            fail(status::kBadLength, out);
        return len == kContinuationLength;
    }
    std::uint8_t flag = frame_[kFlagAt];
    if (flag > 1) {
        fail(status::kBadCommandType, out);
        return false;
    }
    if (len < kDataAt || (flag == 1 && len != kChunkLength)) {
        fail(status::kBadLength, out);
        return false;
    }
    return true;
}

void FrameAssembler::finishFrame(std::vector<FrameEvent>& out)
{
    std::size_t len = frame_[kLengthAt];
    // The CRC covers the first len bytes and is stored high byte first in the two bytes after
    // them.
    std::uint16_t crc = varnox::crc16(frame_.data(), len);
    if (frame_[len] != static_cast<std::uint8_t>(crc >> 8) || frame_[len + 1] != static_cast<std::uint8_t>(crc)) {
        fail(status::kBadChecksum, out);
        return;
    }
    if (continuationFrame()) {
        // A continuation frame abandons any long request still being gathered.
        longRequest_ = false;
        request_.clear();
        out.push_back(event(FrameEventKind::Continuation));
        frame_.clear();
        return;
    }
    finishRequestFrame(out);
}

void FrameAssembler::finishRequestFrame(std::vector<FrameEvent>& out)
{
    std::uint8_t code = frame_[2];
    bool more = frame_[kFlagAt] == 1;
    // All chunks must carry the first chunk's command. The 1000-byte cap allows four 248-byte
    // chunks (992) and at most 8 more in the last frame.
    if (longRequest_ && code != requestCode_) {
        fail(status::kBadCommandType, out);
        return;
    }
    std::size_t len = frame_[kLengthAt];
    if (request_.size() + (len - kDataAt) > kMaxRequestData) {
        fail(status::kBadLength, out);
        return;
    }
    request_.insert(request_.end(), frame_.begin() + kDataAt, frame_.begin() + static_cast<std::ptrdiff_t>(len));
    requestCode_ = code;
    FrameEvent e = event(more ? FrameEventKind::ChunkAccepted : FrameEventKind::Request);
    e.code = code;
    if (more) {
        longRequest_ = true;
    } else {
        // request_ is cleared after the move so the next request starts empty.
        e.data = std::move(request_);
        request_.clear();
        longRequest_ = false;
    }
    out.push_back(std::move(e));
    frame_.clear();
}

void FrameAssembler::fail(std::uint8_t status, std::vector<FrameEvent>& out)
{
    // The event is built before frame_ is cleared so that frameBytes reports the bytes the broken
    // frame took.
    FrameEvent e = event(FrameEventKind::Error);
    e.status = status;
    out.push_back(std::move(e));
    frame_.clear();
    request_.clear();
    longRequest_ = false;
    resyncing_ = true;
}

FrameEvent FrameAssembler::event(FrameEventKind kind) const
{
    FrameEvent e;
    e.kind = kind;
    e.startedAt = frameStart_;
    e.frameBytes = frame_.size();
    return e;
}

} // namespace devsim
