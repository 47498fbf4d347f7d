// SPDX-License-Identifier: MIT
#include "core/wire.h"

#include <gtest/gtest.h>

using namespace varnox::wire;

// Checks the wire helpers with fixed inputs: BCD dates, hex, cent amounts, padded numbers and
// zero-ended fields to text, big-endian reads and writes, and the parsers for dates and amounts.
TEST(Wire, FormatsDeviceValues)
{
    // Six BCD bytes: the date uses the first four, and the date-time adds hour and minute from the
    // last two.
    const std::uint8_t date[6] = {0x20, 0x06, 0x11, 0x27, 0x11, 0x20};
    EXPECT_EQ(bcdDate(date), "2006-11-27");
    EXPECT_EQ(bcdDateTime(date), "2006-11-27 11:20");
    const std::uint8_t raw[3] = {0x00, 0xab, 0x0f};
    EXPECT_EQ(hexText(raw, 3), "00ab0f");
    EXPECT_EQ(moneyText(0), "0.00");
    EXPECT_EQ(moneyText(29), "0.29");
    // The largest 32-bit count still keeps every digit, two of them after the point.
    EXPECT_EQ(moneyText(4294967295u), "42949672.95");
    EXPECT_EQ(rateText(1700), "17.00");
    EXPECT_EQ(invoiceNumberText(123), "00000123");
    // Each part is zero-padded to ten digits, so 1 and 4294967295 join into twenty.
    EXPECT_EQ(waterCodeText(1, 4294967295u), "00000000014294967295");
    // Text ends at the first zero byte or at the given length, whichever comes first.
    const std::uint8_t text[5] = {'a', 'b', 0, 'c', 'd'};
    EXPECT_EQ(fieldText(text, 5), "ab");
    EXPECT_EQ(fieldText(text, 2), "ab");
}

TEST(Wire, ReadsBigEndianAndWritesIt)
{
    const std::uint8_t b[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(be32(b), 0x01020304u);
    EXPECT_EQ(be16(b), 0x0102);
    std::uint8_t out[3];
    // Only the low three bytes are written, most significant first: ab cd ef.
    putBe(out, 0x00abcdef, 3);
    EXPECT_EQ(out[0], 0xab);
    EXPECT_EQ(out[2], 0xef);
}

TEST(Wire, ParsesDatesAndAmountsAsTheCommandsDo)
{
    std::uint8_t bcd[4];
    dateToBcd("2006-11-27", bcd);
    EXPECT_EQ(bcd[0], 0x20);
    EXPECT_EQ(bcd[1], 0x06);
    EXPECT_EQ(bcd[2], 0x11);
    EXPECT_EQ(bcd[3], 0x27);
    // Unparseable text yields zero bytes.
    dateToBcd("garbage", bcd);
    EXPECT_EQ(bcd[0], 0x00);

    struct Case {
        const char* text;
        std::uint32_t fen;
    } cases[] = {{"12", 1200}, {"12.3", 1230}, {"12.345", 1234}, {"12.", 1200}, {"0.29", 29}, {"abc", 0}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(toCents(c.text), c.fen) << c.text;
    EXPECT_EQ(decimalValue("00000123"), 123);
    EXPECT_EQ(decimalValue("x1"), 0);
}
