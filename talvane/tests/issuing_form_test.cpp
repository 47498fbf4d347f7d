// SPDX-License-Identifier: MIT
// The issuing form driven by object name with the scripted device: amounts, checks, lookups, training mode,
// return mode, and the commit with its recovery.
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/window_registry.h"
#include "issuing/invoice_commit.h"
#include "issuing/issuing_form.h"
#include "issuing/issuing_presenter.h"
#include "layout/layout_store.h"
#include "layout/standard_layout.h"
#include "masterdata/pick_list_form.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// Opens the pick list as the main window does: made anew, given its arguments, run through the dialog runner.
class PickListOpener final : public WindowOpener {
  public:
    // Keeps references to the test's services and session so that every pick list it builds shares
    // the fixture's database, dialog runner and session.
    PickListOpener(AppServices& services, Session& session) : services_(services), session_(session) {}
    // The tests open the pick list only as a modal dialog, so a non-modal open yields no window.
    QWidget* open(const QString&) override { return nullptr; }
    using WindowOpener::runModal;
    // Brings the base class's other runModal overloads into scope; declaring one override would
    // otherwise hide them from calls made through this type.
    int runModal(const QString& name, const QVariantMap& arguments, QVariantMap* results) override
    {
        // Every request is recorded, including ones this opener refuses, so a test can tell
        // whether a lookup opened a list at all and with which columns.
        opened << name;
        lastArguments = arguments;
        // Only the pick list is built here; any other window name returns -1 at once, with no
        // results written and no dialog shown.
        if (name != QLatin1String("frm_findshop_bycode"))
            return -1;
        // A new list for each call, as the main window does, so no filter or selection is left
        // over from the previous lookup.
        Tfrm_findshop_bycode list(services_, session_);
        list.setArguments(arguments);
        // Runs through the test dialog runner, where a test's expect() callback drives the list
        // and chooses a row before the result comes back.
        const int result = services_.dialogs.run(list);
        // A caller that passes no results map gets only the dialog's return code; the list's
        // results are copied only when there is somewhere to put them.
        if (results)
            *results = list.results();
        return result;
    }
    QStringList opened;
    QVariantMap lastArguments;

  private:
    AppServices& services_;
    Session& session_;
};

// Runs the issuing form against the scripted device and a fresh SQLite database in a temporary
// directory, with each test reading the stored rows back through SQL.
class IssuingFormTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Each test gets its own database file in dir_, so rows never carry over between tests;
        // open() returns no error on success.
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        // Points the print folder at a directory inside the temporary dir, so invoices print to
        // files there rather than to a printer.
        ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                        .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey),
                               dir_.filePath(QStringLiteral("print"))));
        // The taxpayer row gives the form its payee name and tax number (checked in the first
        // test) and the machine number that the stored lines carry.
        exec("insert into tb_identinfo (taxreg, corpname, machineno) values ('440301123456789', '演示商贸有限公司', "
             "'000000000017')");
        // Invoices print onto the standard form, into the print folder.
        ASSERT_TRUE(invlayout::setDefaultLayout(t_.data.database(), invlayout::standardRetailLayout()).ok());
        // Three tax items, numbered 1 to 3, make up the entries of the com_tax list; the
        // list-count check and the arrow-key walk depend on there being exactly three.
        for (int i = 1; i <= 3; ++i)
            exec(QStringLiteral("insert into tb_slxx values (%1, 'null', '税目', 'null', 500, 1, '000000000017')")
                     .arg(i));
        // The operator's name is the one the form shows as issuer and the one that lands in
        // tb_bill.oprator.
        t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        // Lookups made from the form go through PickListOpener, so tests can inspect which lists
        // opened and with which arguments.
        t_.session.setWindowOpener(&opener_);
        t_.session.setMachineNo(QStringLiteral("000000000017"));
        // The device's standing answer is 00000005, so a freshly opened form shows that number
        // unless a test changes the reply first.
        setCurrentInvoice(QStringLiteral("00000005"));
        t_.device.reply(QStringLiteral("Get_invCode"), {1, {}, FakeDevice::texts({kCode})});
        t_.device.reply(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({"2024-05-06 10:20:30"})});
        // Fields the fake device returns for an issued invoice; the water code set here is the one
        // expected in tb_bill and tb_billtemp after an issue.
        auto& issued = t_.device.elements[ElementFamily::IssuedInvoice];
        // The trailing spaces are padding; the form shows the name without them.
        issued.insert(QStringLiteral("userName"), QStringLiteral("演示商贸有限公司    "));
        issued.insert(QStringLiteral("machineNo"), QStringLiteral("6200000000000017"));
        issued.insert(QStringLiteral("userCode"), QStringLiteral("440301123456789"));
        issued.insert(QStringLiteral("waterCode"), QStringLiteral("12345678901234567890"));
    }
    // The driver goes before the window it was built on, so it never outlives that window.
    void TearDown() override
    {
        ui_.reset();
        window_.reset();
    }

    // Sets the standing reply, returned for every later current-number read until it is replaced.
    void setCurrentInvoice(const QString& number)
    {
        t_.device.reply(QStringLiteral("send_current_invCmd"), {1, {}, FakeDevice::texts({"", number})});
    }
    // The number the device still reports when the commit reads it again just before staging, ahead of the one
    // set as its standing reply for after the issue.
    void stillCurrentBeforeIssue(const QString& number)
    {
        // A queued answer is used once, ahead of the standing reply; after it is used up the
        // standing reply takes over again.
        t_.device.queue(QStringLiteral("send_current_invCmd"), {1, {}, FakeDevice::texts({"", number})});
    }
    // Replaces any form already open, so a test can call open() again for a fresh form with empty
    // lines.
    void open(const QVariantMap& arguments = {})
    {
        // The old driver is dropped before the old window it refers to is destroyed by the
        // assignment below.
        ui_.reset();
        window_ = std::make_unique<Tfrm_openinv>(t_.services, t_.session);
        // Arguments are passed only for return mode; an empty map leaves the form in normal
        // issuing.
        if (!arguments.isEmpty())
            window_->setArguments(arguments);
        window_->show();
        window_->activateWindow();
        // A window that closes at once never becomes active.
        static_cast<void>(QTest::qWaitForWindowActive(window_.get(), 1000));
        // The driver finds the form's widgets by object name, which is how every test addresses
        // fields.
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    WindowDriver& ui() { return *ui_; }
    QString text(const QString& name) { return ui().text(name); }
    void type(const QString& field, const QString& text) { ui().type(field, text); }
    // Types a whole line; the tax item is chosen in the list that opens over its cell.
    void typeLine(int line, const QString& name, const QString& quantity, const QString& price, const QString& tax)
    {
        const QString n = QString::number(line);
        type(QStringLiteral("edt_name") + n, name);
        type(QStringLiteral("edt_num") + n, quantity);
        type(QStringLiteral("edt_price") + n, price);
        chooseTax(line, tax);
    }
    void chooseTax(int line, const QString& tax)
    {
        // Focusing the empty tax cell is what opens the list over it; chooseTax relies on that,
        // and the assertion stops the test if it did not open.
        ui().find<QLineEdit>(QStringLiteral("edt_tax") + QString::number(line))->setFocus();
        ASSERT_TRUE(ui().find<QComboBox>(QStringLiteral("com_tax"))->isVisible());
        ui().pick(QStringLiteral("com_tax"), tax);
    }
    // Fails the test with the SQL error text when a statement does not run, so setup inserts can't
    // fail silently.
    void exec(const QString& statement)
    {
        QSqlQuery q(t_.data.database());
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString() << " " << q.lastError().text().toStdString();
    }
    void exec(const char* statement) { exec(QString::fromUtf8(statement)); }
    // Returns each row as its columns joined with '|', so a two-column row reads "a|b"; a NULL
    // column becomes an empty string through toString().
    QStringList rows(const QString& statement)
    {
        QStringList out;
        QSqlQuery q(t_.data.database());
        // A statement that fails is recorded as a failure, and the empty list that comes back
        // makes the comparison that follows fail as well.
        EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << q.value(i).toString();
            out << columns.join(u'|');
        }
        return out;
    }
    QStringList rows(const char* statement) { return rows(QString::fromUtf8(statement)); }
    // Walks the device log from the newest entry back, so the record of the most recent call to
    // the command is returned; with no such call it returns an empty array.
    QByteArray lastRecord(const QString& command)
    {
        for (auto it = t_.device.log.rbegin(); it != t_.device.log.rend(); ++it)
            if (it->command == command)
                return std::get<QByteArray>(it->args.at(0));
        return {};
    }

    // The invoice code the device reports; the form shows it and every stored bill and line
    // carries it.
    static inline const QString kCode = QStringLiteral("11000613200000000001");
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    // Built from the same services and session as the form, so lists opened through it read the
    // test's database.
    PickListOpener opener_{t_.services, t_.session};
    std::unique_ptr<Tfrm_openinv> window_;
    std::unique_ptr<WindowDriver> ui_;
};

