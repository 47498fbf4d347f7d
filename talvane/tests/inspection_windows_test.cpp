// SPDX-License-Identifier: MIT
// The inspection windows, each made by its component name and driven through its controls with the scripted
// device: the clock adjustment, the inspection data and its card changes, the invoice-use writes with the card's
// password, the clock upload timer, the self-test report and the versions; then two against devsim.
#include "app/window_catalog.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// A one-month period used throughout; passing the two dates reversed triggers the windows'
// end-before-start check, and passing either date twice gives a one-day period.
const QDate kStart(2006, 11, 1);
const QDate kEnd(2006, 11, 30);

// Opens modal windows by name from the program's catalogue and runs them through the scripted dialogs, the way
// the main window does.
class CatalogueOpener final : public WindowOpener {
  public:
    // Every catalogue window is registered into this opener's own registry, so the fixture's
    // open() and runModal create windows from the same table. The services and session are held by
    // reference and must outlive the opener.
    CatalogueOpener(AppServices& services, Session& session) : services_(services), session_(session)
    {
        registerWindows(registry_);
    }
    QWidget* open(const QString&) override { return nullptr; }
    using WindowOpener::runModal;
    // The window is created without a parent and owned by the unique_ptr, so it is destroyed when
    // the call returns. A name whose window is not a QDialog gives -1 and nothing runs. Arguments
    // are set before the scripted dialogs run the window. Results are copied out only when the
    // window takes arguments and the caller passed a map. The return value is whatever the dialog
    // runner returns, such as the password dialog's accept or cancel.
    int runModal(const QString& name, const QVariantMap& arguments, QVariantMap* results) override
    {
        std::unique_ptr<QWidget> window(registry_.create(name, services_, session_, nullptr));
        auto* dialog = qobject_cast<QDialog*>(window.get());
        if (!dialog)
            return -1;
        auto* taker = dynamic_cast<TakesArguments*>(dialog);
        if (taker)
            taker->setArguments(arguments);
        const int result = services_.dialogs.run(*dialog);
        if (taker && results)
            *results = taker->results();
        return result;
    }
    // The fixture creates its top-level windows through this registry, so they share the opener's
    // registrations.
    const WindowRegistry& registry() const { return registry_; }

  private:
    AppServices& services_;
    Session& session_;
    WindowRegistry registry_;
};

// The scripted device, with a look at each command as it starts (what the window allows while it waits).
class WatchedDevice final : public DeviceFacade {
  public:
    // Holds the scripted device by reference, so the calls, counts and queued replies that tests
    // read stay on the inner FakeDevice.
    explicit WatchedDevice(FakeDevice& inner) : inner_(inner) {}
    // Called with the bare command name before the inner device answers. The window is still
    // inside its handler at that moment, so a test can read the button state or try to close the
    // window mid-command. An empty function means no look.
    std::function<void(const QString&)> onCommand;
    DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) override
    {
        if (onCommand)
            onCommand(command);
        return inner_.exchange(command, args);
    }
    // Element reads go straight through without calling onCommand, so only exchange commands are
    // watched.
    std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bufferBytes) override
    {
        return inner_.readElement(family, key, bufferBytes);
    }

  private:
    FakeDevice& inner_;
};

// Counts the paint events of a widget.
class PaintCounter final : public QObject {
  public:
    // The counter installs itself as an event filter on the widget it is given. The self-test test
    // passes the memo's viewport, where the text is actually painted.
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;
    // Returns false so that every paint still reaches the widget; the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Members are initialised in declaration order, and the order is needed. t_ uses dir_'s path,
// device_ wraps t_.device, and services_ hands device_ rather than t_.device to the windows so
// each command passes the watch. opener_ needs services_ and the session.
class InspectionWindowsTest : public ::testing::Test {
  protected:
    // Windows that open other windows by name, such as the password dialog frmpass, reach
    // CatalogueOpener this way and are run by the scripted dialogs.
    void SetUp() override { t_.session.setWindowOpener(&opener_); }

