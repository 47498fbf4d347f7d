// SPDX-License-Identifier: MIT
#pragma once

#include "session.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace varnox_cli {

// The words of one line: separated by blanks, "double quotes" keep blanks inside a word and "" is an empty
// word. Nothing when a quote is left open.
std::optional<std::vector<std::string>> splitLine(const std::string& line);

// Runs one command per line until quit, exit or the end of the input. A session on a terminal shows a prompt
// and goes on after any failure; a script stops once a command finds no connection, since every later line
// would find none either. The status is that of the first line that did not succeed.
Status runLines(Session& session, std::istream& in, std::ostream& out, std::ostream& err, bool interactive,
                Status first = Status::Ok);

} // namespace varnox_cli