// Amounts: 3 x 2.50 = 7.50; a price with no quantity gives 0.00; 0.1 x 0.29 = 0.029 shows as 0.03.
// The sum 7.50 + 0 + 0.029 + 100002.4 = 100009.929 shows as 100009.93, and Edt_cap shows it in
// capital numerals.
TEST_F(IssuingFormTest, ShowsTheDevicesNumberPayeeAndTimeAndComputesAmountsExactly)
{
    open();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("税务管理－开票"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
    // The number comes from the current-invoice reply set in SetUp, and the field stays disabled,
    // so the clerk can't change it.
    EXPECT_EQ(text("Edt_minvno"), QStringLiteral("00000005"));
    EXPECT_EQ(text("Edt_invcode"), kCode);
    EXPECT_EQ(text("Edt_inunit"), QStringLiteral("演示商贸有限公司"));
    EXPECT_EQ(text("Edt_taxreg"), QStringLiteral("440301123456789"));
    EXPECT_EQ(text("edt_opentime"), QStringLiteral("2024-05-06 10:20:30"));
    EXPECT_EQ(text("edt_openuser"), QStringLiteral("管理员"));
    EXPECT_EQ(text("Panel4"), QStringLiteral("正常票"));
    EXPECT_FALSE(ui().find<QLineEdit>(QStringLiteral("Edt_minvno"))->isEnabled());
    EXPECT_EQ(ui().find<QLineEdit>(QStringLiteral("edt_amount3"))->property("tag").toInt(), 35);

    type(QStringLiteral("edt_num1"), QStringLiteral("3"));
    type(QStringLiteral("edt_price1"), QStringLiteral("2.50"));
    EXPECT_EQ(text("edt_amount1"), QStringLiteral("7.50"));
    type(QStringLiteral("edt_price2"), QStringLiteral("4"));
    // Typing a price before a quantity leaves the amount at zero instead of leaving it blank.
    EXPECT_EQ(text("edt_amount2"), QStringLiteral("0.00")) << "a price without a quantity";
    // 0.1 x 0.29 = 0.029: held to four decimals, shown with two.
    type(QStringLiteral("edt_num3"), QStringLiteral("0.1"));
    type(QStringLiteral("edt_price3"), QStringLiteral("0.29"));
    EXPECT_EQ(text("edt_amount3"), QStringLiteral("0.03"));
    type(QStringLiteral("edt_amount4"), QStringLiteral("100002.4"));
    EXPECT_EQ(text("edt_sum"), QStringLiteral("100009.93"));
    EXPECT_EQ(text("Edt_cap"), QStringLiteral("壹拾万零玖元玖角叁分"));

    // Key filters: two decimals in prices and amounts, six in quantities, no ' or \ in names and units.
    type(QStringLiteral("edt_price5"), QStringLiteral("12.345"));
    // The third decimal is refused as it is typed, so "12.345" stops at "12.34".
    EXPECT_EQ(text("edt_price5"), QStringLiteral("12.34"));
    type(QStringLiteral("edt_num5"), QStringLiteral("1.1234567"));
    EXPECT_EQ(text("edt_num5"), QStringLiteral("1.123456"));
    ui().clear(QStringLiteral("edt_amount5"));
    // Letters and the second point are dropped as they are typed: "1a2.3.4" keeps 1, 2, the first
    // point, 3 and 4, giving "12.34".
    type(QStringLiteral("edt_amount5"), QStringLiteral("1a2.3.4"));
    EXPECT_EQ(text("edt_amount5"), QStringLiteral("12.34"));
    type(QStringLiteral("edt_name5"), QStringLiteral("a'b\\c"));
    EXPECT_EQ(text("edt_name5"), QStringLiteral("abc"));
    // The name is limited by GBK length: ten Chinese characters take 20 bytes, so the two that
    // follow are refused.
    type(QStringLiteral("edt_name4"), QStringLiteral("一二三四五六七八九十壹贰"));
    EXPECT_EQ(text("edt_name4"), QStringLiteral("一二三四五六七八九十")) << "20 GBK bytes";
    // The payer allows 40 GBK bytes, so only 20 of the 25 two-byte characters are kept.
    type(QStringLiteral("Edt_outUnit"), QString(25, u'王'));
    EXPECT_EQ(text("Edt_outUnit"), QString(20, u'王')) << "40 GBK bytes";
}

// Each case starts from a freshly opened form, runs its entry and presses "开票"; the refusal must
// come before any issue command, leave the button enabled and unlock the fields again.
TEST_F(IssuingFormTest, EntryChecksStopBeforeTheDevice)
{
    open();
    // entry fills the form for the case; message is the only prompt that pressing "开票" may then
    // show.
    struct Case {
        std::function<void()> entry;
        QString message;
    };
    // Blank form and a line that totals zero both give the zero-amount refusal; a line missing its
    // tax item, or holding only a tax item, is named by its line number.
    const Case cases[] = {
        {[] {}, QStringLiteral("不能开零金额的票")},
        {[&] { typeLine(1, QStringLiteral("茶"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")); },
         QStringLiteral("不能开零金额的票")},
        // Line 2 with a name and an amount but no tax item.
        {[&] {
             type(QStringLiteral("edt_name2"), QStringLiteral("茶"));
             type(QStringLiteral("edt_amount2"), QStringLiteral("5"));
         },
         QStringLiteral("第二行数据有空!")},
        // Line 5 with only its tax item.
        {[&] {
             typeLine(1, QStringLiteral("茶"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("1"));
             chooseTax(5, QStringLiteral("2"));
         },
         QStringLiteral("第五行数据有空!")},
    };
    // The form from the previous case is left by its ToolButton3 before a new one is opened, so no
    // case sees lines left over from the last.
    for (const Case& c : cases) {
        ui().press(QStringLiteral("ToolButton3"));
        open();
        // Prompts raised while the form opens are cleared, so only the refusal from the press is
        // compared.
        t_.prompt.clear();
        c.entry();
        ui().press(QStringLiteral("btopeninv"));
        EXPECT_EQ(t_.prompt.messages, QStringList{c.message});
        // No issue command at all, so the refusal happened before anything reached the device.
        EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
        EXPECT_TRUE(ui().find<QPushButton>(QStringLiteral("btopeninv"))->isEnabled());
        EXPECT_TRUE(ui().find<QLineEdit>(QStringLiteral("edt_name1"))->isEnabled()) << "fields unlocked again";
    }
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
}

// Only meaningful where the machine has no printer; with one installed the form could print there,
// and the test is skipped.
TEST_F(IssuingFormTest, NoPrinterRefusesToIssue)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    // Clearing the print folder leaves the form no file target, so issuing has to fall back on a
    // printer and finds none.
    ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                    .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), QString()));
    open();
    typeLine(1, QStringLiteral("茶"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("1"));
    ui().press(QStringLiteral("btopeninv"));
    EXPECT_EQ(t_.prompt.texts(PromptKind::Error), QStringList{"请先安装打印机"});
    // The missing printer is caught before the device issues anything.
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
}

// Read again just before staging, the device stands on another roll than the form shows: nothing is staged or
// issued, and the form shows the device's code and number again.
TEST_F(IssuingFormTest, ACodeThatChangedSinceTheFormReadItIsNotIssued)
{
    // The form reads the code when it opens; the reply is changed only afterwards, so the form and
    // the device disagree when "开票" is pressed.
    open();
    typeLine(1, QStringLiteral("茶"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("1"));
    const QString otherRoll = QStringLiteral("11000613200000000099");
    t_.device.reply(QStringLiteral("Get_invCode"), {1, {}, FakeDevice::texts({otherRoll})});
    ui().press(QStringLiteral("btopeninv"));
    // Neither the issue command nor a staged row, so the mismatch stops the commit before it
    // stages anything.
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
}

TEST_F(IssuingFormTest, IssuesTheUsedLinesStoresExactRowsAndMovesToTheNextNumber)
{
    open();
    // Only line 4 is used, and F12 in a field commits; the empty payer goes as "000000".
    typeLine(4, QStringLiteral("苹果"), QStringLiteral("1.123456"), QStringLiteral("2.50"), QStringLiteral("2"));
    // The amount is rounded to two decimals for display; 2.80864 becomes 2.81.
    EXPECT_EQ(text("edt_amount4"), QStringLiteral("2.81"));
    type(QStringLiteral("edt_unit4"), QStringLiteral("kg"));
    // Order matters: the standing reply is set first, then the one-shot answer goes ahead of it
    // for the re-read before staging.
    setCurrentInvoice(QStringLiteral("00000006")); // what the device reports once this one is issued
    stillCurrentBeforeIssue(QStringLiteral("00000005"));
    // F12 pressed in the unit field commits as "开票" would.
    ui().key(QStringLiteral("edt_unit4"), Qt::Key_F12);

    EXPECT_EQ(t_.prompt.messages, QStringList{"开票成功"});
    // The commit asks the device to confirm that 00000005 is still current before issuing it.
    EXPECT_TRUE(t_.device.calls.contains(QStringLiteral("IsOk_current_inv:00000005")));
    // The record sent with the issue command is checked at fixed byte offsets; the payer slot
    // holds "000000" for the empty payer and the quantity slot holds the typed text "1.123456".
    const QByteArray record = lastRecord(QStringLiteral("make_normal_invoiceCmd_fuhe"));
    ASSERT_EQ(record.size(), 930);
    EXPECT_EQ(record.mid(0, 4), QByteArray("000\0", 4));
    EXPECT_EQ(record.mid(30, 7), QByteArray("000000\0", 7));
    EXPECT_EQ(record.mid(70, 2), QByteArray("1\0", 2));
    EXPECT_EQ(record.mid(110, 9), QByteArray("1.123456\0", 9));
    // Only one line is used, so the record's next line slot is left as zero bytes.
    EXPECT_EQ(record.mid(174, 84), QByteArray(84, '\0')) << "one slot only";

    // Amounts are stored in fen (281), the capital amount is written out, and the water code is
    // the one the device returned for the issue.
    EXPECT_EQ(rows("select invno, netprice, capprice, opentime, oprator, paymode, status, ordinvno, reserve, "
                   "guestname, itemcount, invcode, watercode from tb_bill"),
              QStringList{"00000005|281|贰元捌角壹分|2024-05-06 10:20|管理员|现金|1| | |000000|1|" + kCode +
                          "|12345678901234567890"});
    // The lines carry the counter's machine number (none in this test) and their number within the invoice.
    EXPECT_EQ(rows("select * from tb_bill_item"),
              QStringList{"00000005|1|1.123456|kg|250|281|2|苹果|" + kCode + "|000000000017|1"});
    // tb_bill_shop keeps the quantity scaled by a million: 1.123456 becomes 1123456, beside the
    // same price and amount in fen.
    EXPECT_EQ(rows("select * from tb_bill_shop"),
              QStringList{"00000005|1|1123456|kg|250|281|2|苹果|" + kCode + "|000000000017|1"});
    // A successful commit leaves nothing staged.
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});

    // The form is empty again and shows the next number.
    EXPECT_EQ(text("Edt_minvno"), QStringLiteral("00000006"));
    // The used line is cleared and the total emptied, ready for the next invoice.
    EXPECT_EQ(text("edt_name4"), QString());
    EXPECT_EQ(text("edt_sum"), QString());
    // Fields are unlocked after the commit, so the next invoice can be typed.
    EXPECT_TRUE(ui().find<QLineEdit>(QStringLiteral("edt_name4"))->isEnabled());
}

// First the device refuses the issue with its own message; then the device says the number is no
// longer current, and the form fetches the new one without a message or an issue.
TEST_F(IssuingFormTest, DeviceRefusalAndChangedNumberStoreNothing)
{
    open();
    typeLine(1, QStringLiteral("茶"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("1"));
    // The refusal is queued for one call only, so a later issue would succeed again.
    t_.device.queue(QStringLiteral("make_normal_invoiceCmd_fuhe"),
                    {0, QStringLiteral("已超过单张发票开票金额限额"), {}});
    ui().press(QStringLiteral("btopeninv"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"已超过单张发票开票金额限额"});
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
    // A refused issue keeps what was typed, so the clerk can correct it and try again.
    EXPECT_EQ(text("edt_name1"), QStringLiteral("茶")) << "the entry is kept";

    // The number moved on meanwhile: fetched again silently, nothing issued. The staged copy of the refused
    // invoice is dropped by the recovery, since its number was never used.
    t_.prompt.clear();
    // The number check fails once, and the standing current-number reply now gives 00000009, which
    // the form picks up.
    t_.device.queue(QStringLiteral("IsOk_current_inv"), {0, {}, {}});
    setCurrentInvoice(QStringLiteral("00000009"));
    // The issue count before the press, so the check below shows that this press sent no issue.
    const int issued = t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe"));
    ui().press(QStringLiteral("btopeninv"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), issued);
    // The form now shows the device's new number, ready for another press.
    EXPECT_EQ(text("Edt_minvno"), QStringLiteral("00000009"));
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
}

// F2 saves the typed payer to tb_guest once; F1 in an empty payer field picks a customer from a
// list; F1 on a line looks products up by the text in the line's name.
TEST_F(IssuingFormTest, CustomersAreSavedWithF2AndPickedWithF1AndProductsFillTheirLine)
{
    open();
    type(QStringLiteral("Edt_outUnit"), QStringLiteral("乙公司"));
    ui().key(QStringLiteral("Edt_outUnit"), Qt::Key_F2);
    // A second F2 with the same name adds no row and raises no message; the single tb_guest row
    // below shows that.
    ui().key(QStringLiteral("Edt_outUnit"), Qt::Key_F2); // the name is there already: no message
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(rows("select guest_name from tb_guest"), QStringList{"乙公司"});
    // A second customer, so the list has two rows to choose from.
    exec("insert into tb_guest values ('甲公司')");

    ui().clear(QStringLiteral("Edt_outUnit"));
    // The callback runs when the list opens; a double click on row 1 chooses that row and closes
    // the list.
    t_.dialogs.expect(QStringLiteral("frm_findshop_bycode"), [](QDialog& list) {
        EXPECT_EQ(list.windowTitle(), QStringLiteral("客户信息"));
        // Row 1 is 甲公司, the customer inserted directly, which the payer field then shows.
        WindowDriver(list).doubleClickRow(QStringLiteral("DBGrid1"), 1);
    });
    ui().key(QStringLiteral("Edt_outUnit"), Qt::Key_F1);
    EXPECT_EQ(text("Edt_outUnit"), QStringLiteral("甲公司"));

    // F1 with a name that matches no short code opens nothing.
    exec("insert into tb_item values ('P01', '绿茶叶', 'LCY', '', '斤', 0, 125000, '', '3')");
    exec("insert into tb_item values ('P02', '红茶', 'HC', '', '盒', 0, 80000, '', '1')");
    type(QStringLiteral("edt_name2"), QStringLiteral("XX"));
    // No product matches "XX", so no list opens and the opener's log still holds only the customer
    // list opened earlier.
    ui().key(QStringLiteral("edt_name2"), Qt::Key_F1);
    EXPECT_EQ(opener_.opened, QStringList{"frm_findshop_bycode"});

    ui().clear(QStringLiteral("edt_name2"));
    // "C" matches both short codes, so the list shows two rows; the callback takes the second,
    // P02.
    type(QStringLiteral("edt_name2"), QStringLiteral("C"));
    t_.dialogs.expect(QStringLiteral("frm_findshop_bycode"), [](QDialog& list) {
        WindowDriver driver(list);
        EXPECT_EQ(driver.cell(QStringLiteral("DBGrid1"), 0, 1), QStringLiteral("绿茶叶"));
        EXPECT_EQ(driver.cell(QStringLiteral("DBGrid1"), 1, 0), QStringLiteral("P02"));
        driver.selectRow(QStringLiteral("DBGrid1"), 1);
        // Enter on the selected row takes it, as a double click did for the customers.
        driver.key(QStringLiteral("DBGrid1"), Qt::Key_Return);
    });
    // F1 is pressed in the price field, yet the lookup uses the name typed in the same line.
    ui().key(QStringLiteral("edt_price2"), Qt::Key_F1);
    EXPECT_EQ(opener_.lastArguments.value(QStringLiteral("columns")).toStringList(),
              (QStringList{"商品编码", "商品名称"}));
    EXPECT_EQ(text("edt_name2"), QStringLiteral("红茶"));
    EXPECT_EQ(text("edt_unit2"), QStringLiteral("盒"));
    // The stored price 80000 is shown as 8.00, so it is held in ten-thousandths of a yuan.
    EXPECT_EQ(text("edt_price2"), QStringLiteral("8.00"));
    EXPECT_EQ(text("edt_tax2"), QStringLiteral("1"));
    // After a product fills its line, the focus moves to the quantity, which is the one field left
    // to type.
    EXPECT_EQ(window_->focusWidget(), ui().find<QWidget>(QStringLiteral("edt_num2")));
    type(QStringLiteral("edt_num2"), QStringLiteral("3"));
    // 3 x 8.00 = 24.00 with the price taken from the product.
    EXPECT_EQ(text("edt_amount2"), QStringLiteral("24.00"));
}

// A real click on "删除" clears the line the clerk was in, and only that line.
TEST_F(IssuingFormTest, ClickingDeleteClearsTheLineOfTheFieldLastEntered)
{
    open();
    typeLine(1, QStringLiteral("茶"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("1"));
    typeLine(2, QStringLiteral("杯子"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("2"));
    ASSERT_EQ(text("edt_sum"), QStringLiteral("22.00"));
    // Real mouse clicks move the focus the way the clerk would, so the delete button sees edt_num2
    // as the field last entered.
    QTest::mouseClick(ui().find<QWidget>(QStringLiteral("edt_num2")), Qt::LeftButton);
    QTest::mouseClick(ui().find<QWidget>(QStringLiteral("ToolButton2")), Qt::LeftButton);
    EXPECT_EQ(text("edt_name2") + text("edt_num2") + text("edt_price2") + text("edt_amount2") + text("edt_tax2"),
              QString());
    EXPECT_EQ(text("edt_name1") + "|" + text("edt_amount1") + "|" + text("edt_tax1"), QStringLiteral("茶|10.00|1"));
    EXPECT_EQ(text("edt_sum"), QStringLiteral("10.00"));
    // After the delete the focus goes to the payer field, which belongs to no line.
    EXPECT_EQ(window_->focusWidget(), ui().find<QWidget>(QStringLiteral("Edt_outUnit")));
    // From the payer field no line is meant: nothing is cleared.
    QTest::mouseClick(ui().find<QWidget>(QStringLiteral("ToolButton2")), Qt::LeftButton);
    EXPECT_EQ(text("edt_name1"), QStringLiteral("茶"));
}

// Another window taking the focus and giving it back costs no device exchange; so a failing device read at that
// moment neither closes the form nor loses the lines, and in training it raises no message at all.
TEST_F(IssuingFormTest, ActivatingTheFormAgainReadsNothingFromTheDevice)
{
    // The same steps in normal and in training mode, in that order.
    for (const bool training : {false, true}) {
        t_.session.setTraining(training);
        // The call log is cleared and the clock reply restored for each pass, since the previous
        // pass left it failing.
        t_.device.calls.clear();
        t_.device.reply(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({"2024-05-06 10:20:30"})});
        open();
        typeLine(1, QStringLiteral("茶"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("1"));
        // Every device call made so far, up to and including the typed line; after the window
        // switches the list must be unchanged.
        const QStringList before = t_.device.calls;
        // Both reads now fail, so any device read on reactivation would raise a message or close
        // the form, and the checks below would catch it.
        t_.device.reply(QStringLiteral("get_timeCmd"), {0, QStringLiteral("读时钟失败"), {}});
        t_.device.reply(QStringLiteral("send_current_invCmd"), {0, QStringLiteral("读发票号失败"), {}});
        t_.prompt.clear();
        // Twice, so a second reactivation also reads nothing.
        for (int i = 0; i < 2; ++i) {
            QWidget other;
            other.show();
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 1000));
            other.close();
            window_->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), 1000));
            // Pending events run, so anything the form does on being activated happens before the
            // checks.
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(t_.device.calls, before) << "training " << training;
        EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(text("edt_name1") + "|" + text("edt_amount1"), QStringLiteral("茶|10.00"));
        // Restores the number reply that was made to fail, so the next pass opens normally.
        setCurrentInvoice(QStringLiteral("00000005"));
        window_.reset();
    }
}