    // The window by its component name, shown, with a driver.
    WindowDriver& open(const char* name)
    {
        // The old driver is dropped first because it refers to the old window, which the next line
        // destroys.
        ui_.reset();
        window_.reset(opener_.registry().create(QString::fromLatin1(name), services_, t_.session, nullptr));
        EXPECT_NE(window_, nullptr) << name;
        // The failed expectation is reported first. Then the test stops, since every later step
        // dereferences window_.
        if (!window_)
            std::abort();
        // The component name must also be the window's objectName, so a wrong registration shows
        // up here.
        EXPECT_EQ(window_->objectName(), QString::fromLatin1(name));
        // Shown so that isVisible() and close() results mean something in the tests.
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
        return *ui_;
    }
    WindowDriver& ui() { return *ui_; }
    // Both inspection-period windows name their date edits dtstart and dtend.
    void setDates(const QDate& start, const QDate& end)
    {
        ui().find<QDateEdit>(QStringLiteral("dtstart"))->setDate(start);
        ui().find<QDateEdit>(QStringLiteral("dtend"))->setDate(end);
    }
    // Replies of a command used once each, in order: its result and message.
    void queue(const char* command, std::initializer_list<std::pair<int32_t, QString>> replies)
    {
        // Each pair becomes one queued reply with no data. Queued replies are used in order before
        // the standing reply set by reply(); the self-test test relies on this by queuing three
        // lines and then ending with a standing result 0.
        for (const auto& [code, message] : replies)
            t_.device.queue(QString::fromLatin1(command), {code, message, {}});
    }
    // Each entry is recorded as the command name followed by its arguments joined with ':', for
    // example "adjust_timeCmd:09:05".
    QStringList calls() const { return t_.device.calls; }
    QStringList messages() const { return t_.prompt.messages; }
    int count(const char* command) const { return t_.device.count(QString::fromLatin1(command)); }

    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    WatchedDevice device_{t_.device};
    AppServices services_{t_.prompt, t_.dialogs, t_.control, device_, t_.data, t_.printing, t_.reports};
    CatalogueOpener opener_{services_, t_.session};
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<WindowDriver> ui_;
};

// The clock text comes with trailing blanks and is shown trimmed. The time 9:05:37 is sent as
// "09:05": zero-padded, seconds dropped.
TEST_F(InspectionWindowsTest, AdjustTimeShowsTheDeviceClockAndSendsExactlyHoursAndMinutes)
{
    t_.device.reply(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({"2006-11-27 11:20  "})});
    open("frmadjusttime");
    EXPECT_EQ(ui().text(QStringLiteral("edtnowtime")), QStringLiteral("2006-11-27 11:20"));
    EXPECT_TRUE(messages().isEmpty());

    ui().find<QTimeEdit>(QStringLiteral("dttime"))->setTime(QTime(9, 5, 37));
    ui().press(QStringLiteral("bitadjust"));
    EXPECT_EQ(calls().last(), QStringLiteral("adjust_timeCmd:09:05"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("调整时间成功！")});

    // A refusal is said in the device's words, the request for a password (result 2) too.
    for (int32_t code : {0, 2}) {
        // Cleared so that each result code is checked only against its own message.
        t_.prompt.clear();
        // Result 0 and result 2 both show the device's message trimmed; no password step follows a
        // 2 here.
        queue("adjust_timeCmd", {{code, QStringLiteral("调整时间错误  ")}});
        ui().press(QStringLiteral("bitadjust"));
        EXPECT_EQ(messages(), QStringList{QStringLiteral("调整时间错误")}) << code;
    }
}

// A failed clock read shows the device's text trimmed and leaves the clock field empty.
TEST_F(InspectionWindowsTest, AdjustTimeShowsWhyTheClockCouldNotBeRead)
{
    t_.device.reply(QStringLiteral("get_timeCmd"), {0, QStringLiteral("无税控卡   "), {}});
    open("frmadjusttime");
    EXPECT_EQ(messages(), QStringList{QStringLiteral("无税控卡")});
    EXPECT_EQ(ui().text(QStringLiteral("edtnowtime")), QString());
}

