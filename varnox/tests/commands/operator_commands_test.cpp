// SPDX-License-Identifier: MIT
#include "command_table.h"
#include "varnox.h"

#include <string>

using namespace varnox::testing;

namespace {

// The caller's operator record: code (4), name (11), authority digit, password (6 hex characters).
std::string operatorRecord(const char* code, const Bytes& name, char level, const char* password)
{
    // Lays out the 22 bytes in the order the comment names. The level is a digit character, and
    // the password is six hex characters.
    Bytes r = cat({text(code, 4), name, bytes({level}), text(password, 6)});
    return std::string(r.begin(), r.end());
}

// In GBK, 李 takes two bytes, C0 EE in the frame below, and zero padding fills the rest of the 11.
const std::string kAddRecord = operatorRecord("12", gbkText("李", 11), '1', "a1b2c3");
const std::string kModRecord = operatorRecord("7", text("wang", 11), '0', "000001");
// Every field is at full width: "9999" goes out as 00 00 27 0F, and the 11-byte name has no
// terminator. '9' goes out as 09 and "FFFFFF" as FF FF FF.
const std::string kFullCode = operatorRecord("9999", text("abcdefghijk", 11), '9', "FFFFFF");

// One operator as the device lists it, 19 bytes: 4-byte big-endian code, 11-byte name, level byte,
// and three password bytes.
Bytes operatorEntry(std::uint32_t code, const Bytes& name, std::uint8_t level, const char* password)
{
    return cat({be(code, 4), name, bytes({level}), hexBytes(password)});
}

INSTANTIATE_TEST_SUITE_P(
    Operators, CommandTable,
    ::testing::Values(CommandCase{"User_Enter",
                                  [](Buffers& b) { return User_Enter("admin", b.msg); },
                                  {okPacket({})},
                                  {frame(0x65, "61 64 6D 69 6E 00 00 00 00 00")}},
                      CommandCase{"User_Enter_longName",
                                  [](Buffers& b) { return User_Enter("ABCDEFGHIJKL", b.msg); },
                                  {okPacket({})},
                                  {frame(0x65, "41 42 43 44 45 46 47 48 49 4A")}},
                      CommandCase{"User_Add",
                                  [](Buffers& b) { return User_Add(kAddRecord.data(), b.msg); },
                                  {okPacket({})},
                                  {frame(0x66, "00 00 00 0C C0 EE 00 00 00 00 00 00 00 00 00 01 A1 B2 C3")}},
                      CommandCase{"User_Mod",
                                  [](Buffers& b) { return User_Mod(kModRecord.data(), b.msg); },
                                  {okPacket({})},
                                  {frame(0x68, "00 00 00 07 77 61 6E 67 00 00 00 00 00 00 00 00 00 00 01")}},
                      CommandCase{"User_Mod_fullFields",
                                  [](Buffers& b) { return User_Mod(kFullCode.data(), b.msg); },
                                  {okPacket({})},
                                  {frame(0x68, "00 00 27 0F 61 62 63 64 65 66 67 68 69 6A 6B 09 FF FF FF")}},
                      CommandCase{"User_Del",
                                  [](Buffers& b) { return User_Del("12", b.msg); },
                                  {okPacket({})},
                                  {frame(0x67, "00 00 00 0C")}},
                      CommandCase{"Get_UsrInfo",
                                  [](Buffers& b) { return Get_UsrInfo(b.msg); },
                                  {okPacket(cat({bytes({2}), operatorEntry(12, gbkText("李", 11), 1, "A1 B2 C3"),
                                                 operatorEntry(7, text("wang", 11), 0, "00 00 01")}),
                                            1)},
                                  {frame(0x69)},
                                  1,
                                  30000,
                                  {{Get_UsrInfo_Element, "packetFlag", "1"},
                                   {Get_UsrInfo_Element, "recordNumber", "2"},
                                   {Get_UsrInfo_Element, "usrcode1", "0012"},
                                   {Get_UsrInfo_Element, "usrname1", "李"},
                                   {Get_UsrInfo_Element, "usrpower1", "1"},
                                   {Get_UsrInfo_Element, "password1", "a1b2c3"},
                                   {Get_UsrInfo_Element, "usrcode2", "0007"},
                                   {Get_UsrInfo_Element, "usrpower2", "0"},
                                   {Get_UsrInfo_Element, "password2", "000001"},
                                   {Get_UsrLogin_Element, "usrname1", "<none>"}}},
                      CommandCase{"Get_UsrInfo_Np",
                                  [](Buffers& b) { return Get_UsrInfo_Np(b.msg); },
                                  {okPacket(cat({bytes({1}), operatorEntry(1234, text("zhao", 11), 2, "12 34 56")}))},
                                  {kContinuation},
                                  1,
                                  30000,
                                  {{Get_UsrInfo_Element, "packetFlag", "0"},
                                   {Get_UsrInfo_Element, "recordNumber", "1"},
                                   {Get_UsrInfo_Element, "usrcode1", "1234"},
                                   {Get_UsrInfo_Element, "usrname1", "zhao"},
                                   {Get_UsrInfo_Element, "usrpower1", "2"},
                                   {Get_UsrInfo_Element, "password1", "123456"}}}),
    caseName);

} // namespace