// Numbers are checked where they are typed: a refused key says why next to the field, and Enter on a field that
// holds no number, or a number the device cannot carry, says why and keeps the field.
TEST_F(IssuingFormTest, NumberFieldsRefuseWhatTheDeviceCannotTakeAndSayWhy)
{
    // A refused key shows its reason as a tooltip next to the field; the three checks cover too
    // many decimals, a letter in a number, and a quote in a name.
    open();
    type(QStringLiteral("edt_price1"), QStringLiteral("12.345"));
    EXPECT_EQ(text("edt_price1"), QStringLiteral("12.34"));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("小数点后最多2位"));
    type(QStringLiteral("edt_num1"), QStringLiteral("1x"));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("只能输入数字和小数点"));
    type(QStringLiteral("edt_name1"), QStringLiteral("a'"));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("不能输入 ' 或 \\"));

    struct Case {
        const char* field;
        const char* typed;
        QString refusal;
    };
    const QString beyond = QStringLiteral("超出税控器的范围(最大42949672.95元)");
    // "." alone is no number. 16777216 is one over the quantity limit 16777215, counted without
    // the decimal point. 42949673 is over the largest amount, 42949672.95 (4294967295 fen).
    const Case cases[] = {
        {"edt_num2", ".", QStringLiteral("第二行数量不是数字，请输入数字")},
        {"edt_price2", ".", QStringLiteral("第二行单价不是数字，请输入数字")},
        {"edt_amount2", ".", QStringLiteral("第二行金额不是数字，请输入数字")},
        {"edt_num3", "16777216", QStringLiteral("第三行数量超出税控器的范围(去掉小数点后最大16777215)")},
        {"edt_price3", "42949673", QStringLiteral("第三行单价") + beyond},
        {"edt_amount3", "42949673", QStringLiteral("第三行金额") + beyond},
    };
    for (const Case& c : cases) {
        const QString field = QString::fromLatin1(c.field);
        // Each case starts from an empty field and leaves it empty, so cases do not mix.
        ui().clear(field);
        type(field, QString::fromLatin1(c.typed));
        t_.prompt.clear();
        ui().key(field, Qt::Key_Return);
        EXPECT_EQ(t_.prompt.messages, QStringList{c.refusal}) << c.field << " " << c.typed;
        // After the refusal the focus stays in the field, so the clerk corrects it there.
        EXPECT_EQ(window_->focusWidget(), ui().find<QWidget>(field)) << c.field << " " << c.typed;
        ui().clear(field);
    }

    // Within range: the largest quantity count, and an amount just below the largest one.
    t_.prompt.clear();
    // Both at their largest accepted values: an amount of 42949672, just below 42949672.95, and a
    // quantity of 16777215.
    for (const auto& [field, typed] : {std::pair{"edt_amount4", "42949672"}, std::pair{"edt_num4", "16777215"}}) {
        type(QString::fromLatin1(field), QString::fromLatin1(typed));
        ui().key(QString::fromLatin1(field), Qt::Key_Return);
    }
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'\n').toStdString();

    // Quantity x price beyond the range is refused on the price that makes it.
    ui().clear(QStringLiteral("edt_amount4"));
    ui().clear(QStringLiteral("edt_num4"));
    // 20000 x 3000 = 60 000 000, over 42 949 672.95, so Enter in the price that makes the product
    // is refused with the amount message.
    type(QStringLiteral("edt_num5"), QStringLiteral("20000"));
    type(QStringLiteral("edt_price5"), QStringLiteral("3000"));
    ui().key(QStringLiteral("edt_price5"), Qt::Key_Return);
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("第五行金额") + beyond});
}