// The default period runs from one month before today to today.
TEST_F(InspectionWindowsTest, InspectionDataChecksThePeriodBeforeAnythingIsSent)
{
    open("frmcheckdata");
    const auto* start = ui().find<QDateEdit>(QStringLiteral("dtstart"));
    EXPECT_EQ(start->date(), QDate::currentDate().addMonths(-1));
    EXPECT_EQ(ui().find<QDateEdit>(QStringLiteral("dtend"))->date(), QDate::currentDate());

    // With the dates reversed, the error goes to the s_info label rather than a prompt. No command
    // is sent, and the button stays usable.
    setDates(kEnd, kStart);
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(ui().text(QStringLiteral("s_info")), QStringLiteral("终止日期大于起始日期！"));
    EXPECT_EQ(count("check_dataCmd"), 0);
    EXPECT_TRUE(ui().find<QPushButton>(QStringLiteral("BitBtn1"))->isEnabled());

    // One day is a period.
    setDates(kStart, kStart);
    ui().press(QStringLiteral("BitBtn1"));
    // The dates are sent as ISO yyyy-MM-dd, start first.
    EXPECT_EQ(calls().last(), QStringLiteral("check_dataCmd:2006-11-01:2006-11-01"));
    EXPECT_EQ(ui().text(QStringLiteral("s_info")), QStringLiteral("稽查数据成功！"));
    EXPECT_EQ(ui().text(QStringLiteral("st_bar_panel0")), QStringLiteral("稽查完成"));

    // A refusal (result 0) is shown in s_info only; no message box appears.
    queue("check_dataCmd", {{0, QStringLiteral("无稽查卡")}});
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(ui().text(QStringLiteral("s_info")), QStringLiteral("无稽查卡"));
    EXPECT_TRUE(messages().isEmpty());
}

// While check_dataCmd runs, the hook records the button state and tries to close the window.
// close() returns false when the window ignores the close event.
TEST_F(InspectionWindowsTest, InspectionWindowRefusesToCloseWhileTheDeviceWrites)
{
    open("frmcheckdata");
    setDates(kStart, kEnd);
    bool closedDuringCommand = true;
    bool buttonDuringCommand = true;
    device_.onCommand = [&](const QString& command) {
        if (command == QLatin1String("check_dataCmd")) {
            buttonDuringCommand = ui().find<QPushButton>(QStringLiteral("BitBtn1"))->isEnabled();
            closedDuringCommand = window_->close();
        }
    };
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_FALSE(closedDuringCommand);
    EXPECT_FALSE(buttonDuringCommand);
    EXPECT_TRUE(window_->isVisible());
    // The hook captures this test's locals by reference, so it is removed before the final close
    // and before they go out of scope.
    device_.onCommand = nullptr;
    EXPECT_TRUE(window_->close());
}

// Trace: check gives 2, the first prompt is answered yes, change gives 2, the second prompt is
// answered yes, change gives 1 and the job is done. No stop_send is issued, and the status panel
// keeps the text set at the start.
TEST_F(InspectionWindowsTest, FullInspectionCardIsChangedUntilTheDeviceHasWrittenEverything)
{
    open("frmcheckdata");
    setDates(kStart, kEnd);
    queue("check_dataCmd", {{2, QStringLiteral("卡已满")}});
    queue("change_cardCmd", {{2, {}}, {1, {}}});
    // Each answer pairs the prompt text expected with the reply given; one is used per card-full
    // prompt.
    t_.prompt.answers = {{QStringLiteral("卡已经满请换卡"), true}, {QStringLiteral("卡已经满请换卡"), true}};
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(count("change_cardCmd"), 2);
    EXPECT_EQ(count("stop_sendCmd"), 0);
    EXPECT_EQ(ui().text(QStringLiteral("s_info")), QStringLiteral("稽查成功"));
    // The written card keeps the status of the start.
    EXPECT_EQ(ui().text(QStringLiteral("st_bar_panel0")), QStringLiteral("开始稽查数据"));
    EXPECT_TRUE(ui().find<QPushButton>(QStringLiteral("BitBtn1"))->isEnabled());
    EXPECT_TRUE(window_->close());
}

