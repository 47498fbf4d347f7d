// SPDX-License-Identifier: MIT
#include "help_text.h"

#include <ostream>
#include <sstream>

namespace varnox_cli {

namespace {

// Line width in characters as counted by displayLength, not in bytes.
constexpr std::size_t kWidth = 100;

// Characters, not bytes, so that Chinese examples do not cut lines short.
std::size_t displayLength(const std::string& utf8)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). "ab" followed by a
    // three-byte Chinese character counts as 3.
    std::size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The text in lines of at most kWidth characters: the first starts with `lead`, the others with `indent`.
void printWrapped(std::ostream& out, const std::string& text, const std::string& indent, const std::string& lead = "")
{
    // Splitting on whitespace collapses runs of blanks and newlines in the text into single
    // spaces.
    std::istringstream words(text);
    // With a lead, the line starts with the lead and the first word follows after a space. Without
    // one, the line starts with the indent and the first word follows directly. empty tracks
    // whether anything but the indent is on the line.
    std::string line = lead.empty() ? indent : lead;
    bool empty = lead.empty();
    for (std::string w; words >> w;) {
        // A line breaks only when it already holds a word. A line of 98 characters plus a
        // 3-character word gives 98 + 1 + 3 = 102 > 100, so the word starts the next line. A
        // single word longer than 100 still overflows alone.
        if (!empty && displayLength(line) + 1 + displayLength(w) > kWidth) {
            out << line << "\n";
            line = indent;
            empty = true;
        }
        line += (empty ? "" : " ") + w;
        empty = false;
    }
    // With a lead and no words, the lead is still printed. With neither, nothing is printed.
    if (!empty)
        out << line << "\n";
}

// A raw string literal, so the quotes and backslash-free layout print exactly as written.
const char* const kUsage = R"(varnox-cli: talks to a tax-control device by hand through the varnox command library.

Usage:
  varnox-cli [--port PORT] [--trace FILE] COMMAND [ARGUMENT...] [COMMAND [ARGUMENT...]]...
      Runs the commands in order on one connection and stops at the first that does not succeed.
  varnox-cli [--port PORT] [--trace FILE]
      With standard input a terminal: a session. The prompt "varnox> " takes one command per line, all on
      one connection; quit, exit or the end of input (Ctrl-D) ends it.
      With standard input a file or a pipe: the same lines as a script, without prompt. Every line runs,
      also after one that failed; quit or exit ends the script early.
  varnox-cli help [COMMAND]
      Every command, or what one command does and the form of each of its arguments.

Options:
  -p, --port PORT  Connect on PORT (device_onlineCmd PORT) before the first command that talks to the
                   device. Without the option the port comes from the environment variable
                   VARNOX_CLI_PORT; without either, run device_onlineCmd PORT first. A session connects at
                   its start.
  --trace FILE     Write every frame sent and every answer received in this run to FILE (appended; at
                   4 MiB it becomes FILE.1 and a new FILE starts): time, port, the bytes in hex, and the
                   command or answer tag, status and lengths. PINs and passwords show as **. The
                   environment variable VARNOX_TRACE=FILE does the same for any program using the library.
  -h, --help       This text.

Lines of a session or script: words are separated by blanks; "double quotes" keep blanks inside one
argument; a line beginning with # is a comment.

Each command prints "COMMAND -> RESULT", with the device's message in quotes when it sent one, and then
the values it read, one "  name = value" per line. A result of 1 or more is success (some commands give
2 to 6 for particular device statuses: help COMMAND); 0 is failure. Texts are shown and taken in UTF-8
and travel to the device as GBK.

Exit status:
  0  every command succeeded (result 1 or more)
  1  a device command failed: its result was below 1
  2  usage error: an unknown command or option, an argument missing or extra, or not of its form
  3  no connection: no port was given, or connecting on it failed
  A session or script ends with the status of its first command that did not succeed.
)";

} // namespace

std::string usageLine(const CliCommand& c)
{
    // A command without arguments yields its name alone.
    std::string line = c.name;
    for (const auto& a : c.args)
        line += " <" + a.name + ">";
    return line;
}

void printHelp(std::ostream& out, const Catalog& catalog)
{
    out << kUsage << "\nArgument forms:\n";
    for (const ArgForm* f : forms::all()) {
        // The form's name is the lead: "  port:" followed by its description, with continuation
        // lines indented 6.
        printWrapped(out, f->description, "      ", "  " + std::string(f->name) + ":");
    }
    out << "\nCommands (help COMMAND shows one):\n";
    for (const auto& family : catalog.families()) {
        out << "\n  " << family.title << "\n";
        for (const auto& c : family.commands) {
            out << "    " << usageLine(c) << "\n";
            // Without a lead, the summary starts on its own line under the usage line, indented 8.
            printWrapped(out, c.summary, "        ");
        }
    }
}

void printCommandHelp(std::ostream& out, const CliCommand& c)
{
    out << usageLine(c) << "\n";
    printWrapped(out, c.summary, "  ");
    // The "Arguments:" header is printed only when the command has arguments.
    if (!c.args.empty())
        out << "Arguments:\n";
    for (const auto& a : c.args) {
        printWrapped(out, a.form->description, "      ", "  <" + a.name + ">:");
    }
    // Chosen by needsDevice, which is false only for commands built with false as the last field.
    out << (c.needsDevice ? "Talks to the device: needs a connection (--port).\n"
                          : "Reads only what the library holds; needs no connection.\n");
}

} // namespace varnox_cli
