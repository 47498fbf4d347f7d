// SPDX-License-Identifier: MIT
#include "command_table.h"
#include "core/device_context.h"
#include "varnox.h"

#include <cstring>

using namespace varnox::testing;

namespace {

// Exercises the invoice-stock commands. Builders make roll records from a 10-byte code written as
// twenty hex digits plus first and last numbers. Table cases check the frames sent and the values
// read back, with codes in lowercase hex and invoice numbers padded to eight digits. Decimal
// arguments go out in four bytes: 1234 as 00 00 04 D2 and 200 as 00 00 00 C8. The code is packed
// the same whether given in upper or lower case. The plain tests show input_invoiceCmd sending a
// record from the list held after send_deliver_invCmd, and bad indexes and codes being refused
// before anything is sent.
Bytes rollRecord(const char* codeHex, std::uint32_t first, std::uint32_t last)
{
    return cat({hexBytes(codeHex), be(first, 4), be(last, 4)});
}

Bytes twoRolls()
{
    // Count byte 2, then rolls 1 to 200 and 201 to 400; the second roll's numbers appear as C9 and
    // 01 90 in the entry frame below.
    return cat({bytes({2}), rollRecord("0123456789abcdefabcd", 1, 200), rollRecord("11223344556677889900", 201, 400)});
}

Bytes rollSummary()
{
    // After the code and the range 1 to 200, the bytes 5, 1, 2 read as invNums, reInvNums and
    // invalid. 12345 reads as "123.45" and 500 as "5.00", then come the start and end dates.
    return cat({hexBytes("0123456789abcdefabcd"), be(1, 4), be(200, 4), bytes({5, 1, 2}), be(12345, 4), be(500, 4),
                hexBytes("20 06 11 01 20 06 11 27")});
}

// get_card_inv_infCmd reads the 2-byte value after its one record as invoiceReelNo1 "2".
// input_invoice_infCmd sends its dates as hex digit pairs.
INSTANTIATE_TEST_SUITE_P(
    Stock, CommandTable,
    ::testing::Values(
        CommandCase{
            "deliver_invoiceCmd", [](Buffers& b) { return deliver_invoiceCmd(b.msg); }, {okPacket({})}, {frame(0x31)}},
        CommandCase{"send_deliver_invCmd",
                    [](Buffers& b) { return send_deliver_invCmd(b.msg); },
                    {okPacket(twoRolls())},
                    {frame(0x32)},
                    1,
                    30000,
                    {{get_deliver_inv_inf_element, "invoiceReel", "2"},
                     {get_deliver_inv_inf_element, "invoiceCodeNo1", "0123456789abcdefabcd"},
                     {get_deliver_inv_inf_element, "startInvNo1", "00000001"},
                     {get_deliver_inv_inf_element, "endInvNo1", "00000200"},
                     {get_deliver_inv_inf_element, "invoiceCodeNo2", "11223344556677889900"},
                     {get_deliver_inv_inf_element, "startInvNo2", "00000201"},
                     {get_deliver_inv_inf_element, "endInvNo2", "00000400"}}},
        CommandCase{"input_invoice_infCmd",
                    [](Buffers& b) { return input_invoice_infCmd(b.msg, "2006-11-01", "2006-11-30"); },
                    {okPacket({})},
                    {frame(0x53, "20 06 11 01 20 06 11 30")}},
        CommandCase{"get_card_inv_infCmd",
                    [](Buffers& b) { return get_card_inv_infCmd(b.msg); },
                    {okPacket(cat({bytes({1}), rollRecord("00000000000000000042", 1, 100), be(2, 2)}))},
                    {frame(0x54)},
                    1,
                    30000,
                    {{get_card_inv_inf_element, "segment", "1"},
                     {get_card_inv_inf_element, "invoiceCodeNo1", "00000000000000000042"},
                     {get_card_inv_inf_element, "startInvNo1", "00000001"},
                     {get_card_inv_inf_element, "endInvNo1", "00000100"},
                     {get_card_inv_inf_element, "invoiceReelNo1", "2"}}},
        CommandCase{"delete_cardinv_infCmd",
                    [](Buffers& b) { return delete_cardinv_infCmd(b.msg, "0123456789abcdefabcd", "1", "200"); },
                    {okPacket({})},
                    {frame(0x57, "01 23 45 67 89 AB CD EF AB CD 00 00 00 01 00 00 00 C8")}},
        CommandCase{"delete_cardinv_infCmd_upperCase",
                    [](Buffers& b) { return delete_cardinv_infCmd(b.msg, "0123456789ABCDEFABCD", "1", "200"); },
                    {okPacket({})},
                    {frame(0x57, "01 23 45 67 89 AB CD EF AB CD 00 00 00 01 00 00 00 C8")}},
        CommandCase{"get_inv_vol_infCmd",
                    [](Buffers& b) { return get_inv_vol_infCmd(b.msg, "00001234"); },
                    {okPacket(rollSummary())},
                    {frame(0x3C, "00 00 04 D2")},
                    1,
                    30000,
                    {{get_inv_vol_inf_element, "invoiceCode", "0123456789abcdefabcd"},
                     {get_inv_vol_inf_element, "startNo", "00000001"},
                     {get_inv_vol_inf_element, "endNo", "00000200"},
                     {get_inv_vol_inf_element, "invNums", "5"},
                     {get_inv_vol_inf_element, "reInvNums", "1"},
                     {get_inv_vol_inf_element, "invalid", "2"},
                     {get_inv_vol_inf_element, "amount", "123.45"},
                     {get_inv_vol_inf_element, "reAmount", "5.00"},
                     {get_inv_vol_inf_element, "startTime", "2006-11-01"},
                     {get_inv_vol_inf_element, "endTime", "2006-11-27"}}},
        // A single exchange: a further packet announced by the device is not fetched.
        CommandCase{"Get_invCode",
                    [](Buffers& b) { return Get_invCode(b.msg, b.out); },
                    {okPacket(hexBytes("0123456789abcdefabcd"), 1)},
                    {frame(0x67)},
                    1,
                    30000,
                    {},
                    "0123456789abcdefabcd"},
        CommandCase{"IsOk_current_inv",
                    [](Buffers& b) { return IsOk_current_inv("00001234", b.msg); },
                    {okPacket({})},
                    {frame(0x6F, "00 00 04 D2")}}),
    caseName);

TEST(InputInvoice, SendsTheChosenRecordOfTheHeldRollList)
{
    FakeTransport t;
    // One answer for the list, then one for each of the two entries.
    t.answer(okPacket(twoRolls()));
    t.answer(okPacket({}));
    t.answer(okPacket({}));
    Buffers b;
    ASSERT_EQ(send_deliver_invCmd(b.msg), 1);
    // Record 2 of the held list goes out as its 18 bytes: the code, then 201 and 400.
    ASSERT_EQ(input_invoiceCmd(b.msg, "2"), 1);
    EXPECT_EQ(hexOf(t.sent()[1]), frame(0x48, "11 22 33 44 55 66 77 88 99 00 00 00 00 C9 00 00 01 90"));
    // The empty answer of the entry left the held list in place, so a second entry still finds record 1.
    ASSERT_EQ(input_invoiceCmd(b.msg, "1"), 1);
    EXPECT_EQ(hexOf(t.sent()[2]), frame(0x48, "01 23 45 67 89 AB CD EF AB CD 00 00 00 01 00 00 00 C8"));
}

TEST(InputInvoice, RefusesAnIndexOutsideTheAnswerBufferWithoutSending)
{
    // Zero, a negative index, 56 and a non-number are all refused.
    for (const char* k : {"0", "-1", "56", "x"}) {
        FakeTransport t;
        t.answer(okPacket({}));
        Buffers b;
        // Filled so the check below proves that a refusal clears msg to an empty string.
        std::memset(b.msg, 'x', 10);
        EXPECT_EQ(input_invoiceCmd(b.msg, k), 0) << k;
        EXPECT_STREQ(b.msg, "") << k;
        EXPECT_TRUE(t.sent().empty()) << k;
    }
    // One count byte plus 55 records of 18 bytes is 991 bytes, within 1000; 56 records would need
    // 1009.
    FakeTransport t;
    t.answer(okPacket({}));
    Buffers b;
    EXPECT_EQ(input_invoiceCmd(b.msg, "55"), 1); // the last record that fits the 1000-byte buffer
    EXPECT_EQ(t.sent()[0].size(), 25u);
}

TEST(DeleteCardInvoice, RefusesACodeThatIsNotTwentyHexDigits)
{
    // Too short, a non-hex "g", and empty: each returns 0 and sends nothing.
    for (const char* code : {"0123", "0123456789abcdefabcg", ""}) {
        FakeTransport t;
        t.answer(okPacket({}));
        Buffers b;
        EXPECT_EQ(delete_cardinv_infCmd(b.msg, code, "1", "2"), 0) << code;
        EXPECT_TRUE(t.sent().empty()) << code;
    }
}

} // namespace
