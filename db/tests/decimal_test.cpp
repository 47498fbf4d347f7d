// SPDX-License-Identifier: MIT
#include "decimal.h"
#include "decimal_text.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using taldb::Currency4;
using taldb::ExcessDecimals;
using taldb::Money;
using taldb::Quantity;
using taldb::Rate;
using taldb::Rounding;

namespace {

// kMax and kMin bound the minor-unit count, so a value's range depends on its scale. At two
// decimals kMax reads 92233720368547758.07, and the same count at four decimals reads
// 922337203685477.5807.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Builds Money straight from a count of minor units. The cases below treat Money as two decimals,
// so fen(29) is 0.29 and fen(30010) is 300.10.
Money fen(std::int64_t units) { return Money::fromMinorUnits(units); }

// One parse expectation: the text, what to do with digits beyond the scale, and the minor units
// expected, or nullopt when parse must refuse the text.
struct ParseCase {
    const char* text;
    ExcessDecimals excess;
    std::optional<std::int64_t> fen;
};

TEST(Decimal, ParsesMoneyTextDigitByDigit)
{
    // Trace of "-12.345" at two decimals: one digit is excess. Refuse gives no value, RoundHalfUp
    // takes 1234.5 away from zero to -1235, and Truncate drops the 5 to give -1234. "0.290" is not
    // excess because only a zero is dropped. "-0.004" rounds to plain 0. "92233720368547758.075"
    // rounded up would need kMax+1 and is refused, while truncated it fits exactly.
    const std::vector<ParseCase> cases = {
        {"0.29", ExcessDecimals::Refuse, 29},
        {"300.10", ExcessDecimals::Refuse, 30010},
        {"  12.5\t", ExcessDecimals::Refuse, 1250},
        {"+3", ExcessDecimals::Refuse, 300},
        {".5", ExcessDecimals::Refuse, 50},
        {"7.", ExcessDecimals::Refuse, 700},
        {"-0", ExcessDecimals::Refuse, 0},
        {"0.290", ExcessDecimals::Refuse, 29},
        {"-12.345", ExcessDecimals::Refuse, std::nullopt},
        {"-12.345", ExcessDecimals::RoundHalfUp, -1235},
        {"-12.345", ExcessDecimals::Truncate, -1234},
        {"0.125", ExcessDecimals::RoundHalfUp, 13},
        {"0.12499", ExcessDecimals::RoundHalfUp, 12},
        {"-0.004", ExcessDecimals::RoundHalfUp, 0},
        {"99999999999.99", ExcessDecimals::Refuse, 9999999999999},
        {"9999999.99", ExcessDecimals::Refuse, 999999999},
        {"-9999999.99", ExcessDecimals::Refuse, -999999999},
        {"92233720368547758.07", ExcessDecimals::Refuse, kMax},
        {"-92233720368547758.07", ExcessDecimals::Refuse, -kMax},
        {"92233720368547758.08", ExcessDecimals::Refuse, std::nullopt},
        {"92233720368547758.075", ExcessDecimals::RoundHalfUp, std::nullopt},
        {"92233720368547758.075", ExcessDecimals::Truncate, kMax},
        {"100000000000000000000", ExcessDecimals::Refuse, std::nullopt},
        {"", ExcessDecimals::Refuse, std::nullopt},
        {"   ", ExcessDecimals::Refuse, std::nullopt},
        {"-", ExcessDecimals::Refuse, std::nullopt},
        {".", ExcessDecimals::Refuse, std::nullopt},
        {"1.2.3", ExcessDecimals::Refuse, std::nullopt},
        {"1e3", ExcessDecimals::Refuse, std::nullopt},
        {"1,000.00", ExcessDecimals::Refuse, std::nullopt},
        {"- 1", ExcessDecimals::Refuse, std::nullopt},
        {"1 000", ExcessDecimals::Refuse, std::nullopt},
        {"--1", ExcessDecimals::Refuse, std::nullopt},
        {"+-1", ExcessDecimals::Refuse, std::nullopt},
        {"12a", ExcessDecimals::Refuse, std::nullopt},
        {"0x10", ExcessDecimals::Refuse, std::nullopt},
        {"1.5x", ExcessDecimals::RoundHalfUp, std::nullopt},
    };
    for (const ParseCase& c : cases) {
        const auto parsed = Money::parse(c.text, c.excess);
        // ASSERT_EQ returns from the whole test, so a wrong presence stops the remaining cases.
        // The value is compared only when both sides hold one.
        ASSERT_EQ(parsed.has_value(), c.fen.has_value()) << "\"" << c.text << "\"";
        if (parsed) {
            EXPECT_EQ(parsed->minorUnits(), *c.fen) << "\"" << c.text << "\"";
        }
    }
}

TEST(Decimal, ParsesAtEveryScaleAndOnlyAsciiDigitsFromQt)
{
    // Quantity keeps six decimals and Rate four, so "1.000001" is 1000001 and "0.05" is 500.
    // "0.00005" is half a Rate unit: it is refused by default and rounds half up to 1.
    EXPECT_EQ(Quantity::parse("1.000001")->minorUnits(), 1000001);
    EXPECT_EQ(Quantity::parse("-0.5")->minorUnits(), -500000);
    EXPECT_EQ(Rate::parse("0.05")->minorUnits(), 500);
    EXPECT_FALSE(Rate::parse("0.00005"));
    EXPECT_EQ(Rate::parse("0.00005", ExcessDecimals::RoundHalfUp)->minorUnits(), 1);
    // The QString overload trims the spaces and accepts only ASCII digits. Full-width digits and a
    // trailing CJK character both give no value.
    EXPECT_EQ(taldb::parseDecimal<2>(QStringLiteral(" 0.29 "))->minorUnits(), 29);
    EXPECT_FALSE(taldb::parseDecimal<2>(QStringLiteral("１２")));
    EXPECT_FALSE(taldb::parseDecimal<2>(QStringLiteral("12元")));
}

// One display expectation: minor units of a four-decimal Currency4, the number of decimals to
// show, the rounding mode, and the text expected.
struct FormatCase {
    std::int64_t units;
    int decimals;
    Rounding rounding;
    const char* text;
};

TEST(Decimal, FormatsWithItsScaleOrFewerDecimals)
{
    // With no arguments toString prints exactly the scale's digits and a leading minus. kMin
    // prints in full even though it has no positive counterpart. A scale of 0 prints no point.
    EXPECT_EQ(fen(0).toString(), "0.00");
    EXPECT_EQ(fen(29).toString(), "0.29");
    EXPECT_EQ(fen(-5).toString(), "-0.05");
    EXPECT_EQ(fen(-123456).toString(), "-1234.56");
    EXPECT_EQ(fen(9999999999999).toString(), "99999999999.99");
    EXPECT_EQ(fen(kMin).toString(), "-92233720368547758.08");
    EXPECT_EQ(Quantity::fromMinorUnits(1500000).toString(), "1.500000");
    EXPECT_EQ(taldb::Decimal<0>::fromMinorUnits(-42).toString(), "-42");
    EXPECT_EQ(taldb::toQString(fen(30010)), QStringLiteral("300.10"));

    // Four-decimal values shown as "0.00", as the windows and reports show prices and totals.
    const std::vector<FormatCase> cases = {
        {12345, 2, Rounding::HalfUp, "1.23"},     {12350, 2, Rounding::HalfUp, "1.24"},
        {-12350, 2, Rounding::HalfUp, "-1.24"},   {12399, 2, Rounding::Truncate, "1.23"},
        {-12399, 2, Rounding::Truncate, "-1.23"}, {-49, 2, Rounding::HalfUp, "0.00"},
        {-50, 2, Rounding::HalfUp, "-0.01"},      {15000, 0, Rounding::HalfUp, "2"},
        {12345, 6, Rounding::HalfUp, "1.234500"}, {kMax, 2, Rounding::HalfUp, "922337203685477.58"},
    };
    // Trace of 12350, which is 1.2350: cutting to two decimals leaves 50 of 100, a half, which
    // HalfUp takes away from zero to 1.24. -49 rounds to zero and prints "0.00" with no minus.
    // kMax's last two digits, 07, round down. Asking six decimals pads with zeros.
    for (const FormatCase& c : cases)
        EXPECT_EQ(Currency4::fromMinorUnits(c.units).toString(c.decimals, c.rounding), c.text) << c.units;
}

TEST(Decimal, FormattedTextParsesBackToTheSameValue)
{
    // Each toString output, parsed back at the same scale, must equal the value it came from,
    // including both ends ±kMax.
    for (std::int64_t units :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{29}, std::int64_t{-1000001}, kMax, -kMax}) {
        const Quantity value = Quantity::fromMinorUnits(units);
        EXPECT_EQ(Quantity::parse(value.toString()), value) << units;
    }
}

