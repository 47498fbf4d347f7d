// SPDX-License-Identifier: MIT
// The total in capital numerals and the invoice record handed to the device.
#include "core/gbk.h"
#include "issuing/capital_amount.h"
#include "issuing/invoice_printer.h"
#include "issuing/invoice_record.h"
#include "issuing/issuing_presenter.h"
#include "support/qt_printers.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

// Dereferences the parse result without a check, so every text handed to it must be a valid
// amount.
taldb::Money money(const char* text) { return *taldb::Money::parse(text); }

// Whole amounts end in 整 and amounts with jiao or fen do not. A zero jiao before a written fen
// takes 零, so 10.05 reads 壹拾元零伍分, while 100.10 drops its zero fen and reads 壹佰元壹角. An amount under
// one yuan writes no 元, so 0.29 reads 贰角玖分.
TEST(CapitalAmount, StandardTextsForZerosSectionsAndFractions)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0", "零元整"},
        {"0.01", "壹分"},
        {"0.05", "伍分"},
        {"0.29", "贰角玖分"},
        {"0.5", "伍角"},
        {"1", "壹元整"},
        {"10", "壹拾元整"},
        {"10.05", "壹拾元零伍分"},
        {"10.5", "壹拾元伍角"},
        {"100.10", "壹佰元壹角"},
        {"325.04", "叁佰贰拾伍元零肆分"},
        {"1001", "壹仟零壹元整"},
        {"1005.5", "壹仟零伍元伍角"},
        {"1010", "壹仟零壹拾元整"},
        {"1100", "壹仟壹佰元整"},
        {"1409.50", "壹仟肆佰零玖元伍角"},
        {"1680.32", "壹仟陆佰捌拾元叁角贰分"},
        {"16409.02", "壹万陆仟肆佰零玖元零贰分"},
        {"50000", "伍万元整"},
        {"100000", "壹拾万元整"},
        {"100010", "壹拾万零壹拾元整"},
        {"100001", "壹拾万零壹元整"},
        {"107000.53", "壹拾万柒仟元伍角叁分"},
        {"1000000", "壹佰万元整"},
        {"10001000", "壹仟万壹仟元整"},
        {"10000100", "壹仟万零壹佰元整"},
        {"100000000", "壹亿元整"},
        {"100000001", "壹亿零壹元整"},
        // A whole section of zeros between two written ones takes one 零, even before a thousands digit.
        {"100001000", "壹亿零壹仟元整"},
        {"100010000", "壹亿零壹万元整"},
        {"110000000", "壹亿壹仟万元整"},
        {"123456789.12", "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分"},
        {"200000010.2", "贰亿零壹拾元贰角"},
        {"1000000000", "壹拾亿元整"},
        {"1000000000000", "壹万亿元整"},
        {"1000012340000", "壹万亿零壹仟贰佰叁拾肆万元整"},
        {"1000100000000", "壹万零壹亿元整"},
        {"999999999999.99", "玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
    };
    // The amount text is streamed after each check, so a failure names the row of the table that
    // broke.
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(CapitalAmount(money(amount)), QString::fromUtf8(text)) << amount;
    // A negative amount yields an empty QString, not a text with a sign.
    EXPECT_EQ(CapitalAmount(money("-1")), QString()) << "no capitals for a negative amount";
}

// Each place from the highest written digit down to the fen keeps its unit, and a zero place is
// written 零 with that unit: 100 gives 壹佰, then 零拾, 零元, 零角 and 零分.
TEST(ItemizedCapitalAmount, EveryPlaceWithItsUnitAndNoZeroLeftOut)
{
    // 42949672.95 is the largest amount the device range message in the itemized tests names. Ten
    // digits before the point are still named, as the 1000000000 row shows, but thirteen digits
    // are not.
    const std::pair<const char*, const char*> cases[] = {
        {"1234.56", "壹仟贰佰叁拾肆元伍角陆分"},
        {"100", "壹佰零拾零元零角零分"},
        {"0.05", "零元零角伍分"},
        {"0", "零元零角零分"},
        {"83.7", "捌拾叁元柒角零分"},
        {"42949672.95", "肆仟贰佰玖拾肆万玖仟陆佰柒拾贰元玖角伍分"},
        {"1000000000", "壹拾零亿零仟零佰零拾零万零仟零佰零拾零元零角零分"},
    };
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(ItemizedCapitalAmount(money(amount)), QString::fromUtf8(text)) << amount;
    EXPECT_EQ(ItemizedCapitalAmount(money("-1")), QString());
    // One trillion has no place on the form, so the result is empty rather than a shortened text.
    EXPECT_EQ(ItemizedCapitalAmount(money("1000000000000")), QString()) << "beyond the places the form names";
}

