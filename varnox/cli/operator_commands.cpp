// SPDX-License-Identifier: MIT
// The device's operator commands of varnox-cli.
#include "cli_command.h"
#include "varnox.h"

#include <algorithm>
#include <cstring>

namespace varnox_cli {

namespace {

// The caller's operator record: code (4 decimal characters), name (11 bytes), authority digit, password
// (6 hex characters).
std::string operatorRecord(const Args& a)
{
    // 23 zeroed bytes hold the code at 0-3, the name at 4-14, the authority at 15 and the password
    // at 16-21. Byte 22 is never written and stays zero. Longer values are cut, so a 13-byte name
    // keeps 11 bytes.
    std::string record(23, '\0');
    std::memcpy(record.data(), a[0].data(), std::min<std::size_t>(a[0].size(), 4));
    std::memcpy(record.data() + 4, a[1].data(), std::min<std::size_t>(a[1].size(), 11));
    // An empty level becomes '0'; otherwise only its first character is kept.
    record[15] = a[2].empty() ? '0' : a[2][0];
    std::memcpy(record.data() + 16, a[3].data(), std::min<std::size_t>(a[3].size(), 6));
    return record;
}

// Takes and returns the Outcome by value, so the list lambdas can wrap runPlain directly. Fields
// are read only for result 1: the packet flag first, then the operator records under recordNumber.
Outcome readOperators(Outcome o)
{
    if (o.result == 1) {
        readFields(o, Get_UsrInfo_Element, {"packetFlag"});
        readRecords(o, Get_UsrInfo_Element, "recordNumber", {"usrcode", "usrname", "usrpower", "password"});
    }
    return o;
}

// Shared by User_Add and User_Mod, so this order fixes which of a[0] to a[3] operatorRecord places
// where.
const std::vector<ArgSpec> kRecordArgs = {{"operator-code", &forms::operatorCode},
                                          {"name", &forms::operatorRecordName},
                                          {"level", &forms::level},
                                          {"password", &forms::password}};

} // namespace

CommandFamily operatorCommands()
{
    return {"Operators",
            {
                {"User_Enter",
                 "Logs an operator in by name; a name not on the device's operator list logs in as operator 0 "
                 "with level 0. Issuing needs a logged-in operator.",
                 {{"operator-name", &forms::operatorName}},
                 [](const Args& a) {
                     MessageBuffer m;
                     // User_Enter takes the name before the message buffer, unlike the other
                     // operator calls here.
                     return outcome(User_Enter(a[0].c_str(), m.text), m);
                 }},
                {"User_Add",
                 "Adds an operator to the device's list; the device asks for a logged-in operator of level 1 or "
                 "more, except for the first operator.",
                 kRecordArgs,
                 [](const Args& a) {
                     MessageBuffer m;
                     // The record is a temporary that lives until the end of the full expression,
                     // so its data stays valid for the whole call.
                     return outcome(User_Add(operatorRecord(a).data(), m.text), m);
                 }},
                {"User_Mod", "Changes name, level and password of the operator with this code.", kRecordArgs,
                 [](const Args& a) {
                     MessageBuffer m;
                     return outcome(User_Mod(operatorRecord(a).data(), m.text), m);
                 }},
                {"User_Del",
                 "Deletes the operator with this code from the device's list.",
                 {{"operator-code", &forms::operatorCode}},
                 [](const Args& a) {
                     MessageBuffer m;
                     return outcome(User_Del(a[0].c_str(), m.text), m);
                 }},
                {"Get_UsrInfo",
                 "Lists the device's operators: code, name, level, password; Get_UsrInfo_Np reads on while "
                 "packetFlag is 1.",
                 {},
                 [](const Args&) { return readOperators(runPlain(Get_UsrInfo)); }},
                {"Get_UsrInfo_Np",
                 "Reads the next packet of the operator list, after Get_UsrInfo printed packetFlag 1.",
                 {},
                 [](const Args&) { return readOperators(runPlain(Get_UsrInfo_Np)); }},
            }};
}

} // namespace varnox_cli