TEST(Decimal, RescalesHalfUpAwayFromZeroOrByTruncation)
{
    // rescaled<2> drops two of Currency4's four decimals using the given rounding. For Quantity
    // kMin, that is -9223372036854.775808: the dropped 5808 of 10000 is over half, so it rounds
    // away to -922337203685478 fen.
    EXPECT_EQ(Currency4::fromMinorUnits(12345).rescaled<2>(Rounding::HalfUp), fen(123));
    EXPECT_EQ(Currency4::fromMinorUnits(12350).rescaled<2>(Rounding::HalfUp), fen(124));
    EXPECT_EQ(Currency4::fromMinorUnits(-12350).rescaled<2>(Rounding::HalfUp), fen(-124));
    EXPECT_EQ(Currency4::fromMinorUnits(-12399).rescaled<2>(Rounding::Truncate), fen(-123));
    EXPECT_EQ(Quantity::fromMinorUnits(kMin).rescaled<2>(Rounding::HalfUp), fen(-922337203685478));
    // widened multiplies by ten per added decimal and returns empty when that overflows. kMax/100
    // fen times 100 still fits, but one more fen does not.
    EXPECT_EQ(fen(29).widened<6>(), Quantity::fromMinorUnits(290000));
    EXPECT_EQ(fen(-29).widened<4>(), Currency4::fromMinorUnits(-2900));
    EXPECT_EQ(fen(kMax / 100).widened<4>(), Currency4::fromMinorUnits(kMax / 100 * 100));
    EXPECT_FALSE(fen(kMax / 100 + 1).widened<4>());
}

