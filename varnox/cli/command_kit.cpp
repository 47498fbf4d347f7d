// SPDX-License-Identifier: MIT
// The pieces every command family of varnox-cli is built from.
#include "cli_command.h"

#include <cstdlib>

namespace varnox_cli {

// A field is added only when the getter returns nonzero, so unknown keys are silently skipped.
// Each field gets its own zero-filled 1024-byte buffer, so a short value never carries bytes left
// over from a previous field.
void readFields(Outcome& out, Getter getter, const std::vector<std::string>& fields)
{
    for (const auto& f : fields) {
        char value[1024] = {};
        if (getter(f.c_str(), value))
            out.values.emplace_back(f, value);
    }
}

// Records are numbered from 1. A count of "2" with fields {"date", "Result"} reads date1, Result1,
// date2 and Result2. If the count key is missing, nothing is added. A non-numeric count parses to
// 0, so only the count is added.
void readRecords(Outcome& out, Getter getter, const std::string& countField, const std::vector<std::string>& fields)
{
    char count[64] = {};
    if (!getter(countField.c_str(), count))
        return;
    out.values.emplace_back(countField, count);
    long n = std::strtol(count, nullptr, 10);
    for (long i = 1; i <= n; ++i) {
        std::vector<std::string> numbered;
        for (const auto& f : fields)
            numbered.push_back(f + std::to_string(i));
        readFields(out, getter, numbered);
    }
}

Outcome outcome(int result, const MessageBuffer& m)
{
    Outcome o;
    o.result = result;
    o.message = m.text;
    return o;
}

Outcome runPlain(int (*command)(char*), Getter getter, const std::vector<std::string>& fields)
{
    MessageBuffer m;
    Outcome o;
    o.result = command(m.text);
    o.message = m.text;
    // Stored values are read back only when the result is exactly 1, not when it is 2 to 6.
    if (o.result == 1 && getter)
        readFields(o, getter, fields);
    return o;
}

CliCommand plainCommand(const char* name, const char* summary, int (*command)(char*))
{
    // The command takes no arguments and needs the device. No getter is passed, so it prints only
    // the result and the message.
    return {name, summary, {}, [command](const Args&) { return runPlain(command); }};
}

// Each byte becomes two lowercase hex digits, high nibble first: 0xA5 gives "a5". When n is 0 the
// result is empty.
std::string hexText(const char* bytes, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 0x0f]);
    }
    return s;
}

} // namespace varnox_cli
