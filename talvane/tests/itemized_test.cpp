// SPDX-License-Identifier: MIT
// The itemized issuing form "开具发票" driven by object name: its checks and limits with the scripted device, and
// an invoice of three lines issued through the real library against devsim, stored, printed and, after a failed
// permanent write, stored by the recovery of the next issue.
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "issuing/itemized_form.h"
#include "layout/layout_store.h"
#include "pdf_words.h"
#include "printing/fonts.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QDirIterator>
#include <QFrame>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// The invoice code the scripted device returns for Get_invCode. Records, goods-list arguments and
// stored rows are checked against it.
const QString kCode = QStringLiteral("11000613200000000001");
// The print folder's PDF printer works at 1200 pixels per inch: a layout millimetre is 48 pixels.
constexpr double kPoint = 72.0 / 1200;
// 48 × 72 / 1200 = 2.88 points per layout millimetre, so layout X/Y values times kMillimetre
// compare directly with PDF word positions in points.
constexpr double kMillimetre = 48 * kPoint;

// Fixed positions in millimetres; only the line count varies. The devsim test expects printed
// words at these spots, such as the buyer at (25, 15) and the total at (140, 85).
invlayout::PrintLayout formLayout(int lines)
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
    // The most lines the form takes. With 5, a sixth "ToolButton2" press is refused.
    l.NPrintLines = lines;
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

// Answers the product picker with the product the test names and records the goods lists opened.
class Opener final : public WindowOpener {
  public:
    // No test needs a modeless window, so none is created.
    QWidget* open(const QString&) override { return nullptr; }
    using WindowOpener::runModal;
    // Every modal request is recorded by name. "frm_hwqd" only keeps its arguments, and any other
    // name is answered as the product picker.
    int runModal(const QString& name, const QVariantMap& arguments, QVariantMap* results) override
    {
        opened << name;
        if (name == QLatin1String("frm_hwqd")) {
            goodsLists << arguments;
            return 0;
        }
        // Cleared on each picker call, so offered holds only the rows of the latest one, each as
        // its columns joined with '|'.
        offered.clear();
        for (const QVariant& row : arguments.value(QStringLiteral("rows")).toList())
            offered << row.toStringList().join(u'|');
        // With no choice set, results is left untouched, so the picker answers as if nothing was
        // chosen.
        if (results && !choice.isEmpty())
            results->insert(QStringLiteral("chosen"), choice);
        return 0;
    }
    QString choice;
    QStringList opened;
    QStringList offered;
    QList<QVariantMap> goodsLists;
};

