// SPDX-License-Identifier: MIT
#include "core/ini_file.h"
#include "issuing/invoice_printer.h"
#include "layout/layout_store.h"
#include "pdf_words.h"
#include "printing/fonts.h"
#include "support/issued_invoice.h"
#include "support/temp_database.h"
#include "support/test_services.h"

#include <QDir>
#include <QDirIterator>
#include <QPrinterInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// The print folder's PDF printer works at 1200 pixels per inch: a layout millimetre is 48 pixels, 2.88 points,
// where a true millimetre would be 2.835 points (1.6 points apart at 100 mm).
constexpr double kPoint = 72.0 / 1200;
// 48 × 72/1200 = 2.88 points per layout millimetre, so 25 mm lands at 72 points.
constexpr double kMillimetre = 48 * kPoint;

invlayout::PrintLayout formLayout()
{
    invlayout::PrintLayout l;
    l.SInvoiceName = QStringLiteral("卷式发票");
    l.NPaperLength = 190;
    l.NPaperWidtch = 120;
    l.NCustomerNameX = 25;
    l.NCustomerNameY = 15;
    l.NdateX = 130;
    l.NdateY = 15;
    l.NTaxplayerNoX = 25;
    l.NTaxplayerNoY = 25;
    l.NWaterMarkNoX = 100;
    l.NWaterMarkNoY = 25;
    l.NMachineRegNoX = 25;
    l.NMachineRegNoY = 35;
    l.NPrintTicktNoX = 130;
    l.NPrintTicktNoY = 35;
    l.NProdServName1X = 10;
    l.NProdServName1Y = 48;
    l.NPrintLines = 4;
    l.NPrintDetailHeight = 24;
    l.NCapitalizationSumX = 25;
    l.NCapitalizationSumY = 85;
    l.NTotalSumX = 140;
    l.NTotalSumY = 85;
    l.NVoiceHumanNameX = 25;
    l.NVoiceHumanNameY = 100;
    l.NGatheringHumanNameX = 100;
    l.NGatheringHumanNameY = 100;
    l.NnameX = 25;
    l.NnameY = 108;
    return l;
}