TEST_F(InspectionWindowsTest, CardChangeEndsWithStopSendOnCancelOrARefusedCard)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, QString>> changes;
        std::deque<ScriptedPrompt::Answer> answers;
        QStringList messages; // after the card-full prompts
        QString info;
    };
    // Case two traced: check 2, yes, change 2, no, then stop_send with the cancelled info. In the
    // two refusal cases the single change gives 0. The first refusal's text is replaced by the
    // window's own wording, while the second is shown as the device gave it, and s_info is left
    // empty.
    const Case cases[] = {
        {"cancelled at once", {}, {false}, {}, QStringLiteral("稽查已取消")},
        {"cancelled after a second full card", {{2, {}}}, {true, false}, {}, QStringLiteral("稽查已取消")},
        {"card of another type",
         {{0, QStringLiteral("代码:88 卡类型错")}},
         {true},
         {QStringLiteral("卡类型不匹配.请换卡重新稽查")},
         {}},
        {"other refusal", {{0, QStringLiteral("非本次稽查类型卡")}}, {true}, {QStringLiteral("非本次稽查类型卡")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open("frmcheckdata");
        // The fake device and prompt are shared by all cases while open() replaces the window, so
        // each case clears the calls, log and prompts first.
        t_.device.calls.clear();
        t_.device.log.clear();
        t_.prompt.clear();
        setDates(kStart, kEnd);
        queue("check_dataCmd", {{2, {}}});
        for (const auto& [code, message] : c.changes)
            t_.device.queue(QStringLiteral("change_cardCmd"), {code, message, {}});
        t_.prompt.answers = c.answers;
        ui().press(QStringLiteral("BitBtn1"));
        // Every way out of the card-change loop here sends stop_send last, restores the finished
        // status and re-enables the button.
        EXPECT_EQ(calls().last(), QStringLiteral("stop_sendCmd"));
        EXPECT_EQ(count("change_cardCmd"), static_cast<int>(c.changes.size()));
        // Each scripted answer was used, so no case asked fewer questions than planned.
        EXPECT_TRUE(t_.prompt.answers.empty());
        EXPECT_EQ(t_.prompt.texts(PromptKind::Information), c.messages);
        EXPECT_EQ(ui().text(QStringLiteral("s_info")), c.info);
        EXPECT_EQ(ui().text(QStringLiteral("st_bar_panel0")), QStringLiteral("稽查完成"));
        EXPECT_TRUE(ui().find<QPushButton>(QStringLiteral("BitBtn1"))->isEnabled());
    }
}

TEST_F(InspectionWindowsTest, CardWithoutSpaceClosesTheInspectionWindow)
{
    open("frmcheckdata");
    setDates(kStart, kEnd);
    // Result 4 shows the window's fixed message instead of the device's text and closes the
    // inspection window.
    queue("check_dataCmd", {{4, QStringLiteral("卡无可写空间.请换卡重新稽查")}});
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("卡没有空间.请换卡重新稽查!")});
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(InspectionWindowsTest, InvoiceSurrenderAnswersEachResultOfTheDevice)
{
    struct Case {
        const char* what;
        int32_t write;
        std::optional<int32_t> pin; // verify_pinCmd's result, when the device asks for the password
        QString message;
    };
    // Result 3 asks for the card's password. verify_pinCmd is then sent with the typed password,
    // and its result is answered like a write: 1 success, 0 the window's own failure text, 2 card
    // full. Only a refused write (0) shows the device's message.
    const Case cases[] = {
        {"written", 1, {}, QStringLiteral("写入发票信息成功")},
        {"refused", 0, {}, QStringLiteral("无用户卡")},
        {"card full", 2, {}, QStringLiteral("卡已满，请换卡！")},
        {"password taken", 3, 1, QStringLiteral("写入发票信息成功")},
        {"password refused", 3, 0, QStringLiteral("发票写入失败！")},
        {"password taken, card full", 3, 2, QStringLiteral("卡已满，请换卡！")},
    };
    open("frmreadunitinv");
    auto* password = ui().find<QLineEdit>(QStringLiteral("edtpassword"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // Ten digits are typed but eight are kept, so the field takes at most eight characters; that
    // eight-character text is what verify_pinCmd receives.
    ui().type(QStringLiteral("edtpassword"), QStringLiteral("1234567890"));
    EXPECT_EQ(password->text(), QStringLiteral("12345678"));
    setDates(kStart, kStart);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_.device.calls.clear();
        t_.prompt.clear();
        // Every write reply carries the same text, so only a case whose message is that text shows
        // it.
        queue("input_invoice_infCmd", {{c.write, QStringLiteral("无用户卡")}});
        if (c.pin)
            queue("verify_pinCmd", {{*c.pin, QStringLiteral("校验PIN错误")}});
        ui().press(QStringLiteral("BitBtn1"));
        QStringList expected{QStringLiteral("input_invoice_infCmd:2006-11-01:2006-11-01")};
        if (c.pin)
            expected << QStringLiteral("verify_pinCmd:12345678");
        EXPECT_EQ(calls(), expected);
        EXPECT_EQ(messages(), QStringList{c.message});
    }
}

TEST_F(InspectionWindowsTest, UseInfoRefusesAStartAfterTheEndAndWritesOneDay)
{
    // Unlike frmcheckdata, this window reports reversed dates in a message box and sends nothing.
    open("frm_inputuseinfo");
    setDates(kEnd, kStart);
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("起始时间大于终止时间")});
    EXPECT_EQ(count("input_invoice_infCmd"), 0);

    t_.prompt.clear();
    setDates(kEnd, kEnd);
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(calls().last(), QStringLiteral("input_invoice_infCmd:2006-11-30:2006-11-30"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("写数据成功！")});

    t_.prompt.clear();
    // A refusal shows the device's text with the trailing blanks trimmed.
    queue("input_invoice_infCmd", {{0, QStringLiteral("无用户卡  ")}});
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("无用户卡")});
}

