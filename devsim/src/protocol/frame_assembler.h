// SPDX-License-Identifier: MIT
#pragma once

// Reassembles the PC's request frames from the received byte stream.
//
// Frames: 1B 10 cmd flag len data crc, where len = 5 + data size and the CRC covers the len bytes before it;
// the continuation frame is 'N' 'P' 00 00 05 crc. A long request arrives as chunk frames (flag 1, len 0xFD,
// 248 data bytes each) followed by a last frame with flag 0; every accepted chunk is reported so the device
// can acknowledge it.
//
// Faulty input is answered with a status and the assembler then drops bytes until the next frame header
// (or until the line has been quiet), so one broken frame yields one error answer, not one per byte:
//  - a first byte pair that is neither 1B 10 nor 'N' 'P'                        -> 33 bad header
//  - len < 5, a chunk whose len is not 0xFD, a continuation whose len is not 5,
//    a long request beyond 1000 data bytes, or a frame cut short by silence   -> 34 bad length
//  - a flag other than 0 and 1, or a chunk of another command than the first  -> 32 bad command type
//  - a checksum that does not match                                           -> 31 bad checksum
// Any error also abandons a long request in progress.
#include "protocol/bytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace devsim {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequestData = 1000; // the PC assembles requests in a 1000-byte area

enum class FrameEventKind { Request, Continuation, ChunkAccepted, Error };

struct FrameEvent {
    FrameEventKind kind = FrameEventKind::Error;
    std::uint8_t code = 0;         // Request, ChunkAccepted: the command code
    Bytes data;                    // Request: the whole reassembled request data
    std::uint8_t status = 0;       // Error: the status to answer with
    Clock::time_point startedAt{}; // arrival of the frame's first byte
    std::size_t frameBytes = 0;    // bytes the frame took on the line
};

class FrameAssembler {
  public:
    std::vector<FrameEvent> feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

    // A frame that stopped arriving before its end: after quietFor without bytes it is answered with 34
    // and dropped. Otherwise the quiet line ends any resynchronisation.
    std::optional<FrameEvent> lineQuiet(Clock::time_point now, Clock::duration quietFor);

    bool inFrame() const { return !frame_.empty(); }

  private:
    void take(std::uint8_t byte, Clock::time_point now, std::vector<FrameEvent>& out);
    bool checkHeader(std::vector<FrameEvent>& out);
    bool checkLength(std::vector<FrameEvent>& out);
    void finishFrame(std::vector<FrameEvent>& out);
    void finishRequestFrame(std::vector<FrameEvent>& out);
    void fail(std::uint8_t status, std::vector<FrameEvent>& out);
    FrameEvent event(FrameEventKind kind) const;
    bool continuationFrame() const { return frame_[0] == 'N'; }

    Bytes frame_;
    Bytes request_;
    std::uint8_t requestCode_ = 0;
    bool longRequest_ = false;
    bool resyncing_ = false;
    Clock::time_point frameStart_{};
    Clock::time_point lastByte_{};
};

} // namespace devsim