class InvoicePrintTest : public ::testing::Test {
  protected:
    // Each test gets a fresh SQLite database, and the print folder is written into the config ini,
    // so jobs become PDF files under dir_. The test layout is then stored as the default.
    void SetUp() override
    {
        installFontSubstitutions();
        // open() returns an empty optional on success, otherwise the error.
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                        .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), kFolder));
        setDefault(formLayout());
    }

    void setDefault(const invlayout::PrintLayout& layout)
    {
        const invlayout::LayoutWrite write = invlayout::setDefaultLayout(t_.data.database(), layout);
        ASSERT_TRUE(write.ok()) << write.error.toStdString();
    }
    void exec(const QString& statement)
    {
        QSqlQuery q(t_.data.database());
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
    }
    // An empty machine number matches a session that holds none, so this row serves as the seller.
    void storeTaxpayer()
    {
        // The seller of this counter (the tests' session holds no machine number).
        exec(QStringLiteral(
            "insert into tb_identinfo (taxreg, corpname, machineno) values ('110108000000001', '北京甲公司', "
            "'')"));
    }
    void scriptCard()
    {
        // Both values are padded with blanks, and the tests expect them trimmed. The name is long
        // enough to wrap, leaving "店" on a second line.
        auto& card = t_.device.elements[ElementFamily::UserInfo];
        card.insert(QStringLiteral("taxNumber"), QStringLiteral(" 440301123456789 "));
        card.insert(QStringLiteral("userName"), QStringLiteral("深圳市甲乙丙丁商贸有限责任公司分店 "));
    }
    // Every PDF below the program folder, newest last.
    QStringList pdfs() const
    {
        // Sorted by full path, so the order follows the file names.
        QStringList out;
        for (QDirIterator it(dir_.path(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            out << it.next();
        out.sort();
        return out;
    }
    // Prints and reads the one new PDF back.
    QList<pdfwords::Word> print(InvoiceForm form, Invoice invoice = issuedInvoice())
    {
        // Exactly one new PDF must appear. When that fails, an empty word list is returned and
        // later lookups fail instead of reading the wrong file.
        const qsizetype before = pdfs().size();
        invoice.form = form;
        EXPECT_TRUE(PrintInvoice(t_.services, t_.session, nullptr, invoice))
            << t_.prompt.messages.join(u'\n').toStdString();
        const QStringList after = pdfs();
        EXPECT_EQ(after.size(), before + 1);
        lastPdf_ = after.isEmpty() ? QString() : after.last();
        return after.size() == before + 1 ? pdfwords::words(lastPdf_) : QList<pdfwords::Word>{};
    }
    void expectAt(const QList<pdfwords::Word>& words, const QString& text, int x, int y)
    {
        const pdfwords::Word w = pdfwords::find(words, text);
        // x must match within 0.3 points. y is allowed 1.5 points, about half a layout millimetre.
        EXPECT_NEAR(w.xMin, x * kMillimetre, 0.3) << text.toStdString();
        EXPECT_NEAR(w.yMin, y * kMillimetre, 1.5) << text.toStdString();
    }

    const QString kFolder = QStringLiteral("打印输出");
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    QString lastPdf_;
};

TEST_F(InvoicePrintTest, TheNormalFormPrintsAtTheDefaultLayoutsPositionsWithTheTaxpayerRowsNumber)
{
    storeTaxpayer();
    const QList<pdfwords::Word> words = print(InvoiceForm::Normal);
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
    EXPECT_EQ(t_.device.count(QStringLiteral("get_user_infCmd")), 0);
    // The file lands in the configured folder under the program directory, named after invoice
    // number 00000042.
    EXPECT_TRUE(lastPdf_.startsWith(QDir(dir_.path()).filePath(kFolder) + QStringLiteral("/发票00000042_")))
        << lastPdf_.toStdString();
    const QSizeF page = pdfwords::pageSize(lastPdf_);
    // The page is the layout's size in true millimetres: 190 / 25.4 × 72 ≈ 538.6 points wide and
    // 120 mm ≈ 340.2 points high.
    EXPECT_NEAR(page.width(), 190 / 25.4 * 72, 0.5);
    EXPECT_NEAR(page.height(), 120 / 25.4 * 72, 0.5);

    expectAt(words, QStringLiteral("北京乙公司"), 25, 15);
    expectAt(words, QStringLiteral("2024-03-05"), 130, 15);
    expectAt(words, QStringLiteral("110108000000001"), 25, 25);
    expectAt(words, QStringLiteral("9876"), 100, 25);
    expectAt(words, QStringLiteral("123456789012"), 25, 35);
    expectAt(words, QStringLiteral("00000042"), 130, 35);
    expectAt(words, QStringLiteral("叁拾陆元整"), 25, 85);
    expectAt(words, QStringLiteral("(￥)36.00"), 140, 85);
    expectAt(words, QStringLiteral("深圳市甲乙丙丁商贸有限责任公司分"), 25, 108);
    // The second line of the name as far below the first as 24 pixels at 180 per inch.
    EXPECT_NEAR(pdfwords::find(words, QStringLiteral("店")).yMin -
                    pdfwords::find(words, QStringLiteral("深圳市甲乙丙丁商贸有限责任公司分")).yMin,
                24 * 72.0 / 180, 0.05);
    EXPECT_NEAR(pdfwords::find(words, QStringLiteral("店")).xMin, 25 * kMillimetre, 0.3);
    // Item lines 48 × 24 ÷ 4 pixels apart, their columns padded in GBK bytes, each character in a cell half as
    // wide as a 10-point Chinese one; the line without a quantity prints its name and amount only.
    const QList<double> rows = pdfwords::rowsStartingAt(words, 10 * kMillimetre);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_NEAR(rows[0], 48 * kMillimetre, 1.5);
    EXPECT_NEAR(rows[1] - rows[0], 48 * 24 / 4 * kPoint, 0.05);
    const auto blanks = [](int n) { return QString(n, u' '); };
    EXPECT_EQ(pdfwords::rowInCells(words, rows[0], 10 * kMillimetre, 5.0),
              QStringLiteral("茶叶") + blanks(19) + blanks(12) + QStringLiteral("8.00") + blanks(8) +
                  QStringLiteral("2") + blanks(9) + QStringLiteral("16.00"));
    // Both rows put 34 cells between the name padding and the amount: 12 + 4 + 8 + 1 + 9 in the
    // first and 16 + 9 + 9 in the second. Each amount therefore starts at cell 2 + 19 + 34 = 55.
    EXPECT_EQ(pdfwords::rowInCells(words, rows[1], 10 * kMillimetre, 5.0),
              QStringLiteral("运费") + blanks(19 + 16 + 9 + 9) + QStringLiteral("20.00"));
    // The taxpayer row's name is not the normal form's: it prints its own payee box.
    EXPECT_FALSE(pdfwords::contains(words, QStringLiteral("北京甲公司")));
}

TEST_F(InvoicePrintTest, EachJobReadsTheDefaultLayoutAgain)
{
    storeTaxpayer();
    const QList<pdfwords::Word> before = print(InvoiceForm::Normal);
    invlayout::PrintLayout adjusted = formLayout();
    // A weitiao of 2 moves every word 2 layout millimetres (5.76 points) down and none sideways,
    // which shows that the second job read the new default.
    adjusted.weitiao = 2;
    setDefault(adjusted);
    const QList<pdfwords::Word> after = print(InvoiceForm::Normal);
    ASSERT_EQ(before.size(), after.size());
    ASSERT_GT(before.size(), 15);
    for (qsizetype i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].text, before[i].text);
        EXPECT_NEAR(after[i].xMin, before[i].xMin, 0.01) << before[i].text.toStdString();
        EXPECT_NEAR(after[i].yMin - before[i].yMin, 2 * kMillimetre, 0.01) << before[i].text.toStdString();
    }
}