// The expected record: zeros with the given texts at their offsets.
struct Record {
    // Starts as kInvoiceRecordBytes zero bytes, so every byte no field writes stays zero and also
    // serves as a field terminator.
    QByteArray bytes = QByteArray(kInvoiceRecordBytes, '\0');
    // replace() with a length equal to the text's size overwrites in place and keeps the array's
    // length. Returning *this lets the expected record be built as one chain.
    Record& put(int offset, const QByteArray& text)
    {
        bytes.replace(offset, text.size(), text);
        return *this;
    }
};

void expectSameBytes(const QByteArray& actual, const QByteArray& expected)
{
    // Size is asserted first, so the loop below never indexes past the end of the shorter array.
    ASSERT_EQ(actual.size(), expected.size());
    // Each byte is compared as an int, so a mismatch prints numbers rather than raw characters,
    // and the assert stops at the first differing byte with its index.
    for (int i = 0; i < expected.size(); ++i)
        ASSERT_EQ(static_cast<int>(actual[i]), static_cast<int>(expected[i])) << "byte " << i;
}

// Header fields sit at 0 (number), 20, 30 (payer) and 70 (line count). Slots start at 90 and are
// 84 bytes apart, so slot 2 is at 174. Within a slot the fields are at +0, +20, +40, +44 and +64,
// in the order of the RecordLine fields.
TEST(InvoiceRecord, HeaderAndPackedLineSlotsByteForByte)
{
    // The number " 000 " arrives with blanks around it, and the expected record holds it as "000"
    // at offset 0.
    const QByteArray record =
        BuildInvoiceRecord(QStringLiteral(" 000 "), QStringLiteral("张三"),
                           {{QStringLiteral("苹果"), QStringLiteral("1.123456"), QStringLiteral("1"),
                             QStringLiteral("7.50"), QStringLiteral("2.5")},
                            {QStringLiteral("Tea"), QString(), QString(), QStringLiteral("12.00"), QString()}});
    Record expected;
    // The count is "2" because both lines are written, even though the second has only a name and
    // an amount.
    expected.put(0, "000").put(20, "00").put(30, toGbk(QStringLiteral("张三"))).put(70, "2");
    // Slot 1 at 90: the name padded with blanks to 19 bytes ("苹果" is four of them).
    expected.put(90, toGbk(QStringLiteral("苹果")) + QByteArray(15, ' '))
        .put(110, "1.123456")
        .put(130, "1")
        .put(134, "7.50")
        .put(154, "2.5");
    // Slot 2 at 174: empty quantity, tax item and price go as "0".
    expected.put(174, "Tea" + QByteArray(16, ' ')).put(194, "0").put(214, "0").put(218, "12.00").put(238, "0");
    // The whole record is compared, so a stray byte outside any field fails as well.
    expectSameBytes(record, expected.bytes);
}