// The form, its database and the ways to drive its grid; the device is the scripted one unless a test hands
// another to open().
class ItemizedTest : public ::testing::Test {
  protected:
    // Each test gets a new SQLite file under dir_ and a print folder inside dir_, where pdfs()
    // later finds the printed files.
    void SetUp() override
    {
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                        .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey),
                               dir_.filePath(QStringLiteral("print"))));
        exec("insert into tb_identinfo (taxreg, corpname, machineno) values ('110101000000001', '演示商贸有限公司', "
             "'000000000017')");
        // Three tb_slxx rows for tax items 1 to 3, all on machine 000000000017.
        for (int i = 1; i <= 3; ++i)
            exec(QStringLiteral("insert into tb_slxx values (%1, 'null', '税目', 'null', 500, 1, '000000000017')")
                     .arg(i));
        // The seventh column is the price in ten-thousandths of a yuan, as the tests read it:
        // 25000 shows as 2.50, 1200000 as 120.00 and 13500 as 1.35. The last column is the tax
        // item the Tax cell shows.
        exec("insert into tb_item values ('P01', '苹果', 'PG', '', '斤', 0, 25000, '水果', '1')");
        exec("insert into tb_item values ('P02', '红茶叶', 'HCY', '', '两', 0, 1200000, '茶叶', '3')");
        exec("insert into tb_item values ('P03', '矿泉水', 'KQS', '', '瓶', 0, 13500, '饮料', '2')");
        // The operator name "管理员" is what e_makename shows.
        t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        t_.session.setWindowOpener(&opener_);
        // The connected device's, as its answers below give it ("6200000000000017").
        t_.session.setMachineNo(QStringLiteral("000000000017"));
        // A first value of 1 with texts is an answer the form accepts. The refusal test queues 0
        // with a message instead.
        t_.device.reply(QStringLiteral("send_current_invCmd"), {1, {}, FakeDevice::texts({"", "00000005"})});
        t_.device.reply(QStringLiteral("Get_invCode"), {1, {}, FakeDevice::texts({kCode})});
        t_.device.reply(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({"2024-05-06 10:20"})});
    }
    void TearDown() override
    {
        // The driver goes before the window it drives.
        ui_.reset();
        window_.reset();
    }

    void setLayout(int lines) { ASSERT_TRUE(invlayout::setDefaultLayout(t_.data.database(), formLayout(lines)).ok()); }
    // Any earlier form is destroyed first, so each call starts from a fresh window that reads the
    // database and layout anew.
    void open(DeviceFacade* device = nullptr)
    {
        ui_.reset();
        window_.reset();
        window_ = std::make_unique<Tfrm_makenormal>(device ? withDevice(*device) : t_.services, t_.session);
        // Off, so closing the window never deletes it behind window_, which owns it.
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->show();
        window_->activateWindow();
        // Key events reach only an active window, so typing would be lost if activation had not
        // happened.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), 1000));
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    // Copies every service of t_ except the device. It is held in real_ so it outlives the window
    // that refers to it.
    AppServices& withDevice(DeviceFacade& device)
    {
        real_.reset(new AppServices{t_.prompt, t_.dialogs, t_.control, device, t_.data, t_.printing, t_.reports});
        return *real_;
    }
    QTableView* grid() { return ui_->find<QTableView>(QStringLiteral("DBGrid1")); }
    int lineCount() { return grid()->model()->rowCount(); }
    QString cell(int row, int column) { return ui_->cell(QStringLiteral("DBGrid1"), row, column); }

    // Types into a grid cell as the operator does, and presses Enter in it (which the form acts on).
    void typeCell(int row, int column, const QString& text)
    {
        // Editing a cell opens an editor named "cellEditor". Only the visible one is the current
        // editor, since closed ones can linger until deferred deletion.
        const QModelIndex index = grid()->model()->index(row, column);
        grid()->setFocus();
        grid()->setCurrentIndex(index);
        grid()->edit(index);
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : grid()->findChildren<QLineEdit*>(QStringLiteral("cellEditor")))
            if (e->isVisible())
                editor = e;
        ASSERT_NE(editor, nullptr);
        // Selecting all first makes the typed text replace whatever the cell held.
        editor->selectAll();
        for (const QChar ch : text) {
            // ASCII goes as real key clicks. Other characters go as key events carrying the text,
            // since keyClick takes only a Latin-1 character.
            if (ch.unicode() < 0x80)
                QTest::keyClick(editor, ch.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        EXPECT_EQ(editor->text(), text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The form acts on Enter once the edit is posted; the closed editor goes.
        QCoreApplication::processEvents();
        // Deletes the closed editor now, so the next typeCell finds only one visible editor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The quantity column opens the quantity box; "确定" writes it into the line.
    void typeQuantity(int row, const QString& quantity)
    {
        // Moving onto the quantity column shows the Panel2 box; the assert fails if the form does
        // not open it.
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(row, Itemized::Quantity));
        ASSERT_TRUE(ui_->find<QFrame>(QStringLiteral("Panel2"))->isVisible());
        ui_->clear(QStringLiteral("Edit4"));
        ui_->type(QStringLiteral("Edit4"), quantity);
        ui_->press(QStringLiteral("Button1"));
    }
    // A new line with the product whose short code is typed, and its quantity.
    void addProduct(const QString& shortcode, const QString& code, const QString& quantity)
    {
        // "ToolButton2" adds a line, and the choice is set before the short code is typed so the
        // picker this opens returns that product.
        ui_->press(QStringLiteral("ToolButton2"));
        opener_.choice = code;
        typeCell(lineCount() - 1, Itemized::Name, shortcode);
        typeQuantity(lineCount() - 1, quantity);
    }
    void exec(const QString& statement)
    {
        QSqlQuery q(t_.data.database());
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
    }
    void exec(const char* statement) { exec(QString::fromUtf8(statement)); }
    // Each row becomes its column values joined with '|'. EXPECT rather than ASSERT is used
    // because ASSERT macros work only in functions returning void.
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

    using Itemized = Tfrm_makenormal;
    // Declared before t_ because t_ is built from dir_'s path. ui_ and window_ come last, so they
    // are destroyed before the services and opener they use.
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    Opener opener_;
    std::unique_ptr<AppServices> real_;
    std::unique_ptr<Tfrm_makenormal> window_;
    std::unique_ptr<WindowDriver> ui_;
};

TEST(ItemizedQuantity, AtMostOnePointNineCharactersWithAPointAnd16777215Thousandths)
{
    // 16777.215 and 16777215 are accepted while 16777.216 and 16777216 are refused. A second
    // point, nine digits without a point, or eight decimals are refused too. Empty text is
    // accepted.
    const std::pair<const char*, bool> cases[] = {
        {"16777.215", true}, {"16777.216", false}, {"16777215", true},  {"16777216", false},
        {"1.2.3", false},    {"0.5", true},        {"", true},          {"123456789", false},
        {".1234567", true},  {".12345678", false}, {"1234567.8", true}, {"12345678.", true},
    };
    for (const auto& [quantity, valid] : cases)
        EXPECT_EQ(ItemizedQuantityValid(QString::fromLatin1(quantity)), valid) << quantity;
}

// Opening fills the header from the device (number 00000005, time), from tb_identinfo and from the
// session. The payment mode shows the first mode inserted.
TEST_F(ItemizedTest, LinesComeFromTheProductsAndTheirAmountsAndTotalAreExact)
{
    setLayout(5);
    exec("insert into tb_paymode values ('现金')");
    exec("insert into tb_paymode values ('支票')");
    open();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("开具发票"));
    EXPECT_EQ(ui_->text(QStringLiteral("e_invno")), QStringLiteral("00000005"));
    EXPECT_EQ(ui_->text(QStringLiteral("E_maketime")), QStringLiteral("2024-05-06 10:20"));
    EXPECT_EQ(ui_->text(QStringLiteral("e_custname")), QStringLiteral("演示商贸有限公司"));
    EXPECT_EQ(ui_->text(QStringLiteral("Edit1")), QStringLiteral("110101000000001"));
    EXPECT_EQ(ui_->text(QStringLiteral("e_makename")), QStringLiteral("管理员"));
    EXPECT_EQ(ui_->text(QStringLiteral("c_paymode")), QStringLiteral("现金"));
    EXPECT_TRUE(ui_->find<QLineEdit>(QStringLiteral("E_guestname"))->hasFocus());

    // Only P02's short code "HCY" contains the typed "C", so the picker is offered that one row.
    addProduct(QStringLiteral("C"), QStringLiteral("P02"), QStringLiteral("0.5"));
    EXPECT_EQ(opener_.offered, QStringList{"P02|红茶叶"});
    EXPECT_EQ(cell(0, Itemized::Name), QStringLiteral("红茶叶"));
    EXPECT_EQ(cell(0, Itemized::Unit), QStringLiteral("两"));
    EXPECT_EQ(cell(0, Itemized::Price), QStringLiteral("120.00"));
    EXPECT_EQ(cell(0, Itemized::Tax), QStringLiteral("3"));
    EXPECT_EQ(cell(0, Itemized::Quantity), QStringLiteral("0.5"));
    // 0.5 × 120.00 = 60.00.
    EXPECT_EQ(cell(0, Itemized::Amount), QStringLiteral("60.00"));
    // "确定" moved on to the price; a changed price changes the amount.
    EXPECT_EQ(grid()->currentIndex().column(), Itemized::Price);
    // A price typed over the product's price recomputes the amount: 0.5 × 3 = 1.50.
    typeCell(0, Itemized::Price, QStringLiteral("3"));
    EXPECT_EQ(cell(0, Itemized::Amount), QStringLiteral("1.50"));

    // A name that matches no short code opens nothing and leaves the line as typed.
    ui_->press(QStringLiteral("ToolButton2"));
    // Cleared so the check below sees only what this name opens.
    opener_.opened.clear();
    typeCell(1, Itemized::Name, QStringLiteral("自定义"));
    EXPECT_TRUE(opener_.opened.isEmpty());
    typeCell(1, Itemized::Price, QStringLiteral("0"));
    typeQuantity(1, QStringLiteral("1"));
    // A zero price gives a zero amount; it is accepted in the cell.
    EXPECT_EQ(cell(1, Itemized::Amount), QStringLiteral("0.00"));
    // Exact to the fen: 1 x 1.005 is 1.01, where a binary product would print 1.00.
    typeCell(1, Itemized::Price, QStringLiteral("1.005"));
    EXPECT_EQ(cell(1, Itemized::Amount), QStringLiteral("1.01"));

    // 1.50 + 1.01 = 2.51.
    EXPECT_EQ(ui_->text(QStringLiteral("L_sum")), QStringLiteral("2.51"));
    EXPECT_EQ(ui_->text(QStringLiteral("l_cap")), QStringLiteral("贰元伍角壹分"));
    // An amount typed over the computed one makes the total.
    typeCell(1, Itemized::Amount, QStringLiteral("98.5"));
    // 1.50 + 98.5 = 100.00.
    EXPECT_EQ(ui_->text(QStringLiteral("L_sum")), QStringLiteral("100.00"));
    // The form's own capitals: every place written out, zeros too.
    EXPECT_EQ(ui_->text(QStringLiteral("l_cap")), QStringLiteral("壹佰零拾零元零角零分"));

    // A quantity beyond the device's count is cleared with a message.
    typeQuantity(0, QStringLiteral("99999999"));
    // The refusal shows one message and clears both the quantity and the amount that depended on
    // it.
    EXPECT_EQ(t_.prompt.messages, QStringList{"数量输入错误"});
    EXPECT_EQ(cell(0, Itemized::Quantity), QString());
    EXPECT_EQ(cell(0, Itemized::Amount), QStringLiteral("0.00"));

    // "删行" asks first; the Delete key asks its own question.
    t_.prompt.clear();
    t_.prompt.answers.push_back({QStringLiteral("删除的数据不能恢复!真的要删除吗？"), false});
    ui_->press(QStringLiteral("ToolButton3"));
    EXPECT_EQ(lineCount(), 2);
    grid()->setCurrentIndex(grid()->model()->index(0, Itemized::Name));
    t_.prompt.answers.push_back({QStringLiteral("确认删除吗？"), true});
    ui_->key(QStringLiteral("DBGrid1"), Qt::Key_Delete);
    ASSERT_EQ(lineCount(), 1);
    EXPECT_EQ(cell(0, Itemized::Name), QStringLiteral("自定义"));
    EXPECT_EQ(ui_->text(QStringLiteral("L_sum")), QStringLiteral("98.50"));

    // "货物清单" hands the header to the goods list.
    ui_->type(QStringLiteral("E_guestname"), QStringLiteral("乙公司"));
    // "ToolButton5" passes buyer, seller, invoice number and code to the goods list as a map.
    ui_->press(QStringLiteral("ToolButton5"));
    ASSERT_EQ(opener_.goodsLists.size(), 1);
    EXPECT_EQ(opener_.goodsLists[0], (QVariantMap{{QStringLiteral("buyer"), QStringLiteral("乙公司")},
                                                  {QStringLiteral("seller"), QStringLiteral("演示商贸有限公司")},
                                                  {QStringLiteral("invno"), QStringLiteral("00000005")},
                                                  {QStringLiteral("invcode"), kCode}}));
}

TEST_F(ItemizedTest, TheRecordCarriesTheUnitPricesAndNoReturnedNumberARefusalStoresNothing)
{
    setLayout(5);
    open();
    addProduct(QStringLiteral("PG"), QStringLiteral("P01"), QStringLiteral("1.5"));
    addProduct(QStringLiteral("KQS"), QStringLiteral("P03"), QStringLiteral("1"));
    // The quantity box takes eight characters; the largest quantity is typed in the cell.
    typeCell(1, Itemized::Quantity, QStringLiteral("16777.215"));
    // 16777.215 × 1.35 = 22649.24025, which rounds to 22649.24.
    EXPECT_EQ(cell(1, Itemized::Amount), QStringLiteral("22649.24"));
    // The device refuses: its message, nothing stored, the lines stay for another try.
    t_.device.queue(QStringLiteral("make_normal_invoiceCmd_fuhe"), {0, QStringLiteral("没有发票"), {}});
    // The refusal is queued once, so only this press gets it and the next issue sees the normal
    // answers.
    ui_->press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"没有发票"});
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
    EXPECT_EQ(lineCount(), 2);
    EXPECT_TRUE(grid()->isEnabled());

    // The issued-invoice answer carries the machine number and water code that are stored with the
    // bill.
    auto& issued = t_.device.elements[ElementFamily::IssuedInvoice];
    issued.insert(QStringLiteral("machineNo"), QStringLiteral("6200000000000017"));
    issued.insert(QStringLiteral("waterCode"), QStringLiteral("12345678901234567890"));
    t_.prompt.clear();
    t_.prompt.answers.push_back({QStringLiteral("是否打印销货货物清单？"), false});
    ui_->press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, (QStringList{"开票成功.请装入纸质发票开始打印!", "是否打印销货货物清单？"}));
    QByteArray record;
    for (const auto& call : t_.device.log)
        if (call.command == QLatin1String("make_normal_invoiceCmd_fuhe"))
            record = std::get<QByteArray>(call.args.at(0));
    // The record passed to the device is 930 bytes.
    ASSERT_EQ(record.size(), 930);
    EXPECT_EQ(record.at(0), '\0') << "no returned number";
    EXPECT_EQ(record.mid(20, 3), QByteArray("00\0", 3));
    EXPECT_EQ(record.mid(30, 7), QByteArray("000000\0", 7)) << "an empty payer goes as 000000";
    // The count "2" followed by a zero byte.
    EXPECT_EQ(record.mid(70, 2), QByteArray("2\0", 2));
    // Slot 1: name padded to 19, quantity, tax item, amount, unit price.
    EXPECT_EQ(record.mid(90, 20), QByteArray("\xc6\xbb\xb9\xfb               \0", 20));
    // "1.5" as typed, with its terminator.
    EXPECT_EQ(record.mid(110, 4), QByteArray("1.5\0", 4));
    EXPECT_EQ(record.mid(130, 2), QByteArray("1\0", 2));
    EXPECT_EQ(record.mid(134, 5), QByteArray("3.75\0", 5));
    EXPECT_EQ(record.mid(154, 5), QByteArray("2.50\0", 5));
    // Slot 2 at the quantity limit: 16777.215 x 1.35 = 22649.24025.
    EXPECT_EQ(record.mid(174 + 20, 10), QByteArray("16777.215\0", 10));
    // The amount in the record is rounded to the fen.
    EXPECT_EQ(record.mid(174 + 44, 9), QByteArray("22649.24\0", 9));
    // tb_bill_shop holds the quantity in millionths (1.5 × 10^6 = 1 500 000), the price in fen
    // (250) and the amount in fen (1.5 × 2.50 = 3.75 gives 375).
    EXPECT_EQ(rows("select shopno, shopnum, shopprice, shopamount from tb_bill_shop order by shopno"),
              (QStringList{"P01|1500000|250|375", "P03|16777215000|135|2264924"}));
    // 375 + 2 264 924 = 2 265 299 fen for the whole invoice. 现金 is the default mode, because this
    // test inserts no other.
    EXPECT_EQ(rows("select netprice, paymode, watercode from tb_bill"),
              QStringList{"2265299|现金|12345678901234567890"});
}

