// SPDX-License-Identifier: MIT
#include "command_table.h"
#include "varnox.h"

#include <cstring>

using namespace varnox::testing;

namespace {

// Covers the setup and device-information commands. Table cases check the frame each command sends
// and the values it parses from builder answers, such as the 8-byte machine number read back as
// sixteen lowercase hex digits and the GBK name field read back as UTF-8 text. The plain tests
// check that an answer of the wrong length leaves the stored user values, that state bytes map to
// a result and a text, and how the clock commands encode times in each direction.
Bytes machineInfo()
{
    // Eight number bytes, the manufacture date as hex digit pairs, then two 18-byte edition texts.
    return cat({hexBytes("01 23 45 67 89 AB CD EF"), hexBytes("20 06 11 27"), text("HW-1.0", 18), text("SW-2.1", 18)});
}

// The values test the number formats: manager code 1234567 pads to ten digits, and 1000000 reads
// as "10000.00". The unsigned 32-bit maximum 4294967295 reads as "42949672.95" without turning
// negative, and 29 reads as "0.29".
Bytes userInfo()
{
    return cat({hexBytes("11 22 33 44 55 66 77 88"), text("12345678", 8), hexBytes("20 06 01 01 20 10 12 31"),
                gbkText("测试公司", 40), hexBytes("A1 B2 C3 D4 E5 F6 07 08"), text("110101199001011234", 20),
                be(1234567, 4), bytes({1}), hexBytes("20 06 12 31"), be(1000000, 4), be(4294967295u, 4), be(29, 4)});
}

// A count byte 2, then for each item a number byte, a 4-byte code read back as hex, a rate in
// hundredths (1700 gives "17.00", 500 gives "5.00") and a GBK and a plain 20-byte name.
Bytes taxItems()
{
    return cat({bytes({2}), bytes({1}), hexBytes("12 34 56 78"), be(1700, 2), gbkText("餐饮", 20), text("Food", 20),
                bytes({2}), hexBytes("0A 0B 0C 0D"), be(500, 2), gbkText("娱乐", 20), text("Fun", 20)});
}

// The machine number is expected under both machineNo and machineno with the same value. The
// 18-byte edition fields read back as just their text.
const std::vector<Expect> kMachineValues = {
    {get_machine_inf_element, "machineNo", "0123456789abcdef"},
    {get_machine_inf_element, "machineno", "0123456789abcdef"},
    {get_machine_inf_element, "manufacture_Date", "2006-11-27"},
    {get_machine_inf_element, "hard_Edition", "HW-1.0"},
    {get_machine_inf_element, "soft_Edition", "SW-2.1"},
};

const std::vector<Expect> kUserValues = {
    {get_user_inf_element, "cardSerial", "1122334455667788"},
    {get_user_inf_element, "userPin", "12345678"},
    {get_user_inf_element, "startuse_date", "2006-01-01"},
    {get_user_inf_element, "endUse_Date", "2010-12-31"},
    {get_user_inf_element, "userName", "测试公司"},
    {get_user_inf_element, "userCode", "a1b2c3d4e5f60708"},
    {get_user_inf_element, "taxNumber", "110101199001011234"},
    {get_user_inf_element, "managerCode", "0001234567"},
    {get_user_inf_element, "declareMode", "1"},
    {get_user_inf_element, "endMakedate", "2006-12-31"},
    {get_user_inf_element, "invMaxMoney", "10000.00"},
    {get_user_inf_element, "maxInvTaxMoney", "42949672.95"},
    {get_user_inf_element, "maxRetTaxMoney", "0.29"},
    {get_user_inf_element, "decstddate", "<none>"},
};

const std::vector<Expect> kTaxValues = {
    {get_tax_inf_element, "taxitemRecordNumber", "2"},   {get_tax_inf_element, "taxitemNumberNo1", "1"},
    {get_tax_inf_element, "taxitemCodeNo1", "12345678"}, {get_tax_inf_element, "taxRateNo1", "17.00"},
    {get_tax_inf_element, "itemChineseNameNo1", "餐饮"}, {get_tax_inf_element, "itemEnglishNameNo1", "Food"},
    {get_tax_inf_element, "taxitemNumberNo2", "2"},      {get_tax_inf_element, "taxitemCodeNo2", "0a0b0c0d"},
    {get_tax_inf_element, "taxRateNo2", "5.00"},         {get_tax_inf_element, "itemChineseNameNo2", "娱乐"},
    {get_tax_inf_element, "itemEnglishNameNo2", "Fun"},
};

// set_timeCmd sends plain binary numbers: 2006-11-27 11:20 goes out as 06 0B 1B 0B 14 followed by
// five zero bytes, while get_timeCmd's answer keeps the date in hex digit pairs. verify_pinCmd
// packs "12ab34cd" into the four bytes 12 AB 34 CD. get_device_stateCmd returns the state byte
// itself, 4 here, with its text in out.
INSTANTIATE_TEST_SUITE_P(
    Setup, CommandTable,
    ::testing::Values(
        CommandCase{"Begin_Init", [](Buffers& b) { return Begin_Init(b.msg); }, {okPacket({})}, {frame(0x6E)}},
        CommandCase{"device_initCmd",
                    [](Buffers& b) { return device_initCmd(b.msg); },
                    {okPacket({})},
                    {frame(0x30)},
                    1,
                    60000},
        CommandCase{"get_machine_infCmd",
                    [](Buffers& b) { return get_machine_infCmd(b.msg); },
                    {okPacket(machineInfo())},
                    {"1B 10 37 00 05 C7 7F"},
                    1,
                    30000,
                    kMachineValues},
        CommandCase{"get_user_infCmd",
                    [](Buffers& b) { return get_user_infCmd(b.msg); },
                    {okPacket(userInfo())},
                    {frame(0x38)},
                    1,
                    30000,
                    kUserValues},
        CommandCase{"get_tax_infCmd",
                    [](Buffers& b) { return get_tax_infCmd(b.msg); },
                    {okPacket(taxItems())},
                    {frame(0x39)},
                    1,
                    30000,
                    kTaxValues},
        CommandCase{"get_timeCmd",
                    [](Buffers& b) { return get_timeCmd(b.msg, b.out); },
                    {okPacket(hexBytes("20 06 11 27 11 20"))},
                    {frame(0x3A)},
                    1,
                    30000,
                    {},
                    "2006-11-27 11:20"},
        CommandCase{"set_timeCmd",
                    [](Buffers& b) { return set_timeCmd(b.msg, "2006-11-27", "11:20"); },
                    {okPacket({})},
                    {frame(0x51, "06 0B 1B 0B 14 00 00 00 00 00")}},
        CommandCase{"get_device_stateCmd",
                    [](Buffers& b) { return get_device_stateCmd(b.msg, b.out); },
                    {okPacket(bytes({4}))},
                    {frame(0x41)},
                    4,
                    30000,
                    {},
                    "正常状态"},
        CommandCase{"verify_pinCmd",
                    [](Buffers& b) { return verify_pinCmd(b.msg, "12ab34cd"); },
                    {okPacket({})},
                    {frame(0x52, "12 AB 34 CD")}}),
    caseName);

// A user-card answer of another length fails with the library's own message; nothing of it is stored, so the
// earlier values stay, and no value is ever made up of zeros for bytes that did not arrive.
TEST(UserInfo, AnswerOfAnotherLengthFailsAndKeepsTheEarlierValues)
{
    FakeTransport t;
    t.answer(okPacket(userInfo()));
    // Only sixteen bytes, far fewer than the userInfo() layout needs.
    t.answer(okPacket(cat({hexBytes("99 99 99 99 99 99 99 99"), text("8765", 8)})));
    Buffers b;
    ASSERT_EQ(get_user_infCmd(b.msg), 1);
    // Taken from the first answer, so the failed call can be shown to leave it untouched.
    const std::string name = element(get_user_inf_element, "userName");
    // Fails with the format-error text instead of storing the sixteen bytes it did receive.
    EXPECT_EQ(get_user_infCmd(b.msg), 0);
    EXPECT_EQ(utf8(b.msg), "税控器应答格式错误");
    EXPECT_NE(element(get_user_inf_element, "cardSerial"), "9999999999999999");
    EXPECT_EQ(element(get_user_inf_element, "userName"), name);
}

// One row: the state byte the device answers, the result the call must return and the UTF-8 text
// it must leave in out.
struct StateCase {
    std::uint8_t byte;
    int result;
    const char* text;
};

TEST(DeviceState, MapsTheStateByteToResultAndText)
{
    // Bytes 1 to 4 return themselves. Both 0 and 9 lie outside that range and give 5 with the same
    // unknown-state text.
    for (StateCase c : {StateCase{1, 1, "自检状态"}, StateCase{2, 2, "发票用完状态"}, StateCase{3, 3, "锁机状态"},
                        StateCase{4, 4, "正常状态"}, StateCase{0, 5, "未知状态"}, StateCase{9, 5, "未知状态"}}) {
        // A fresh transport per row, so each call gets only its own answer.
        FakeTransport t;
        t.answer(okPacket(bytes({c.byte})));
        Buffers b;
        EXPECT_EQ(get_device_stateCmd(b.msg, b.out), c.result) << int{c.byte};
        EXPECT_EQ(utf8(b.out), c.text) << int{c.byte};
    }
}

TEST(Clock, GetTimeKeepsTheDateBytesAndSetTimeSendsPlainNumbers)
{
    FakeTransport t;
    // The date in hex digit pairs, then the time bytes 23 and 59.
    t.answer(okPacket(hexBytes("20 07 01 02 23 59")));
    t.answer(okPacket({}));
    Buffers b;
    ASSERT_EQ(get_timeCmd(b.msg, b.out), 1);
    // Only the four date bytes of the answer are kept in lastTimeRaw, exactly as received.
    EXPECT_EQ(hexOf(Bytes(varnox::deviceContext().lastTimeRaw, varnox::deviceContext().lastTimeRaw + 4)),
              "20 07 01 02");
    // 2099-01-05 7:05 goes out as 63 01 05 07 05, since 99 is 0x63; the single-digit hour "7" is
    // accepted.
    ASSERT_EQ(set_timeCmd(b.msg, "2099-01-05", "7:05"), 1);
    EXPECT_EQ(hexOf(t.sent()[1]), frame(0x51, "63 01 05 07 05 00 00 00 00 00"));
}

} // namespace
