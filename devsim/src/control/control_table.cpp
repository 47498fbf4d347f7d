// SPDX-License-Identifier: MIT
#include "control/control_table.h"

#include <charconv>
#include <cstdio>

namespace devsim {
namespace {

struct ParamRange {
    int min;
    int max;
};

// Bounds for N of each fault kind. Kinds not listed get 0..0. applyFaultSetting refuses any number
// for a kind whose faultInfo has no parameter.
ParamRange paramRange(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Noise:
        return {0, 1000};
    case FaultKind::Wait:
        return {0, 100};
    case FaultKind::Gap:
        return {0, 60000};
    case FaultKind::Length:
        return {-251, 251};
    case FaultKind::CutRequest:
        return {0, 100000};
    case FaultKind::CutAnswer:
        return {-1, 100000};
    default:
        return {0, 0};
    }
}

std::optional<FaultMode> modeByName(const std::string& w)
{
    // "on" and "always" both select FaultMode::Always.
    if (w == "on" || w == "always")
        return FaultMode::Always;
    if (w == "once")
        return FaultMode::Once;
    if (w == "off")
        return FaultMode::Off;
    return std::nullopt;
}

std::optional<int> number(const std::string& w)
{
    int v = 0;
    // from_chars rejects a leading '+', so it is skipped here, but only when a digit can follow.
    // For example "+5" gives 5, "-3" gives -3, and "+" alone fails.
    const char* first = w.data() + (w.size() > 1 && w[0] == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(first, w.data() + w.size(), v);
    // Overflow, no digits or trailing text such as "5x" all give nullopt.
    if (ec != std::errc() || end != w.data() + w.size())
        return std::nullopt;
    return v;
}

std::string faultControl(Simulator& sim, const std::vector<std::string>& args)
{
    // With no arguments the current switches are reported unchanged.
    if (args.empty())
        return okAnswer(sim.faults.describe());
    std::string error = applyFaultSetting(sim.faults, args);
    return error.empty() ? okAnswer(sim.faults.describe()) : errorAnswer(error);
}

std::string stateControl(Simulator& sim, const std::vector<std::string>&)
{
    // The device key is the device's secret: it stays in the state file and is never answered.
    nlohmann::json j = toJson(sim.device.state());
    // The key is removed only when "extra" is an object.
    if (j["extra"].is_object())
        j["extra"].erase("deviceKey");
    // The replace handler substitutes invalid UTF-8 in strings instead of throwing during the
    // dump.
    return okAnswer(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string commandsControl(Simulator& sim, const std::vector<std::string>&)
{
    std::string out;
    // The map is ordered, so codes are listed ascending as two uppercase hex digits, for example
    // "00=greeting".
    for (const auto& [code, entry] : sim.device.commands().entries()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", code);
        out += (out.empty() ? "" : " ") + std::string(hex) + "=" + entry.name;
    }
    return okAnswer(out);
}

// "line" tells whether the line is up or cut; "line up" joins a line that a cut fault cut.
std::string lineControl(Simulator& sim, const std::vector<std::string>& args)
{
    // Only the single word "up" rejoins the line; no arguments just reports "cut" or "up".
    if (args.size() == 1 && args[0] == "up")
        sim.lineCut = false;
    else if (!args.empty())
        return errorAnswer("unexpected '" + args[0] + "' (line [up])");
    return okAnswer(sim.lineCut ? "cut" : "up");
}

std::string quitControl(Simulator& sim, const std::vector<std::string>&)
{
    // The control server's loops see this flag and stop after sending this answer.
    sim.stopRequested = true;
    return okAnswer("bye");
}

} // namespace

std::string okAnswer(const std::string& detail) { return detail.empty() ? "ok" : "ok " + detail; }

std::string errorAnswer(const std::string& reason) { return "error " + reason; }

std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        // Space, tab and CR all separate words, and runs of them collapse. A CRLF line's trailing
        // CR is dropped: " fault  noise on\r" gives fault, noise, on.
        std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos)
            break;
        std::size_t end = line.find_first_of(" \t\r", start);
        if (end == std::string_view::npos)
            end = line.size();
        words.emplace_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

std::string applyFaultSetting(FaultSwitches& faults, const std::vector<std::string>& words)
{
    // Only "clear" on its own clears all switches; "clear" with more words goes through
    // faultByName and fails.
    if (words.size() == 1 && words[0] == "clear") {
        faults.clear();
        return "";
    }
    std::optional<FaultKind> kind = words.empty() ? std::nullopt : faultByName(words[0]);
    if (!kind)
        return "unknown fault '" + (words.empty() ? std::string() : words[0]) +
               "' (noise, wt, gap, crc, silent, length, cutreq, cutans, clear)";
    // Starts from Always with the switch's current N, so "gap" alone re-enables it with its
    // previous N. Words apply left to right and later ones win, so "noise once off" ends Off.
    Fault next{FaultMode::Always, faults[*kind].param};
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (auto mode = modeByName(words[i])) {
            next.mode = *mode;
            continue;
        }
        std::optional<int> v = number(words[i]);
        ParamRange range = paramRange(*kind);
        // A number is rejected for a fault that takes no parameter, even if it lies within the
        // range.
        if (!v || faultInfo(*kind).param.empty())
            return "unexpected '" + words[i] + "'";
        if (*v < range.min || *v > range.max)
            return words[i] + " is out of range " + std::to_string(range.min) + ".." + std::to_string(range.max);
        next.param = *v;
    }
    // The switch is replaced only after every word was accepted, so an error leaves it as it was.
    faults[*kind] = next;
    return "";
}

void ControlTable::add(std::string name, std::string usage, ControlHandler handler)
{
    // A second add with the same name replaces the usage and the handler.
    entries_[std::move(name)] = ControlEntry{std::move(usage), std::move(handler)};
}

std::string ControlTable::execute(Simulator& sim, std::string_view line) const
{
    std::vector<std::string> words = splitWords(line);
    if (words.empty())
        return errorAnswer("empty command");
    // help is answered before the lookup and without the lock. Usages are joined with "; " in name
    // order, so the "help" entry's null handler is never called.
    if (words[0] == "help") {
        std::string out;
        for (const auto& [name, entry] : entries_)
            out += (out.empty() ? "" : "; ") + entry.usage;
        return okAnswer(out);
    }
    auto it = entries_.find(words[0]);
    if (it == entries_.end())
        return errorAnswer("unknown command '" + words[0] + "' (try help)");
    std::vector<std::string> args(words.begin() + 1, words.end());
    // Splitting and lookup run unlocked; the simulator is locked only for the handler itself.
    std::lock_guard lock(sim.mutex);
    return it->second.handler(sim, args);
}

void registerBaseControls(ControlTable& table)
{
    // The null handler is never reached, because execute answers "help" before looking it up.
    table.add("help", "help", nullptr); // answered by execute itself, listed for completeness
    table.add("fault", "fault [NAME [on|once|off] [N] | clear]", faultControl);
    table.add("line", "line [up]", lineControl);
    table.add("state", "state", stateControl);
    table.add("commands", "commands", commandsControl);
    table.add("quit", "quit", quitControl);
}

} // namespace devsim