TEST_F(ItemizedTest, ATrainingInvoiceIsStoredAndPrintedWithoutTheDevice)
{
    setLayout(5);
    // Training mode takes its invoice number from the session counter, not from the device.
    t_.session.setTraining(true);
    t_.session.setTrainingCounter(7);
    open();
    EXPECT_EQ(ui_->text(QStringLiteral("e_invno")), QStringLiteral("00000007"));
    addProduct(QStringLiteral("PG"), QStringLiteral("P01"), QStringLiteral("2"));
    ui_->press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"数据保存成功!"});
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
    // Training invoices are kept apart from the real ones.
    EXPECT_EQ(rows("select invno, netprice, invcode, watercode from tb_billtrain"),
              QStringList{"00000007|500|" + t_.session.trainingCode() + "|" + QString(20, u'*')});
    // The training item row keeps the quantity as typed ("2"), not in millionths.
    EXPECT_EQ(rows("select shopno, shopnum, shopname from tb_bill_itemtrain"), QStringList{"P01|2|苹果"});
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
    // The counter moves on after the save, the form shows the next number, and its issue button
    // now starts a new invoice.
    EXPECT_EQ(t_.session.trainingCounter(), 8);
    EXPECT_EQ(ui_->text(QStringLiteral("e_invno")), QStringLiteral("00000008"));
    EXPECT_EQ(ui_->text(QStringLiteral("ToolButton1")), QStringLiteral("新开票"));
    EXPECT_EQ(lineCount(), 0);
}