TEST_F(InspectionWindowsTest, UseInfoCardChangeAsksForTheUserCardAndCanBeAbandoned)
{
    open("frm_inputuseinfo");
    setDates(kStart, kEnd);
    // Two write replies are queued: the first press uses one and the second press uses the other.
    queue("input_invoice_infCmd", {{2, {}}, {2, {}}});
    // First press: three prompts answered yes, three changes, and the third change's 1 ends with
    // one success notice and no stop_send.
    queue("change_cardCmd", {{2, {}}, {0, QStringLiteral("无用户卡")}, {1, {}}});
    t_.prompt.answers = {{QStringLiteral("卡已经满请换卡"), true},
                         {QStringLiteral("卡已经满请换卡"), true},
                         {QStringLiteral("插入用户卡"), true}};
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(count("change_cardCmd"), 3);
    EXPECT_EQ(count("stop_sendCmd"), 0);
    EXPECT_EQ(t_.prompt.texts(PromptKind::Information), QStringList{QStringLiteral("成功")});

    t_.prompt.clear();
    // Second press: the second write reply is 2, a yes is answered, the change gives 3, and the
    // next prompt's no ends the job with stop_send and no success notice.
    queue("change_cardCmd", {{3, {}}});
    t_.prompt.answers = {{QStringLiteral("卡已经满请换卡"), true}, {QStringLiteral("插入用户卡"), false}};
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(count("change_cardCmd"), 4);
    EXPECT_EQ(calls().last(), QStringLiteral("stop_sendCmd"));
    EXPECT_TRUE(t_.prompt.texts(PromptKind::Information).isEmpty());
    EXPECT_TRUE(t_.prompt.answers.empty());
}

TEST_F(InspectionWindowsTest, UseInfoAsksForThePasswordWithThePasswordDialog)
{
    open("frm_inputuseinfo");
    setDates(kStart, kEnd);
    const auto typePassword = [](const QString& password, const char* button) {
        // Returns a handler that the scripted dialogs call with the password dialog. It checks the
        // title and the masked field, types the password, and presses the named button: BitBtn1
        // accepts and BitBtn2 cancels.
        return [=](QDialog& dialog) {
            WindowDriver pass(dialog);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("输入身份验证密码"));
            EXPECT_EQ(pass.find<QLineEdit>(QStringLiteral("edtpassword"))->echoMode(), QLineEdit::Password);
            pass.type(QStringLiteral("edtpassword"), password);
            pass.press(QString::fromLatin1(button));
        };
    };

    // Cancelled: nothing is verified.
    queue("input_invoice_infCmd", {{3, {}}});
    t_.dialogs.expect(QStringLiteral("frmpass"), typePassword(QStringLiteral("12345678"), "BitBtn2"));
    ui().press(QStringLiteral("BitBtn1"));
    // Cancelling the password dialog ends the write with a failure message, and nothing is
    // verified.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("稽查数据失败")});
    EXPECT_EQ(count("verify_pinCmd"), 0);

    // Accepted.
    t_.prompt.clear();
    queue("input_invoice_infCmd", {{3, {}}});
    t_.dialogs.expect(QStringLiteral("frmpass"), typePassword(QStringLiteral("12345678"), "BitBtn1"));
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(calls().last(), QStringLiteral("verify_pinCmd:12345678"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("写数据成功")});

    // Refused: the device says why.
    t_.prompt.clear();
    queue("input_invoice_infCmd", {{3, {}}});
    queue("verify_pinCmd", {{0, QStringLiteral("校验PIN错误")}});
    t_.dialogs.expect(QStringLiteral("frmpass"), typePassword(QStringLiteral("00000000"), "BitBtn1"));
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("校验PIN错误")});
    // One password dialog per press, three presses.
    EXPECT_EQ(t_.dialogs.shown.size(), 3);
}

