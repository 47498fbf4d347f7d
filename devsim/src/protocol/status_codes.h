// SPDX-License-Identifier: MIT
#pragma once

// Status codes of "ER" answers that the protocol layer itself gives; the device model uses the full set.
#include <cstdint>

namespace devsim::status {

constexpr std::uint8_t kBadChecksum = 31;    // "校验位不正确"
constexpr std::uint8_t kBadCommandType = 32; // "命令类型错误": a flag other than 0/1, or chunks of mixed commands
constexpr std::uint8_t kBadHeader = 33;      // "包头错误"
constexpr std::uint8_t kBadLength = 34;      // "包长度错误"
constexpr std::uint8_t kIllegalCommand = 47; // "非法命令"

} // namespace devsim::status
