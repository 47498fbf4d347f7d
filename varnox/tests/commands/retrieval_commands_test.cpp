// SPDX-License-Identifier: MIT
#include "command_table.h"
#include "varnox.h"

using namespace varnox::testing;

namespace {

// Checks the record-reading commands against canned device answers. Each table case drives one
// call through the fake transport and compares the frame it sends, its result and the values its
// getter then reports. The raw variants also compare the bytes copied into the caller's out
// buffer. The builder functions assemble payloads whose numbers come back scaled or padded, such
// as 100 read as "1.00" and invoice 1234 as "00001234". Commands ending in np send kContinuation
// instead of a new request, and packetFlag reports whether the answer announced a further packet.
// The plain tests chain calls to show what a continuation, a failed continuation or a short answer
// does to the stored values and the buffer.
Bytes declaration()
{
    Bytes amounts, reAmounts;
    for (std::uint32_t j = 1; j <= 6; ++j) {
        amounts = cat({amounts, be(100 * j, 4)});
        reAmounts = cat({reAmounts, be(j, 4)});
    }
    // None of the expectations reads the eight leading 0xEE bytes. After them come the period
    // dates, the counts 12, 3 and 1, six item numbers, the two amount runs, the two totals, the
    // state byte and the four tag bytes.
    return cat({fill(0xEE, 8), hexBytes("20 06 11 01 20 06 11 30"), be(12, 4), be(3, 2), be(1, 2),
                bytes({1, 2, 3, 4, 5, 6}), amounts, reAmounts, be(123456, 4), be(789, 4), bytes({0x0A}),
                hexBytes("DE AD BE EF")});
}

// Traced in invoiceValues: number 1234 gives invNo1 "00001234" and formerInvNo1 "00001233", and
// 1050 gives netPriceNo1 "10.50". The pair 12 and 34 reads back as the twenty-digit waterCodeNo1,
// each part padded to ten digits.
Bytes invoiceRecord(std::uint32_t number)
{
    return cat({hexBytes("20 06 11 27"), be(number, 4), bytes({1}), be(1050, 4), be(12, 4), be(34, 4),
                be(number - 1, 4), hexBytes("AB CD")});
}

// The amounts 1000·j read back as "10.00" to "60.00" and the refund amounts 10·j as "0.10" to
// "0.60". The 128 trailing 0x77 bytes belong to the record, but no expectation reads them.
Bytes diaryRecord()
{
    Bytes amounts, reAmounts;
    for (std::uint32_t j = 1; j <= 6; ++j) {
        amounts = cat({amounts, be(1000 * j, 4)});
        reAmounts = cat({reAmounts, be(10 * j, 4)});
    }
    return cat({hexBytes("20 06 11 27"), be(5, 2), be(1, 2), be(2, 2), bytes({1, 2, 3, 4, 5, 6}), amounts, reAmounts,
                fill(0x77, 128)});
}

// The request payload for the range 2006-11-01 to 2006-11-30: each date travels as its digits in
// hex pairs, not as a binary number.
const std::string kDateRange = "20 06 11 01 20 06 11 30";

// Amounts are in hundredths, so amount j = 6 of 600 gives "6.00" and refund j = 2 gives "0.02".
// Totals 123456 and 789 give "1234.56" and "7.89". The state byte 0x0A reads as "a" and the last
// four bytes as lowercase hex.
const std::vector<Expect> kDeclarationValues = {
    {get_declare_data_element, "packetFlag", "1"},
    {get_declare_data_element, "recordNumber", "1"},
    {get_declare_data_element, "startDateNo1", "2006-11-01"},
    {get_declare_data_element, "endDateNo1", "2006-11-30"},
    {get_declare_data_element, "invNumsNo1", "12"},
    {get_declare_data_element, "reInvNumsNo1", "3"},
    {get_declare_data_element, "invalidNo1", "1"},
    {get_declare_data_element, "taxitemNumberNo1_1", "1"},
    {get_declare_data_element, "taxitemNumberNo1_6", "6"},
    {get_declare_data_element, "amountNo1_1", "1.00"},
    {get_declare_data_element, "amountNo1_6", "6.00"},
    {get_declare_data_element, "reAmountNo1_2", "0.02"},
    {get_declare_data_element, "samAmountNo1", "1234.56"},
    {get_declare_data_element, "samReturnAmount1", "7.89"},
    {get_declare_data_element, "stateNo1", "a"},
    {get_declare_data_element, "macCodeNo1", "deadbeef"},
};

// Shared by the number and time getters, which must parse the same record layout. more is the
// expected packetFlag: "1" for the answers marked 1, "0" for the rest. recordNumber "2" comes from
// the count byte in front of kTwoInvoices.
std::vector<Expect> invoiceValues(Getter g, const char* more)
{
    return {{g, "packetFlag", more},
            {g, "recordNumber", "2"},
            {g, "openTimeNo1", "2006-11-27"},
            {g, "invNo1", "00001234"},
            {g, "billTypeNo1", "1"},
            {g, "netPriceNo1", "10.50"},
            {g, "waterCodeNo1", "00000000120000000034"},
            {g, "formerInvNo1", "00001233"},
            {g, "databufNo1", "abcd"},
            {g, "invNo2", "00001235"}};
}

const std::vector<Expect> kDiaryValues = {
    {get_diary_data_element, "packetFlag", "0"},          {get_diary_data_element, "recordNumber", "1"},
    {get_diary_data_element, "dayDateNo1", "2006-11-27"}, {get_diary_data_element, "invNumsNo1", "5"},
    {get_diary_data_element, "reInvNumsNo1", "1"},        {get_diary_data_element, "invalidNo1", "2"},
    {get_diary_data_element, "taxitemNumberNo1_3", "3"},  {get_diary_data_element, "amountNo1_1", "10.00"},
    {get_diary_data_element, "amountNo1_6", "60.00"},     {get_diary_data_element, "reAmountNo1_6", "0.60"},
};

// One count byte precedes the records. The raw variants copy only what follows it, which is why
// their expected bytes start at begin() + 1.
const Bytes kTwoInvoices = cat({bytes({2}), invoiceRecord(1234), invoiceRecord(1235)});
const Bytes kOneDiary = cat({bytes({1}), diaryRecord()});

// get_declare_dataCmd's frame carries only the date, and 99 does not appear in it.
// get_invdata_numberCmd sends "1" and "300" as 00 00 00 01 and 00 00 01 2C. For getUsbinvInfo, the
// answer 00 03 AA BB CC gives record number and datalen 3 and copies only AA BB CC. The
// continuation answer DD EE has no count in front, so both of its bytes are data and datalen is 2.
INSTANTIATE_TEST_SUITE_P(
    Retrieval, CommandTable,
    ::testing::Values(
        CommandCase{"get_declare_dataCmd",
                    [](Buffers& b) { return get_declare_dataCmd(b.msg, "2006-11-30", 99); },
                    {okPacket(declaration(), 1)},
                    {frame(0x3E, "20 06 11 30")},
                    1,
                    30000,
                    kDeclarationValues},
        CommandCase{"get_declare_data_npCmd",
                    [](Buffers& b) { return get_declare_data_npCmd(b.msg); },
                    {okPacket(declaration(), 1)},
                    {kContinuation},
                    1,
                    30000,
                    kDeclarationValues},
        CommandCase{"get_invdata_numberCmd",
                    [](Buffers& b) { return get_invdata_numberCmd(b.msg, "1", "300"); },
                    {okPacket(kTwoInvoices, 1)},
                    {frame(0x42, "00 00 00 01 00 00 01 2C")},
                    1,
                    30000,
                    invoiceValues(get_invdata_number_element, "1")},
        CommandCase{"get_invdata_number_npCmd",
                    [](Buffers& b) { return get_invdata_number_npCmd(b.msg); },
                    {okPacket(kTwoInvoices)},
                    {kContinuation},
                    1,
                    30000,
                    invoiceValues(get_invdata_number_element, "0")},
        CommandCase{"get_invdata_timeCmd",
                    [](Buffers& b) { return get_invdata_timeCmd(b.msg, "2006-11-01", "2006-11-30"); },
                    {okPacket(kTwoInvoices, 1)},
                    {frame(0x43, kDateRange)},
                    1,
                    30000,
                    invoiceValues(get_invdata_time_element, "1")},
        CommandCase{"get_invdata_time_npCmd",
                    [](Buffers& b) { return get_invdata_time_npCmd(b.msg); },
                    {okPacket(kTwoInvoices)},
                    {kContinuation},
                    1,
                    30000,
                    invoiceValues(get_invdata_time_element, "0")},
        CommandCase{"get_invdata_timeCmd_ceshi",
                    [](Buffers& b) { return get_invdata_timeCmd_ceshi(b.msg, "2006-11-01", "2006-11-30", b.out); },
                    {okPacket(kTwoInvoices, 1)},
                    {frame(0x7A, kDateRange)},
                    1,
                    30000,
                    {{get_invdata_time_element, "packetFlag", "1"}, {get_invdata_time_element, "recordNumber", "2"}},
                    "",
                    Bytes(kTwoInvoices.begin() + 1, kTwoInvoices.end())},
        CommandCase{"get_invdata_time_npCmd_ceshi",
                    [](Buffers& b) { return get_invdata_time_npCmd_ceshi(b.msg, b.out); },
                    {okPacket(cat({bytes({1}), invoiceRecord(7)}))},
                    {kContinuation},
                    1,
                    30000,
                    {{get_invdata_time_element, "packetFlag", "0"}, {get_invdata_time_element, "recordNumber", "1"}},
                    "",
                    invoiceRecord(7)},
        CommandCase{"get_diary_dataCmd",
                    [](Buffers& b) { return get_diary_dataCmd(b.msg, "2006-11-01", "2006-11-30"); },
                    {okPacket(kOneDiary)},
                    {frame(0x44, kDateRange)},
                    1,
                    30000,
                    kDiaryValues},
        CommandCase{"get_diary_data_npCmd",
                    [](Buffers& b) { return get_diary_data_npCmd(b.msg); },
                    {okPacket(kOneDiary)},
                    {kContinuation},
                    1,
                    30000,
                    kDiaryValues},
        // The raw daily-total variants store the record count, not the packet flag, as the record number.
        CommandCase{"get_diary_dataCmd_usb",
                    [](Buffers& b) { return get_diary_dataCmd_usb(b.msg, "2006-11-01", "2006-11-30", b.out); },
                    {okPacket(kOneDiary, 1)},
                    {frame(0x44, kDateRange)},
                    1,
                    30000,
                    {{get_diary_data_element, "packetFlag", "1"}, {get_diary_data_element, "recordNumber", "1"}},
                    "",
                    diaryRecord()},
        CommandCase{"get_diary_data_npCmd_usb",
                    [](Buffers& b) { return get_diary_data_npCmd_usb(b.msg, b.out); },
                    {okPacket(kOneDiary)},
                    {kContinuation},
                    1,
                    30000,
                    {{get_diary_data_element, "packetFlag", "0"}, {get_diary_data_element, "recordNumber", "1"}},
                    "",
                    diaryRecord()},
        CommandCase{"getUsbinvInfo",
                    [](Buffers& b) { return getUsbinvInfo(b.msg, "2006-11-30", b.out); },
                    {okPacket(hexBytes("00 03 AA BB CC"), 1)},
                    {frame(0x6C, "20 06 11 30")},
                    1,
                    30000,
                    {{getUsbinvInfo_elemnt, "usb_packetFlag", "1"},
                     {getUsbinvInfo_elemnt, "usb_recordNumber", "3"},
                     {getUsbinvInfo_elemnt, "usb_datalen", "3"}},
                    "",
                    hexBytes("AA BB CC")},
        CommandCase{"getUsbinvInfo_Np",
                    [](Buffers& b) { return getUsbinvInfo_Np(b.msg, b.out); },
                    {okPacket(hexBytes("DD EE"))},
                    {kContinuation},
                    1,
                    30000,
                    {{getUsbinvInfo_elemnt, "usb_packetFlag", "0"}, {getUsbinvInfo_elemnt, "usb_datalen", "2"}},
                    "",
                    hexBytes("DD EE")}),
    caseName);

// Each packet is parsed on its own: the next packet overwrites the keys of its record numbers and the counts,
// and leaves the keys of higher record numbers of the earlier packet as they were.
TEST(Continuation, NextPacketOverwritesTheSameRecordNumbers)
{
    FakeTransport t;
    // This first answer announces a further packet; the second holds one record numbered 5000.
    t.answer(okPacket(kTwoInvoices, 1));
    t.answer(okPacket(cat({bytes({1}), invoiceRecord(5000)})));
    Buffers b;
    // Leaves packetFlag "1" and records 1234 and 1235 stored as numbers 1 and 2.
    ASSERT_EQ(get_invdata_timeCmd(b.msg, "2006-11-01", "2006-11-30"), 1);
    ASSERT_EQ(t.sent().size(), 1u); // a single exchange does not fetch the announced packet itself
    EXPECT_EQ(element(get_invdata_time_element, "packetFlag"), "1");
    // Its one-record answer sets packetFlag "0" and recordNumber "1" and replaces invNo1 with
    // 00005000. invNo2 still reads 00001235 from the first packet.
    ASSERT_EQ(get_invdata_time_npCmd(b.msg), 1);
    EXPECT_EQ(hexOf(t.sent()[1]), kContinuation);
    EXPECT_EQ(element(get_invdata_time_element, "packetFlag"), "0");
    EXPECT_EQ(element(get_invdata_time_element, "recordNumber"), "1");
    EXPECT_EQ(element(get_invdata_time_element, "invNo1"), "00005000");
    EXPECT_EQ(element(get_invdata_time_element, "invNo2"), "00001235");
}

TEST(Continuation, FailedNextPacketLeavesTheStoreAndTheCallerBuffer)
{
    FakeTransport t;
    // Count 1 followed by the data bytes 11 22, so usb_datalen becomes "2" and b.out[0] holds
    // 0x11.
    t.answer(okPacket(hexBytes("00 01 11 22"), 1));
    t.answer(erPacket(50));
    Buffers b;
    ASSERT_EQ(getUsbinvInfo(b.msg, "2006-11-30", b.out), 1);
    // Cleared so that any nonzero byte the failing continuation writes to b.out[0] would show.
    b.out[0] = 0;
    // Device error 50 makes the call return 0 with the error text in msg. The stored usb_datalen
    // and usb_packetFlag keep the first answer's values.
    EXPECT_EQ(getUsbinvInfo_Np(b.msg, b.out), 0);
    EXPECT_EQ(utf8(b.msg), "未找到相关记录");
    EXPECT_EQ(b.out[0], 0);
    EXPECT_EQ(element(getUsbinvInfo_elemnt, "usb_datalen"), "2");
    EXPECT_EQ(element(getUsbinvInfo_elemnt, "usb_packetFlag"), "1");
}

TEST(RawCopies, NeverReachPastTheReceivedData)
{
    FakeTransport t;
    // The four answers are consumed in order, one by each call below.
    t.answer(okPacket(cat({bytes({1}), diaryRecord()})));
    t.answer(okPacket(hexBytes("00 05 01 02 03")));
    t.answer(okPacket(bytes({1}))); // a count without its record
    t.answer(okPacket(bytes({7}))); // a short disk-data answer
    Buffers b;
    ASSERT_EQ(get_diary_dataCmd_usb(b.msg, "2006-11-01", "2006-11-30", b.out), 1);
    Buffers fresh;
    // In 00 05 01 02 03 the first byte is taken as the count, so recordNumber becomes "0" and only
    // 05 01 02 03 reach out. The zeros after them show that nothing beyond the answer was copied.
    ASSERT_EQ(get_diary_data_npCmd_usb(fresh.msg, fresh.out), 1);
    EXPECT_EQ(hexOf(Bytes(fresh.out, fresh.out + 8)), "05 01 02 03 00 00 00 00");
    EXPECT_EQ(element(get_diary_data_element, "recordNumber"), "0");
    Buffers empty;
    // Count 1 with no record bytes behind it: nothing is copied and out stays zero.
    ASSERT_EQ(get_diary_data_npCmd_usb(empty.msg, empty.out), 1);
    EXPECT_EQ(hexOf(Bytes(empty.out, empty.out + 4)), "00 00 00 00");
    // A continuation of getUsbinvInfo has no count in front, so the single byte 7 gives
    // usb_datalen "1".
    ASSERT_EQ(getUsbinvInfo_Np(empty.msg, empty.out), 1);
    EXPECT_EQ(element(getUsbinvInfo_elemnt, "usb_datalen"), "1");
}

} // namespace