TEST_F(InspectionWindowsTest, UseInfoWithPasswordChangesCardsAndGivesThePasswordAgain)
{
    open("frm_inputuseinfo");
    setDates(kStart, kEnd);
    queue("input_invoice_infCmd", {{3, {}}});
    queue("verify_pinCmd", {{2, {}}, {1, {}}});
    // Full, the device wants the password again (given without a prompt), the user card, then done.
    queue("change_cardCmd", {{2, {}}, {4, {}}, {3, {}}, {1, {}}});
    // Only one password dialog is scripted; the second verify_pinCmd must reuse "1a2b3c4d".
    t_.dialogs.expect(QStringLiteral("frmpass"), [](QDialog& dialog) {
        WindowDriver pass(dialog);
        pass.type(QStringLiteral("edtpassword"), QStringLiteral("1a2b3c4d"));
        pass.press(QStringLiteral("BitBtn1"));
    });
    t_.prompt.answers = {{QStringLiteral("卡已经满请换卡"), true},
                         {QStringLiteral("卡已经满请换卡"), true},
                         {QStringLiteral("插入用户卡"), true}};
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("input_invoice_infCmd:2006-11-01:2006-11-30"),
                                    QStringLiteral("verify_pinCmd:1a2b3c4d"), QStringLiteral("change_cardCmd"),
                                    QStringLiteral("change_cardCmd"), QStringLiteral("verify_pinCmd:1a2b3c4d"),
                                    QStringLiteral("change_cardCmd"), QStringLiteral("change_cardCmd")}));
    EXPECT_TRUE(t_.prompt.answers.empty());
    EXPECT_EQ(t_.prompt.texts(PromptKind::Information), QStringList{QStringLiteral("成功")});

    // A failing card change no longer repeats without a word: the device's text is the prompt, and "取消" ends.
    t_.device.calls.clear();
    t_.prompt.clear();
    queue("input_invoice_infCmd", {{3, {}}});
    queue("verify_pinCmd", {{2, {}}});
    queue("change_cardCmd", {{0, QStringLiteral("写用户卡错误")}});
    // The dialog is accepted with its field left empty. verify_pinCmd answers 2, which starts the
    // card change.
    t_.dialogs.expect(QStringLiteral("frmpass"),
                      [](QDialog& dialog) { WindowDriver(dialog).press(QStringLiteral("BitBtn1")); });
    t_.prompt.answers = {{QStringLiteral("卡已经满请换卡"), true}, {QStringLiteral("写用户卡错误"), false}};
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(calls().last(), QStringLiteral("stop_sendCmd"));
    EXPECT_TRUE(t_.prompt.answers.empty());
}

