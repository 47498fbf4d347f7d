// SPDX-License-Identifier: MIT
#include "device/command_table.h"

namespace devsim {

void CommandTable::add(std::uint8_t code, std::string name, CommandHandler handler)
{
    // operator[] makes a second add for a code replace that code's name and handler.
    entries_[code] = CommandEntry{std::move(name), std::move(handler)};
}

const CommandEntry* CommandTable::find(std::uint8_t code) const
{
    auto it = entries_.find(code);
    // The pointer points into the map and stays usable until that code is removed.
    return it == entries_.end() ? nullptr : &it->second;
}

} // namespace devsim
