// SPDX-License-Identifier: MIT
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "core/varnox_device.h"
#include "core/window_registry.h"
#include "devsim_process.h"
#include "issuing/void_form.h"
#include "support/hooked_device.h"
#include "support/issuing_setup.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// Tests the invoice void window (Tfrmvalidinv) against a scripted device and a temporary SQLite
// database, and then against a simulated device process. The scripted tests queue device answers
// in the order the window asks for them, press the window's buttons through WindowDriver, and
// compare the rows stored in tb_bill or tb_billtrain, the staged row in tb_billtemp, the prompt
// messages and the session's busy signals. The cases cover single voids, range voids and
// whole-roll voids, with failures, stops, training mode and other windows' input. VoidDevsimTest
// runs the same window through the real device library after a full initialisation, and injects a
// lost answer.
const QString kCode = QStringLiteral("11000613200000000001");
const QString kWater = QStringLiteral("12345678901234567890");
const QString kTime = QStringLiteral("2026-03-05 10:30");
// Same text as the standing send_current_invCmd answer in SetUp, so a run or read that goes past
// the queued invoices ends with this message.
const QString kUsedUp = QStringLiteral("发票已用完");

// Pads to eight decimal digits, the form invoice numbers take in the window and the tables:
// number(5) gives "00000005" and number(200) gives "00000200".
QString number(int n) { return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')); }

// Every tb_bill row in number order, its columns joined by '|'.
// The stored invoices; training invoices are kept apart, in tb_billtrain.
QStringList billRows(const QSqlDatabase& db, const QString& table = QStringLiteral("tb_bill"))
{
    QStringList rows;
    QSqlQuery q(db);
    // The 13 selected columns must match the 13 fields voidRow joins, in the same order, so that
    // whole rows can be compared as strings.
    EXPECT_TRUE(q.exec(QStringLiteral("select invno, netprice, capprice, opentime, oprator, paymode, status, ordinvno, "
                                      "reserve, guestname, itemcount, invcode, watercode from %1 order by invno")
                           .arg(table)));
    while (q.next()) {
        QStringList columns;
        for (int i = 0; i < 13; ++i)
            columns << q.value(i).toString();
        rows << columns.join(u'|');
    }
    return rows;
}

// Builds the tb_bill row a stored void is expected to have, in billRows' column order. Price 0,
// status 3 and item count 0 are fixed. The operator is the name SetUp gives the session, and the
// code, tax-control code and time default to the SetUp answers.
QString voidRow(const QString& invno, const QString& code = kCode, const QString& water = kWater,
                const QString& time = kTime)
{
    return QStringList{invno, "0", "零", time, "管理员", " ", "3", " ", " ", " ", "0", code, water}.join(u'|');
}

// Each test gets a fresh database in its own temporary directory and a session with an operator
// and a machine number. It also gets standing device answers for the code, time and tax-control
// code reads.
class VoidTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // std::nullopt is the success result of open, so a failed open ends the test before any
        // window is made.
        ASSERT_EQ(t.data.open(sqliteConnectionString(createSqliteDatabase(dir))), std::nullopt);
        t.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        t.session.setMachineNo(QStringLiteral("123456789012"));
        t.device.reply(QStringLiteral("Get_invCode"), {1, {}, FakeDevice::texts({kCode})});
        t.device.reply(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({kTime})});
        // The trailing spaces are not in voidRow or the e_water check, so the tests only pass if
        // the window trims the tax-control code before it shows or stores it.
        t.device.reply(QStringLiteral("Get_watercode"), {1, {}, FakeDevice::texts({kWater + "          "})});
        // Past the scripted invoices the device has none.
        t.device.reply(QStringLiteral("send_current_invCmd"), {2, kUsedUp, {}});
        // Records each busyChanged value in order, so a test can check that a run switched busy on
        // and then off exactly once.
        QObject::connect(&t.session, &Session::busyChanged, [this](bool on) { busy << on; });
    }

    // The current invoices the device reports, one per send_current_invCmd, in order.
    void current(std::initializer_list<int> numbers, const QString& code = kCode)
    {
        // Queued answers are consumed one per call, ahead of the standing reply from SetUp. The
        // window's read on show takes the first number, and the read at the start of a void takes
        // the next one.
        for (int n : numbers)
            t.device.queue(QStringLiteral("send_current_invCmd"), {1, {}, FakeDevice::texts({code, number(n)})});
    }
    // Replaces any earlier window and driver. The window reads the current invoice as soon as it
    // is shown, so current() must be called before open().
    WindowDriver& open()
    {
        window = std::make_unique<Tfrmvalidinv>(t.services, t.session);
        window->show();
        ui = std::make_unique<WindowDriver>(*window);
        return *ui;
    }
    // A radio button selects the void mode. The tests use RadioButton1 for a single invoice,
    // RadioButton2 for a whole roll and RadioButton3 for a range up to edtendinvno.
    void choose(const char* radio) { ui->find<QRadioButton>(QString::fromLatin1(radio))->click(); }
    bool enabled(const char* action) const
    {
        return window->findChild<QAction*>(QString::fromLatin1(action))->isEnabled();
    }
    // Counts the void commands the device has received, whether it accepted or refused them.
    int voids() const { return t.device.count(QStringLiteral("abolish_invoiceCmd")); }
    QStringList rows() const { return billRows(t.data.database()); }
    QStringList trainingRows() const { return billRows(t.data.database(), QStringLiteral("tb_billtrain")); }

    // Declared before t because t is built from dir's path.
    QTemporaryDir dir;
    TestServices t{dir.path()};
    std::unique_ptr<Tfrmvalidinv> window;
    std::unique_ptr<WindowDriver> ui;
    QList<bool> busy;
};

