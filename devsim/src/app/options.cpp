#include "app/options.h"

namespace devsim {
namespace {

bool isOption(const std::string& s) { return s.rfind("--", 0) == 0; }

// "wt:3", "gap:once", "noise:on:8" -> the words of a fault setting.
std::vector<std::string> faultWords(const std::string& setting)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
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
           "faults: noise[:N bytes] wt[:N packets] gap[:MS] crc silent length[:DELTA]\n"
           "        cutreq[:N bytes] cutans[:N bytes, -1 the whole answer] (the cut line stays cut until 'line up')\n"
           "control commands: help, fault [NAME [on|once|off] [N] | clear], line [up], state, commands, quit,\n"
           "  card ..., clock ..., model, logout, verify-code NUMBER [CODE], seed-invoices COUNT\n"
           "--fresh (or a missing state file) creates the demo device; see devsim/README.md\n";
}

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    ParsedOptions r;
    Options& o = r.options;
    auto value = [&](std::size_t& i) -> const std::string* {
        if (i + 1 >= args.size() || isOption(args[i + 1])) {
            r.error = args[i] + " needs a value";
            return nullptr;
        }
        return &args[++i];
    };
    for (std::size_t i = 0; i < args.size() && r.error.empty(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.mode = Options::Mode::Help;
        } else if (a == "--pty") {
            o.link = Options::Link::Pty;
            if (i + 1 < args.size() && !isOption(args[i + 1]))
                o.linkPath = args[++i];
        } else if (a == "--stream") {
            o.link = Options::Link::Stream;
            if (auto v = value(i))
                o.linkPath = *v;
        } else if (a == "--ffs") {
            o.link = Options::Link::Ffs;
            if (auto v = value(i))
                o.linkPath = *v;
        } else if (a == "--state") {
            if (auto v = value(i))
                o.statePath = *v;
        } else if (a == "--control") {
            if (auto v = value(i))
                o.controlPath = *v;
        } else if (a == "--fault") {
            if (auto v = value(i))
                o.faults.push_back(faultWords(*v));
        } else if (a == "--fresh") {
            o.fresh = true;
        } else if (a == "--pace") {
            o.pace = true;
        } else if (a == "--ctl") {
            if (auto v = value(i)) {
                o.mode = Options::Mode::Control;
                o.ctlPath = *v;
                o.ctlWords.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
                if (o.ctlWords.empty())
                    r.error = "--ctl needs a command";
                break;
            }
        } else {
            r.error = "unknown argument " + a;
        }
    }
    return r;
}

} // namespace devsim