TEST_F(ItemizedTest, TheLinesAreLimitedByTheLayoutAndANewLineWaitsForTheLastOnesName)
{
    setLayout(5);
    open();
    // The second press adds nothing, because the only line has no name yet.
    ui_->press(QStringLiteral("ToolButton2"));
    ui_->press(QStringLiteral("ToolButton2"));
    EXPECT_EQ(lineCount(), 1);
    for (int line = 0; line < 5; ++line) {
        if (line > 0)
            ui_->press(QStringLiteral("ToolButton2"));
        typeCell(line, Itemized::Name, QStringLiteral("货物%1").arg(line + 1));
    }
    ASSERT_EQ(lineCount(), 5);
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
    ui_->press(QStringLiteral("ToolButton2"));
    EXPECT_EQ(lineCount(), 5);
    // The refusal comes at the sixth line, as NPrintLines is 5.
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 达到开票最大项目数"});
}

TEST_F(ItemizedTest, WithoutADefaultLayoutNoLineIsTakenAndNothingIsIssued)
{
    // Without a default layout the form takes no lines. Adding one gives the maximum-items
    // message, and issuing gives the missing-format message.
    open();
    EXPECT_EQ(t_.prompt.messages, QStringList{"没有发牌打印设置"});
    ui_->press(QStringLiteral("ToolButton2"));
    EXPECT_EQ(lineCount(), 0);
    ui_->press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, (QStringList{"没有发牌打印设置", "[window] 达到开票最大项目数", "没有设置发票格式"}));
    // A layout removed while the window is open: the issue is refused before any check or device call.
    setLayout(5);
    // A new window reads the layout now present and accepts the line typed below.
    open();
    ui_->press(QStringLiteral("ToolButton2"));
    typeCell(0, Itemized::Name, QStringLiteral("茶"));
    typeCell(0, Itemized::Amount, QStringLiteral("5"));
    exec("delete from tb_defaultprintsetup");
    t_.prompt.clear();
    ui_->press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"没有设置发票格式"});
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
    // Nothing reaches the device or the temporary table.
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});
}

