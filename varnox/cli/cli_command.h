#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varnox_cli {

// What one command prints back: the export's result, its message and any values it read.
struct Outcome {
    int result = 0;
    std::string message;                                     // GBK, as the library wrote it
    std::vector<std::pair<std::string, std::string>> values; // name, GBK text
};

struct CliCommand {
    std::string name;              // the export's name
    std::vector<std::string> args; // names of the arguments, for the usage text
    std::function<Outcome(const std::vector<std::string>&)> run;
};

// A zero-filled message buffer of the size callers use for the longest text.
struct MessageBuffer {
    char text[64] = {};
};

using Getter = int (*)(const char*, char*);
using Args = std::vector<std::string>;

// Reads each named field through a getter into the outcome's values.
void readFields(Outcome& out, Getter getter, const std::vector<std::string>& fields);
// Reads the record count under countField, then each field followed by the record number, for every record.
void readRecords(Outcome& out, Getter getter, const std::string& countField, const std::vector<std::string>& fields);
// The outcome of a command that only takes the message buffer, with the values it stored read back.
Outcome runPlain(int (*command)(char*), Getter getter = nullptr, const std::vector<std::string>& fields = {});
// A command's result and message.
Outcome outcome(int result, const MessageBuffer& m);
// A command whose only argument is the message buffer.
CliCommand plainCommand(const char* name, int (*command)(char*));
// Raw bytes as hex, for the commands that copy device data into the caller's buffer.
std::string hexText(const char* bytes, std::size_t n);

std::vector<CliCommand> connectionCommands();
std::vector<CliCommand> setupCommands();
std::vector<CliCommand> stockCommands();
std::vector<CliCommand> issuingCommands();
std::vector<CliCommand> declarationCommands();
std::vector<CliCommand> retrievalCommands();
std::vector<CliCommand> inspectionCommands();
std::vector<CliCommand> operatorCommands();

} // namespace varnox_cli
