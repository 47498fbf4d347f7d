#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varnox_cli {

// What one command prints back: the export's result, its message and any values it read.
struct Outcome {
    int result = 0;
    std::string message; // GBK, as the library wrote it
    std::vector<std::pair<std::string, std::string>> values; // name, GBK text
};

struct CliCommand {
    std::string name;  // the export's name
    std::vector<std::string> args; // names of the arguments, for the usage text
    std::function<Outcome(const std::vector<std::string>&)> run;
};

// A zero-filled message buffer of the size callers use for the longest text.
struct MessageBuffer {
    char text[64] = {};
};

// Reads each named field through a getter into the outcome's values.
void readFields(Outcome& out, int (*getter)(const char*, char*), const std::vector<std::string>& fields);

std::vector<CliCommand> connectionCommands();

} // namespace varnox_cli
