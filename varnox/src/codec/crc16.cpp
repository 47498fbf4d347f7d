// SPDX-License-Identifier: MIT
#include "codec/crc16.h"

#include <array>

namespace varnox {
namespace {

// Each entry is the byte in the register's high half after eight left shifts, XORing 0x8005
// whenever the top bit was set.
constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t reg = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<std::uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x8005 : reg << 1);
        table[byte] = reg;
    }
    return table;
}

constexpr auto kTable = makeTable();

} // namespace

std::uint16_t crc16(const std::uint8_t* data, std::size_t n)
{
    // Starts at 0 and folds one byte per step through the table, so an empty input returns 0.
    std::uint16_t reg = 0;
    for (std::size_t i = 0; i < n; ++i)
        reg = static_cast<std::uint16_t>((reg << 8) ^ kTable[((reg >> 8) ^ data[i]) & 0xff]);
    return reg;
}

} // namespace varnox
