// SPDX-License-Identifier: MIT
#pragma once

#include "cli_command.h"

#include <string_view>
#include <vector>

namespace varnox_cli {

// Every command of the tool, in the families the help lists them by.
class Catalog {
  public:
    Catalog();
    const std::vector<CommandFamily>& families() const { return families_; }
    // The command of exactly this name, or nullptr.
    const CliCommand* find(std::string_view name) const;
    // A command whose name matches ignoring letter case, for a hint after a typing slip; or nullptr.
    const CliCommand* findIgnoringCase(std::string_view name) const;

  private:
    std::vector<CommandFamily> families_;
};

} // namespace varnox_cli