// What slips past the fields (F12 pressed in the field, totals of several lines) is refused at "开票", before
// anything is sent or stored; in training mode too, where a lone "." once read as "开票成功" with nothing stored.
TEST_F(IssuingFormTest, IssuingRefusesANonNumberOrAnAmountBeyondTheDeviceWithAMessage)
{
    // Cases that Enter never checks: F12 commits straight from the field, and each of two amounts
    // of 30 000 000 and 20 000 000 is in range while their sum of 50 000 000 is not.
    const QString beyond = QStringLiteral("超出税控器的范围(最大42949672.95元)");
    struct Case {
        bool training;
        QString amount1;
        QString amount2;
        QString refusal;
    };
    const Case cases[] = {
        {true, QStringLiteral("."), QStringLiteral("5"), QStringLiteral("第一行金额不是数字，请输入数字")},
        {false, QStringLiteral("."), QStringLiteral("5"), QStringLiteral("第一行金额不是数字，请输入数字")},
        {false, QStringLiteral("30000000"), QStringLiteral("20000000"), QStringLiteral("合计金额") + beyond},
    };
    // Each case sets training first and then opens a fresh form, so the form opens in that mode.
    for (const Case& c : cases) {
        t_.session.setTraining(c.training);
        open();
        // Both lines get a name and tax item 1, so only their amounts decide the refusal.
        for (int line : {1, 2}) {
            const QString n = QString::number(line);
            type(QStringLiteral("edt_name") + n, QStringLiteral("茶"));
            chooseTax(line, QStringLiteral("1"));
        }
        type(QStringLiteral("edt_amount2"), c.amount2);
        type(QStringLiteral("edt_amount1"), c.amount1);
        t_.prompt.clear();
        ui().key(QStringLiteral("edt_amount1"), Qt::Key_F12);
        EXPECT_EQ(t_.prompt.messages, QStringList{c.refusal}) << c.amount1.toStdString();
        EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
        EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
        // The refused entry stays in the field.
        EXPECT_EQ(text("edt_amount1"), c.amount1) << "the entry is kept";
        // Dropped here, so the next case opens its own form in its own mode.
        window_.reset();
    }
}