TEST(Decimal, AddsSubtractsAndNegatesWithoutOverflowing)
{
    // total starts at zero: 1000 × 29 fen plus 1010 gives exactly 30010, with no binary fractions
    // to drift.
    Money total;
    for (int i = 0; i < 1000; ++i)
        total = *total.plus(*Money::parse("0.29"));
    total = *total.plus(*Money::parse("10.10"));
    EXPECT_EQ(total.toString(), "300.10");
    EXPECT_EQ(total.minus(fen(30100)), fen(-90));
    EXPECT_EQ(fen(-90).negated(), fen(90));

    // plus, minus and negated return empty on int64 overflow. -kMin does not fit, and -2 - kMax is
    // kMin - 1.
    EXPECT_EQ(fen(kMax - 1).plus(fen(1)), fen(kMax));
    EXPECT_FALSE(fen(kMax).plus(fen(1)));
    EXPECT_FALSE(fen(kMin).minus(fen(1)));
    EXPECT_FALSE(fen(kMin).negated());
    EXPECT_FALSE(fen(-2).minus(fen(kMax)));
}

TEST(Decimal, MultipliesByQuantitiesAndRatesRoundingHalfUp)
{
    const auto qty = [](const char* text) { return *Quantity::parse(text); };
    // times multiplies fen by a six-decimal Quantity and rounds back to fen. 10 × 0.333333 =
    // 3.33333 gives 3. 1 × 0.5 = 0.5 rounds away from zero to 1, and -1 × 0.5 to -1. Truncate
    // gives 0.
    EXPECT_EQ(fen(333).times(qty("3")), fen(999));
    EXPECT_EQ(fen(10).times(qty("0.333333")), fen(3));
    EXPECT_EQ(fen(1).times(qty("0.5")), fen(1));
    EXPECT_EQ(fen(1).times(qty("0.499999")), fen(0));
    EXPECT_EQ(fen(-1).times(qty("0.5")), fen(-1));
    EXPECT_EQ(fen(-1).times(qty("0.5"), Rounding::Truncate), fen(0));
    EXPECT_EQ(fen(999999999).times(qty("1")), fen(999999999));

    // A product far beyond 64 bits before it is rounded back to fen.
    EXPECT_EQ(fen(kMax).times(qty("1")), fen(kMax));
    // kMax × 1.000001 exceeds int64 after rounding back, and kMin × -1 does not fit either, so
    // both give empty.
    EXPECT_FALSE(fen(kMax).times(qty("1.000001")));
    EXPECT_FALSE(fen(kMin).times(qty("-1")));

    // multiply<2> sets the result's scale: 1.2345 × 2 = 2.4690, which rounds half up to 2.47, i.e.
    // 247 fen. The tax 99999999999.99 × 0.05 = 4999999999.9995 rounds up to 5000000000.00.
    const auto amount = taldb::multiply<2>(*Currency4::parse("1.2345"), qty("2"));
    EXPECT_EQ(amount, fen(247));
    const auto tax = taldb::multiply<2>(*Money::parse("99999999999.99"), *Rate::parse("0.05"));
    EXPECT_EQ(tax, fen(500000000000));
}

TEST(Decimal, ComparesByValue)
{
    // Order and equality follow the numeric value, so "0.290" parsed equals fen(29).
    EXPECT_LT(fen(-1), fen(0));
    EXPECT_LT(fen(29), fen(30));
    EXPECT_GT(fen(1000), fen(999));
    EXPECT_EQ(*Money::parse("0.290"), fen(29));
    EXPECT_NE(fen(29), fen(-29));
}

} // namespace
