// SPDX-License-Identifier: MIT
#include "layout/gbk_text.h"
#include "layout/invoice_print_job.h"
#include "pdf_words.h"

#include <QPageLayout>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace invlayout;

namespace {

// 200 mm wide, 150 mm high; every value far from the others so that no two words run together.
PrintLayout knownLayout()
{
    // NPaperLength is the page's horizontal extent and NPaperWidtch its vertical one, so the PDF
    // page comes out 200 mm wide. Four lines over a detail height of 20 give a normal item pitch
    // of 7 × 20 / 4 = 35 pixels at 180 dpi.
    PrintLayout l;
    l.SInvoiceName = QStringLiteral("测试");
    l.NPaperLength = 200;
    l.NPaperWidtch = 150;
    l.NCustomerNameX = 20;
    l.NCustomerNameY = 20;
    l.NdateX = 120;
    l.NdateY = 20;
    l.NTaxplayerNoX = 20;
    l.NTaxplayerNoY = 30;
    l.NWaterMarkNoX = 100;
    l.NWaterMarkNoY = 30;
    l.NMachineRegNoX = 20;
    l.NMachineRegNoY = 40;
    l.NPrintTicktNoX = 120;
    l.NPrintTicktNoY = 40;
    l.NProdServName1X = 10;
    l.NProdServName1Y = 55;
    l.NPrintLines = 4;
    l.NPrintDetailHeight = 20;
    l.NCapitalizationSumX = 20;
    l.NCapitalizationSumY = 100;
    l.NTotalSumX = 140;
    l.NTotalSumY = 100;
    l.NVoiceHumanNameX = 20;
    l.NVoiceHumanNameY = 115;
    l.NGatheringHumanNameX = 100;
    l.NGatheringHumanNameY = 115;
    l.NnameX = 20;
    l.NnameY = 125;
    return l;
}

InvoicePrint knownInvoice(InvoiceKind kind)
{
    InvoicePrint i;
    i.kind = kind;
    // The spaces around the payer check that it is trimmed before printing.
    i.payer = QStringLiteral("  PAYER  ");
    // The time part must not print; only the first 10 characters do.
    i.issueTime = QStringLiteral("2024-03-05 10:30");
    i.sellerTaxNo = QStringLiteral("440301123456789");
    // Twenty digits make five groups of four, exactly 24 characters with their spaces.
    i.waterCode = QStringLiteral("12345678901234567890");
    i.machineNo = QStringLiteral("88880001");
    i.invoiceNo = QStringLiteral("00000042");
    i.capitals = QStringLiteral("CAPITALS");
    i.sum = QStringLiteral("36.00");
    i.operatorName = QStringLiteral("OPER");
    // Forty bytes: the first 32, "SELLER-NAME-THAT-IS-LONGER-THAN-", print on one line and
    // "XX-BYTES" on the next.
    i.sellerName = QStringLiteral("SELLER-NAME-THAT-IS-LONGER-THAN-XX-BYTES");
    // The second line's quantity of "0" makes it print only its name and amount; the third line
    // has a price without decimals.
    i.lines = {{QStringLiteral("ITEMA"), QStringLiteral("2"), QStringLiteral("kg"), QStringLiteral("5.00"),
                QStringLiteral("10.00")},
               {QStringLiteral("运费"), QStringLiteral("0"), QStringLiteral("次"), QStringLiteral("9.99"),
                QStringLiteral("6.00")},
               {QStringLiteral("ITEMC"), QStringLiteral("4"), QStringLiteral("kg"), QStringLiteral("5"),
                QStringLiteral("20.00")}};
    return i;
}

std::unique_ptr<QPdfWriter> pdfWriter(const QString& file, int dpi, double marginMillimetres = 0)
{
    auto writer = std::make_unique<QPdfWriter>(file);
    // The resolution becomes the device's logical dpi, which sets k and every pixel distance.
    writer->setResolution(dpi);
    writer->setPageMargins(QMarginsF(marginMillimetres, marginMillimetres, marginMillimetres, marginMillimetres),
                           QPageLayout::Millimeter);
    return writer;
}

// At 180 dpi a millimetre is 180 / 25 = 7 whole pixels, and each pixel is 72 / 180 points. That
// gives 2.8 points, a little less than a true millimetre's 2.835, so layout positions are compared
// against this value.
constexpr double kPointsPerMillimetreAt180 = 7 * 72.0 / 180; // 7 pixels of 1/180 inch

class PrintJobTest : public ::testing::Test {
  protected:
    QString print(const PrintLayout& layout, const InvoicePrint& invoice, int dpi = 180, double margin = 0)
    {
        // Each job gets a new file, so several prints in one test do not overwrite each other.
        const QString file = dir_.filePath(QStringLiteral("job%1.pdf").arg(++jobs_));
        auto writer = pdfWriter(file, dpi, margin);
        const auto error = printInvoice(*writer, layout, invoice);
        EXPECT_EQ(error, std::nullopt);
        // Destroying the writer finishes the PDF before the file is read.
        writer.reset();
        return file;
    }

