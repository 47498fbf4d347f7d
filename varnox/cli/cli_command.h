// SPDX-License-Identifier: MIT
#pragma once

#include "arg_forms.h"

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

using Args = std::vector<std::string>;

// One argument of a command: the placeholder shown in the usage and the form its text must have.
struct ArgSpec {
    std::string name;
    const ArgForm* form;
};

struct CliCommand {
    std::string name;    // the export's name
    std::string summary; // what it does and what its results other than 0 and 1 mean
    std::vector<ArgSpec> args;
    std::function<Outcome(const Args&)> run; // takes the arguments as GBK texts
    bool needsDevice = true;                 // false for the few that only read what the library holds
};

// The commands of one part of the device's work, listed together in the help.
struct CommandFamily {
    std::string title;
    std::vector<CliCommand> commands;
};

// A zero-filled message buffer of the size callers use for the longest text.
struct MessageBuffer {
    char text[64] = {};
};

using Getter = int (*)(const char*, char*);

// Reads each named field through a getter into the outcome's values.
void readFields(Outcome& out, Getter getter, const std::vector<std::string>& fields);
// Reads the record count under countField, then each field followed by the record number, for every record.
void readRecords(Outcome& out, Getter getter, const std::string& countField, const std::vector<std::string>& fields);
// The outcome of a command that only takes the message buffer, with the values it stored read back.
Outcome runPlain(int (*command)(char*), Getter getter = nullptr, const std::vector<std::string>& fields = {});
// A command's result and message.
Outcome outcome(int result, const MessageBuffer& m);
// A command whose only argument is the message buffer.
CliCommand plainCommand(const char* name, const char* summary, int (*command)(char*));
// Raw bytes as hex, for the commands that copy device data into the caller's buffer.
std::string hexText(const char* bytes, std::size_t n);

CommandFamily connectionCommands();
CommandFamily setupCommands();
CommandFamily stockCommands();
CommandFamily issuingCommands();
CommandFamily declarationCommands();
CommandFamily retrievalCommands();
CommandFamily inspectionCommands();
CommandFamily operatorCommands();

} // namespace varnox_cli
