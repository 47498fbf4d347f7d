// SPDX-License-Identifier: MIT
#pragma once

// Command code -> handler. The device model registers one handler per command code it understands; a code
// without a handler is answered with status 47 ("非法命令").
#include "device/reply.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace devsim {

class Device;

// Runs with the device locked against the control channel; may change device.state() and must then call
// device.commit() to make the change durable.
using CommandHandler = std::function<Reply(Device& device, std::span<const std::uint8_t> data)>;

struct CommandEntry {
    std::string name; // for logs and the control channel's "commands" listing
    CommandHandler handler;
};

class CommandTable {
  public:
    // Adds or replaces the handler of a code.
    void add(std::uint8_t code, std::string name, CommandHandler handler);
    void remove(std::uint8_t code) { entries_.erase(code); }
    const CommandEntry* find(std::uint8_t code) const;
    const std::map<std::uint8_t, CommandEntry>& entries() const { return entries_; }

  private:
    std::map<std::uint8_t, CommandEntry> entries_;
};

} // namespace devsim
