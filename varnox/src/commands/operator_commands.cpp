// SPDX-License-Identifier: MIT
// The device's own operator list: login, add, delete, change and list operators.
#include "commands/command_kit.h"
#include "varnox.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace varnox;

constexpr std::uint8_t kCmdUserEnter = 0x65;
constexpr std::uint8_t kCmdUserAdd = 0x66;
constexpr std::uint8_t kCmdUserDel = 0x67;
constexpr std::uint8_t kCmdUserMod = 0x68;
constexpr std::uint8_t kCmdUserList = 0x69;

constexpr std::size_t kLoginLength = 10;
constexpr std::size_t kOperatorLength = 19;
constexpr std::size_t kOperatorNameSize = 11;

// Operator record of the caller: code (4 decimal characters), name (11 GBK bytes), authority digit,
// password (6 hex characters).
constexpr std::size_t kRecordCodeAt = 0, kRecordCodeSize = 4;
constexpr std::size_t kRecordNameAt = 4;
constexpr std::size_t kRecordLevelAt = 15;
constexpr std::size_t kRecordPasswordAt = 16, kRecordPasswordSize = 6;

// Request layout: bytes 0-3 the code big-endian, 4-14 the name copied raw, 15 the authority, 16-18
// the password bytes; e.g. code "0012", level '3' and password "a1b2c3" give 00 00 00 0C, 03 and
// A1 B2 C3.
void buildOperator(const char* record, std::uint8_t* request)
{
    // The four code characters go into a zero-terminated buffer, so decimalValue cannot read on
    // into the name.
    char code[kRecordCodeSize + 1] = {};
    std::memcpy(code, record + kRecordCodeAt, kRecordCodeSize);
    wire::putBe(request, static_cast<std::uint32_t>(wire::decimalValue(code)), 4);
    std::memcpy(request + 4, record + kRecordNameAt, kOperatorNameSize);
    request[15] = static_cast<std::uint8_t>(record[kRecordLevelAt] - '0');
    char password[kRecordPasswordSize + 1] = {};
    std::memcpy(password, record + kRecordPasswordAt, kRecordPasswordSize);
    // The fields start at 0 because sscanf stops at the first pair it cannot read; "a1zzzz" gives
    // A1 00 00.
    unsigned field[3] = {0, 0, 0};
    std::sscanf(password, "%2x%2x%2x", &field[0], &field[1], &field[2]);
    for (int i = 0; i < 3; ++i)
        request[16 + i] = static_cast<std::uint8_t>(field[i]);
}

int operatorCommand(std::uint8_t code, const char* record, char* msg)
{
    // A null record sends nothing, clears the message and returns 0.
    if (!record) {
        if (msg)
            msg[0] = 0;
        return 0;
    }
    std::uint8_t request[kOperatorLength];
    buildOperator(record, request);
    return longCommand(code, request, sizeof request, msg);
}

void storeOperators()
{
    DeviceContext& ctx = deviceContext();
    // Records are read in 19-byte steps, the same layout buildOperator writes, and numbered from
    // 1.
    RecordTable t = recordTable(kOperatorLength);
    constexpr std::string_view p = "usrinfo_";
    storePacketFlag("usrinfo_packetFlag");
    storeValue(ctx, p, "recordNumber", formatted("%zu", t.count));
    for (std::size_t i = 1; i <= t.count; ++i) {
        const std::uint8_t* r = t.record(i);
        // The code is padded to four digits, e.g. 12 becomes "0012", matching the caller's record
        // format.
        storeValue(ctx, p, numbered("usrcode", i), formatted("%04u", wire::be32(r)));
        storeValue(ctx, p, numbered("usrname", i), wire::fieldText(r + 4, kOperatorNameSize));
        storeValue(ctx, p, numbered("usrpower", i), formatted("%u", unsigned{r[15]}));
        // The password comes back as hex text of its three bytes, the form buildOperator parses.
        storeValue(ctx, p, numbered("password", i), wire::hexText(r + 16, 3));
    }
}

} // namespace

extern "C" {

int32_t User_Enter(const char* operatorText, char* msg)
{
    // The login request is a fixed 10-byte field; a longer name goes out as its first 10 bytes.
    const char* text = textArg(operatorText);
    // The buffer starts zeroed, so a shorter name goes out padded with zero bytes.
    std::uint8_t request[kLoginLength] = {};
    std::memcpy(request, text, strnlen(text, kLoginLength));
    return longCommand(kCmdUserEnter, request, sizeof request, msg);
}

int32_t User_Add(const char* operatorRecord, char* msg) { return operatorCommand(kCmdUserAdd, operatorRecord, msg); }

int32_t User_Mod(const char* operatorRecord, char* msg) { return operatorCommand(kCmdUserMod, operatorRecord, msg); }

int32_t User_Del(const char* operatorCode, char* msg)
{
    std::uint8_t request[4];
    // The code is sent in the same 4-byte big-endian form that buildOperator uses in requests 0x66
    // and 0x68.
    wire::putBe(request, static_cast<std::uint32_t>(wire::decimalValue(operatorCode)), 4);
    return longCommand(kCmdUserDel, request, sizeof request, msg);
}

int32_t Get_UsrInfo(char* msg)
{
    // The first packet comes from singleCommand; Get_UsrInfo_Np fetches later ones and stores them
    // under the same keys.
    if (singleCommand(kCmdUserList, nullptr, 0, msg) != 1)
        return 0;
    storeOperators();
    return 1;
}

int32_t Get_UsrInfo_Np(char* msg)
{
    if (exchangeNext(deviceContext(), msg) != 1)
        return 0;
    storeOperators();
    return 1;
}

} // extern "C"
