// SPDX-License-Identifier: MIT
#pragma once

// The command line of devsim.
#include <string>
#include <vector>

namespace devsim {

struct Options {
    enum class Mode { Serve, Control, Help, Version };
    enum class Link { Pty, Stream, Ffs };

    Mode mode = Mode::Serve;
    Link link = Link::Pty;
    std::string linkPath; // --pty [LINK_PATH] / --stream LINK_PATH / --ffs DIR
    std::string statePath = "./devsim-state.json";
    bool fresh = false;
    std::string controlPath;
    bool pace = false;
    std::vector<std::vector<std::string>> faults; // each as the words of a "fault" control command

    std::string ctlPath;               // --ctl PATH
    std::vector<std::string> ctlWords; // the command sent there
};

struct ParsedOptions {
    Options options;
    std::string error; // empty when the command line was understood
};

ParsedOptions parseOptions(const std::vector<std::string>& args);
std::string usageText();

} // namespace devsim