TEST_F(InvoicePrintTest, WithoutATaxpayerRowTheUserCardNamesTheSeller)
{
    scriptCard();
    Invoice invoice = issuedInvoice();
    // Clearing the payee leaves the name box to the seller, so the card's name appears at 25, 108.
    invoice.payee.clear(); // the itemized form has no payee box
    const QList<pdfwords::Word> words = print(InvoiceForm::Itemized, invoice);
    // With no taxpayer row, the device is asked once for the user card, and its trimmed number and
    // wrapped name are printed.
    EXPECT_EQ(t_.device.count(QStringLiteral("get_user_infCmd")), 1);
    expectAt(words, QStringLiteral("440301123456789"), 25, 25);
    expectAt(words, QStringLiteral("深圳市甲乙丙丁商贸有限责任公司分"), 25, 108);
    EXPECT_TRUE(pdfwords::contains(words, QStringLiteral("店")));
    // The itemized form prints the total without the brackets the normal form uses.
    expectAt(words, QStringLiteral("￥36.00"), 140, 85);

    // With the row, the itemized form prints its name and asks the device nothing.
    storeTaxpayer();
    const QList<pdfwords::Word> fromRow = print(InvoiceForm::Itemized, invoice);
    // The count stays at 1: with the row present, the device is not asked again.
    EXPECT_EQ(t_.device.count(QStringLiteral("get_user_infCmd")), 1);
    expectAt(fromRow, QStringLiteral("110108000000001"), 25, 25);
    expectAt(fromRow, QStringLiteral("北京甲公司"), 25, 108);
}

TEST_F(InvoicePrintTest, ADeviceThatDoesNotAnswerLeavesTheNumberEmptyAndStillPrints)
{
    scriptCard();
    // The refusal is not shown: the number is left out, the rest of the invoice still prints, and
    // no prompt appears.
    t_.device.reply(QStringLiteral("get_user_infCmd"), {0, QStringLiteral("没有插入用户卡"), {}});
    const QList<pdfwords::Word> words = print(InvoiceForm::Itemized);
    EXPECT_FALSE(pdfwords::contains(words, QStringLiteral("440301123456789")));
    EXPECT_TRUE(pdfwords::contains(words, QStringLiteral("北京乙公司")));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
}

TEST_F(InvoicePrintTest, TrainingAndReturnsComeFromTheSessionAndTheInvoice)
{
    storeTaxpayer();
    t_.session.setTraining(true);
    Invoice invoice = issuedInvoice();
    invoice.kind = InvoiceKind::Return;
    const QList<pdfwords::Word> words = print(InvoiceForm::Normal, invoice);
    // In training mode the taxpayer number becomes 20 asterisks and the name 6, and the real
    // number is not printed. The return kind adds the return prefix to the written sum and negates
    // the amount.
    expectAt(words, QString(20, u'*'), 25, 25);
    expectAt(words, QString(6, u'*'), 25, 108);
    expectAt(words, QStringLiteral("98765432109876543210不能报销"), 100, 25);
    expectAt(words, QStringLiteral("(退)叁拾陆元整"), 25, 85);
    expectAt(words, QStringLiteral("(￥)-36.00"), 140, 85);
    EXPECT_FALSE(pdfwords::contains(words, QStringLiteral("110108000000001")));
}

TEST_F(InvoicePrintTest, WithoutADefaultLayoutNeitherFormPrints)
{
    // With no default layout row, each form stops with one error prompt and writes no file.
    exec(QStringLiteral("delete from tb_defaultprintsetup"));
    for (const InvoiceForm form : {InvoiceForm::Normal, InvoiceForm::Itemized}) {
        t_.prompt.clear();
        Invoice invoice = issuedInvoice();
        invoice.form = form;
        EXPECT_FALSE(PrintInvoice(t_.services, t_.session, nullptr, invoice));
        EXPECT_EQ(t_.prompt.texts(PromptKind::Error), QStringList{QStringLiteral("没有设置发票格式")});
    }
    EXPECT_TRUE(pdfs().isEmpty());
}

TEST_F(InvoicePrintTest, ALayoutTableThatCannotBeReadStopsTheJob)
{
    // A missing table gives a different error from an empty one.
    exec(QStringLiteral("drop table tb_defaultprintsetup"));
    EXPECT_FALSE(PrintInvoice(t_.services, t_.session, nullptr, issuedInvoice()));
    EXPECT_EQ(t_.prompt.texts(PromptKind::Error), QStringList{QStringLiteral("数据库连接错误！")});
    EXPECT_TRUE(pdfs().isEmpty());
}

TEST_F(InvoicePrintTest, WithoutAPrinterTheOperatorIsToldAndNothingIsWritten)
{
    // This case needs a machine without printers, so it is skipped elsewhere.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    // An empty print folder sends the job to a real printer instead of a PDF file. With none
    // installed, the single message shown is an error prompt and nothing is written.
    ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                    .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), QString()));
    storeTaxpayer();
    EXPECT_FALSE(PrintInvoice(t_.services, t_.session, nullptr, issuedInvoice()));
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("确认安装打印机!")});
    EXPECT_EQ(t_.prompt.texts(PromptKind::Error), QStringList{QStringLiteral("确认安装打印机!")});
    EXPECT_TRUE(pdfs().isEmpty());
}

} // namespace