TEST_F(InspectionWindowsTest, TimeUploadReadsTheClockOnlyBetweenUploadAndStop)
{
    // A standing reply: every clock read while the timer runs gets the same time.
    t_.device.reply(QStringLiteral("Get_AllTime"), {1, {}, FakeDevice::texts({"2006-11-27 11:20:45"})});
    open("Form1");
    auto* timer = ui().find<QTimer>(QStringLiteral("Timer1"));
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_FALSE(timer->isActive());
    // 1.2 s is longer than one 1000 ms interval, so any tick before Button1 would have caused a
    // read.
    QTest::qWait(1200);
    EXPECT_EQ(count("Get_AllTime"), 0);

    ui().press(QStringLiteral("Button1"));
    EXPECT_TRUE(timer->isActive());
    // Waits up to 3 s for the first tick's read; the panel then shows the full time, seconds
    // included.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("Get_AllTime") > 0; }, 3000));
    EXPECT_EQ(ui().text(QStringLiteral("Panel1")), QStringLiteral("2006-11-27 11:20:45"));

    ui().press(QStringLiteral("Button2"));
    EXPECT_FALSE(timer->isActive());
    // After Button2 the read count must stay fixed through another interval and more.
    const int reads = count("Get_AllTime");
    QTest::qWait(1200);
    EXPECT_EQ(count("Get_AllTime"), reads);

    // A failed read leaves the last time shown.
    t_.device.reply(QStringLiteral("Get_AllTime"), {0, QStringLiteral("通讯错误"), {}});
    // The timer restarts, and a failed read changes neither the panel nor the prompts.
    ui().press(QStringLiteral("Button1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("Get_AllTime") > reads; }, 3000));
    EXPECT_EQ(ui().text(QStringLiteral("Panel1")), QStringLiteral("2006-11-27 11:20:45"));
    // Button3 stops the timer and hides the window.
    ui().press(QStringLiteral("Button3"));
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(InspectionWindowsTest, SelfTestAppendsEachLineUntilTheDeviceFallsSilent)
{
    open("frm_selfcheck");
    auto* memo = ui().find<QPlainTextEdit>(QStringLiteral("Memo1"));
    // Old text in the memo must be replaced by the new report, not kept above it.
    memo->setPlainText(QStringLiteral("上次的结果"));
    for (const char* line : {"税控器自检开始", "时钟: 正常", "自检完成"})
        t_.device.queue(QStringLiteral("Get_CheckInfo"), {1, {}, FakeDevice::texts({QString::fromUtf8(line)})});
    // After the three queued lines, the standing result 0 ends the report on the fourth read.
    t_.device.reply(QStringLiteral("Get_CheckInfo"), {0, {}, {}});
    // Paints only happen once the window is on screen, so counting starts after it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    PaintCounter paints(*memo->viewport());
    bool runningShown = false;
    QList<int> paintsAtEachRead;
    device_.onCommand = [&](const QString& command) {
        if (command != QLatin1String("Get_CheckInfo"))
            return;
        // This is set on each Get_CheckInfo, so the last read's value remains. It is true only
        // when the action is disabled and the close attempt is refused. ToolButton1 is found here
        // as a QAction.
        runningShown = !ui().find<QAction>(QStringLiteral("ToolButton1"))->isEnabled() && !window_->close();
        // The paint count is taken as each read starts; strictly rising values below mean the memo
        // repainted between reads.
        paintsAtEachRead << paints.count;
    };
    ui().press(QStringLiteral("ToolButton1"));
    EXPECT_TRUE(runningShown) << "the button is off and the window stays while the report comes";
    // Each line is on the screen before the device is asked for the next one.
    ASSERT_EQ(paintsAtEachRead.size(), 4);
    for (qsizetype i = 1; i < paintsAtEachRead.size(); ++i)
        EXPECT_GT(paintsAtEachRead[i], paintsAtEachRead[i - 1]) << "no paint after line " << i;
    // Machine_Check starts the test, then Get_CheckInfo is read four times: three lines and the
    // silent end.
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("Machine_Check"), QStringLiteral("Get_CheckInfo"),
                                    QStringLiteral("Get_CheckInfo"), QStringLiteral("Get_CheckInfo"),
                                    QStringLiteral("Get_CheckInfo")}));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("税控器自检开始\n时钟: 正常\n自检完成"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("检测完成")});
    EXPECT_TRUE(ui().find<QAction>(QStringLiteral("ToolButton1"))->isEnabled());
}

TEST_F(InspectionWindowsTest, VersionsShowTheMachineNumberFromItsFifthCharacter)
{
    open("Form7");
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("机器－软硬件版本信息"));
    // A refusal shows the device's text and leaves the number field empty.
    queue("get_machine_infCmd", {{0, QStringLiteral("无税控卡")}});
    ui().press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("无税控卡")});
    EXPECT_EQ(ui().text(QStringLiteral("edt1")), QString());

    t_.prompt.clear();
    auto& machine = t_.device.elements[ElementFamily::MachineInfo];
    // The first four characters are dropped: "62001234567890AB" is shown as "1234567890AB".
    machine.insert(QStringLiteral("MACHINENO"), QStringLiteral("62001234567890AB"));
    // The trailing blanks are trimmed in the edt2 field.
    machine.insert(QStringLiteral("Soft_Edition"), QStringLiteral("SV1.02  "));
    machine.insert(QStringLiteral("hard_edition"), QStringLiteral("HV2.10"));
    machine.insert(QStringLiteral("manufacture_Date"), QStringLiteral("2006-05-18"));
    ui().press(QStringLiteral("ToolButton1"));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(ui().text(QStringLiteral("edt1")), QStringLiteral("1234567890AB"));
    EXPECT_EQ(ui().text(QStringLiteral("edt2")), QStringLiteral("SV1.02"));
    EXPECT_EQ(ui().text(QStringLiteral("edt3")), QStringLiteral("HV2.10"));
    EXPECT_EQ(ui().text(QStringLiteral("Edit1")), QStringLiteral("2006-05-18"));
}

