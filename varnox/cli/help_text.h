// SPDX-License-Identifier: MIT
#pragma once

#include "catalog.h"

#include <iosfwd>
#include <string>

namespace varnox_cli {

// The command with its arguments' placeholders: "set_timeCmd <date> <time>".
std::string usageLine(const CliCommand& c);
// The whole help: how to run the tool, its options, exit codes, argument forms and every command.
void printHelp(std::ostream& out, const Catalog& catalog);
// What one command does and the form of each of its arguments.
void printCommandHelp(std::ostream& out, const CliCommand& c);

} // namespace varnox_cli