// The window's first read fills number, code and time, selects single-invoice mode and hides the
// end-number field.
TEST_F(VoidTest, ShowReadsTheCurrentInvoiceAndTheDeviceTime)
{
    current({5});
    WindowDriver& d = open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("废票"));
    EXPECT_EQ(d.text(QStringLiteral("edtinvno")), QStringLiteral("00000005"));
    EXPECT_EQ(d.text(QStringLiteral("edtinvcode")), kCode);
    EXPECT_EQ(d.text(QStringLiteral("edtopentime")), kTime);
    EXPECT_TRUE(d.find<QRadioButton>(QStringLiteral("RadioButton1"))->isChecked());
    EXPECT_FALSE(d.find<QLineEdit>(QStringLiteral("edtendinvno"))->isVisible());
    EXPECT_TRUE(t.prompt.messages.isEmpty());

    // A device that does not answer: its message, and no time read.
    t.device.queue(QStringLiteral("send_current_invCmd"), {0, QStringLiteral("与端口设备通讯失败"), {}});
    // The queued failure answers the show-time read. The time read count stays at 1 from the first
    // window, so a failed invoice read skips the time read.
    open();
    EXPECT_EQ(t.prompt.messages, QStringList{"与端口设备通讯失败"});
    EXPECT_EQ(t.device.count(QStringLiteral("get_timeCmd")), 1);
}

TEST_F(VoidTest, SingleVoidStoresAVoidRowAndShowsTheNextInvoice)
{
    // The three answers are used by the read on show, the read at the start of the void, and the
    // read after it, which shows 6.
    current({5, 5, 6});
    WindowDriver& d = open();
    d.press(QStringLiteral("ToolButton1"));

    EXPECT_EQ(voids(), 1);
    EXPECT_EQ(rows(), QStringList{voidRow(number(5))});
    EXPECT_EQ(t.prompt.messages, QStringList{"废票成功!"});
    EXPECT_EQ(d.text(QStringLiteral("edtinvno")), QStringLiteral("00000006"));
    EXPECT_EQ(d.text(QStringLiteral("e_water")), kWater);
    EXPECT_TRUE(enabled("ToolButton1"));
    // A single void never signals busy; only the range and whole-roll runs do.
    EXPECT_TRUE(busy.isEmpty());
}

TEST_F(VoidTest, SingleVoidFailures)
{
    // The device refuses the void: its message, nothing stored.
    current({5, 5});
    // The trailing spaces in the refusal must be gone from the message shown.
    t.device.queue(QStringLiteral("abolish_invoiceCmd"), {0, QStringLiteral("发票号不符  "), {}});
    WindowDriver& d = open();
    d.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t.prompt.messages, QStringList{"发票号不符"});
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(enabled("ToolButton1"));

    // The last invoice of the roll: voided and stored, then the device has none and "废票" stays disabled.
    t.prompt.clear();
    // The refused void made no further read, so this 9 answers the next press's read. The read
    // after the void gets the standing used-up answer, which disables the button.
    current({9});
    d.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(rows(), QStringList{voidRow(number(9))});
    EXPECT_EQ(t.prompt.messages, (QStringList{"废票成功!", kUsedUp}));
    EXPECT_FALSE(enabled("ToolButton1"));
}