// Every caption of every window shows whole at the window's own size.
TEST_F(InspectionWindowsTest, NoCaptionIsCutOff)
{
    // When INSPECTION_SCREENSHOTS names a folder, each window is also saved there as <name>.png.
    const QString shots = qEnvironmentVariable("INSPECTION_SCREENSHOTS");
    for (const char* name :
         {"frmadjusttime", "frmcheckdata", "frmreadunitinv", "frm_inputuseinfo", "Form1", "frm_selfcheck", "Form7"}) {
        SCOPED_TRACE(name);
        // Set again before every window, so the clock window fills its field when it opens.
        t_.device.reply(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({"2006-11-27 11:20"})});
        open(name);
        // The window is sized to its size hint, grown where the minimum hint is larger. The short
        // wait lets the layout apply before widths are read.
        window_->resize(window_->sizeHint().expandedTo(window_->minimumSizeHint()));
        QTest::qWait(10);
        for (QWidget* w : window_->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            // Only labels, buttons and line edits are checked. Each visible one must be at least
            // as wide as its own minimum size hint.
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w)) {
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
            }
        }
        if (!shots.isEmpty())
            window_->grab().save(QDir(shots).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    }
}

// The real library against devsim: the inspector's card in, the clock adjusted and read back; the self-test.
class DevsimInspectionTest : public ::testing::Test {
  protected:
    // The simulator must have started. Its link path is put in VARNOX_COM1 before the real device
    // goes online on "com1", and that step must report Done. The windows are registered last.
    void SetUp() override
    {
        ASSERT_TRUE(devsim_.started());
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        ASSERT_TRUE(device_.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
        registerWindows(registry_);
    }
    // The caller owns the returned window. It is created from this fixture's registry with the
    // real device behind the services.
    std::unique_ptr<QWidget> open(const char* name)
    {
        std::unique_ptr<QWidget> window(registry_.create(QString::fromLatin1(name), services_, t_.session, nullptr));
        window->show();
        return window;
    }

    TempDir dir_;
    // dir_ is declared first because the simulator works in its path; "--fresh" is passed to the
    // simulator on start.
    DevsimProcess devsim_{DEVSIM_BINARY, dir_.path(), {"--fresh"}};
    VarnoxDevice device_;
    QTemporaryDir programDir_;
    TestServices t_{programDir_.path()};
    // Unlike the scripted fixture, the windows talk to the real VarnoxDevice.
    AppServices services_{t_.prompt, t_.dialogs, t_.control, device_, t_.data, t_.printing, t_.reports};
    WindowRegistry registry_;
};

TEST_F(DevsimInspectionTest, AdjustedClockReadsBackWithTheInspectionCardIn)
{
    // Initialisation, operator entry and an inserted inspection card come before the clock window
    // opens.
    ASSERT_TRUE(device_.beginInit().is(CommandOutcome::Done));
    ASSERT_TRUE(device_.initDevice().is(CommandOutcome::Done));
    ASSERT_TRUE(device_.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
    // The control reply must start with "ok"; rfind at position 0 tests that prefix.
    ASSERT_EQ(devsim_.control("card insert inspection").rfind("ok", 0), 0u);

    auto window = open("frmadjusttime");
    WindowDriver ui(*window);
    // 16 characters is the "yyyy-MM-dd HH:mm" form, for example "2006-11-27 11:20". On failure the
    // prompts shown are printed.
    EXPECT_EQ(ui.text(QStringLiteral("edtnowtime")).size(), 16) << t_.prompt.messages.join(u'|').toStdString();
    ui.find<QTimeEdit>(QStringLiteral("dttime"))->setTime(QTime(9, 5));
    ui.press(QStringLiteral("bitadjust"));
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("调整时间成功！")});
    const DeviceTimeResult now = device_.readDeviceTime();
    ASSERT_TRUE(now.is(CommandOutcome::Done));
    EXPECT_TRUE(now.time.endsWith(QStringLiteral(" 09:05"))) << now.time.toStdString();
    const AllTimeResult full = device_.readAllTime();
    ASSERT_TRUE(full.is(CommandOutcome::Done));
    // The full read adds seconds, so its first 16 characters must equal the short clock read.
    EXPECT_EQ(full.time.left(16), now.time);
}

TEST_F(DevsimInspectionTest, SelfTestShowsTheDeviceReportLineByLine)
{
    auto window = open("frm_selfcheck");
    WindowDriver ui(*window);
    ui.press(QStringLiteral("ToolButton1"));
    // Each report line is one memo line, so splitting on newlines gives the device's lines in
    // order.
    const QStringList lines = ui.text(QStringLiteral("Memo1")).split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), QStringLiteral("税控器自检开始"));
    EXPECT_EQ(lines.last(), QStringLiteral("自检完成"));
    EXPECT_TRUE(lines.contains(QStringLiteral("机器编号: 6200000000000017"))) << lines.join(u'|').toStdString();
    EXPECT_EQ(t_.prompt.messages, QStringList{QStringLiteral("检测完成")});
}

} // namespace
