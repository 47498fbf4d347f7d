// SPDX-License-Identifier: MIT
// The issuing form and its commit through the real library against devsim: an invoice issued and stored with
// what the device assigned, and an invoice whose run stopped right after the device call, stored by the
// recovery of the next issue.
#include "core/data_module.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "issuing/invoice_commit.h"
#include "issuing/invoice_record.h"
#include "issuing/issuing_form.h"
#include "layout/fonts.h"
#include "support/hooked_device.h"
#include "support/issuing_setup.h"
#include "support/pdf_text.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

const QString kCode = QStringLiteral("11000613200000000001");

class IssuingDevsimTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(devsim_.started());
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        ASSERT_TRUE(deviceReadyToIssue(device_));
        ASSERT_TRUE(adoptMachineNumber(device_, t_.session));
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        ASSERT_TRUE(prepareIssuing(dir_.path(), t_.data.database(), {QStringLiteral("000000000017")}));
        t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    }
    void TearDown() override
    {
        ui_.reset();
        window_.reset();
    }

    void open()
    {
        window_ = std::make_unique<Tfrm_openinv>(services_, t_.session);
        window_->show();
        window_->activateWindow();
        static_cast<void>(QTest::qWaitForWindowActive(window_.get(), 1000));
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    void typeLine(int line, const QString& name, const QString& quantity, const QString& price, const QString& tax)
    {
        const QString n = QString::number(line);
        ui_->type(QStringLiteral("edt_name") + n, name);
        ui_->type(QStringLiteral("edt_num") + n, quantity);
        ui_->type(QStringLiteral("edt_price") + n, price);
        ui_->find<QLineEdit>(QStringLiteral("edt_tax") + n)->setFocus();
        ui_->pick(QStringLiteral("com_tax"), tax);
    }
    QStringList rows(const char* statement)
    {
        QStringList out;
        QSqlQuery q(t_.data.database());
        EXPECT_TRUE(q.exec(QString::fromUtf8(statement))) << statement;
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << q.value(i).toString();
            out << columns.join(u'|');
        }
        return out;
    }

    TempDir simDir_;
    DevsimProcess devsim_{DEVSIM_BINARY, simDir_.path(), {"--fresh"}};
    VarnoxDevice device_;
    HookedDevice hooked_{device_};
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    AppServices services_{t_.prompt, t_.dialogs, t_.control, hooked_, t_.data, t_.printing, t_.reports};
    std::unique_ptr<Tfrm_openinv> window_;
    std::unique_ptr<WindowDriver> ui_;
};

TEST_F(IssuingDevsimTest, AnInvoiceIsIssuedThroughTheLibraryAndStoredWithWhatTheDeviceAssigned)
{
    open();
    ASSERT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(ui_->text(QStringLiteral("Edt_minvno")), QStringLiteral("00000001"));
    EXPECT_EQ(ui_->text(QStringLiteral("Edt_invcode")), kCode);
    ui_->type(QStringLiteral("Edt_outUnit"), QStringLiteral("乙公司"));
    typeLine(1, QStringLiteral("苹果"), QStringLiteral("3"), QStringLiteral("2.50"), QStringLiteral("1"));
    typeLine(2, QStringLiteral("茶叶"), QStringLiteral("0.5"), QStringLiteral("120.00"), QStringLiteral("3"));
    ASSERT_EQ(ui_->text(QStringLiteral("edt_sum")), QStringLiteral("67.50"));
    ui_->press(QStringLiteral("btopeninv"));

    ASSERT_EQ(t_.prompt.messages, QStringList{"开票成功"});
    const QStringList bill = rows("select invno, netprice, capprice, status, guestname, itemcount, invcode, "
                                  "length(watercode), length(opentime) from tb_bill");
    EXPECT_EQ(bill, QStringList{"00000001|6750|陆拾柒元伍角|1|乙公司|2|" + kCode + "|20|16"});
    EXPECT_EQ(rows("select shopnum, shopunint, shopprice, shopamount, shoptaxno, shopname from tb_bill_item"),
              (QStringList{"3|0|250|750|1|苹果", "0.5|0|12000|6000|3|茶叶"}));
    EXPECT_EQ(rows("select shopnum, shopprice, shopamount from tb_bill_shop"),
              (QStringList{"3000000|250|750", "500000|12000|6000"}));
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});
    EXPECT_EQ(ui_->text(QStringLiteral("Edt_minvno")), QStringLiteral("00000002"));
    EXPECT_EQ(device_.readCurrentInvoice().invoiceNo, QStringLiteral("00000002"));
    // The commit waited for the disk only where it had to; every later write of the program waits again.
    EXPECT_EQ(rows("PRAGMA synchronous"), QStringList{"2"});
}

