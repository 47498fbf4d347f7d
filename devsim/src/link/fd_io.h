// SPDX-License-Identifier: MIT
#pragma once

// Descriptor helpers shared by the links.
#include <cstddef>
#include <cstdint>

namespace devsim::fd_io {

enum class Readiness { Readable, Timeout, HungUp, Failed };

Readiness waitReadable(int fd, int timeoutMs);
// Writes all n bytes in pieces of at most maxPiece bytes (0 = any size), waiting up to timeoutMs for room
// each time the descriptor is full.
bool writeAll(int fd, const std::uint8_t* data, std::size_t n, std::size_t maxPiece, int timeoutMs);

} // namespace devsim::fd_io