TEST_F(ItemizedTest, EachRefusedLineStopsTheIssueWithItsMessage)
{
    setLayout(5);
    struct Line {
        QString name, amount;
    };
    struct Case {
        std::vector<Line> lines;
        QString message;
    };
    // Ten characters; with one more letter the name is refused as too long.
    const QString name20 = QStringLiteral("一二三四五六七八九十");
    // Each case lists its lines and the one message that issue must show. When a line's amount is
    // empty, none is typed.
    const Case cases[] = {
        {{}, QStringLiteral("不能开0金额的发票")},
        {{{QStringLiteral("茶"), QStringLiteral("0.00")}}, QStringLiteral("不能开0金额的发票")},
        {{{name20 + QStringLiteral("A"), QStringLiteral("5")}}, QStringLiteral("商品名称超过合法长度！")},
        {{{QStringLiteral("茶"), QString()}, {QStringLiteral("水"), QStringLiteral("5")}},
         QStringLiteral("商品金额不能为空！")},
        {{{QStringLiteral("茶"), QStringLiteral("0")}, {QStringLiteral("水"), QStringLiteral("5")}},
         QStringLiteral("商品金额不能为0！")},
        {{{QStringLiteral("茶"), QStringLiteral("0.00")}, {QStringLiteral("水"), QStringLiteral("5")}},
         QStringLiteral("商品金额不能为0！")},
        // A line whose name was emptied after it was typed.
        {{{QStringLiteral("茶"), QStringLiteral("5")}, {QStringLiteral(" "), QStringLiteral("5")}},
         QStringLiteral("商品名称不能为空！")},
    };
    for (const Case& c : cases) {
        // A fresh form per case, so lines never carry over between cases.
        open();
        for (const Line& line : c.lines) {
            ui_->press(QStringLiteral("ToolButton2"));
            typeCell(lineCount() - 1, Itemized::Name, line.name);
            if (!line.amount.isEmpty())
                typeCell(lineCount() - 1, Itemized::Amount, line.amount);
        }
        // Cleared so only the messages of this issue are compared.
        t_.prompt.clear();
        ui_->press(QStringLiteral("ToolButton1"));
        EXPECT_EQ(t_.prompt.messages, QStringList{c.message}) << c.message.toStdString();
    }
    // No case reached the device or wrote a temporary bill.
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});
}

