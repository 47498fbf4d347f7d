// SPDX-License-Identifier: MIT
#pragma once

// Answer packets as the device puts them on the line. Every packet ends with the CRC-16 of the bytes before it,
// high byte first.
#include "protocol/bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace devsim {

// Data bytes per "OK" packet. The length byte could count up to 251, but 248 keeps every packet (254 bytes)
// inside one 256-byte USB transfer.
constexpr std::size_t kMaxPacketData = 248;

// 'O' 'K' more L data crc, with L = 4 + data size (data of at most 251 bytes).
Bytes okPacket(std::span<const std::uint8_t> data, bool more);
// 'E' 'R' 00 05 status crc.
Bytes erPacket(std::uint8_t status);
// 'N' 'P' 00 00 00 crc: the acknowledgement of a chunk of a long request.
Bytes npAckPacket();
// 'W' 'T' 00 00 00 crc: the PC needs at least 4 bytes to recognise a packet at all.
Bytes wtPacket();

// Splits an answer into the data of its packets: each full but the last, which may be empty only when
// the whole answer is.
std::vector<Bytes> splitAnswer(std::span<const std::uint8_t> data, std::size_t perPacket = kMaxPacketData);

// Appends the checksum of all bytes so far, high byte first.
void appendCrc(Bytes& packet);

} // namespace devsim