TEST_F(VoidTest, WithoutAMachineNumberNothingIsVoided)
{
    // An empty machine number blocks the void before the device is asked or anything is staged in
    // tb_billtemp.
    t.session.setMachineNo({});
    current({5, 5});
    open().press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(voids(), 0);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(t.prompt.messages, QStringList{"未读到税控器的机器编号，不能开票或废票。请先连接税控器。"});
    QSqlQuery staged(t.data.database());
    ASSERT_TRUE(staged.exec(QStringLiteral("select count(*) from tb_billtemp")) && staged.next());
    EXPECT_EQ(staged.value(0).toInt(), 0);
}

TEST_F(VoidTest, RangeVoidsFromTheCurrentInvoiceUpToTheEndNumber)
{
    struct Case {
        QString end;
        QList<int> voided;
        QStringList messages;
    };
    // Worked cases with the current invoice at 5: "7" voids 5, 6 and 7; "00000005" is the same
    // number padded and voids only 5. "4" lies below the current invoice and the empty entry is no
    // number, so both are rejected before any void.
    for (const Case& c : {Case{"7", {5, 6, 7}, {"废票成功"}}, Case{"00000005", {5}, {"废票成功"}},
                          Case{"4", {}, {"截止发票号输入错误"}}, Case{"", {}, {"截止发票号输入错误"}}}) {
        SCOPED_TRACE(c.end.toStdString());
        // The loop shares one fixture, so each case first empties tb_bill and the device's log and
        // queue to start from the same state.
        QSqlQuery(t.data.database()).exec(QStringLiteral("delete from tb_bill"));
        t.device.log.clear();
        t.device.queued.clear();
        current({5, 5, 6, 7, 8});
        WindowDriver& d = open();
        choose("RadioButton3");
        EXPECT_TRUE(d.find<QLineEdit>(QStringLiteral("edtendinvno"))->isVisible());
        EXPECT_TRUE(d.find<QLabel>(QStringLiteral("Label5"))->isVisible());
        d.type(QStringLiteral("edtendinvno"), c.end);
        t.prompt.clear();
        d.press(QStringLiteral("ToolButton1"));

        QStringList expected;
        for (int n : c.voided)
            expected << voidRow(number(n));
        EXPECT_EQ(voids(), c.voided.size());
        EXPECT_EQ(rows(), expected);
        EXPECT_EQ(t.prompt.messages, c.messages);
        EXPECT_TRUE(enabled("ToolButton1"));
        // Even a rejected end number switches busy on and off, so each case leaves one true and
        // one false in order.
        EXPECT_EQ(busy.takeFirst(), true);
        EXPECT_EQ(busy.takeFirst(), false);
    }
}

// Passes every message on to the scripted prompt and notes what had happened by then.
class WitnessPrompt final : public PromptService {
  public:
    // state_ is called at each information message, so the captured text shows the device and
    // database state at the moment the message was given.
    WitnessPrompt(ScriptedPrompt& inner, std::function<QString()> state) : inner_(inner), state_(std::move(state)) {}
    QStringList seen;

    void information(QWidget* p, const QString& text) override
    {
        // Only information messages are witnessed; every other kind is passed straight on to the
        // scripted prompt.
        seen << text + QStringLiteral(" after ") + state_();
        inner_.information(p, text);
    }
    void warning(QWidget* p, const QString& text) override { inner_.warning(p, text); }
    void error(QWidget* p, const QString& text) override { inner_.error(p, text); }
    bool question(QWidget* p, const QString& text) override { return inner_.question(p, text); }
    bool confirm(QWidget* p, const QString& text) override { return inner_.confirm(p, text); }
    void messageWindow(QWidget* p, const QString& text) override { inner_.messageWindow(p, text); }
    QString openFileName(QWidget* p, const QString& c, const QString& f) override
    {
        return inner_.openFileName(p, c, f);
    }
    QString saveFileName(QWidget* p, const QString& c, const QString& f) override
    {
        return inner_.saveFileName(p, c, f);
    }
    QString folder(QWidget* p, const QString& c) override { return inner_.folder(p, c); }

  private:
    ScriptedPrompt& inner_;
    std::function<QString()> state_;
};

