// SPDX-License-Identifier: MIT
#pragma once

// Request frames (PC to device) and the search for answer tags.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace varnox {

constexpr std::size_t kChunkData = 248;         // data bytes of each frame of a chunked request
constexpr std::uint8_t kChunkLengthByte = 0xFD; // 248 + 5
constexpr std::size_t kFrameOverhead = 7;       // header 5 + checksum 2
constexpr int kDefaultTimeoutMs = 30000;

// Writes 1B 10 cmd flag len data.. crc into out (room for n + 7 bytes); returns n + 7.
std::size_t buildFrame(std::uint8_t* out, std::uint8_t cmd, const std::uint8_t* data, std::size_t n,
                       std::uint8_t flag = 0);
// The 7-byte continuation frame 'N' 'P' 00 00 05 crc.
std::size_t buildContinuationFrame(std::uint8_t* out);
// Index of the first occurrence of the two-byte tag within the first `count` bytes.
std::optional<std::size_t> findPattern(const std::uint8_t* bytes, std::size_t count, const char tag[2]);

} // namespace varnox
