// SPDX-License-Identifier: MIT
#pragma once

// Blocking-with-deadline reads and writes on a non-blocking descriptor. While waiting, the wait control's
// slice runs about every 20 ms (the idle hook, so that a user interface stays painted; a cancel ends the wait).
#include "link/transport.h"
#include "link/wait_control.h"

#include <cstddef>
#include <cstdint>

namespace varnox::serial_io {

constexpr int kIdleSliceMs = 20;

// True when fd has bytes (or hung up) within timeoutMs; timeoutMs 0 polls once.
bool waitReadable(int fd, int timeoutMs, const WaitControl* wait = nullptr);
// Reads what is available right now, at most n bytes; 0 when nothing (or the line hung up).
std::size_t readAvailable(int fd, std::uint8_t* buf, std::size_t n);
// Writes all n bytes within timeoutMs; true when every byte was handed to the driver.
bool writeAll(int fd, const std::uint8_t* buf, std::size_t n, int timeoutMs);

// An answer: the first byte within firstByteMs, then bytes until gapMs pass without one, the buffer is
// full (more bytes after that set `overflow`), or `complete` says the answer is whole.
Received receiveAnswer(int fd, std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                       const AnswerComplete& complete, const WaitControl* wait = nullptr);

} // namespace varnox::serial_io