// Esc closes an open tax item list and nothing else; on the form it asks before typed lines are dropped.
TEST_F(IssuingFormTest, EscapeAsksBeforeTypedLinesAreDropped)
{
    // Enter on the amount of a line with no tax item opens the tax list over the empty cell.
    open();
    type(QStringLiteral("edt_name1"), QStringLiteral("茶"));
    type(QStringLiteral("edt_amount1"), QStringLiteral("5"));
    ui().key(QStringLiteral("edt_amount1"), Qt::Key_Return);
    ASSERT_TRUE(ui().find<QComboBox>(QStringLiteral("com_tax"))->isVisible());
    // Esc inside the list closes only the list: no item is chosen, the form stays, and the focus
    // goes back to the amount.
    ui().key(QStringLiteral("com_tax"), Qt::Key_Escape);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(ui().find<QComboBox>(QStringLiteral("com_tax"))->isVisible());
    EXPECT_EQ(text("edt_tax1"), QString()) << "Esc chooses nothing";
    EXPECT_EQ(window_->focusWidget(), ui().find<QWidget>(QStringLiteral("edt_amount1")));

    const QString question = QStringLiteral("已输入的发票内容将丢失，确定要关闭吗？");
    // Answers are used in order: the first question is answered no, which keeps the form and its
    // lines, and the second yes, which closes it.
    t_.prompt.answers.push_back({question, false});
    ui().key(QStringLiteral("edt_amount1"), Qt::Key_Escape);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(text("edt_name1"), QStringLiteral("茶"));
    t_.prompt.answers.push_back({question, true});
    ui().key(QStringLiteral("edt_amount1"), Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
    // The question was asked exactly twice, once for each Esc on the form.
    EXPECT_EQ(t_.prompt.texts(PromptKind::Question), (QStringList{question, question}));

    // Nothing typed: Esc closes without a question.
    open();
    t_.prompt.clear();
    ui().key(QStringLiteral("Edt_outUnit"), Qt::Key_Escape);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
}

// After Enter takes a tax item the read-only cell holds the focus and shows it, and the next Enter goes on.
TEST_F(IssuingFormTest, TheTaxCellShowsThatItHoldsTheFocus)
{
    open();
    type(QStringLiteral("edt_name1"), QStringLiteral("茶"));
    type(QStringLiteral("edt_amount1"), QStringLiteral("5"));
    // Enter on the amount opens the list over the empty tax cell; Enter in the list takes the
    // entry shown and leaves the focus on the cell.
    ui().key(QStringLiteral("edt_amount1"), Qt::Key_Return);
    ui().key(QStringLiteral("com_tax"), Qt::Key_Return);
    auto* cell = ui().find<QLineEdit>(QStringLiteral("edt_tax1"));
    ASSERT_EQ(window_->focusWidget(), cell);
    // The cell's look while focused, compared below with its look once the focus has moved on.
    const QImage focused = cell->grab().toImage();
    ui().key(QStringLiteral("edt_tax1"), Qt::Key_Return);
    EXPECT_EQ(window_->focusWidget(), ui().find<QWidget>(QStringLiteral("edt_name2")));
    // The two images have to differ, otherwise the clerk could not see which cell holds the focus.
    EXPECT_NE(cell->grab().toImage(), focused) << "the focused cell looks like the unfocused one";
}

TEST_F(IssuingFormTest, TrainingModeNumbersFromTheCounterAndNoDevice)
{
    // In training the counter supplies the number, here 7; the taxpayer row is removed to show
    // that training does not need one.
    t_.session.setTraining(true);
    t_.session.setTrainingCounter(7);
    exec("delete from tb_identinfo"); // training asks no taxpayer
    open();
    EXPECT_EQ(text("Edt_minvno"), QStringLiteral("00000007"));
    EXPECT_EQ(text("Edt_invno"), QStringLiteral("00000007"));
    // Training uses a fixed code rather than the device's.
    EXPECT_EQ(text("Edt_invcode"), QStringLiteral("00000000000000000001"));
    // Not one read of the device's current number in training.
    EXPECT_EQ(t_.device.count(QStringLiteral("send_current_invCmd")), 0);

    typeLine(1, QStringLiteral("茶"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("1"));
    ui().press(QStringLiteral("btopeninv"));
    // Training shows a save message before the success message, and never issues or checks a
    // number on the device.
    EXPECT_EQ(t_.prompt.messages, (QStringList{"数据保存成功!", "开票成功"}));
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), 0);
    EXPECT_EQ(t_.device.count(QStringLiteral("IsOk_current_inv")), 0);
    // Training invoices are kept apart from the real ones, which no training invoice joins.
    EXPECT_EQ(rows("select invno, netprice, watercode, invcode from tb_billtrain"),
              QStringList{"00000007|1000|" + QString(20, u'*') + "|00000000000000000001"});
    // The invoice of 1000 fen (2 x 5) lands in the training tables only, with a water code of
    // twenty asterisks.
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
    EXPECT_EQ(rows("select count(*) from tb_bill_shoptrain where lineno = 1"), QStringList{"1"});
    // The counter moves on by one and the form shows the next training number.
    EXPECT_EQ(t_.session.trainingCounter(), 8);
    EXPECT_EQ(text("Edt_minvno"), QStringLiteral("00000008"));

    window_.reset();
    t_.prompt.clear();
    // With the counter at 201 the form refuses to open and closes itself.
    t_.session.setTrainingCounter(201);
    open();
    EXPECT_EQ(t_.prompt.messages, QStringList{"发票已经用完"});
    // Pending events run first, so a close the form left to the event loop has happened before
    // visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window_->isVisible()) << "the window closes";
}