// Twenty ASCII name bytes fill the name field with no room for a terminator, so the quantity at
// +20 follows directly. Eleven lines are passed, but the count reads "10".
TEST(InvoiceRecord, FullFieldsOverlapTheNextFieldsTerminatorAndSlotsStopAtTen)
{
    // Forty bytes from offset 30 end exactly at 70, where the line count is written.
    const QString payer40 = QString(20, u'王'); // 40 GBK bytes
    std::vector<RecordLine> lines(11, {QStringLiteral("ABCDEFGHIJKLMNOPQRST"), QStringLiteral("2"), QStringLiteral("3"),
                                       QStringLiteral("9.99"), QStringLiteral("12345678")});
    const QByteArray record = BuildInvoiceRecord(QStringLiteral("12345678"), payer40, lines);
    Record expected;
    expected.put(0, "12345678").put(20, "00").put(30, toGbk(payer40)).put(70, "10");
    for (int k = 0; k < kInvoiceRecordSlots; ++k) {
        // For example, k = 9 gives 90 + 756 = 846, and that slot's price field starts at 846 + 64
        // = 910.
        const int slot = 90 + 84 * k;
        expected.put(slot, "ABCDEFGHIJKLMNOPQRST")
            .put(slot + 20, "2")
            .put(slot + 40, "3")
            .put(slot + 44, "9.99")
            .put(slot + 64, "12345678");
    }
    expectSameBytes(record, expected.bytes);
    // No zero byte separates the payer from the count: the payer's bytes are followed at once by
    // "10".
    EXPECT_EQ(record.indexOf(toGbk(payer40) + "10"), 30) << "the count overwrites the payer's terminator";
    // Reading 21 bytes from slot 1 shows the full name running straight into the quantity "2".
    EXPECT_EQ(record.mid(90, 21), QByteArray("ABCDEFGHIJKLMNOPQRST2"));
}

} // namespace