TEST_F(IssuingDevsimTest, ARunStoppedRightAfterTheDeviceCallIsStoredAtTheNextIssue)
{
    // The run stages invoice 1, has the device issue it, and stops before the permanent write.
    QWidget parent;
    InvoiceCommit commit(services_, t_.session, &parent);
    Invoice draft;
    draft.number = QStringLiteral("00000001");
    draft.code = kCode;
    draft.issueTime = QStringLiteral("2024-05-06 10:20");
    draft.operatorName = QStringLiteral("管理员");
    draft.payer = QStringLiteral("丙");
    draft.lines.push_back(typedLine(QStringLiteral("咖啡"), QStringLiteral("2"), QStringLiteral("杯"),
                                    QStringLiteral("5"), QStringLiteral("10.00"), QStringLiteral("1")));
    ASSERT_TRUE(commit.stage(draft));
    ASSERT_TRUE(device_.checkCurrentInvoice(draft.number).is(CommandOutcome::Done));
    const QByteArray record = BuildInvoiceRecord(QStringLiteral("000"), draft.payer,
                                                 {{QStringLiteral("咖啡"), QStringLiteral("2"), QStringLiteral("1"),
                                                   QStringLiteral("10.00"), QStringLiteral("5")}});
    ASSERT_TRUE(device_.issueInvoice(record, false).is(CommandOutcome::Done));

    // The next run: the form shows the device's next number, and its first issue stores invoice 1 first.
    open();
    EXPECT_EQ(ui_->text(QStringLiteral("Edt_minvno")), QStringLiteral("00000002"));
    typeLine(1, QStringLiteral("苹果"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1"));
    ui_->press(QStringLiteral("btopeninv"));
    ASSERT_EQ(t_.prompt.messages.size(), 2) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_TRUE(t_.prompt.messages[0].contains(QStringLiteral("00000001"))) << t_.prompt.messages[0].toStdString();
    EXPECT_EQ(t_.prompt.messages[1], QStringLiteral("开票成功"));
    EXPECT_EQ(printedFiles(issuingPrintFolder(dir_.path()), QStringLiteral("发票00000001")).size(), 1)
        << "the recovered invoice is printed";
    EXPECT_EQ(rows("select invno, netprice, guestname, status from tb_bill order by invno"),
              (QStringList{"00000001|1000|丙|1", "00000002|300|000000|1"}));
    EXPECT_EQ(rows("select invno, shopnum, shopunint, shopname from tb_bill_item order by invno"),
              (QStringList{"00000001|2|杯|咖啡", "00000002|1|0|苹果"}));
    EXPECT_EQ(rows("select invno, shopnum from tb_bill_shop order by invno"),
              (QStringList{"00000001|2000000", "00000002|1000000"}));
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});
}

// The answer to the issuing command is cut after the device has sealed the invoice: the library reports a failure
// and the form stays on its number. The next "开票" finds the invoice on the device, stores it, names it to the
// operator and prints it, and issues the invoice on the form under the next number in the same press.
TEST_F(IssuingDevsimTest, AnInvoiceSealedUnderACutAnswerIsStoredNamedAndPrintedAndTheSamePressIssuesTheNext)
{
    invlayout::installFontSubstitutions();
    hooked_.before[QStringLiteral("make_normal_invoiceCmd_fuhe")] = [this] {
        EXPECT_EQ(devsim_.control("fault cutans once 20").rfind("ok", 0), 0u);
    };
    open();
    ui_->type(QStringLiteral("Edt_outUnit"), QStringLiteral("乙公司"));
    typeLine(1, QStringLiteral("苹果"), QStringLiteral("3"), QStringLiteral("2.50"), QStringLiteral("1"));
    ui_->press(QStringLiteral("btopeninv"));
    ASSERT_EQ(devsim_.control("line"), "ok cut") << "the cut fell on the issuing command";
    ASSERT_EQ(devsim_.control("line up").rfind("ok", 0), 0u);
    ASSERT_EQ(t_.prompt.messages.size(), 1);
    EXPECT_NE(t_.prompt.messages[0], QStringLiteral("开票成功"));
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
    EXPECT_EQ(ui_->text(QStringLiteral("Edt_minvno")), QStringLiteral("00000001"));
    EXPECT_EQ(device_.readCurrentInvoice().invoiceNo, QStringLiteral("00000002")) << "the device sealed it";

    t_.prompt.clear();
    ui_->press(QStringLiteral("btopeninv"));
    ASSERT_EQ(t_.prompt.messages.size(), 2) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_TRUE(t_.prompt.messages[0].contains(QStringLiteral("00000001"))) << t_.prompt.messages[0].toStdString();
    EXPECT_EQ(t_.prompt.messages[1], QStringLiteral("开票成功"));
    const QStringList bills =
        rows("select invno, netprice, guestname, status, length(watercode) from tb_bill order by invno");
    EXPECT_EQ(bills, (QStringList{"00000001|750|乙公司|1|20", "00000002|750|乙公司|1|20"}));
    EXPECT_EQ(rows("select count(*) from tb_bill_item where invno='00000001'"), QStringList{"1"});
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});
    EXPECT_EQ(ui_->text(QStringLiteral("Edt_minvno")), QStringLiteral("00000003"));

    // The recovered invoice's paper carries what the device sealed: its number and its tax-control code.
    const QString folder = issuingPrintFolder(dir_.path());
    const QStringList first = printedFiles(folder, QStringLiteral("发票00000001"));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(printedFiles(folder, QStringLiteral("发票00000002")).size(), 1);
    const QString water = rows("select watercode from tb_bill where invno='00000001'").value(0);
    const QString paper = pdfText(first.first());
    EXPECT_TRUE(paper.contains(QStringLiteral("00000001"))) << paper.toStdString();
    EXPECT_TRUE(paper.contains(water.left(4) + u' ' + water.mid(4, 4))) << paper.toStdString();
    EXPECT_TRUE(paper.contains(QStringLiteral("演示商贸有限公司"))) << paper.toStdString();
    EXPECT_EQ(devsim_.control("verify-code 1 " + water.toStdString()).rfind("ok valid", 0), 0u);
}