TEST_F(IssuingFormTest, ReturnWithLoadedLinesStoresNegatedShopRowsAndMarksTheReturnedInvoice)
{
    // The original invoice 00000003 for 750 fen, with one line of 3 x 2.50, which the return will
    // reverse.
    exec(QStringLiteral("insert into tb_bill values ('00000003', 750, '柒元伍角', '2024-05-01 09:00', '管理员', "
                        "'现金', 1, ' ', ' ', '丙', 1, '%1', '111', '000000000017')")
             .arg(kCode));
    // tb_bill_item keeps the quantity as typed, unlike tb_bill_shop, which scales it by a million.
    exec(QStringLiteral("insert into tb_bill_item values ('00000003', '1', '3', '个', 250, 750, '1', '杯子', '%1', "
                        "'000000000017', 1)")
             .arg(kCode));
    // The device's record of number 3 is that invoice, so the return reverses the one chosen.
    const std::pair<const char*, const char*> deviceRecord[] = {
        {"recordNumber", "1"},   {"packetFlag", "0"},     {"invNo1", "00000003"},       {"billTypeNo1", "1"},
        {"netPriceNo1", "7.50"}, {"waterCodeNo1", "111"}, {"openTimeNo1", "2024-05-01"}};
    // The device's record of 00000003 is filled element by element, so it answers the lookup for
    // that number.
    for (const auto& [key, value] : deviceRecord)
        t_.device.elements[ElementFamily::InvdataNumber].insert(QString::fromLatin1(key), QString::fromLatin1(value));
    // Return mode with the original's lines loaded: the form shows them and locks them.
    open({{QStringLiteral("ordinvno"), QStringLiteral("00000003")},
          {QStringLiteral("oldinvcode"), kCode},
          {QStringLiteral("linesLoaded"), true}});
    EXPECT_EQ(text("btopeninv"), QStringLiteral("退票"));
    EXPECT_EQ(text("Panel4"), QStringLiteral("退 票"));
    // With loaded lines the delete button and one help label are hidden, and the payer field shows
    // the returned number, disabled.
    EXPECT_FALSE(ui().find<QWidget>(QStringLiteral("ToolButton2"))->isVisible());
    EXPECT_FALSE(ui().find<QWidget>(QStringLiteral("Label_help1"))->isVisible());
    EXPECT_EQ(text("Edt_outUnit"), QStringLiteral("00000003"));
    EXPECT_FALSE(ui().find<QWidget>(QStringLiteral("Edt_outUnit"))->isEnabled());
    EXPECT_FALSE(ui().find<QWidget>(QStringLiteral("edt_name1"))->isEnabled());
    EXPECT_EQ(text("edt_name1") + "|" + text("edt_num1") + "|" + text("edt_price1") + "|" + text("edt_amount1"),
              QStringLiteral("杯子|3|2.50|7.50"));
    EXPECT_EQ(text("edt_sum"), QStringLiteral("7.50"));

    ui().press(QStringLiteral("btopeninv"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"开票成功"});
    EXPECT_EQ(t_.device.count(QStringLiteral("make_return_invoiceCmd_fuhe")), 1);
    // The return record starts with the returned invoice's number, zero-terminated.
    EXPECT_EQ(lastRecord(QStringLiteral("make_return_invoiceCmd_fuhe")).left(9), QByteArray("00000003\0", 9));
    // The original is marked status 4; the return, 00000005, is status 2 and names the original in
    // ordinvno and as payer.
    EXPECT_EQ(rows("select invno, netprice, status, ordinvno, guestname from tb_bill order by invno"),
              (QStringList{"00000003|750|4| |丙", "00000005|750|2|00000003|00000003"}));
    // The return's shop row is negated: quantity -3 x 10^6, price -250, amount -750 fen.
    EXPECT_EQ(rows("select shopnum, shopprice, shopamount from tb_bill_shop"), QStringList{"-3000000|-250|-750"});
    // A return closes the form, accepted, once its one invoice is issued.
    EXPECT_EQ(window_->result(), QDialog::Accepted) << "a return closes after one invoice";
}

