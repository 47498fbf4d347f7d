// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnox {

// CRC-16/UMTS: polynomial 0x8005, initial value 0, no reflection, no final XOR.
std::uint16_t crc16(const std::uint8_t* data, std::size_t n);

} // namespace varnox
