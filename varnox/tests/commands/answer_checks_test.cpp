// SPDX-License-Identifier: MIT
// Answer-length checks and record counts that promise more than arrived.
#include "command_test_support.h"
#include "varnox.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace varnox::testing;

namespace {

// Each row gives the export wrapper, the answer length it accepts and a length it must reject. It
// may also give a getter and key that show the rejected answer left the store alone.
struct LengthCase {
    const char* command;
    std::function<int(Buffers&)> call;
    std::size_t goodLength;
    std::size_t badLength;
    Getter getter; // a key the good answer stores, unchanged by the bad one (none: only out is checked)
    const char* key;
};

// Prints the command together with the bad length, since one command appears with more than one
// bad length.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.command << " " << c.badLength; }

class LengthChecks : public ::testing::TestWithParam<LengthCase> {};

// A wrong-length answer fails with result 0 and an empty message, and stores nothing.
TEST_P(LengthChecks, FailWithAnEmptyMessageAndLeaveTheStore)
{
    const LengthCase& c = GetParam();
    FakeTransport t;
    // The 6-byte answer belongs to get_timeCmd, which is given fixed bytes. Every other command
    // gets goodLength bytes of 0x20.
    Bytes good = c.goodLength == 6 ? hexBytes("20 06 11 27 11 20") : fill(0x20, c.goodLength); // the clock: a real time
    // Answers over 250 bytes are split into a 250-byte packet flagged as having more and a final
    // packet holding the rest, so the command's long exchange joins them before the length is
    // checked. For example, 283 bytes become 250 + 33.
    if (c.goodLength > 250) { // longer than one packet: the long exchange follows the packets
        t.answer(okPacket(Bytes(good.begin(), good.begin() + 250), 1));
        t.answer(okPacket(Bytes(good.begin() + 250, good.end())));
    } else {
        t.answer(okPacket(good));
    }
    // The bad answer is queued behind the good one and filled with 0x31, so any value it stored
    // would differ from the stored 0x20 text.
    Bytes bad = fill(0x31, c.badLength);
    if (c.badLength > 250) {
        t.answer(okPacket(Bytes(bad.begin(), bad.begin() + 250), 1));
        t.answer(okPacket(Bytes(bad.begin() + 250, bad.end())));
    } else {
        t.answer(okPacket(bad));
    }
    Buffers b;
    // The first call consumes the good answer and must succeed, which fills the store with values
    // to compare against.
    ASSERT_EQ(c.call(b), 1);
    std::string before = c.getter ? element(c.getter, c.key) : "";
    // Prefilling msg and clearing out prove that the failing call writes an empty message and
    // leaves out empty.
    std::memset(b.msg, 'x', 20);
    std::memset(b.out, 0, sizeof b.out);
    EXPECT_EQ(c.call(b), 0);
    EXPECT_STREQ(b.msg, "");
    EXPECT_STREQ(b.out, "");
    if (c.getter) {
        EXPECT_EQ(element(c.getter, c.key), before);
        // Ensures the key existed after the good answer, so the unchanged-value check above is not
        // just comparing two misses.
        EXPECT_NE(before, "<none>");
    }
}

// Adapters that give each export the common int(Buffers&) shape the rows hold.
int machineInfo(Buffers& b) { return get_machine_infCmd(b.msg); }
int taxInfo(Buffers& b) { return get_tax_infCmd(b.msg); }
int rollSummary(Buffers& b) { return get_inv_vol_infCmd(b.msg, "1"); }
int clock(Buffers& b) { return get_timeCmd(b.msg, b.out); }

// Each command is tried one byte short and one byte long of its accepted length. get_tax_infCmd is
// the exception and is tried only one byte long; its 283 bytes are a count byte plus six 47-byte
// records.
INSTANTIATE_TEST_SUITE_P(
    Commands, LengthChecks,
    ::testing::Values(LengthCase{"get_machine_infCmd", machineInfo, 48, 47, get_machine_inf_element, "machineNo"},
                      LengthCase{"get_machine_infCmd", machineInfo, 48, 49, get_machine_inf_element, "machineNo"},
                      LengthCase{"get_tax_infCmd", taxInfo, 283, 284, get_tax_inf_element, "taxitemCodeNo6"},
                      LengthCase{"get_inv_vol_infCmd", rollSummary, 37, 36, get_inv_vol_inf_element, "invoiceCode"},
                      LengthCase{"get_inv_vol_infCmd", rollSummary, 37, 38, get_inv_vol_inf_element, "invoiceCode"},
                      LengthCase{"get_timeCmd", clock, 6, 5, nullptr, ""},
                      LengthCase{"get_timeCmd", clock, 6, 7, nullptr, ""}));

TEST(TaxInfo, SixItemsOverTwoPacketsAreParsedAsOneAnswer)
{
    FakeTransport t;
    Bytes answer = bytes({6});
    for (std::uint8_t i = 1; i <= 6; ++i)
        answer = cat({answer, bytes({i}), be(i, 4), be(100u * i, 2), text("cn", 20), text("en", 20)});
    // The split at 200 instead of 250 shows that the command joins packets by their more flag, not
    // by a fixed packet size.
    t.answer(okPacket(Bytes(answer.begin(), answer.begin() + 200), 1));
    t.answer(okPacket(Bytes(answer.begin() + 200, answer.end())));
    Buffers b;
    ASSERT_EQ(get_tax_infCmd(b.msg), 1);
    EXPECT_EQ(hexOf(t.sent()[1]), kContinuation);
    EXPECT_EQ(element(get_tax_inf_element, "taxitemRecordNumber"), "6");
    // The 4-byte code 00 00 00 06 reads "00000006", and a rate field of 500 reads "5.00", so the
    // rate is shown divided by 100.
    EXPECT_EQ(element(get_tax_inf_element, "taxitemCodeNo6"), "00000006");
    EXPECT_EQ(element(get_tax_inf_element, "taxRateNo5"), "5.00");
}

// The count byte says k records but only k - 1 arrived whole (the last one is cut short). Only the whole
// records are parsed, the record number says how many, and the keys of record k keep their earlier value.
struct TruncatedCase {
    // stride is the size of one record; count is the value written into the count byte.
    const char* command;
    std::function<int(Buffers&)> call;
    std::size_t stride;
    std::size_t count; // k
    Getter getter;
    const char* countKey;
    const char* field;          // a hex- or date-formatted field; record number appended
    std::string fullValue;      // its text for a record of 0x11 bytes
    std::string truncatedValue; // for 0x22 bytes
};

void PrintTo(const TruncatedCase& c, std::ostream* os) { *os << c.command; }

class TruncatedRecords : public ::testing::TestWithParam<TruncatedCase> {};

// Builds a count byte followed by `whole` full records of value, plus one record a byte short when
// whole < count. For example, count 3, whole 2 and stride 27 give 1 + 54 + 26 = 81 bytes.
Bytes records(std::size_t count, std::size_t whole, std::size_t stride, std::uint8_t value)
{
    // The count must fit in the single count byte.
    Bytes b = bytes({static_cast<int>(count)});
    b = cat({b, fill(value, whole * stride)});
    if (whole < count)
        b = cat({b, fill(value, stride - 1)});
    return b;
}

TEST_P(TruncatedRecords, ParseOnlyTheCompleteRecords)
{
    const TruncatedCase& c = GetParam();
    FakeTransport t;
    // The first answer stores k full records of 0x11, so record k's key has a known value. The
    // second answer has only k − 1 whole records of 0x22.
    t.answer(okPacket(records(c.count, c.count, c.stride, 0x11)));
    t.answer(okPacket(records(c.count, c.count - 1, c.stride, 0x22)));
    Buffers b;
    ASSERT_EQ(c.call(b), 1);
    std::string last = std::string(c.field) + std::to_string(c.count);
    ASSERT_EQ(element(c.getter, last.c_str()), c.fullValue);

    ASSERT_EQ(c.call(b), 1);
    // After the truncated answer the count key reports k − 1, record k keeps its 0x11 text, and
    // record k − 1 shows the new 0x22 text. The diary row has k = 1, so the last check does not
    // run for it.
    EXPECT_EQ(element(c.getter, c.countKey), std::to_string(c.count - 1));
    EXPECT_EQ(element(c.getter, last.c_str()), c.fullValue);
    if (c.count > 1) {
        std::string previous = std::string(c.field) + std::to_string(c.count - 1);
        EXPECT_EQ(element(c.getter, previous.c_str()), c.truncatedValue);
    }
}

int sendDeliver(Buffers& b) { return send_deliver_invCmd(b.msg); }
int cardInv(Buffers& b) { return get_card_inv_infCmd(b.msg); }
int invByNumber(Buffers& b) { return get_invdata_numberCmd(b.msg, "1", "9"); }
int invByTime(Buffers& b) { return get_invdata_timeCmd(b.msg, "2006-11-01", "2006-11-30"); }
int invByTimeRaw(Buffers& b) { return get_invdata_timeCmd_ceshi(b.msg, "2006-11-01", "2006-11-30", b.out); }
int diary(Buffers& b) { return get_diary_dataCmd(b.msg, "2006-11-01", "2006-11-30"); }
int affairs(Buffers& b) { return Get_Affair_Date("2006-11-01", "2006-11-30", b.msg); }
int operators(Buffers& b) { return Get_UsrInfo(b.msg); }

// Sixteen digits, two per byte of 0x11 or 0x22. The invoice rows append four more to make a
// 20-digit field.
const std::string k11 = "1111111111111111";
const std::string k22 = "2222222222222222";

INSTANTIATE_TEST_SUITE_P(
    Commands, TruncatedRecords,
    ::testing::Values(TruncatedCase{"send_deliver_invCmd", sendDeliver, 18, 3, get_deliver_inv_inf_element,
                                    "invoiceReel", "invoiceCodeNo", k11 + "1111", k22 + "2222"},
                      TruncatedCase{"get_card_inv_infCmd", cardInv, 20, 3, get_card_inv_inf_element, "segment",
                                    "invoiceCodeNo", k11 + "1111", k22 + "2222"},
                      TruncatedCase{"get_tax_infCmd", taxInfo, 47, 3, get_tax_inf_element, "taxitemRecordNumber",
                                    "taxitemCodeNo", "11111111", "22222222"},
                      TruncatedCase{"get_invdata_numberCmd", invByNumber, 27, 3, get_invdata_number_element,
                                    "recordNumber", "databufNo", "1111", "2222"},
                      TruncatedCase{"get_invdata_timeCmd", invByTime, 27, 3, get_invdata_time_element, "recordNumber",
                                    "databufNo", "1111", "2222"},
                      TruncatedCase{"get_diary_dataCmd", diary, 192, 1, get_diary_data_element, "recordNumber",
                                    "dayDateNo", "1111-11-11", ""},
                      TruncatedCase{"Get_Affair_Date", affairs, 20, 3, Get_Affair_Element, "recordNumber", "CheckCode",
                                    k11, k22},
                      TruncatedCase{"Get_UsrInfo", operators, 19, 3, Get_UsrInfo_Element, "recordNumber", "password",
                                    "111111", "222222"}));

TEST(TruncatedRecords, RawVariantCountsOnlyWholeRecords)
{
    FakeTransport t;
    t.answer(okPacket(records(3, 2, 27, 0x22)));
    Buffers b;
    ASSERT_EQ(invByTimeRaw(b), 1);
    EXPECT_EQ(element(get_invdata_time_element, "recordNumber"), "2");
    // The raw variant copies all 80 bytes after the count byte into out, including the 26-byte
    // partial record, and ends them with a 0. The record number still counts only the two whole
    // records.
    EXPECT_EQ(hexOf(Bytes(b.out, b.out + 2 * 27 + 26)), hexOf(fill(0x22, 2 * 27 + 26))); // the raw bytes as sent
    EXPECT_EQ(b.out[2 * 27 + 26], 0);
}

} // namespace