TEST_F(IssuingFormTest, EnterMovesOnAndTheTaxListOpensOverAnEmptyCellOnly)
{
    // Enter moves the focus from field to field; the tax list opens only over an empty tax cell
    // and then takes the place of that cell.
    open();
    // Gives the focused widget's name, or an empty string when nothing holds the focus.
    const auto focused = [&] { return window_->focusWidget() ? window_->focusWidget()->objectName() : QString(); };
    EXPECT_EQ(focused(), QStringLiteral("Edt_outUnit"));
    ui().key(QStringLiteral("Edt_outUnit"), Qt::Key_Return);
    EXPECT_EQ(focused(), QStringLiteral("edt_name1"));
    ui().key(QStringLiteral("edt_name1"), Qt::Key_Return);
    EXPECT_EQ(focused(), QStringLiteral("edt_num1"));

    auto* cell = ui().find<QLineEdit>(QStringLiteral("edt_tax1"));
    auto* list = ui().find<QComboBox>(QStringLiteral("com_tax"));
    // One entry for each of the three tax items inserted in SetUp.
    EXPECT_EQ(list->count(), 3);
    cell->setFocus();
    // Over an empty cell the list is shown and the cell hidden.
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(cell->isVisible());
    // The arrows walk the entries without taking one; Enter takes the entry shown.
    ui().key(QStringLiteral("com_tax"), Qt::Key_Down);
    ui().key(QStringLiteral("com_tax"), Qt::Key_Down);
    EXPECT_TRUE(list->isVisible());
    ui().key(QStringLiteral("com_tax"), Qt::Key_Down);
    ui().key(QStringLiteral("com_tax"), Qt::Key_Up);
    ui().key(QStringLiteral("com_tax"), Qt::Key_Return);
    EXPECT_EQ(cell->text(), QStringLiteral("2"));
    cell->clear();
    // Taking the focus away and giving it back to the cleared cell opens the list again.
    ui().find<QLineEdit>(QStringLiteral("edt_name1"))->setFocus();
    cell->setFocus();
    // Up twice from the first entry stays on the first entry, so Enter takes item 1.
    ui().key(QStringLiteral("com_tax"), Qt::Key_Up);
    ui().key(QStringLiteral("com_tax"), Qt::Key_Up);
    ui().key(QStringLiteral("com_tax"), Qt::Key_Return);
    EXPECT_EQ(cell->text(), QStringLiteral("1")) << "the arrows stop at the first entry";
    EXPECT_TRUE(cell->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(focused(), QStringLiteral("edt_tax1"));
    // With a value in the cell, taking the focus away and back leaves the list closed.
    ui().find<QLineEdit>(QStringLiteral("edt_name1"))->setFocus();
    cell->setFocus();
    EXPECT_FALSE(list->isVisible()) << "a cell with a number opens no list";

    // F12 in any entry field commits, a tax item cell included.
    ui().key(QStringLiteral("edt_tax1"), Qt::Key_F12);
    EXPECT_EQ(t_.prompt.messages, QStringList{"不能开零金额的票"});
}

// A typed number, 123, that the database does not hold but the device does: the return uses the
// device's record and keeps the lines free to type.
TEST_F(IssuingFormTest, ReturnWithTypedLinesKeepsThePayerLockedAndCarriesTheTypedNumber)
{
    // The device holds a normal invoice of number 123, which the database does not: the return reverses that one.
    const std::pair<const char*, const char*> deviceRecord[] = {{"recordNumber", "1"},
                                                                {"packetFlag", "0"},
                                                                {"invNo1", "00000123"},
                                                                {"billTypeNo1", "1"},
                                                                {"netPriceNo1", "10.00"},
                                                                {"openTimeNo1", "2024-05-01"},
                                                                {"waterCodeNo1", "12345678901234567890"}};
    // The device's record for number 123, filled element by element.
    for (const auto& [key, value] : deviceRecord)
        t_.device.elements[ElementFamily::InvdataNumber].insert(QString::fromLatin1(key), QString::fromLatin1(value));
    // An empty oldinvcode and no loaded lines, so the lines stay open for typing.
    open({{QStringLiteral("ordinvno"), QStringLiteral("123")},
          {QStringLiteral("oldinvcode"), QString()},
          {QStringLiteral("linesLoaded"), false}});
    EXPECT_EQ(text("Edt_outUnit"), QStringLiteral("123"));
    EXPECT_FALSE(ui().find<QWidget>(QStringLiteral("Edt_outUnit"))->isEnabled());
    // Typed lines keep the delete button, while the payer field is locked showing the typed
    // number.
    EXPECT_TRUE(ui().find<QWidget>(QStringLiteral("ToolButton2"))->isVisible());
    typeLine(1, QStringLiteral("茶"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("1"));
    ui().press(QStringLiteral("btopeninv"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"开票成功"});
    // The record starts with the number as it was typed, "123", not padded to eight digits.
    EXPECT_EQ(lastRecord(QStringLiteral("make_return_invoiceCmd_fuhe")).left(4), QByteArray("123\0", 4));
    EXPECT_EQ(rows("select invno, netprice, status, ordinvno, guestname from tb_bill"),
              QStringList{"00000005|1000|2|123|123"});
    // Negated shop row: -2 x 10^6 for the quantity and -1000 fen for the amount.
    EXPECT_EQ(rows("select shopnum, shopamount from tb_bill_shop"), QStringList{"-2000000|-1000"});
}

// The commit's recovery: what an earlier run left in the staging tables.
class RecoveryTest : public IssuingFormTest {
  protected:
    // A complete invoice for the given number, with one line of 3 x 2.5 = 7.50 and a fixed water
    // code; the return fields name 00000003 and take effect only when returnInvoice makes it a
    // return.
    Invoice draftFor(const QString& number, bool returnInvoice = false)
    {
        Invoice d;
        d.number = number;
        d.code = kCode;
        d.issueTime = QStringLiteral("2024-05-06 10:20");
        d.operatorName = QStringLiteral("管理员");
        d.payer = QStringLiteral("丁");
        d.waterCode = QStringLiteral("99999999999999999999");
        d.kind = returnInvoice ? InvoiceKind::Return : InvoiceKind::Normal;
        d.returnedNo = QStringLiteral("00000003");
        d.returnedCode = kCode;
        d.lines.push_back(EntryLine({QStringLiteral("杯子"), QStringLiteral("3"), QStringLiteral("个"),
                                     QStringLiteral("2.5"), QStringLiteral("7.50"), QStringLiteral("1"), QString()})
                              .value());
        return d;
    }
    // The commit is built after the base setup, so it uses the database and device that the base
    // prepared.
    void SetUp() override
    {
        IssuingFormTest::SetUp();
        // parent_ is the commit's parent widget and lives as long as the fixture.
        commit_ = std::make_unique<InvoiceCommit>(t_.services, t_.session, &parent_);
    }
    // The numbers of the invoices still staged; an empty list means the staging table is empty.
    QStringList staged() { return rows("select invno from tb_billtemp"); }
    InvoiceCommit& commit() { return *commit_; }
    QWidget parent_;
    std::unique_ptr<InvoiceCommit> commit_;
};

// recover() is given the device's current number each time: nothing staged gives Nothing; a staged
// number that is still current was never issued and is discarded; a staged number already in
// tb_bill is only dropped; otherwise it is stored.
TEST_F(RecoveryTest, EveryStagedCaseEndsWithEmptyStagingOrAStoredInvoice)
{
    // Nothing staged yet, so there is nothing to recover.
    EXPECT_EQ(commit().recover(QStringLiteral("00000005")), RecoveryOutcome::Nothing);

    // Still the device's current number: never issued.
    ASSERT_TRUE(commit().stage(draftFor(QStringLiteral("00000005"))));
    // The number staged is the one passed as current, so the device never used it and the staged
    // copy goes without being stored.
    EXPECT_EQ(commit().recover(QStringLiteral("00000005")), RecoveryOutcome::Discarded);
    EXPECT_EQ(staged(), QStringList{});
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});

    // Issued and stored already.
    ASSERT_TRUE(commit().store(draftFor(QStringLiteral("00000005"))));
    ASSERT_TRUE(commit().stage(draftFor(QStringLiteral("00000005"))));
    EXPECT_EQ(commit().recover(QStringLiteral("00000006")), RecoveryOutcome::AlreadyStored);
    EXPECT_EQ(staged(), QStringList{});
    // Still only one line row, so the already-stored invoice was not written a second time.
    EXPECT_EQ(rows("select count(*) from tb_bill_item"), QStringList{"1"});

    // A staged return that was issued and never stored: stored, and the returned invoice marked.
    exec(QStringLiteral("insert into tb_bill values ('00000003', 750, '柒元伍角', '2024-05-01 09:00', '管理员', "
                        "'现金', 1, ' ', ' ', '丙', 1, '%1', '111', '000000000017')")
             .arg(kCode));
    // A return numbered 00000006 against 00000003; the device stands at 00000007, so 00000006 was
    // issued.
    ASSERT_TRUE(commit().stage(draftFor(QStringLiteral("00000006"), true)));
    EXPECT_EQ(commit().recover(QStringLiteral("00000007")), RecoveryOutcome::Stored);
    EXPECT_EQ(staged(), QStringList{});
    // Recovery stores the return (status 2, naming 00000003) and marks 00000003 with status 4, as
    // a return made through the form does.
    EXPECT_EQ(rows("select invno, status, ordinvno, reserve, watercode from tb_bill order by invno"),
              (QStringList{"00000003|4| | |111", "00000005|1| | |99999999999999999999",
                           "00000006|2|00000003| |99999999999999999999"}));
    // The recovered return's shop row is negated just as a direct return's is.
    EXPECT_EQ(rows("select shopnum, shopprice, shopamount from tb_bill_shop where invno='00000006'"),
              QStringList{"-3000000|-250|-750"});
}

