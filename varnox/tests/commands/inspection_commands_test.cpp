// SPDX-License-Identifier: MIT
#include "command_table.h"
#include "varnox.h"

using namespace varnox::testing;

namespace {

// Builds one 20-byte affair record: class byte, six packed date/time bytes (20 06 11 27 11 20
// reads as "2006-11-27 11:20"), a 4-byte big-endian user code (7 shows as "0007"), eight check
// bytes that read back as hex digits, and a result byte.
Bytes affair(std::uint8_t cls, std::uint32_t user, std::uint8_t result)
{
    return cat({bytes({cls}), hexBytes("20 06 11 27 11 20"), be(user, 4), hexBytes("01 02 03 04 05 06 07 08"),
                bytes({result})});
}

// Start date and end date, four packed bytes each, in the order check_dataCmd and Get_Affair_Date
// send them.
const std::string kDateRange = "20 06 11 01 20 06 11 30";

INSTANTIATE_TEST_SUITE_P(
    Inspection, CommandTable,
    ::testing::Values(
        CommandCase{"check_dataCmd",
                    [](Buffers& b) { return check_dataCmd(b.msg, "2006-11-01", "2006-11-30"); },
                    {okPacket({})},
                    {frame(0x45, kDateRange)}},
        CommandCase{"adjust_timeCmd",
                    [](Buffers& b) { return adjust_timeCmd(b.msg, "11:20"); },
                    {okPacket({})},
                    {frame(0x3B, "11 20")}},
        CommandCase{"adjust_timeCmd_leadingZeros",
                    [](Buffers& b) { return adjust_timeCmd(b.msg, "09:05"); },
                    {okPacket({})},
                    {frame(0x3B, "09 05")}},
        CommandCase{
            "Machine_Check", [](Buffers& b) { return Machine_Check(b.msg); }, {okPacket({})}, {frame(0x63)}, 1, 1000},
        CommandCase{"Get_AllTime",
                    [](Buffers& b) { return Get_AllTime(b.out, b.msg); },
                    {okPacket(hexBytes("06 0B 1B 0B 14 2D"))},
                    {frame(0x64)},
                    1,
                    30000,
                    {},
                    "2006-11-27 11:20:45"},
        CommandCase{
            "In_TidCmd", [](Buffers& b) { return In_TidCmd(b.msg); }, {okPacket(hexBytes("06 0B"))}, {frame(0x64)}},
        CommandCase{
            "update_user_infCmd", [](Buffers& b) { return update_user_infCmd(b.msg); }, {okPacket({})}, {frame(0x56)}},
        CommandCase{"Get_Affair_Date",
                    [](Buffers& b) { return Get_Affair_Date("2006-11-01", "2006-11-30", b.msg); },
                    {okPacket(cat({bytes({3}), affair(3, 7, 1), affair(42, 12, 58), affair(13, 1, 99)}), 1)},
                    {frame(0x6A, kDateRange)},
                    1,
                    30000,
                    {{Get_Affair_Element, "packetFlag", "1"},
                     {Get_Affair_Element, "recordNumber", "3"},
                     {Get_Affair_Element, "class1", "用户登录"},
                     {Get_Affair_Element, "date1", "2006-11-27 11:20"},
                     {Get_Affair_Element, "UserCode1", "0007"},
                     {Get_Affair_Element, "CheckCode1", "0102030405060708"},
                     {Get_Affair_Element, "Result1", "执行成功"},
                     {Get_Affair_Element, "class2", "修改用户"},
                     {Get_Affair_Element, "Result2", "认证错误"},
                     {Get_Affair_Element, "class3", "<none>"},
                     {Get_Affair_Element, "Result3", "<none>"}}},
        CommandCase{"Get_Affair_Date_Np",
                    [](Buffers& b) { return Get_Affair_Date_Np(b.msg); },
                    {okPacket(cat({bytes({1}), affair(32, 1, 28)}))},
                    {kContinuation},
                    1,
                    30000,
                    {{Get_Affair_Element, "packetFlag", "0"},
                     {Get_Affair_Element, "recordNumber", "1"},
                     {Get_Affair_Element, "class1", "开票"},
                     {Get_Affair_Element, "Result1", "用户密码错误"}}}),
    caseName);

// Get_CheckInfo only listens. The first read stops at the zero byte after "CPU OK" and ignores
// "rest". The empty second answer makes it return 0. Each read waits 3000 for its first byte.
TEST(CheckInfo, ReceivesTheSelfCheckTextWithoutSending)
{
    FakeTransport t;
    t.answer(cat({text("CPU OK", 6), bytes({0}), text("rest", 4)}));
    t.answer({});
    Buffers b;
    EXPECT_EQ(Get_CheckInfo(nullptr, b.out), 1);
    EXPECT_STREQ(b.out, "CPU OK");
    EXPECT_EQ(Get_CheckInfo(nullptr, b.out), 0);
    EXPECT_TRUE(t.sent().empty());
    EXPECT_EQ(t.firstByteTimeouts, (std::vector<int>{3000, 3000}));
}

// 150 bytes with no terminator are cut to the 100 characters the output keeps.
TEST(CheckInfo, CutsALineLongerThanItsBuffer)
{
    FakeTransport t;
    t.answer(fill('A', 150));
    Buffers b;
    EXPECT_EQ(Get_CheckInfo(nullptr, b.out), 1);
    EXPECT_EQ(std::string(b.out), std::string(100, 'A'));
}

// One answer to Machine_Check and the state get_AfterCheckstate must then report.
struct AfterCheckCase {
    Bytes answer;
    int state;
};

// OK maps to 1, ER 40 to 2, ER 59 to 3. Any other error (35), no answer at all, or five bytes that
// are not a packet all map to 0.
TEST(AfterCheckState, ReportsTheLastExchangeWithoutTraffic)
{
    for (const AfterCheckCase& c :
         {AfterCheckCase{okPacket({}), 1}, AfterCheckCase{erPacket(40), 2}, AfterCheckCase{erPacket(59), 3},
          AfterCheckCase{erPacket(35), 0}, AfterCheckCase{{}, 0}, AfterCheckCase{hexBytes("01 02 03 04 05"), 0}}) {
        FakeTransport t;
        t.answer(c.answer);
        Buffers b;
        Machine_Check(b.msg);
        // Counted before the state query, so the check below shows that get_AfterCheckstate sends
        // nothing.
        std::size_t sent = t.sent().size();
        EXPECT_EQ(get_AfterCheckstate(), c.state) << hexOf(c.answer);
        EXPECT_EQ(t.sent().size(), sent);
    }
}

} // namespace