// Prices and amounts beyond the device's 32-bit fen count are refused where they are typed or computed, and a
// total beyond it at "开票"; nothing is sent.
TEST_F(ItemizedTest, PricesAmountsAndTotalsBeyondTheDeviceAreRefusedWithAMessage)
{
    setLayout(5);
    open();
    // The range message every refusal in this test shares, prefixed with the field it refers to.
    const QString beyond = QStringLiteral("超出税控器的范围(最大42949672.95元)");
    ui_->press(QStringLiteral("ToolButton2"));
    typeCell(0, Itemized::Name, QStringLiteral("茶"));
    typeCell(0, Itemized::Amount, QStringLiteral("42949673"));
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("第一行金额") + beyond});
    // A refused amount is cleared from its cell.
    EXPECT_EQ(cell(0, Itemized::Amount), QString());
    t_.prompt.clear();
    typeCell(0, Itemized::Price, QStringLiteral("42949673"));
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("第一行单价") + beyond});
    EXPECT_EQ(cell(0, Itemized::Price), QString());
    // 3000 x 20000 = 60 000 000: the price that makes it goes.
    t_.prompt.clear();
    // 3000 × 20000 = 60 000 000, above 42 949 672.95, so the price that makes it is refused and
    // both the price and the amount are cleared.
    typeQuantity(0, QStringLiteral("20000"));
    typeCell(0, Itemized::Price, QStringLiteral("3000"));
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("第一行金额") + beyond});
    EXPECT_EQ(cell(0, Itemized::Price) + cell(0, Itemized::Amount), QString());
    // The largest amount is taken; two lines beyond together are refused at "开票".
    t_.prompt.clear();
    // Exactly the largest amount is accepted without a message.
    typeCell(0, Itemized::Amount, QStringLiteral("42949672.95"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
    ui_->press(QStringLiteral("ToolButton2"));
    typeCell(1, Itemized::Name, QStringLiteral("水"));
    typeCell(1, Itemized::Amount, QStringLiteral("1"));
    // 42 949 672.95 + 1 goes past the range, so the total is refused at issue.
    ui_->press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("合计金额") + beyond});
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});
}