namespace {

// Typed text made exact at entry, and how each value then reads on the record, the rows and the paper.
TEST(InvoiceEntry, TypedNumbersBecomeExactValuesThatKeepTheirWrittenForm)
{
    // One typed quantity, the text it keeps, and its exact value in millionths. A refused text has
    // text nullptr, and its millionths are never read.
    struct QuantityCase {
        const char* typed;
        const char* text; // nullptr: refused
        std::int64_t millionths;
    };
    // The written form is normalised but not rounded: "007" becomes "7", ".5" becomes "0.5", "3."
    // becomes "3", and "1.50" keeps its trailing zero. 16777215 is accepted and 16777216 refused.
    const QuantityCase quantities[] = {
        {"1.50", "1.50", 1'500'000},
        {"007", "7", 7'000'000},
        {".5", "0.5", 500'000},
        {"3.", "3", 3'000'000},
        {"16777215", "16777215", 16'777'215'000'000},
        {"0.1234567", "0.1234567", 123'457}, // seven decimals on the record, millionths in the shop row
        {".", nullptr, 0},
        {"1.2.3", nullptr, 0},
        {"16777216", nullptr, 0},
        {"1,5", nullptr, 0},
        {"-1", nullptr, 0},
    };
    // 0.1234567 × 1 000 000 = 123456.7, which the exact value holds as 123457 millionths while the
    // text keeps all seven decimals.
    for (const QuantityCase& c : quantities) {
        const auto q = InvoiceQuantity::parse(QString::fromLatin1(c.typed));
        // Presence is asserted before the value is used, so a wrongly accepted or refused text
        // stops the loop before q is dereferenced.
        ASSERT_EQ(q.has_value(), c.text != nullptr) << c.typed;
        if (!q)
            continue;
        EXPECT_EQ(q->text(), QString::fromLatin1(c.text)) << c.typed;
        EXPECT_EQ(q->exact().minorUnits(), c.millionths) << c.typed;
    }

    const auto price = ParseTypedPrice(QStringLiteral("12.345"));
    ASSERT_TRUE(price);
    // A price keeps the decimals typed when it has more than two, but is shown with at least two,
    // so "5" prints as "5.00".
    EXPECT_EQ(PriceText(*price), QStringLiteral("12.345"));
    EXPECT_EQ(PriceText(*ParseTypedPrice(QStringLiteral("5"))), QStringLiteral("5.00"));
    EXPECT_FALSE(ParseTypedPrice(QStringLiteral(".")));
    // 100002.4 yuan is 10 000 240 fen.
    EXPECT_EQ(ParseTypedAmount(QStringLiteral("100002.4"))->minorUnits(), 10'000'240);
    // 0.125 yuan is 12.5 fen, and the half rounds up to 13.
    EXPECT_EQ(ParseTypedAmount(QStringLiteral("0.125"))->minorUnits(), 13) << "half up to the fen";

    // Quantity x price held to four decimals, then half up to the fen: 0.1 x 0.29 = 0.029.
    EXPECT_EQ(LineAmount(InvoiceQuantity::parse(QStringLiteral("0.1")), ParseTypedPrice(QStringLiteral("0.29")))
                  ->minorUnits(),
              3);
    // 1.123456 × 2.50 = 2.80864, held to four decimals as 2.8086, then rounded to 2.81 yuan, which
    // is 281 fen.
    EXPECT_EQ(LineAmount(InvoiceQuantity::parse(QStringLiteral("1.123456")), ParseTypedPrice(QStringLiteral("2.50")))
                  ->minorUnits(),
              281);
    // Without a quantity the line amount is zero, whatever the price.
    EXPECT_EQ(LineAmount(std::nullopt, ParseTypedPrice(QStringLiteral("4")))->minorUnits(), 0);

    // A line with a field that is no number is refused whole.
    EXPECT_FALSE(EntryLine({QStringLiteral("茶"), QStringLiteral("."), {}, QStringLiteral("5"), {}, {}, {}}));
    // Here the quantity is valid and the fifth field "x" is what refuses the line.
    EXPECT_FALSE(
        EntryLine({QStringLiteral("茶"), QStringLiteral("1"), {}, QStringLiteral("5"), QStringLiteral("x"), {}, {}}));
}

// The total and its capitals follow the lines; each form writes its own capitals. On the paper, the normal form
// prints a line without a quantity with its name and amount only, the itemized form prints it whole.
TEST(InvoiceEntry, TotalsCapitalsAndPrintedLinesFollowTheForm)
{
    // A two-line invoice on the normal form: 80.00 from the first line plus 20 from the second
    // makes 100.00.
    Invoice invoice;
    invoice.payee = QStringLiteral("甲商店");
    invoice.lines = {*EntryLine({QStringLiteral("茶叶"),
                                 QStringLiteral("2"),
                                 QStringLiteral("斤"),
                                 QStringLiteral("40"),
                                 QStringLiteral("80.00"),
                                 QStringLiteral("1"),
                                 {}}),
                     *EntryLine({QStringLiteral("运费"),
                                 QStringLiteral("0"),
                                 QStringLiteral("次"),
                                 QStringLiteral("20"),
                                 QStringLiteral("20"),
                                 QStringLiteral("1"),
                                 {}})};
    // The total is formatted with two decimals, even though the second line's amount was typed as
    // "20".
    EXPECT_EQ(invoice.totalText(), QStringLiteral("100.00"));
    EXPECT_EQ(invoice.capitals(), QStringLiteral("壹佰元整"));
    // The last argument carries the seller's tax number and name, and the normal form uses only
    // the tax number from it.
    const invlayout::InvoicePrint normal = PrintedForm(invoice, false, {QStringLiteral("1101"), QStringLiteral("乙")});
    ASSERT_EQ(normal.lines.size(), 2U);
    // The printed price takes two decimals: "40" prints as "40.00".
    EXPECT_EQ(normal.lines[0].price, QStringLiteral("40.00"));
    // The second line's quantity "0" counts as no quantity here, so quantity, unit and price all
    // print empty.
    EXPECT_EQ(normal.lines[1].quantity + normal.lines[1].unit + normal.lines[1].price, QString());
    EXPECT_EQ(normal.lines[1].amount, QStringLiteral("20.00"));
    EXPECT_EQ(normal.sellerName, QStringLiteral("甲商店")) << "the payee box it shows";
    EXPECT_EQ(normal.sellerTaxNo, QStringLiteral("1101"));

    // Switching the form changes what capitals() returns; the lines stay the same.
    invoice.form = InvoiceForm::Itemized;
    EXPECT_EQ(invoice.capitals(), QStringLiteral("壹佰零拾零元零角零分"));
    const invlayout::InvoicePrint itemized =
        PrintedForm(invoice, false, {QStringLiteral("1101"), QStringLiteral("乙")});
    // On the itemized form the zero-quantity line prints its quantity, unit and two-decimal price.
    EXPECT_EQ(itemized.lines[1].quantity + u'|' + itemized.lines[1].unit + u'|' + itemized.lines[1].price,
              QStringLiteral("0|次|20.00"));
    EXPECT_EQ(itemized.sellerName, QStringLiteral("乙")) << "no payee box: the seller's name";
    EXPECT_EQ(itemized.capitals, QStringLiteral("壹佰零拾零元零角零分"));
}

} // namespace