// The largest amount the request carries (4 294 967 295 fen) goes through the form to the device and the database
// unchanged; one fen beyond, typed or made by quantity x price, is refused at the form and nothing is sent.
TEST_F(IssuingDevsimTest, TheLargestAmountTheDeviceCarriesIsIssuedExactlyAndOneBeyondIsRefusedAtTheForm)
{
    ASSERT_EQ(devsim_.control("limit single 0").rfind("ok", 0), 0u);
    ASSERT_EQ(devsim_.control("limit issue 0").rfind("ok", 0), 0u);
    open();
    const QString beyond = QStringLiteral("超出税控器的范围(最大42949672.95元)");
    // One fen beyond, typed: refused at Enter in the amount.
    ui_->type(QStringLiteral("edt_name1"), QStringLiteral("金条"));
    ui_->find<QLineEdit>(QStringLiteral("edt_tax1"))->setFocus();
    ui_->pick(QStringLiteral("com_tax"), QStringLiteral("1"));
    ui_->type(QStringLiteral("edt_amount1"), QStringLiteral("42949673"));
    ui_->key(QStringLiteral("edt_amount1"), Qt::Key_Return);
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("第一行金额") + beyond});
    ui_->clear(QStringLiteral("edt_amount1"));
    // Beyond by quantity x price (65537 x 655.36): refused at Enter in the price, and at "开票" if pressed anyway.
    t_.prompt.clear();
    ui_->type(QStringLiteral("edt_num1"), QStringLiteral("65537"));
    ui_->type(QStringLiteral("edt_price1"), QStringLiteral("655.36"));
    ui_->key(QStringLiteral("edt_price1"), Qt::Key_Return);
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("第一行金额") + beyond});
    t_.prompt.clear();
    ui_->key(QStringLiteral("edt_price1"), Qt::Key_F12);
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("第一行金额") + beyond});
    EXPECT_EQ(device_.readCurrentInvoice().invoiceNo, QStringLiteral("00000001")) << "nothing was issued";
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});

    // 65537 x 655.35 = 42 949 672.95: issued, equal on the device and in the stored rows.
    ui_->clear(QStringLiteral("edt_price1"));
    ui_->type(QStringLiteral("edt_price1"), QStringLiteral("655.35"));
    ASSERT_EQ(ui_->text(QStringLiteral("edt_amount1")), QStringLiteral("42949672.95"));
    t_.prompt.clear();
    ui_->key(QStringLiteral("edt_price1"), Qt::Key_F12);
    ASSERT_EQ(t_.prompt.messages, QStringList{"开票成功"});
    const InvoiceDataResult record =
        device_.readInvoicesByNumber(QStringLiteral("00000001"), QStringLiteral("00000001"));
    ASSERT_FALSE(record.failed());
    ASSERT_EQ(record.records.size(), 1);
    EXPECT_EQ(record.records.first().amount.trimmed(), QStringLiteral("42949672.95"));
    EXPECT_EQ(rows("select invno, netprice from tb_bill"), QStringList{"00000001|4294967295"});
    EXPECT_EQ(rows("select shopnum, shopprice, shopamount from tb_bill_item"), QStringList{"65537|65535|4294967295"});
}

} // namespace
