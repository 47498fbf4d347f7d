// SPDX-License-Identifier: MIT
#include "protocol/packets.h"

#include "codec/crc16.h"

#include <algorithm>

namespace devsim {
namespace {

Bytes statusPacket(char a, char b, std::uint8_t third, std::uint8_t fourth, std::uint8_t status)
{
    // Five header bytes plus two CRC bytes give every status packet 7 bytes.
    Bytes p{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), third, fourth, status};
    appendCrc(p);
    return p;
}

} // namespace

void appendCrc(Bytes& packet)
{
    std::uint16_t crc = varnox::crc16(packet.data(), packet.size());
    packet.push_back(static_cast<std::uint8_t>(crc >> 8));
    packet.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

Bytes okPacket(std::span<const std::uint8_t> data, bool more)
{
    Bytes p(4 + data.size());
    p[0] = 'O';
    p[1] = 'K';
    p[2] = more ? 1 : 0;
    // The length counts the 4 header bytes and the data but not the CRC, so an empty answer has
    // length 4.
    p[3] = static_cast<std::uint8_t>(4 + data.size());
    std::copy(data.begin(), data.end(), p.begin() + 4);
    appendCrc(p);
    return p;
}

// Bytes 2 and 3 are laid out like an "OK" packet's flag and length (5 bytes before the checksum).
Bytes erPacket(std::uint8_t status) { return statusPacket('E', 'R', 0, 5, status); }

Bytes npAckPacket() { return statusPacket('N', 'P', 0, 0, 0); }

Bytes wtPacket() { return statusPacket('W', 'T', 0, 0, 0); }

std::vector<Bytes> splitAnswer(std::span<const std::uint8_t> data, std::size_t perPacket)
{
    std::vector<Bytes> parts;
    std::size_t at = 0;
    // The do-while yields one empty part for an empty answer. Otherwise 500 bytes give 248, 248
    // and 4, and 496 give exactly two full parts with no trailing empty one.
    do {
        std::size_t n = std::min(perPacket, data.size() - at);
        parts.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < data.size());
    return parts;
}

} // namespace devsim
