// SPDX-License-Identifier: MIT
#pragma once

#include "device/command_table.h"

namespace devsim {

constexpr std::uint8_t kCmdGreeting = 0x00;

// The commands every device answers: the greeting (answered "OK" without data; logged as a serial-link event).
void registerBaseCommands(CommandTable& table);

} // namespace devsim