TEST_F(VoidTest, RangeSaysDoneAfterTheLastDeviceVoidAndBeforeItsRow)
{
    // Counts device voids and stored rows each time the window gives an information message.
    WitnessPrompt prompt(t.prompt,
                         [this] { return QStringLiteral("%1 voids, %2 rows").arg(voids()).arg(rows().size()); });
    // Same services as the fixture's except the prompt, so the window's messages go through the
    // witness.
    AppServices services{prompt, t.dialogs, t.control, t.device, t.data, t.printing, t.reports};
    current({5, 5, 6, 7, 8});
    Tfrmvalidinv w(services, t.session);
    w.show();
    WindowDriver d(w);
    d.find<QRadioButton>(QStringLiteral("RadioButton3"))->click();
    d.type(QStringLiteral("edtendinvno"), QStringLiteral("7"));
    d.press(QStringLiteral("ToolButton1"));
    // The success message comes after the third device void but before the third row is stored;
    // the row is there once the press returns.
    EXPECT_EQ(prompt.seen, QStringList{"废票成功 after 3 voids, 2 rows"});
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(VoidTest, RangeEndsAtADeviceRefusalAndKeepsTheRowsBefore)
{
    current({5, 5, 6});
    // The first void is accepted and the second refused, so the range to 9 stops at invoice 6 with
    // the rows of earlier voids kept.
    t.device.queue(QStringLiteral("abolish_invoiceCmd"), {1, {}, {}});
    t.device.queue(QStringLiteral("abolish_invoiceCmd"), {0, QStringLiteral("卡错误"), {}});
    WindowDriver& d = open();
    choose("RadioButton3");
    d.type(QStringLiteral("edtendinvno"), QStringLiteral("9"));
    d.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(rows(), QStringList{voidRow(number(5))});
    EXPECT_EQ(t.prompt.messages, QStringList{"卡错误"});
}

TEST_F(VoidTest, WholeRollVoidsUntilTheDeviceHasNoCurrentInvoice)
{
    // Reads 5 on show, then 5, 6 and 7 during the run. The next read gets the standing used-up
    // answer, which ends the run.
    current({5, 5, 6, 7});
    WindowDriver& d = open();
    choose("RadioButton2");
    EXPECT_FALSE(d.find<QLineEdit>(QStringLiteral("edtendinvno"))->isVisible());
    d.press(QStringLiteral("ToolButton1"));

    EXPECT_EQ(voids(), 3);
    EXPECT_EQ(rows(), (QStringList{voidRow(number(5)), voidRow(number(6)), voidRow(number(7))}));
    // The used-up message is the only one; a whole-roll run gives no separate success message.
    EXPECT_EQ(t.prompt.messages, QStringList{kUsedUp});
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_TRUE(enabled("ToolButton1"));
    EXPECT_TRUE(enabled("ToolButton2"));
    // After the run the stop button goes back to disabled and the start buttons are enabled again.
    EXPECT_FALSE(enabled("ToolButton3"));
}

// A void row that cannot be stored ends the run: no further invoice is voided without its row.
TEST_F(VoidTest, WholeRollEndsWhenAVoidRowCannotBeStored)
{
    // The trigger aborts any insert of invoice 00000006, so the second void succeeds on the device
    // but its row cannot be stored.
    ASSERT_TRUE(QSqlQuery(t.data.database())
                    .exec(QStringLiteral("create trigger refuse_six before insert on tb_bill when new.invno = "
                                         "'00000006' begin select raise(abort, 'refused'); end")));
    current({5, 5, 6, 7, 8});
    WindowDriver& d = open();
    choose("RadioButton2");
    d.press(QStringLiteral("ToolButton1"));
    // Invoice 6 was voided on the device before its insert failed, and the run voided nothing
    // after it.
    EXPECT_EQ(voids(), 2);
    EXPECT_EQ(rows(), QStringList{voidRow(number(5))});
    EXPECT_EQ(t.prompt.messages, QStringList{"数据库连接错误"});
    EXPECT_TRUE(enabled("ToolButton1"));
}

// A device that goes on with the next entered roll: the run ends with the roll it began on.
TEST_F(VoidTest, WholeRollEndsWhereTheNextRollBegins)
{
    const QString nextCode = QStringLiteral("11000613200000000002");
    // Invoice 1 is queued with the next roll's code; the device moves on to that roll after
    // invoice 50.
    current({49, 49, 50});
    current({1}, nextCode);
    // The first three code reads answer kCode and the fourth answers nextCode. That change of code
    // is what ends the run, without voiding invoice 1 of the new roll.
    for (int i = 0; i < 3; ++i)
        t.device.queue(QStringLiteral("Get_invCode"), {1, {}, FakeDevice::texts({kCode})});
    t.device.queue(QStringLiteral("Get_invCode"), {1, {}, FakeDevice::texts({nextCode})});
    WindowDriver& d = open();
    choose("RadioButton2");
    d.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(rows(), (QStringList{voidRow(number(49)), voidRow(number(50))}));
    // The window is left showing the new roll's code and first number.
    EXPECT_EQ(d.text(QStringLiteral("edtinvcode")), nextCode);
    EXPECT_EQ(d.text(QStringLiteral("edtinvno")), QStringLiteral("00000001"));
    EXPECT_EQ(t.prompt.messages, QStringList{"发票代码" + kCode + "的发票已全部作废。税控器已转到下一卷（发票代码" +
                                             nextCode + "），这一卷没有作废。"});
}

// A read that fails inside a run ends it there; no value of an earlier read reaches a staged or stored row.
TEST_F(VoidTest, WholeRollStopsAtAFailedReadWithoutStagingAnEarlierValue)
{
    struct Case {
        const char* what;
        const char* command; // the read that fails on its second call within the run
        int skipped;         // calls of that command answered before, the window's own read included
        const char* failure; // the device's message for it
        int voided;
        QString staged; // tb_billtemp: number and tax-control code, or empty
        QString message;
    };
    const QString waterLost = QStringLiteral(
        "未能读取作废发票（号码00000006）的税控码：读税控码错误。该废票已保留，下次废票或开票时从税控器读回。");
    // When the second run read of the code fails, only invoice 5 is voided and nothing stays
    // staged. When the second run read of the tax-control code fails, invoice 6 is already voided.
    // Its number stays staged with an empty tax-control code, and its row is not stored.
    for (const Case& c : {Case{"code", "Get_invCode", 2, "读发票代码错误", 1, QString(), "读发票代码错误"},
                          Case{"tax-control code", "Get_watercode", 1, "读税控码错误", 2, "00000006|", waterLost}}) {
        SCOPED_TRACE(c.what);
        // Empties both the staging and the stored tables so that each case starts without rows
        // from the previous one.
        QSqlQuery(t.data.database()).exec(QStringLiteral("delete from tb_billtemp"));
        QSqlQuery(t.data.database()).exec(QStringLiteral("delete from tb_bill"));
        t.device.log.clear();
        t.device.queued.clear();
        current({5, 5, 6, 7});
        const QString command = QString::fromLatin1(c.command);
        // The good answers queued before the failure must be the same kind of answer as the
        // command that fails.
        const FakeDevice::Reply ok = command == QLatin1String("Get_invCode")
                                         ? FakeDevice::Reply{1, {}, FakeDevice::texts({kCode})}
                                         : FakeDevice::Reply{1, {}, FakeDevice::texts({kWater})};
        for (int i = 0; i < c.skipped; ++i)
            t.device.queue(command, ok);
        t.device.queue(command, {0, QString::fromUtf8(c.failure), {}});
        open();
        choose("RadioButton2");
        t.prompt.clear();
        ui->press(QStringLiteral("ToolButton1"));
        EXPECT_EQ(voids(), c.voided);
        EXPECT_EQ(rows(), QStringList{voidRow(number(5))});
        QSqlQuery staged(t.data.database());
        ASSERT_TRUE(staged.exec(QStringLiteral("select invno || '|' || coalesce(watercode, '') from tb_billtemp")));
        // An empty tb_billtemp gives an empty string, which matches the code case's empty staged
        // value.
        EXPECT_EQ(staged.next() ? staged.value(0).toString() : QString(), c.staged);
        EXPECT_EQ(t.prompt.messages, QStringList{c.message});
    }
}

// A single void reads the time before its row is staged; without it nothing is voided.
TEST_F(VoidTest, SingleVoidWithoutTheDeviceTimeVoidsNothing)
{
    current({5, 5});
    WindowDriver& d = open();
    // Queued after the window opened, so the show-time read succeeds and only the time read of the
    // press fails.
    t.device.queue(QStringLiteral("get_timeCmd"), {0, QStringLiteral("读时钟错误"), {}});
    d.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(voids(), 0);
    EXPECT_EQ(t.prompt.messages, QStringList{"读时钟错误"});
    // The failed read clears the time field rather than leaving the time read on show.
    EXPECT_TRUE(d.text(QStringLiteral("edtopentime")).isEmpty());
}

// While a run voids, the other windows take no input: no invoice can be issued under a number the run is about to
// void. Input reaches them again once the run has ended.
TEST_F(VoidTest, ARunKeepsInputFromOtherWindowsUntilItEnds)
{
    // A separate top-level window with a button, a line edit and a Ctrl+K shortcut. Each click or
    // shortcut increments issued.
    QWidget other;
    auto* issue = new QPushButton(QStringLiteral("开票"), &other);
    auto* payer = new QLineEdit(&other);
    auto* layout = new QVBoxLayout(&other);
    layout->addWidget(issue);
    layout->addWidget(payer);
    other.show();
    int issued = 0;
    QObject::connect(issue, &QPushButton::clicked, [&] { ++issued; });
    auto* shortcut = new QAction(&other);
    shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    other.addAction(shortcut);
    QObject::connect(shortcut, &QAction::triggered, [&] { ++issued; });

    current({5, 5, 6, 7});
    WindowDriver& d = open();
    choose("RadioButton2");
    int issuedDuringRun = -1;
    QString typedDuringRun = QStringLiteral("?");
    // A zero-delay timer fires once the run lets the event loop turn. It tries a click, the
    // shortcut and typing while the run is still voiding, and records the results.
    QTimer::singleShot(0, window.get(), [&] {
        QTest::mouseClick(issue, Qt::LeftButton);
        other.activateWindow();
        // The wait's result is ignored; the checks on issued and the typed text decide the test.
        static_cast<void>(QTest::qWaitForWindowActive(&other, 1000));
        payer->setFocus();
        QTest::keyClick(&other, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClicks(payer, QStringLiteral("12"));
        issuedDuringRun = issued;
        typedDuringRun = payer->text();
    });
    d.press(QStringLiteral("ToolButton1"));
    // Nothing reached the other window during the run, and the run still voided all three
    // invoices.
    EXPECT_EQ(issuedDuringRun, 0);
    EXPECT_EQ(typedDuringRun, QString());
    EXPECT_EQ(voids(), 3);

    // The same click, shortcut and typing after the run: both counters reach 2 and the text is
    // typed.
    QTest::mouseClick(issue, Qt::LeftButton);
    other.activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(&other, 1000));
    QTest::keyClick(&other, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClicks(payer, QStringLiteral("12"));
    EXPECT_EQ(issued, 2);
    EXPECT_EQ(payer->text(), QStringLiteral("12"));
}

TEST_F(VoidTest, StopAndEscEndARunBetweenTwoInvoices)
{
    // Enough invoices that a run which does not stop would store more than one row.
    current({5, 5, 6, 7, 8, 9});
    WindowDriver& d = open();
    choose("RadioButton2");
    // The first pause of the run asks, for the second, "停止", with the run's controls as they are then.
    bool runControls = false;
    // The outer timer fires at the first pause and records the controls. The inner timer is queued
    // from there, so the stop press comes at the next pause, after invoice 5 is stored.
    QTimer::singleShot(0, window.get(), [&] {
        runControls = enabled("ToolButton3") && !enabled("ToolButton2") &&
                      !d.find<QRadioButton>(QStringLiteral("RadioButton1"))->isEnabled();
        QTimer::singleShot(0, window.get(), [&] { d.press(QStringLiteral("ToolButton3")); });
    });
    d.press(QStringLiteral("ToolButton1"));
    EXPECT_TRUE(runControls);
    EXPECT_EQ(rows(), QStringList{voidRow(number(5))});
    EXPECT_TRUE(t.prompt.messages.isEmpty());
    EXPECT_TRUE(enabled("ToolButton1"));
    EXPECT_EQ(busy, (QList<bool>{true, false}));

    // Esc, and closing, during a run stop it; the window stays until the run has ended.
    QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // A close during the run is queued alongside the posted Esc; both arrive while the second run
    // is in progress.
    QTimer::singleShot(0, window.get(), [&] { window->close(); });
    d.press(QStringLiteral("ToolButton1"));
    // The second run stores no further row, and the window is still visible after the close.
    EXPECT_EQ(rows().size(), 1);
    EXPECT_TRUE(window->isVisible());
    // Outside a run Esc closes the window.
    d.key(Qt::Key_Escape);
    // Outside a run the same key closes the window.
    EXPECT_FALSE(window->isVisible());
}

// In training mode the number comes from the session's training counter and the code from
// kTrainingInvoiceCode. Rows go to tb_billtrain with twenty '*' as tax-control code, and the
// device is not asked.
TEST_F(VoidTest, TrainingVoidsCountTheTrainingInvoicesWithoutTheDevice)
{
    t.session.setTraining(true);
    t.session.setTrainingCounter(200);
    const QString stars(20, u'*');
    const QString trainingCode = QString::fromLatin1(kTrainingInvoiceCode);
    WindowDriver& d = open();
    EXPECT_EQ(d.text(QStringLiteral("edtinvno")), QStringLiteral("00000200"));
    EXPECT_EQ(d.text(QStringLiteral("edtinvcode")), trainingCode);

    d.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(trainingRows(), QStringList{voidRow(number(200), trainingCode, stars)});
    // Each training void moves the counter on by one: 200 becomes 201.
    EXPECT_EQ(t.session.trainingCounter(), 201);
    // At counter 201 the press stores nothing and gives the used-up training message.
    d.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(trainingRows().size(), 1);
    EXPECT_TRUE(rows().isEmpty()) << "no training invoice among the real ones";
    EXPECT_EQ(t.prompt.messages, (QStringList{"废票成功!", "票已用完"}));

    // The whole roll runs to the last training invoice.
    QSqlQuery(t.data.database()).exec(QStringLiteral("delete from tb_billtrain"));
    t.prompt.clear();
    // Starting at 199, the whole-roll run voids 199 and 200 and stops when the counter reaches
    // 201.
    t.session.setTrainingCounter(199);
    choose("RadioButton2");
    d.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(trainingRows(),
              (QStringList{voidRow(number(199), trainingCode, stars), voidRow(number(200), trainingCode, stars)}));
    EXPECT_EQ(t.prompt.messages, QStringList{"票已用完"});
    EXPECT_EQ(t.session.trainingCounter(), 201);

    // A range would void real invoices of the device.
    t.prompt.clear();
    choose("RadioButton3");
    d.type(QStringLiteral("edtendinvno"), QStringLiteral("300"));
    d.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t.prompt.messages, QStringList{"训练状态没有该功能"});
    EXPECT_EQ(voids(), 0);
    // A range in training mode is refused before the window reads any current invoice from the
    // device.
    EXPECT_EQ(t.device.count(QStringLiteral("send_current_invCmd")), 0);
}

TEST_F(VoidTest, MenuItemOpensAFreeStandingWindowEachTime)
{
    // Each trigger uses two answers, so two triggers need four.
    current({5, 5, 5, 5}); // the menu item's check and the window's own read, twice
    WindowRegistry registry;
    registerWindows(registry);
    TMainForm main(t.services, t.session, registry);
    for (int i = 0; i < 2; ++i)
        main.findChild<QAction*>(QStringLiteral("N46"))->trigger();
    // Both windows are children of the main form, and each trigger adds a new one rather than
    // reusing the first.
    const QList<Tfrmvalidinv*> open = main.findChildren<Tfrmvalidinv*>();
    ASSERT_EQ(open.size(), 2);
    EXPECT_TRUE(open[0]->isVisible() && open[0]->isWindow());
    for (Tfrmvalidinv* w : open)
        w->close();
}

// Against the simulated device through the real library: a fresh device, initialised, with the first roll of the
// card entered, and the void window on a fresh database. A step can be run right before a named command.
class VoidDevsimTest : public ::testing::Test {
  protected:
    // Each step is asserted, since every later step and the window's first read depend on the one
    // before it.
    void SetUp() override
    {
        ASSERT_TRUE(devsim.started());
        // Points the library's com1 at the simulator's link, so goOnline("com1") talks to the
        // simulated device.
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim.linkPath()));
        ASSERT_TRUE(varnox.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
        ASSERT_TRUE(varnox.beginInit().is(CommandOutcome::Done));
        ASSERT_TRUE(varnox.initDevice().is(CommandOutcome::Done));
        ASSERT_TRUE(varnox.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
        ASSERT_TRUE(varnox.deliverInvoices().is(CommandOutcome::Done));
        // A fresh device delivers six rolls; the first of them is entered, so the window starts on
        // invoice 1.
        ASSERT_EQ(varnox.readDeliveredRolls().rolls.size(), 6);
        ASSERT_TRUE(varnox.inputInvoiceRoll(1).is(CommandOutcome::Done));
        ASSERT_EQ(t.data.open(sqliteConnectionString(createSqliteDatabase(dir))), std::nullopt);
        t.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        // Copies the device's machine number into the session; without it the window refuses to
        // void.
        ASSERT_TRUE(adoptMachineNumber(varnox, t.session));
        window = std::make_unique<Tfrmvalidinv>(services, t.session);
        window->show();
        d = std::make_unique<WindowDriver>(*window);
    }
    // Returns the first column of every row the statement yields, as text.
    QStringList rows(const QString& statement)
    {
        QSqlQuery q(t.data.database());
        EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    TempDir simDir;
    // Declared after simDir because it uses simDir's path, and members are built in declaration
    // order.
    DevsimProcess devsim{DEVSIM_BINARY, simDir.path(), {"--fresh"}};
    VarnoxDevice varnox;
    HookedDevice device{varnox};
    QTemporaryDir dir;
    TestServices t{dir.path()};
    // Built after device and t because it refers to them; the window is declared after it and so
    // is destroyed before it.
    AppServices services{t.prompt, t.dialogs, t.control, device, t.data, t.printing, t.reports};
    std::unique_ptr<Tfrmvalidinv> window;
    std::unique_ptr<WindowDriver> d;
};

// A range of three voids on a fresh roll.
TEST_F(VoidDevsimTest, RangeVoidsTheDevicesInvoicesAndStoresTheirRows)
{
    EXPECT_EQ(d->text(QStringLiteral("edtinvno")), QStringLiteral("00000001"));
    EXPECT_EQ(d->text(QStringLiteral("edtinvcode")), kCode);
    const QString time = d->text(QStringLiteral("edtopentime"));
    // A time read from the device must have the same 16-character length as kTime.
    EXPECT_EQ(time.size(), 16) << time.toStdString();

    d->find<QRadioButton>(QStringLiteral("RadioButton3"))->click();
    d->type(QStringLiteral("edtendinvno"), QStringLiteral("3"));
    d->press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t.prompt.messages, QStringList{"废票成功"});
    EXPECT_EQ(d->text(QStringLiteral("edtinvno")), QStringLiteral("00000004"));

    QSqlQuery q(t.data.database());
    ASSERT_TRUE(
        q.exec(QStringLiteral("select invno, status, invcode, watercode, opentime from tb_bill order by invno")));
    QStringList numbers;
    while (q.next()) {
        numbers << q.value(0).toString();
        EXPECT_EQ(q.value(1).toInt(), 3);
        EXPECT_EQ(q.value(2).toString(), kCode);
        const QString water = q.value(3).toString();
        EXPECT_EQ(water.size(), 20);
        // The simulator's verify-code answers "ok valid" when the stored tax-control code is the
        // one it issued for that number; rfind(…, 0) == 0 tests that the answer starts with that
        // text.
        EXPECT_EQ(devsim.control("verify-code " + std::to_string(q.value(0).toInt()) + " " + water.toStdString())
                      .rfind("ok valid", 0),
                  0u)
            << water.toStdString();
        EXPECT_EQ(q.value(4).toString(), time);
    }
    EXPECT_EQ(numbers, (QStringList{"00000001", "00000002", "00000003"}));
    // The device itself has moved on to invoice 4 after the three voids.
    const CurrentInvoiceResult next = varnox.readCurrentInvoice();
    EXPECT_EQ(next.invoiceNo, QStringLiteral("00000004"));
}

// The answer to a void is lost on the line after the device voided the number: the operator hears of the failure,
// and the void still reaches the database, from the device's own record, once the line is back.
TEST_F(VoidDevsimTest, AVoidWhoseAnswerIsLostIsStoredFromTheDevicesRecord)
{
    // Runs just before the void command is sent, so the injected cut falls on that command's
    // answer.
    device.before[QStringLiteral("abolish_invoiceCmd")] = [this] {
        EXPECT_EQ(devsim.control("fault cutans once 2").rfind("ok", 0), 0u);
    };

    d->press(QStringLiteral("ToolButton1"));
    // Confirms the cut was used up by the void rather than by an earlier command.
    ASSERT_EQ(devsim.control("line"), "ok cut") << "the cut fell on the void";
    ASSERT_EQ(t.prompt.messages.size(), 1) << t.prompt.messages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_NE(t.prompt.messages[0], QStringLiteral("废票成功!"));
    EXPECT_EQ(rows("select count(*) from tb_bill"), QStringList{"0"});
    // The number stays staged while the device's outcome is unknown.
    EXPECT_EQ(rows("select invno from tb_billtemp"), QStringList{"00000001"}) << "kept until the device can tell";

    ASSERT_EQ(devsim.control("line up").rfind("ok", 0), 0u);
    t.prompt.messages.clear();
    d->press(QStringLiteral("ToolButton1"));
    // The next press first finds invoice 1 already voided on the device and stores it from the
    // device's record. Then it voids invoice 2 as usual, and the staged row is removed.
    EXPECT_EQ(t.prompt.messages, (QStringList{QStringLiteral("发票（号码00000001）税控器已作废，但未保存，现已保存。"),
                                              QStringLiteral("废票成功!")}));
    EXPECT_EQ(rows("select invno || ' ' || status from tb_bill order by invno"),
              (QStringList{"00000001 3", "00000002 3"}));
    for (const QString& water : rows("select watercode from tb_bill where invno = '00000001'"))
        EXPECT_EQ(devsim.control("verify-code 1 " + water.toStdString()).rfind("ok valid", 0), 0u)
            << water.toStdString();
    EXPECT_EQ(rows("select count(*) from tb_billtemp"), QStringList{"0"});
    // Two voids have reached the device, so its current invoice is now 3.
    EXPECT_EQ(varnox.readCurrentInvoice().invoiceNo, QStringLiteral("00000003"));
}

} // namespace