    QTemporaryDir dir_;
    int jobs_ = 0;
};

TEST(PrintGeometry, MillimetresAreTwentyFifthsOfAnInchInWholePixels)
{
    PrintLayout layout = knownLayout();
    // 200 dpi shows the rounding. k = 200 / 25 = 8, the normal pitch is 8 × 20 / 4 = 40, the
    // itemized pitch 36 × 200 / 180 = 40, and the name gap 24 × 200 / 180 = 26.67, cut to 26.
    const struct {
        int dpi;
        int k;
        int normalPitch;
        int itemizedPitch;
        int nameGap;
    } cases[] = {
        {180, 7, 35, 36, 24},  // 7 × 20 ÷ 4
        {300, 12, 60, 60, 40}, // 12 × 20 ÷ 4; 36 and 24 pixels at 180 keep their length on paper
        {600, 24, 120, 120, 80}, {1200, 48, 240, 240, 160}, {200, 8, 40, 40, 26},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        auto writer = pdfWriter(dir.filePath(QStringLiteral("g.pdf")), c.dpi);
        const PrintGeometry normal = printGeometry(*writer, layout, InvoiceKind::Normal);
        const PrintGeometry itemized = printGeometry(*writer, layout, InvoiceKind::Itemized);
        EXPECT_EQ(normal.kx, c.k) << c.dpi;
        EXPECT_EQ(normal.ky, c.k) << c.dpi;
        // Without margins the whole page is printable, so both offsets are zero.
        EXPECT_EQ(normal.ox, 0) << c.dpi;
        EXPECT_EQ(normal.oy, 0) << c.dpi;
        EXPECT_EQ(normal.itemPitch, c.normalPitch) << c.dpi;
        EXPECT_EQ(itemized.itemPitch, c.itemizedPitch) << c.dpi;
        EXPECT_EQ(normal.nameLineGap, c.nameGap) << c.dpi;
        // With zero offsets, a layout position is just millimetres times k.
        EXPECT_EQ(normal.at(10, 20), QPoint(10 * c.k, 20 * c.k)) << c.dpi;
    }

    QTemporaryDir dir;
    // 10 mm at 180 dpi is 10 / 25.4 × 180 ≈ 70.9 pixels, hence 71 with a tolerance of one.
    auto writer = pdfWriter(dir.filePath(QStringLiteral("g.pdf")), 180, 10);
    layout.weitiao = 2;
    const PrintGeometry adjusted = printGeometry(*writer, layout, InvoiceKind::Normal);
    // 10 mm margins on every side are half the unprintable width and height.
    EXPECT_NEAR(adjusted.ox, 71, 1);
    // A weitiao of 2 takes 2 × 7 = 14 pixels off the vertical offset.
    EXPECT_NEAR(adjusted.oy, 71 - 2 * 7, 1);
    layout.weitiao = -1;
    // Going from 2 to -1 millimetres adds back 3 × 7 = 21 pixels.
    EXPECT_EQ(printGeometry(*writer, layout, InvoiceKind::Normal).oy, adjusted.oy + 3 * 7);
}

TEST(PrintGeometry, ALayoutWithoutALineCountSpacesFiveLines)
{
    QTemporaryDir dir;
    auto writer = pdfWriter(dir.filePath(QStringLiteral("g.pdf")), 180);
    PrintLayout layout = knownLayout();
    // A zero count falls back to five lines: 7 × 20 / 5 = 28 pixels.
    layout.NPrintLines = 0;
    const PrintGeometry g = printGeometry(*writer, layout, InvoiceKind::Normal);
    EXPECT_EQ(g.lines, 5);
    EXPECT_EQ(g.itemPitch, 7 * 20 / 5);
}

TEST(PrintTexts, ItemLinesArePaddedInGbkBytes)
{
    // In the first case "茶叶" is 4 bytes and gets 19 blanks to reach 23, "12.50" gets 11 to reach
    // 16, "2" gets 8 to reach 9 and "25.00" gets 9 to reach 14. A quantity of "0", or none at all,
    // blanks price and quantity for 16 + 9 bytes, and "8.00" takes 10 blanks to fill its 14.
    const struct {
        InvoiceKind kind;
        InvoicePrintLine line;
        QString expected;
    } cases[] = {
        {InvoiceKind::Normal,
         {QStringLiteral(" 茶叶 "), QStringLiteral("2"), QStringLiteral("斤"), QStringLiteral("12.50"),
          QStringLiteral("25.00")},
         QStringLiteral("茶叶") + QString(19, u' ') + QString(11, u' ') + QStringLiteral("12.50") + QString(8, u' ') +
             QStringLiteral("2") + QString(9, u' ') + QStringLiteral("25.00")},
        // No quantity: only the name and the amount print.
        {InvoiceKind::Normal,
         {QStringLiteral("运费"), QStringLiteral("0"), QStringLiteral("次"), QStringLiteral("8.00"),
          QStringLiteral("8.00")},
         QStringLiteral("运费") + QString(19 + 16 + 9, u' ') + QString(10, u' ') + QStringLiteral("8.00")},
        {InvoiceKind::Normal,
         {QStringLiteral("运费"), QString(), QString(), QStringLiteral("8.00"), QStringLiteral("8.00")},
         QStringLiteral("运费") + QString(19 + 16 + 9, u' ') + QString(10, u' ') + QStringLiteral("8.00")},
        // A text longer than its column stays whole.
        {InvoiceKind::Normal,
         {QStringLiteral("一二三四五六七八九十壹贰"), QStringLiteral("1"), QString(), QStringLiteral("1"),
          QStringLiteral("123456789012345")},
         QStringLiteral("一二三四五六七八九十壹贰") + QString(15, u' ') + QStringLiteral("1") + QString(8, u' ') +
             QStringLiteral("1") + QStringLiteral("123456789012345")},
        // Itemized: prices and amounts with two decimals, an empty price as 0, the unit unpadded.
        {InvoiceKind::Itemized,
         {QStringLiteral("茶叶"), QStringLiteral("1.5"), QStringLiteral(" 斤 "), QString(), QStringLiteral("12.345")},
         QStringLiteral("茶叶") + QString(19, u' ') + QString(12, u' ') + QStringLiteral("0.00") + QString(6, u' ') +
             QStringLiteral("1.5") + QStringLiteral("斤") + QString(9, u' ') + QStringLiteral("12.35")},
    };
    // Twelve Chinese characters are 24 bytes, past the name column's 23, so they get no padding.
    // In the itemized case the empty price prints as "0.00" in 16 bytes, the quantity "1.5" keeps
    // its form in 9, and "12.345" rounds to "12.35" in 14.
    for (const auto& c : cases)
        EXPECT_EQ(itemLineText(c.kind, c.line), c.expected) << c.line.name.toStdString();
}

TEST(PrintTexts, TwoDecimals)
{
    // The third decimal rounds half away from zero: "-1.005" gives "-1.01", "0.999" carries into
    // the whole part, and "-0.001" rounds to zero and loses its sign.
    const std::pair<const char*, const char*> cases[] = {
        {"", "0.00"},        {"3", "3.00"},       {"12.5", "12.50"},  {"12.345", "12.35"},
        {"12.344", "12.34"}, {"-1.005", "-1.01"}, {"0.999", "1.00"},  {".5", "0.50"},
        {"abc", "abc"},      {"-0.001", "0.00"},  {" 7.10 ", "7.10"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(twoDecimals(QString::fromUtf8(given)), QString::fromUtf8(expected)) << given;
}

TEST(PrintTexts, TheTaxControlCodeIsGroupedByFourAndCutTo24)
{
    EXPECT_EQ(groupedWaterCode(QStringLiteral("12345678901234567890")), QStringLiteral("1234 5678 9012 3456 7890"));
    // Twenty-five digits lose the last one, because the cut at 24 characters falls right after the
    // fifth group.
    EXPECT_EQ(groupedWaterCode(QStringLiteral("1234567890123456789012345")),
              QStringLiteral("1234 5678 9012 3456 7890"));
    EXPECT_EQ(groupedWaterCode(QStringLiteral("123456")), QStringLiteral("1234 56"));
    EXPECT_EQ(groupedWaterCode(QString()), QString());
}

TEST(PrintTexts, TheSellerNameBreaksAfter32BytesNeverInsideACharacter)
{
    const QString ascii40 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
    const QString han15 = QStringLiteral("深圳市甲乙丙丁商贸有限责任公司");
    // "丂" is 0x81 0x40 in GBK: its trail byte looks like "@", which a count of single-byte characters would
    // take for one and so cut "中" in two.
    const QString trailLikeAscii = QStringLiteral("丂") + QString(29, u'A') + QStringLiteral("中文");
    // Exactly 32 bytes stays on one line, whether in letters or in fifteen Chinese characters and
    // two letters. 31 bytes plus a two-byte character makes 33, which moves that character to the
    // second line.
    const struct {
        QString name;
        QString first;
        QString second;
    } cases[] = {
        {ascii40, ascii40.left(32), ascii40.mid(32)},
        {ascii40.left(31), ascii40.left(31), QString()},
        {ascii40.left(32), ascii40.left(32), QString()},
        {han15 + QStringLiteral("AB"), han15 + QStringLiteral("AB"), QString()},
        {QStringLiteral("A") + han15 + QStringLiteral("中"), QStringLiteral("A") + han15, QStringLiteral("中")},
        {trailLikeAscii, QStringLiteral("丂") + QString(29, u'A'), QStringLiteral("中文")},
    };
    // The Chinese cases rest on fifteen such characters being 30 bytes.
    ASSERT_EQ(gbkWidth(han15), 30);
    for (const auto& c : cases) {
        const auto [first, second] = sellerNameLines(c.name);
        EXPECT_EQ(first, c.first) << c.name.toStdString();
        EXPECT_EQ(second, c.second) << c.name.toStdString();
    }
}

TEST_F(PrintJobTest, ValuesLandAtTheirLayoutPositionsOnPaperOfTheLayoutsSize)
{
    // Margins of 8 mm on every side: the offsets take them back out, so positions stay measured from the paper.
    const QString pdf = print(knownLayout(), knownInvoice(InvoiceKind::Normal), 180, 8);
    const QSizeF page = pdfwords::pageSize(pdf);
    // 200 mm wide and 150 mm high in points: the layout's length is the page width.
    EXPECT_NEAR(page.width(), 200 / 25.4 * 72, 0.5);
    EXPECT_NEAR(page.height(), 150 / 25.4 * 72, 0.5);

    const QList<pdfwords::Word> words = pdfwords::words(pdf);
    const double mm = kPointsPerMillimetreAt180;
    const struct {
        QString text;
        int x;
        int y;
    } expected[] = {
        {QStringLiteral("PAYER"), 20, 20},           {QStringLiteral("2024-03-05"), 120, 20},
        {QStringLiteral("440301123456789"), 20, 30}, {QStringLiteral("1234"), 100, 30},
        {QStringLiteral("88880001"), 20, 40},        {QStringLiteral("00000042"), 120, 40},
        {QStringLiteral("CAPITALS"), 20, 100},       {QStringLiteral("(￥)36.00"), 140, 100},
        {QStringLiteral("OPER"), 20, 115},           {QStringLiteral("SELLER-NAME-THAT-IS-LONGER-THAN-"), 20, 125},
    };
    for (const auto& e : expected) {
        const pdfwords::Word w = pdfwords::find(words, e.text);
        // Positions are measured from the paper's corner in 2.8-point layout millimetres, not from
        // the printable area.
        EXPECT_NEAR(w.xMin, e.x * mm, 0.6) << e.text.toStdString();
        EXPECT_NEAR(w.yMin, e.y * mm, 1.5) << e.text.toStdString();
    }
    // The item lines in their byte columns: each character in a cell half as wide as a 10-point Chinese one.
    const QList<double> rows = pdfwords::rowsStartingAt(words, 10 * mm);
    // Three invoice lines fit in the layout's four rows, so none of them wraps.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_NEAR(rows[0], 55 * mm, 1.5);
    const InvoicePrint invoice = knownInvoice(InvoiceKind::Normal);
    for (std::size_t k = 0; k < 3; ++k) {
        // Each word is put back into 5-point cells, half the width of a 10-point Chinese
        // character. This must rebuild the padded line exactly, blanks included.
        EXPECT_EQ(pdfwords::rowInCells(words, rows[static_cast<qsizetype>(k)], 10 * mm, 5.0),
                  itemLineText(InvoiceKind::Normal, invoice.lines[k]));
    }
    // Neither the full issue time nor its time part is printed.
    EXPECT_FALSE(pdfwords::contains(words, QStringLiteral("2024-03-05 10:30")));
    EXPECT_FALSE(pdfwords::contains(words, QStringLiteral("10:30")));
    // The code in groups of four.
    const double codeY = pdfwords::find(words, QStringLiteral("1234")).yMin;
    for (const QString& group :
         {QStringLiteral("5678"), QStringLiteral("9012"), QStringLiteral("3456"), QStringLiteral("7890")})
        EXPECT_NEAR(pdfwords::find(words, group).yMin, codeY, 0.01);
    // The operator twice; the 12-point taxpayer number is taller than the 10-point payer.
    EXPECT_NEAR(pdfwords::find(words, QStringLiteral("OPER")).xMin, 20 * mm, 0.6);
    int operators = 0;
    for (const pdfwords::Word& w : words)
        operators += w.text == QStringLiteral("OPER") && std::abs(w.xMin - 100 * mm) < 0.6 ? 1 : 0;
    // This counts the payee's copy at 100 mm; the drawer's at 20 mm is checked above.
    EXPECT_EQ(operators, 1);
    const pdfwords::Word payer = pdfwords::find(words, QStringLiteral("PAYER"));
    const pdfwords::Word taxNo = pdfwords::find(words, QStringLiteral("440301123456789"));
    // The heights stand in the ratio of 12 to 10 points.
    EXPECT_NEAR((taxNo.yMax - taxNo.yMin) / (payer.yMax - payer.yMin), 1.2, 0.05);
}

TEST_F(PrintJobTest, NormalItemLinesFollowTheDetailHeightAndItemizedOnes36PixelsAt180)
{
    // 0.4 points per 180-dpi pixel.
    const double px = 72.0 / 180;
    // Normal lines are 35 pixels apart, from the detail height over four lines; itemized ones use
    // the fixed 36.
    for (const auto& [kind, pitch] : {std::pair{InvoiceKind::Normal, 35}, std::pair{InvoiceKind::Itemized, 36}}) {
        const QList<pdfwords::Word> words = pdfwords::words(print(knownLayout(), knownInvoice(kind)));
        const QList<double> rows = pdfwords::rowsStartingAt(words, 10 * kPointsPerMillimetreAt180);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_NEAR(rows[1] - rows[0], pitch * px, 0.05);
        EXPECT_NEAR(rows[2] - rows[0], 2 * pitch * px, 0.05);
        const InvoicePrint invoice = knownInvoice(kind);
        // The third row's text is compared too, because itemized lines carry units and two-decimal
        // prices.
        EXPECT_EQ(pdfwords::rowInCells(words, rows[2], 10 * kPointsPerMillimetreAt180, 5.0),
                  itemLineText(kind, invoice.lines[2]));
        // The second line of the seller name 24 pixels below the first.
        EXPECT_NEAR(pdfwords::find(words, QStringLiteral("XX-BYTES")).yMin -
                        pdfwords::find(words, QStringLiteral("SELLER-NAME-THAT-IS-LONGER-THAN-")).yMin,
                    24 * px, 0.05);
    }
}

TEST_F(PrintJobTest, TheFineAdjustmentMovesEveryValueDownAndNoneSideways)
{
    PrintLayout layout = knownLayout();
    const QList<pdfwords::Word> plain = pdfwords::words(print(layout, knownInvoice(InvoiceKind::Normal)));
    layout.weitiao = 2;
    // 2 mm of fine adjustment is 14 pixels, or 5.6 points.
    const QList<pdfwords::Word> moved = pdfwords::words(print(layout, knownInvoice(InvoiceKind::Normal)));
    // The words come in the same order in both files, so they can be compared pair by pair.
    ASSERT_EQ(plain.size(), moved.size());
    ASSERT_GT(plain.size(), 20);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(moved[i].text, plain[i].text);
        EXPECT_NEAR(moved[i].xMin, plain[i].xMin, 0.01) << plain[i].text.toStdString();
        EXPECT_NEAR(moved[i].yMin - plain[i].yMin, 2 * kPointsPerMillimetreAt180, 0.01) << plain[i].text.toStdString();
    }
}

TEST_F(PrintJobTest, TrainingHidesTheSellerAndMarksTheCode)
{
    InvoicePrint invoice = knownInvoice(InvoiceKind::Normal);
    invoice.training = true;
    const QList<pdfwords::Word> words = pdfwords::words(print(knownLayout(), invoice));
    const double mm = kPointsPerMillimetreAt180;
    // Twenty stars take the taxpayer number's place.
    const pdfwords::Word stars = pdfwords::find(words, QString(20, u'*'));
    EXPECT_NEAR(stars.xMin, 20 * mm, 0.6);
    EXPECT_NEAR(stars.yMin, 30 * mm, 1.5);
    // Six stars take the seller name's place.
    const pdfwords::Word name = pdfwords::find(words, QString(6, u'*'));
    EXPECT_NEAR(name.xMin, 20 * mm, 0.6);
    EXPECT_NEAR(name.yMin, 125 * mm, 1.5);
    // In training the code prints ungrouped with its suffix, as one word at the code's position.
    EXPECT_NEAR(pdfwords::find(words, QStringLiteral("12345678901234567890不能报销")).xMin, 100 * mm, 0.6);
    EXPECT_FALSE(pdfwords::contains(words, QStringLiteral("440301123456789")));
    EXPECT_FALSE(pdfwords::contains(words, QStringLiteral("SELLER-NAME-THAT-IS-LONGER-THAN-")));
    // Both the stars and the payer are 10-point.
    const pdfwords::Word payer = pdfwords::find(words, QStringLiteral("PAYER"));
    EXPECT_NEAR(stars.yMax - stars.yMin, payer.yMax - payer.yMin, 0.05);
}

TEST_F(PrintJobTest, ReturnInvoicesMarkTheAmounts)
{
    // A return invoice puts its minus sign after the currency mark, which has parentheses only on
    // normal invoices.
    for (const auto& [kind, sum] : {std::pair{InvoiceKind::Normal, QStringLiteral("(￥)-36.00")},
                                    std::pair{InvoiceKind::Itemized, QStringLiteral("￥-36.00")}}) {
        InvoicePrint invoice = knownInvoice(kind);
        invoice.returnInvoice = true;
        const QList<pdfwords::Word> words = pdfwords::words(print(knownLayout(), invoice));
        // The capitals get the return prefix.
        EXPECT_NEAR(pdfwords::find(words, QStringLiteral("(退)CAPITALS")).xMin, 20 * kPointsPerMillimetreAt180, 0.6);
        EXPECT_NEAR(pdfwords::find(words, sum).xMin, 140 * kPointsPerMillimetreAt180, 0.6);
    }
    const QList<pdfwords::Word> itemized = pdfwords::words(print(knownLayout(), knownInvoice(InvoiceKind::Itemized)));
    // Without the return flag, the itemized sum has no sign.
    EXPECT_TRUE(pdfwords::contains(itemized, QStringLiteral("￥36.00")));
}

TEST_F(PrintJobTest, ADeviceThatCannotStartThePageIsAnError)
{
    // The folder does not exist, so the painter cannot begin and printInvoice returns its first
    // message.
    QPdfWriter writer(dir_.filePath(QStringLiteral("missing/folder/job.pdf")));
    EXPECT_NE(printInvoice(writer, knownLayout(), knownInvoice(InvoiceKind::Normal)), std::nullopt);
}

} // namespace
