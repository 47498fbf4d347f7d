// SPDX-License-Identifier: MIT
#pragma once

// The control channel's commands: one text line in, one text line out. Answers start with "ok" or "error".
// The device model adds its own commands (cards in and out, ...) with add().
#include "device/simulator.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

// Runs with the simulator locked; args are the words after the command name. Returns the answer line.
using ControlHandler = std::function<std::string(Simulator& sim, const std::vector<std::string>& args)>;

struct ControlEntry {
    std::string usage;
    ControlHandler handler;
};

class ControlTable {
  public:
    void add(std::string name, std::string usage, ControlHandler handler);
    std::string execute(Simulator& sim, std::string_view line) const;
    const std::map<std::string, ControlEntry>& entries() const { return entries_; }

  private:
    std::map<std::string, ControlEntry> entries_;
};

std::string okAnswer(const std::string& detail = "");
std::string errorAnswer(const std::string& reason);

// help, fault, state, commands, quit.
void registerBaseControls(ControlTable& table);

// Applies "NAME [on|always|once|off] [N]" or "clear" to the switches; empty on success, else the reason.
std::string applyFaultSetting(FaultSwitches& faults, const std::vector<std::string>& words);

std::vector<std::string> splitWords(std::string_view line);

} // namespace devsim
