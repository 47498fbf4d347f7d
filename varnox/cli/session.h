// SPDX-License-Identifier: MIT
#pragma once

#include "catalog.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace varnox_cli {

// The exit status of the tool, also the status of each command it runs.
enum class Status : int {
    Ok = 0,           // the command succeeded: result 1 or more
    Failed = 1,       // the device command returned a result below 1
    Usage = 2,        // unknown command or option; an argument missing, extra or not of its form
    NotConnected = 3, // no port given, or connecting on it failed
};

// One run of the tool against the device: the port to connect on, whether the connection is open, and the
// commands run on it. The library keeps one connection per process, so a Session is one per process too.
class Session {
  public:
    Session(const Catalog& catalog, std::string port, std::ostream& out, std::ostream& err);

    // Runs one command with exactly its arguments, or "help [COMMAND]".
    Status runLine(const std::vector<std::string>& words);
    // Runs the commands written one after another, each followed by its arguments; stops at the first that
    // does not succeed.
    Status runSequence(const std::vector<std::string>& words);
    // Connects on the port given, when one was; reports the outcome either way.
    Status connectNow();

  private:
    // A command and its arguments taken from words[at...]; nullptr after a usage error was reported.
    const CliCommand* parse(const std::vector<std::string>& words, std::size_t at, bool wholeLine);
    Status help(const std::vector<std::string>& topics);
    Status run(const CliCommand& c, const std::vector<std::string>& args);
    Status ensureConnected(const CliCommand& c);
    Status connect(bool quiet);
    void report(const CliCommand& c, const Outcome& o);
    static bool isSecret(const std::string& name);
    Status usageError(const std::string& text);

    const Catalog& catalog_;
    std::string port_; // the port of the last connection made or asked for
    bool connected_ = false;
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace varnox_cli