// A trigger makes every insert into tb_bill fail after the device has issued the invoice, which
// shows what stays staged and when issuing continues.
TEST_F(RecoveryTest, AFailedPermanentWriteKeepsTheStagedCopyForTheNextIssue)
{
    open();
    typeLine(1, QStringLiteral("茶"), QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("1"));
    // The trigger aborts any insert into tb_bill; the staging insert into tb_billtemp still goes
    // through.
    exec("create trigger refuse before insert on tb_bill begin select raise(abort, 'disk full'); end");
    // Same order as in the issuing test: 00000005 is read once before staging, and after the issue
    // the device reports 00000006.
    setCurrentInvoice(QStringLiteral("00000006"));
    stillCurrentBeforeIssue(QStringLiteral("00000005"));
    ui().press(QStringLiteral("btopeninv"));
    // The database error is shown and the success message is not.
    EXPECT_EQ(t_.prompt.messages, QStringList{"数据库连接错误"}) << "no success message";
    EXPECT_EQ(staged(), QStringList{"00000005"});
    EXPECT_EQ(rows("select watercode from tb_billtemp"), QStringList{"12345678901234567890"});
    // The form moves on to 00000006 because the device used 00000005, so that number is never
    // issued twice.
    EXPECT_EQ(text("Edt_minvno"), QStringLiteral("00000006")) << "not issued twice";

    // While the staged invoice cannot be stored, no further invoice is issued.
    t_.prompt.clear();
    // A second invoice of 1 x 3 = 3.00; its press first tries to store the staged one, fails, and
    // so sends nothing to the device.
    typeLine(1, QStringLiteral("咖啡"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("2"));
    const int issued = t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe"));
    ui().press(QStringLiteral("btopeninv"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"数据库连接错误"});
    // The issue count is unchanged, so nothing was sent to the device while the staged invoice
    // could not be stored.
    EXPECT_EQ(t_.device.count(QStringLiteral("make_normal_invoiceCmd_fuhe")), issued);
    EXPECT_EQ(staged(), QStringList{"00000005"});

    // Once the database takes it again, the staged invoice (printed at its issue) is stored and named, and the same
    // press issues the new one.
    exec("drop trigger refuse");
    t_.prompt.clear();
    ui().press(QStringLiteral("btopeninv"));
    ASSERT_EQ(t_.prompt.messages.size(), 2) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_TRUE(t_.prompt.messages[0].contains(QStringLiteral("00000005")));
    EXPECT_EQ(t_.prompt.messages[1], QStringLiteral("开票成功"));
    // 00000005 is stored at 1000 fen (2 x 5) and 00000006 at 300 fen (1 x 3); both carry the water
    // code that the fake device returns for every issue.
    EXPECT_EQ(rows("select invno, netprice, watercode from tb_bill order by invno"),
              (QStringList{"00000005|1000|12345678901234567890", "00000006|300|12345678901234567890"}));
    // Both invoices are stored and nothing is left staged.
    EXPECT_EQ(staged(), QStringList{});
}

} // namespace
