// SPDX-License-Identifier: MIT
#include "session.h"

#include "core/gbk.h"
#include "help_text.h"

#include <ostream>
#include <utility>

namespace varnox_cli {

namespace {

// The connecting command's name: run recognises the command by it, and connect looks it up by it.
const char* const kConnect = "device_onlineCmd";

std::string argumentCount(std::size_t n)
{
    // For example, 0 gives "no arguments", 1 gives "1 argument" and 3 gives "3 arguments".
    return n == 0 ? "no arguments" : n == 1 ? "1 argument" : std::to_string(n) + " arguments";
}

} // namespace

Session::Session(const Catalog& catalog, std::string port, std::ostream& out, std::ostream& err)
    : catalog_(catalog), port_(std::move(port)), out_(out), err_(err)
{
}

Status Session::runLine(const std::vector<std::string>& words)
{
    // A line of only blanks splits into no words and succeeds without output.
    if (words.empty())
        return Status::Ok;
    // help is handled here, before any catalog lookup, with the words after it as topics.
    if (words[0] == "help")
        return help({words.begin() + 1, words.end()});
    const CliCommand* c = parse(words, 0, true);
    if (!c)
        return Status::Usage;
    // Parsing the whole line has already checked that exactly c->args.size() words follow.
    return run(*c, {words.begin() + 1, words.end()});
}

Status Session::runSequence(const std::vector<std::string>& words)
{
    if (!words.empty() && words[0] == "help")
        return help({words.begin() + 1, words.end()});
    // For example, User_Del 0001 Get_UsrInfo runs User_Del with "0001", moves at to 2 and runs
    // Get_UsrInfo. Any status other than Ok stops the rest.
    for (std::size_t at = 0; at < words.size();) {
        const CliCommand* c = parse(words, at, false);
        if (!c)
            return Status::Usage;
        auto first = words.begin() + static_cast<std::ptrdiff_t>(at + 1);
        // Passes exactly the declared arguments. A word beyond them becomes the next command name,
        // which parse rejects as unknown unless it is one.
        Status s = run(*c, {first, first + static_cast<std::ptrdiff_t>(c->args.size())});
        if (s != Status::Ok)
            return s;
        at += 1 + c->args.size();
    }
    return Status::Ok;
}

// Without a port this returns Ok at once and prints nothing.
Status Session::connectNow() { return port_.empty() ? Status::Ok : connect(false); }

const CliCommand* Session::parse(const std::vector<std::string>& words, std::size_t at, bool wholeLine)
{
    const std::string& name = words[at];
    const CliCommand* c = catalog_.find(name);
    if (!c) {
        // The case-insensitive match only supplies the hint; the command is still rejected.
        const CliCommand* near = catalog_.findIgnoringCase(name);
        usageError("unknown command \"" + name + "\"" + (near ? " (did you mean " + near->name + "?)" : "") +
                   "; help lists the commands");
        return nullptr;
    }
    // Among several commands on one command line, the next command's name ends the arguments, so that a
    // missing argument is reported as missing rather than as a command name of the wrong form.
    std::size_t given = 0;
    // On a whole line, every remaining word counts as an argument. In a sequence, counting stops
    // at the first word that names a command, so an argument spelled like a command name ends the
    // list there.
    while (at + 1 + given < words.size() && (wholeLine || !catalog_.find(words[at + 1 + given])))
        ++given;
    // Too few arguments is an error in both modes. Too many is an error only on a whole line,
    // since a sequence leaves the rest for the next command.
    if (given < c->args.size() || (wholeLine && given > c->args.size())) {
        usageError(c->name + " takes " + argumentCount(c->args.size()) + ": " + usageLine(*c) + " (help " + c->name +
                   ")");
        return nullptr;
    }
    for (std::size_t i = 0; i < c->args.size(); ++i) {
        const std::string& text = words[at + 1 + i];
        // Each argument is checked against its form in order. The first problem is reported and
        // nothing runs.
        if (std::string problem = c->args[i].form->problem(text); !problem.empty()) {
            usageError(c->name + ": <" + c->args[i].name + "> \"" + text + "\" " + problem + " (help " + c->name + ")");
            return nullptr;
        }
    }
    return c;
}

Status Session::help(const std::vector<std::string>& topics)
{
    if (topics.empty())
        printHelp(out_, catalog_);
    for (const auto& topic : topics) {
        const CliCommand* c = catalog_.find(topic);
        // Topics before an unknown one have already been printed.
        if (!c)
            return usageError("help: unknown command \"" + topic + "\"; help lists the commands");
        printCommandHelp(out_, *c);
    }
    out_.flush();
    return Status::Ok;
}

Status Session::run(const CliCommand& c, const std::vector<std::string>& args)
{
    bool connecting = c.name == kConnect;
    // The connecting command itself skips the automatic connection; every other device command
    // connects first if needed.
    if (c.needsDevice && !connecting)
        if (Status s = ensureConnected(c); s != Status::Ok)
            return s;
    std::vector<std::string> gbk;
    // Arguments go to the library converted from UTF-8 to GBK.
    for (const auto& a : args)
        gbk.push_back(varnox::utf8ToGbk(a));
    Outcome o = c.run(gbk);
    if (connecting) {
        // The UTF-8 port is remembered even when connecting failed, so a later device command
        // tries it again quietly.
        port_ = args[0];
        connected_ = o.result >= 1;
    }
    report(c, o);
    return o.result >= 1 ? Status::Ok : Status::Failed;
}

Status Session::ensureConnected(const CliCommand& c)
{
    if (connected_)
        return Status::Ok;
    // The connection is made quietly, so only the requested command's own outcome is printed.
    if (!port_.empty())
        return connect(true);
    // Flushing out_ first keeps earlier output ahead of the error when both streams share a
    // terminal.
    out_.flush();
    err_ << "varnox-cli: " << c.name
         << " talks to the device, but no port was given. Give one with --port PORT (varnox-cli --port com1 " << c.name
         << "), with the environment variable VARNOX_CLI_PORT, or run device_onlineCmd PORT first." << std::endl;
    return Status::NotConnected;
}

Status Session::connect(bool quiet)
{
    const CliCommand* online = catalog_.find(kConnect);
    Outcome o = online->run({varnox::utf8ToGbk(port_)});
    connected_ = o.result >= 1;
    if (!connected_) {
        out_.flush();
        // The failure is reported here whether quiet or not; quiet only suppresses the report of a
        // success.
        err_ << "varnox-cli: could not connect on port " << port_ << ": " << kConnect << " -> " << o.result;
        if (!o.message.empty())
            err_ << " \"" << varnox::gbkToUtf8(o.message) << "\"";
        err_ << std::endl;
        return Status::NotConnected;
    }
    if (!quiet)
        report(*online, o);
    return Status::Ok;
}

// The user card's PIN and the operators' passwords stay off the screen and out of captured output.
bool Session::isSecret(const std::string& name) { return name == "userPin" || name.rfind("password", 0) == 0; }

void Session::report(const CliCommand& c, const Outcome& o)
{
    out_ << c.name << " -> " << o.result;
    if (!o.message.empty())
        out_ << " \"" << varnox::gbkToUtf8(o.message) << "\"";
    out_ << "\n";
    for (const auto& [name, value] : o.values)
        out_ << "  " << name << " = " << (isSecret(name) ? std::string("********") : varnox::gbkToUtf8(value)) << "\n";
    out_.flush();
}

Status Session::usageError(const std::string& text)
{
    out_.flush();
    err_ << "varnox-cli: " << text << std::endl;
    // Returns Usage so that callers can pass its result straight on.
    return Status::Usage;
}

} // namespace varnox_cli
