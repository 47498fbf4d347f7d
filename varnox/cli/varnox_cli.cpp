// varnox-cli: talks to a tax-control device by hand through the command library.
//
//   varnox-cli COMMAND [ARGS...] [COMMAND [ARGS...]]...   runs the commands in order
//   varnox-cli                                            reads one command per line from standard input
//
// Each command is named after the library export it calls; "help" lists them.
#include "cli_command.h"
#include "core/gbk.h"

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using varnox_cli::CliCommand;

std::map<std::string, CliCommand> commandTable()
{
    std::map<std::string, CliCommand> table;
    for (auto family : {varnox_cli::connectionCommands, varnox_cli::setupCommands, varnox_cli::stockCommands,
                        varnox_cli::issuingCommands, varnox_cli::declarationCommands, varnox_cli::retrievalCommands,
                        varnox_cli::inspectionCommands, varnox_cli::operatorCommands})
        for (auto& c : family())
            table.emplace(c.name, std::move(c));
    return table;
}

void printUsage(const std::map<std::string, CliCommand>& table)
{
    std::cout << "commands:\n";
    for (const auto& [name, c] : table) {
        std::cout << "  " << name;
        for (const auto& a : c.args)
            std::cout << " <" << a << ">";
        std::cout << "\n";
    }
}

void printOutcome(const CliCommand& c, const varnox_cli::Outcome& o)
{
    std::cout << c.name << " -> " << o.result;
    if (!o.message.empty())
        std::cout << " \"" << varnox::gbkToUtf8(o.message) << "\"";
    std::cout << "\n";
    for (const auto& [name, value] : o.values)
        std::cout << "  " << name << " = " << varnox::gbkToUtf8(value) << "\n";
}

// Runs the commands in `words` in order; false when a word is not a command or arguments are missing.
bool runWords(const std::map<std::string, CliCommand>& table, const std::vector<std::string>& words)
{
    for (std::size_t i = 0; i < words.size();) {
        if (words[i] == "help") {
            printUsage(table);
            ++i;
            continue;
        }
        auto it = table.find(words[i]);
        if (it == table.end()) {
            std::cerr << "unknown command: " << words[i] << " (try help)\n";
            return false;
        }
        const CliCommand& c = it->second;
        if (i + 1 + c.args.size() > words.size()) {
            std::cerr << c.name << " needs " << c.args.size() << " argument(s)\n";
            return false;
        }
        std::vector<std::string> args;
        for (const auto& a : std::vector<std::string>(words.begin() + static_cast<long>(i) + 1,
                                                      words.begin() + static_cast<long>(i + 1 + c.args.size())))
            args.push_back(varnox::utf8ToGbk(a));
        printOutcome(c, c.run(args));
        i += 1 + c.args.size();
    }
    return true;
}

std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

} // namespace

int main(int argc, char** argv)
{
    auto table = commandTable();
    if (argc > 1)
        return runWords(table, std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 2;

    bool allOk = true;
    for (std::string line; std::getline(std::cin, line);) {
        if (auto words = splitWords(line); !words.empty() && words[0] != "#")
            allOk = runWords(table, words) && allOk;
    }
    return allOk ? 0 : 2;
}