// The hidden "打印预览" shows the invoice on the form as it would print.
TEST_F(ItemizedTest, TheHiddenPreviewButtonShowsThePrintPreview)
{
    // The button exists but is hidden; click() still fires it.
    setLayout(5);
    open();
    auto* preview = ui_->find<QPushButton>(QStringLiteral("PreviewButton"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->text(), QStringLiteral("打印预览"));
    EXPECT_FALSE(preview->isVisible());
    bool shown = false;
    // Registers a handler for the "PrintPreview" dialog that records whether it really is a
    // QPrintPreviewDialog.
    t_.dialogs.expect(QStringLiteral("PrintPreview"),
                      [&](QDialog& dialog) { shown = qobject_cast<QPrintPreviewDialog*>(&dialog) != nullptr; });
    preview->click();
    EXPECT_TRUE(shown);
}

// ---------------------------------------------------------------------------------------------------------------
// Against devsim through the real library.

class ItemizedDevsimTest : public ItemizedTest {
  protected:
    // The base setup still runs first, for the database and session. The device then goes online,
    // is initialised, takes the operator, receives invoices and inputs roll 1; each step must
    // report Done or setup stops there.
    void SetUp() override
    {
        ItemizedTest::SetUp();
        ASSERT_TRUE(devsim_.started());
        // Points the library's com1 at the devsim link.
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        ASSERT_TRUE(device_.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
        ASSERT_TRUE(device_.beginInit().is(CommandOutcome::Done));
        ASSERT_TRUE(device_.initDevice().is(CommandOutcome::Done));
        ASSERT_TRUE(device_.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
        ASSERT_TRUE(device_.deliverInvoices().is(CommandOutcome::Done));
        ASSERT_FALSE(device_.readDeliveredRolls().rolls.isEmpty());
        ASSERT_TRUE(device_.inputInvoiceRoll(1).is(CommandOutcome::Done));
        const MachineInfoResult machine = device_.readMachineInfo();
        ASSERT_FALSE(machine.failed());
        // As the main window holds it once online: the twelve characters the invoice shows.
        t_.session.setMachineNo(machine.info.machineNo.mid(4, 12));
        // The form shows and prints these twelve characters.
        ASSERT_EQ(t_.session.machineNo().size(), 12);
        // Installed before printing, so PDF text can be found by its words.
        installFontSubstitutions();
        setLayout(5);
        exec("insert into tb_paymode values ('现金')");
        exec("insert into tb_paymode values ('支票')");
    }
    // Three lines with quantities and unit prices: 7.50 + 60.00 + 16.20.
    void fillThreeLines()
    {
        // 3 × 2.50 = 7.50, 0.5 × 120.00 = 60.00, and 12 × 1.35 = 16.20.
        ui_->type(QStringLiteral("E_guestname"), QStringLiteral("乙公司"));
        ui_->pick(QStringLiteral("c_paymode"), QStringLiteral("支票"));
        addProduct(QStringLiteral("PG"), QStringLiteral("P01"), QStringLiteral("3"));
        addProduct(QStringLiteral("HCY"), QStringLiteral("P02"), QStringLiteral("0.5"));
        addProduct(QStringLiteral("KQS"), QStringLiteral("P03"), QStringLiteral("12"));
        ASSERT_EQ(ui_->text(QStringLiteral("L_sum")), QStringLiteral("83.70"));
    }
    // Searches all of dir_, print folder included, and sorts the paths so the order is stable.
    QStringList pdfs() const
    {
        QStringList out;
        for (QDirIterator it(dir_.path(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            out << it.next();
        out.sort();
        return out;
    }

    // Declared before devsim_ so the folder exists when the process starts with it; device_ then
    // connects to that process.
    TempDir simDir_;
    DevsimProcess devsim_{DEVSIM_BINARY, simDir_.path(), {"--fresh"}};
    VarnoxDevice device_;
};

TEST_F(ItemizedDevsimTest, ThreeLinesAreIssuedStoredAsTheDeviceRecordsThemAndPrintedInTheItemizedColumns)
{
    // With devsim, the first invoice number is 00000001 and Edit2 shows the machine number read in
    // setup.
    open(&device_);
    ASSERT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(ui_->text(QStringLiteral("e_invno")), QStringLiteral("00000001"));
    EXPECT_EQ(ui_->text(QStringLiteral("Edit2")), t_.session.machineNo());
    fillThreeLines();
    // ITEMIZED_SCREENSHOT=file.png: the filled form as the operator sees it.
    if (const QString shot = qEnvironmentVariable("ITEMIZED_SCREENSHOT"); !shot.isEmpty()) {
        window_->resize(860, 560);
        QCoreApplication::processEvents();
        window_->grab().save(shot);
    }
    // Answering yes to the goods-list question opens frm_hwqd once for this invoice.
    t_.prompt.answers.push_back({QStringLiteral("是否打印销货货物清单？"), true});
    ui_->press(QStringLiteral("ToolButton1"));
    ASSERT_EQ(t_.prompt.messages, (QStringList{"开票成功.请装入纸质发票开始打印!", "是否打印销货货物清单？"}));

    // The device's own record of the invoice.
    const InvoiceDataResult record =
        device_.readInvoicesByNumber(QStringLiteral("00000001"), QStringLiteral("00000001"));
    ASSERT_FALSE(record.failed());
    ASSERT_EQ(record.records.size(), 1);
    const InvoiceDataRecord& sealed = record.records.first();
    // The device's own record holds the invoice total, 83.70, and a 20-character water code, both
    // compared with the stored rows below.
    EXPECT_EQ(sealed.kind, 1);
    EXPECT_EQ(sealed.amount.trimmed(), QStringLiteral("83.70"));
    ASSERT_EQ(sealed.waterCode.trimmed().size(), 20);

    // tb_bill stores 8370 fen, the itemized capitals, the chosen 支票, three lines and the device's
    // water code.
    EXPECT_EQ(
        rows("select invno, netprice, capprice, paymode, status, guestname, itemcount, invcode, watercode "
             "from tb_bill"),
        QStringList{"00000001|8370|捌拾叁元柒角零分|支票|1|乙公司|3|" + kCode + "|" + sealed.waterCode.trimmed()});
    // tb_bill_item keeps quantities as typed ("0.5") and prices and amounts in fen.
    EXPECT_EQ(
        rows("select invno, shopno, shopnum, shopunint, shopprice, shopamount, shoptaxno, shopname, invcode "
             "from tb_bill_item order by shopno"),
        (QStringList{"00000001|P01|3|斤|250|750|1|苹果|" + kCode, "00000001|P02|0.5|两|12000|6000|3|红茶叶|" + kCode,
                     "00000001|P03|12|瓶|135|1620|2|矿泉水|" + kCode}));
    // tb_bill_shop holds the same lines with quantities in millionths.
    EXPECT_EQ(rows("select shopno, shopnum, shopprice, shopamount from tb_bill_shop order by shopno"),
              (QStringList{"P01|3000000|250|750", "P02|500000|12000|6000", "P03|12000000|135|1620"}));
    // After a successful issue no temporary bill remains.
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});

    // The goods list for the invoice just issued; then the form is ready for the next one.
    ASSERT_EQ(opener_.goodsLists.size(), 1);
    EXPECT_EQ(opener_.goodsLists[0].value(QStringLiteral("buyer")).toString(), QStringLiteral("乙公司"));
    EXPECT_EQ(opener_.goodsLists[0].value(QStringLiteral("seller")).toString(), QStringLiteral("演示商贸有限公司"));
    EXPECT_EQ(opener_.goodsLists[0].value(QStringLiteral("invno")).toString(), QStringLiteral("00000001"));
    EXPECT_EQ(opener_.goodsLists[0].value(QStringLiteral("invcode")).toString(), kCode);
    // The form has moved on to the next number with no lines.
    EXPECT_EQ(ui_->text(QStringLiteral("e_invno")), QStringLiteral("00000002"));
    EXPECT_EQ(lineCount(), 0);

    // The paper form: the values at the layout's positions, the item lines 36 pixels at 180 per inch apart.
    const QStringList files = pdfs();
    // Exactly one PDF, the invoice, is printed in the print folder.
    ASSERT_EQ(files.size(), 1);
    const QList<pdfwords::Word> words = pdfwords::words(files.first());
    // The x position must match within 0.3 points and the y position within 1.5.
    const auto expectAt = [&](const QString& text, int x, int y) {
        const pdfwords::Word w = pdfwords::find(words, text);
        EXPECT_NEAR(w.xMin, x * kMillimetre, 0.3) << text.toStdString();
        EXPECT_NEAR(w.yMin, y * kMillimetre, 1.5) << text.toStdString();
    };
    expectAt(QStringLiteral("乙公司"), 25, 15);
    expectAt(QStringLiteral("110101000000001"), 25, 25);
    // Only the first four characters of the water code are looked for.
    expectAt(sealed.waterCode.trimmed().left(4), 100, 25);
    expectAt(t_.session.machineNo(), 25, 35);
    expectAt(QStringLiteral("00000001"), 130, 35);
    expectAt(QStringLiteral("捌拾叁元柒角零分"), 25, 85);
    expectAt(QStringLiteral("￥83.70"), 140, 85);
    expectAt(QStringLiteral("演示商贸有限公司"), 25, 108);
    // Item rows are the word rows that start at the layout's x of 10 mm.
    const QList<double> lines = pdfwords::rowsStartingAt(words, 10 * kMillimetre);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_NEAR(lines[0], 48 * kMillimetre, 1.5);
    // The rows are 36 × 72 / 180 = 14.4 points apart.
    EXPECT_NEAR(lines[1] - lines[0], 36 * 72.0 / 180, 0.05);
    EXPECT_NEAR(lines[2] - lines[1], 36 * 72.0 / 180, 0.05);
    const auto blanks = [](int n) { return QString(n, u' '); };
    // The runs of blanks are the empty cells between columns, 5 points wide, as rowInCells lays
    // the row out.
    EXPECT_EQ(pdfwords::rowInCells(words, lines[0], 10 * kMillimetre, 5.0),
              QStringLiteral("苹果") + blanks(19) + blanks(12) + QStringLiteral("2.50") + blanks(8) +
                  QStringLiteral("3斤") + blanks(10) + QStringLiteral("7.50"));
    EXPECT_EQ(pdfwords::rowInCells(words, lines[1], 10 * kMillimetre, 5.0),
              QStringLiteral("红茶叶") + blanks(17) + blanks(10) + QStringLiteral("120.00") + blanks(6) +
                  QStringLiteral("0.5两") + blanks(9) + QStringLiteral("60.00"));
}

TEST_F(ItemizedDevsimTest, AnInvoiceWhosePermanentWriteFailedIsStoredByTheNextIssueWithItsLinesAndPaymode)
{
    // The same three lines as above, with 83.70 paid by 支票.
    open(&device_);
    fillThreeLines();
    // The database refuses the permanent header row once the device has sealed the invoice.
    exec("create trigger refuse before insert on tb_bill begin select raise(abort, 'disk full'); end");
    // The trigger fails the permanent insert after the device has issued the invoice.
    t_.prompt.answers.push_back({QStringLiteral("是否打印销货货物清单？"), false});
    ui_->press(QStringLiteral("ToolButton1"));
    // The success message is not shown. The invoice stays in tb_billtemp with its payment mode,
    // and the form still moves on to 00000002 because the device used number 1.
    EXPECT_FALSE(t_.prompt.messages.contains(QStringLiteral("开票成功.请装入纸质发票开始打印!")));
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
    EXPECT_EQ(rows("select invno, paymode from tb_billtemp"), QStringList{"00000001|支票"});
    EXPECT_EQ(ui_->text(QStringLiteral("e_invno")), QStringLiteral("00000002"));

    // With the trigger gone, the next issue can write both invoices.
    exec("drop trigger refuse");
    t_.prompt.clear();
    addProduct(QStringLiteral("PG"), QStringLiteral("P01"), QStringLiteral("1"));
    ui_->pick(QStringLiteral("c_paymode"), QStringLiteral("现金"));
    t_.prompt.answers.push_back({QStringLiteral("是否打印销货货物清单？"), false});
    ui_->press(QStringLiteral("ToolButton1"));
    // The recovery names the earlier invoice (already printed before its write failed), then the new one is issued.
    EXPECT_EQ(t_.prompt.messages, (QStringList{"上一张发票（号码00000001）税控器已开具，已打印但未保存，现已保存。",
                                               "开票成功.请装入纸质发票开始打印!", "是否打印销货货物清单？"}));
    // The recovered invoice keeps its own total, payment mode and line count, separate from the
    // new one: 250 fen by 现金, one line.
    EXPECT_EQ(rows("select invno, netprice, paymode, itemcount from tb_bill order by invno"),
              (QStringList{"00000001|8370|支票|3", "00000002|250|现金|1"}));
    EXPECT_EQ(rows("select invno, shopno, shopnum from tb_bill_item order by invno, shopno"),
              (QStringList{"00000001|P01|3", "00000001|P02|0.5", "00000001|P03|12", "00000002|P01|1"}));
    // The recovery empties tb_billtemp once the earlier invoice is stored.
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});
}

} // namespace
