// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <getopt.h>

namespace devsim {
namespace {

// Turns devsim's command-line words into Options with getopt_long, and reports the first problem
// as text in ParsedOptions.error instead of exiting. The words are copied behind a program name
// into a null-terminated argv and parsed in order, with each recognised option setting a field.
// --ctl ends parsing and takes every remaining word as the control command. faultWords splits each
// fault setting on colons before it is stored. usageText supplies the help text.
bool isOption(const std::string& s) { return s.rfind("--", 0) == 0; }

// "wt:3", "gap:once", "noise:on:8" -> the words of a fault setting.
std::vector<std::string> faultWords(const std::string& setting)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        // Each colon ends a word, so empty words are kept: "gap::5" gives "gap", "" and "5", and
        // "crc" gives just "crc".
        std::size_t colon = setting.find(':', at);
        words.push_back(setting.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos)
            return words;
        at = colon + 1;
    }
}

} // namespace

std::string usageText()
{
    return "usage:\n"
           "  devsim [--pty [LINK_PATH] | --stream LINK_PATH | --ffs DIR] [--state FILE] [--fresh]\n"
           "         [--control SOCKET] [--pace] [--fault NAME[:on|once|off][:N]]...\n"
           "  devsim --ctl SOCKET COMMAND...\n"
           "  devsim --help | --version\n"
           "faults: noise[:N bytes] wt[:N packets] gap[:MS] crc silent length[:DELTA]\n"
           "        cutreq[:N bytes] cutans[:N bytes, -1 the whole answer] (the cut line stays cut until 'line up')\n"
           "control commands: help, fault [NAME [on|once|off] [N] | clear], line [up], state, commands, quit,\n"
           "  card ..., clock ..., model, logout, verify-code NUMBER [CODE], seed-invoices COUNT\n"
           "--fresh (or a missing state file) creates the demo device; see devsim(1)\n"
           "exit status: 0 done (a control command answered ok), 1 failed, 2 usage error\n";
}

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    ParsedOptions r;
    Options& o = r.options;
    // getopt_long wants argv as main() has it: the program's name first, then the words, then a null.
    std::vector<std::string> words{"devsim"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers point into words, which is declared earlier and so outlives argv until the
    // function returns.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // Long-only options take codes from 256 up, above any single-character code, so they cannot
    // clash with 'h', ':' or '?'.
    enum : int { Pty = 256, Stream, Ffs, State, Control, Fault, Fresh, Pace, Ctl, Version };
    static const option longOptions[] = {{"help", no_argument, nullptr, 'h'},
                                         {"version", no_argument, nullptr, Version},
                                         {"pty", no_argument, nullptr, Pty},
                                         {"stream", required_argument, nullptr, Stream},
                                         {"ffs", required_argument, nullptr, Ffs},
                                         {"state", required_argument, nullptr, State},
                                         {"control", required_argument, nullptr, Control},
                                         {"fault", required_argument, nullptr, Fault},
                                         {"fresh", no_argument, nullptr, Fresh},
                                         {"pace", no_argument, nullptr, Pace},
                                         {"ctl", required_argument, nullptr, Ctl},
                                         {nullptr, 0, nullptr, 0}};
    // opterr = 0 keeps getopt from printing its own messages, since errors are returned as text;
    // optind = 0 makes glibc start a fresh scan, so parseOptions can run more than once.
    opterr = 0;
    optind = 0;
    // "+": stop at the first word that is not an option, so that the command after --ctl stays whole.
    for (int c; r.error.empty() && (c = getopt_long(argc, argv.data(), "+:h", longOptions, nullptr)) != -1;) {
        // A value that is itself an option means the value was left out ("--stream --pace").
        if (optarg && c != Ctl && isOption(optarg)) {
            // A value given as a separate word has already moved optind past it, so optind - 2 is
            // the option's own word: for "--stream --pace", words[optind - 2] is "--stream".
            r.error = words[static_cast<std::size_t>(optind - 2)] + " needs a value";
            break;
        }
        switch (c) {
        case 'h':
            o.mode = Options::Mode::Help;
            break;
        case Version:
            o.mode = Options::Mode::Version;
            break;
        case Pty:
            // The link's path is optional and given as the next word, as it always was.
            o.link = Options::Link::Pty;
            // Only the next word is taken, and only when it does not start with "--"; advancing
            // optind makes getopt resume after it.
            if (optind < argc && !isOption(words[static_cast<std::size_t>(optind)]))
                o.linkPath = words[static_cast<std::size_t>(optind++)];
            break;
        case Stream:
            o.link = Options::Link::Stream;
            o.linkPath = optarg;
            break;
        case Ffs:
            o.link = Options::Link::Ffs;
            o.linkPath = optarg;
            break;
        case State:
            o.statePath = optarg;
            break;
        case Control:
            o.controlPath = optarg;
            break;
        case Fault:
            o.faults.push_back(faultWords(optarg));
            break;
        case Fresh:
            o.fresh = true;
            break;
        case Pace:
            o.pace = true;
            break;
        case Ctl:
            o.mode = Options::Mode::Control;
            o.ctlPath = optarg;
            // After "--ctl SOCKET", optind points at the first command word, and "+" has kept the
            // words unpermuted. Returning here skips the leftover-word check below.
            o.ctlWords.assign(words.begin() + optind, words.end());
            if (o.ctlWords.empty())
                r.error = "--ctl needs a command";
            return r;
        case ':':
            // For a missing value, getopt has already advanced optind past the option, so optind -
            // 1 names it.
            r.error = words[static_cast<std::size_t>(optind - 1)] + " needs a value";
            break;
        default:
            r.error = "unknown argument " + words[static_cast<std::size_t>(optind - 1)];
            break;
        }
    }
    // With "+", the first word that is not an option stops getopt: "devsim foo" leaves optind at
    // 1, and "foo" is reported.
    if (r.error.empty() && optind < argc)
        r.error = "unknown argument " + words[static_cast<std::size_t>(optind)];
    return r;
}

} // namespace devsim
