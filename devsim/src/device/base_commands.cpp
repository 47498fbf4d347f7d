// SPDX-License-Identifier: MIT
#include "device/base_commands.h"

#include "device/device.h"

namespace devsim {
namespace {

Reply greeting(Device& device, std::span<const std::uint8_t>)
{
    device.logEvent(event::kSerialLink, event::kSuccess);
    device.commit(); // a log that cannot be written does not stop the device from answering
    return Reply::ok();
}

} // namespace

void registerBaseCommands(CommandTable& table) { table.add(kCmdGreeting, "greeting", greeting); }

} // namespace devsim
