// SPDX-License-Identifier: MIT
#pragma once

// Blocking-with-deadline reads and writes on a non-blocking descriptor. While waiting, the caller's idle
// hook runs about every 20 ms so that a user interface stays painted.
#include "link/transport.h"

#include <cstddef>
#include <cstdint>

namespace varnox::serial_io {

constexpr int kIdleSliceMs = 20;

// True when fd has bytes (or hung up) within timeoutMs; timeoutMs 0 polls once.
bool waitReadable(int fd, int timeoutMs);
// Reads what is available right now, at most n bytes; 0 when nothing (or the line hung up).
std::size_t readAvailable(int fd, std::uint8_t* buf, std::size_t n);
// Writes all n bytes within timeoutMs; true when every byte was handed to the driver.
bool writeAll(int fd, const std::uint8_t* buf, std::size_t n, int timeoutMs);

// An answer: the first byte within firstByteMs, then bytes until gapMs pass without one, the buffer is
// full (more bytes after that set `overflow`), or `complete` says the answer is whole.
Received receiveAnswer(int fd, std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                       const AnswerComplete& complete);

} // namespace varnox::serial_io
