// SPDX-License-Identifier: MIT
// The device facade and the doubles every window test uses: the named outcomes of the library's results, the
// strictness of the scripted device, prompt and dialogs, the prompt service's real boxes, the window drivers,
// and the real facade against devsim (typed reads, the wait observer, a device that does not answer).
#include "core/qt_services.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "support/fakes.h"
#include "support/window_driver.h"
#include "ui/process_form.h"

#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// One library result and the outcome a wrapper must name for it.
struct OutcomeCase {
    // The loop scripts its reply under the text before the first colon, and expects this whole
    // string, arguments included, to be the one call the fake records.
    QString call;                                               // the call as the fake records it
    int32_t result;                                             // what the library returns
    // Both outcomes come back as ints, so a single table can hold cases whose results use
    // different outcome enums, and one EXPECT_EQ compares them.
    std::function<std::pair<int, int>(DeviceFacade&)> outcomes; // (named, expected) as numbers
};

// Wrapper is any callable that takes the facade and returns a result with an outcome member;
// Outcome is that result's enum.
template <typename Outcome, typename Wrapper>
OutcomeCase expectOutcome(const char* call, int32_t result, Wrapper wrapper, Outcome expected)
{
    // wrapper and expected are captured by copy, so the case still works after this helper
    // returns. Both sides are cast to int, which means the comparison is by numeric value.
    return {QString::fromUtf8(call), result, [=](DeviceFacade& device) {
                return std::pair{static_cast<int>(wrapper(device).outcome), static_cast<int>(expected)};
            }};
}

// Each case gives one scripted reply to a fresh FakeDevice and calls one facade wrapper. It then
// checks two things: the named outcome, and that exactly one call, with its arguments in text
// form, reached the fake.
TEST(DeviceOutcomes, EveryResultOfTheLibraryHasItsNameAndFailuresKeepTheMessage)
{
    // Fixed dates, so the recorded call text is predictable, e.g.
    // "input_invoice_infCmd:2006-11-01:2006-11-30" for writeInvoiceInfo(from, to).
    const QDate from(2006, 11, 1), to(2006, 11, 30);
    // These wrappers are shared by several cases. declare and inspect capture the dates by
    // reference, which holds because the cases only run inside this test.
    const auto readState = [](DeviceFacade& d) { return d.readDeviceState(); };
    const auto current = [](DeviceFacade& d) { return d.readCurrentInvoice(); };
    const auto declare = [&](DeviceFacade& d) { return d.declareTax(to); };
    const auto change = [](DeviceFacade& d) { return d.changeCard(); };
    const auto inspect = [&](DeviceFacade& d) { return d.writeInspectionData(from, to); };
    // For state reads, codes 1 to 6 each have a name, while 0, 7 and -1 are all NotReached: any
    // code outside 1..6 names no state.
    const OutcomeCase cases[] = {
        expectOutcome(
            "device_onlineCmd:com1", 1, [](DeviceFacade& d) { return d.goOnline(QStringLiteral("com1")); },
            CommandOutcome::Done),
        expectOutcome(
            "device_onlineCmd:usb", 0, [](DeviceFacade& d) { return d.goOnline(QStringLiteral("usb")); },
            CommandOutcome::Failed),
        // The device keeps 9 bytes of the operator: the fifth character would be cut in half.
        expectOutcome(
            "User_Enter:一二三四", 1, [](DeviceFacade& d) { return d.enterOperator(QStringLiteral("一二三四五")); },
            CommandOutcome::Done),
        expectOutcome("get_device_stateCmd", 0, readState, DeviceState::NotReached),
        expectOutcome("get_device_stateCmd", 1, readState, DeviceState::SelfCheck),
        expectOutcome("get_device_stateCmd", 2, readState, DeviceState::InvoicesUsedUp),
        expectOutcome("get_device_stateCmd", 3, readState, DeviceState::Locked),
        expectOutcome("get_device_stateCmd", 4, readState, DeviceState::Normal),
        expectOutcome("get_device_stateCmd", 5, readState, DeviceState::Unknown),
        expectOutcome("get_device_stateCmd", 6, readState, DeviceState::NoOperator),
        expectOutcome("get_device_stateCmd", 7, readState, DeviceState::NotReached),
        expectOutcome("get_device_stateCmd", -1, readState, DeviceState::NotReached),
        expectOutcome("send_current_invCmd", 1, current, CurrentInvoiceOutcome::Ready),
        expectOutcome("send_current_invCmd", 2, current, CurrentInvoiceOutcome::UsedUp),
        expectOutcome("send_current_invCmd", 3, current, CurrentInvoiceOutcome::Failed),
        expectOutcome(
            "verify_pinCmd:12345678", 2, [](DeviceFacade& d) { return d.verifyPin(QStringLiteral("12345678")); },
            VerifyPinOutcome::CardFull),
        expectOutcome(
            "input_invoice_infCmd:2006-11-01:2006-11-30", 2,
            [&](DeviceFacade& d) { return d.writeInvoiceInfo(from, to); }, InvoiceInfoOutcome::CardFull),
        expectOutcome(
            "input_invoice_infCmd:2006-11-01:2006-11-30", 3,
            [&](DeviceFacade& d) { return d.writeInvoiceInfo(from, to); }, InvoiceInfoOutcome::PinNeeded),
        expectOutcome("tax_declareCmd:2006-11-30", 2, declare, DeclareOutcome::CardFull),
        expectOutcome("tax_declareCmd:2006-11-30", 3, declare, DeclareOutcome::InsertDetailCard),
        expectOutcome("tax_declareCmd:2006-11-30", 4, declare, DeclareOutcome::PinNeeded),
        expectOutcome("tax_declareCmd:2006-11-30", 5, declare, DeclareOutcome::OverwriteAsked),
        expectOutcome("tax_declareCmd:2006-11-30", 6, declare, DeclareOutcome::Failed),
        expectOutcome(
            "InvMxinPut:2006-11-30", 3, [&](DeviceFacade& d) { return d.writeDeclareDetails(to); },
            DeclareOutcome::InsertDetailCard),
        expectOutcome("change_cardCmd", 2, change, ChangeCardOutcome::CardFull),
        expectOutcome("change_cardCmd", 3, change, ChangeCardOutcome::PinNeeded),
        expectOutcome("change_cardCmd", 4, change, ChangeCardOutcome::OverwriteAsked),
        expectOutcome("change_cardCmd", 5, change, ChangeCardOutcome::UserCardWriteError),
        expectOutcome(
            "stop_sendCmd", 2, [](DeviceFacade& d) { return d.stopSend(); }, StopSendOutcome::CardFull),
        expectOutcome("check_dataCmd:2006-11-01:2006-11-30", 2, inspect, InspectionOutcome::CardFull),
        expectOutcome("check_dataCmd:2006-11-01:2006-11-30", 3, inspect, InspectionOutcome::PinNeeded),
        expectOutcome("check_dataCmd:2006-11-01:2006-11-30", 4, inspect, InspectionOutcome::NoSpaceOnCard),
        expectOutcome(
            "adjust_timeCmd:09:05", 2, [](DeviceFacade& d) { return d.adjustTime(QTime(9, 5)); },
            AdjustTimeOutcome::PinNeeded),
    };
    // A new FakeDevice per case, so no reply or recorded call carries over from one case to the
    // next.
    for (const OutcomeCase& c : cases) {
        FakeDevice device;
        // section(u':', 0, 0) keeps the text before the first colon, and the whole string when
        // there is none. "adjust_timeCmd:09:05" gives adjust_timeCmd; "get_device_stateCmd" stays
        // as it is.
        const QString command = c.call.section(u':', 0, 0);
        // A current invoice read that succeeds carries a number of the device's own form.
        const bool readsNumber = command == QLatin1String("send_current_invCmd") && c.result == 1;
        // Each reply is a result code, a message and output texts. Only the successful
        // current-invoice read gets outputs: an empty first text and an eight-digit number second.
        // Without them, the facade's value check would turn Ready into a failure.
        device.reply(command, {c.result, QStringLiteral("设备的消息"),
                               readsNumber ? FakeDevice::texts({QString(), QStringLiteral("00000001")})
                                           : std::vector<QByteArray>{}});
        const auto [named, expected] = c.outcomes(device);
        EXPECT_EQ(named, expected) << c.call.toStdString() << " returning " << c.result;
        // Exactly one call must be recorded, so a wrapper that issued an extra command, or
        // rendered its arguments differently, fails here.
        EXPECT_EQ(device.calls, QStringList{c.call});
    }

    // A failure keeps the library's message for the operator; a state that was not reached has no state text.
    FakeDevice device;
    // Result 0 together with a message: even though no state is read, the message has to reach the
    // reply unchanged.
    device.reply(QStringLiteral("get_device_stateCmd"), {0, QStringLiteral("与端口设备通讯失败"), {}});
    const DeviceStateResult state = device.readDeviceState();
    EXPECT_FALSE(state.reached());
    EXPECT_EQ(state.reply.text(30), QStringLiteral("与端口设备通讯失败"));
    // text holds the name of the state read. A state that was never reached gets an empty one,
    // unlike NoOperator, which has its own text.
    EXPECT_TRUE(state.text.isEmpty());
}

// A value of another form than the device's own is refused at the facade, as a garbled answer is: nothing of it
// reaches a window, the database or the paper.
TEST(DeviceValues, ValuesOfAnotherFormFailTheirRead)
{
    // Every refused value must report this same message, whichever command produced it.
    const QString misshapen = QStringLiteral("税控器应答格式错误");
    // read returns the reply to check: the facade's reply when the read failed, or a bare code-1
    // reply when it passed.
    struct Case {
        const char* command;
        QStringList outputs;
        std::function<DeviceReply(DeviceFacade&)> read;
    };
    // Beyond the reply, this checks that a read that passes carries exactly eight characters. A
    // seven- or nine-character number can therefore only come back as a failure.
    const auto current = [](DeviceFacade& d) {
        const CurrentInvoiceResult r = d.readCurrentInvoice();
        EXPECT_TRUE(r.failed() || r.invoiceNo.size() == 8);
        return r.failed() ? r.reply : DeviceReply{1, {}};
    };
    const auto code = [](DeviceFacade& d) {
        const InvoiceCodeResult r = d.readInvoiceCode();
        return r.failed() ? r.reply : DeviceReply{1, {}};
    };
    const auto time = [](DeviceFacade& d) {
        const DeviceTimeResult r = d.readDeviceTime();
        return r.failed() ? r.reply : DeviceReply{1, {}};
    };
    // Ill-formed values: seven digits; eight characters with a letter; a nineteen-character code;
    // a twenty-character code containing letters; month 13; an all-zero date and time.
    for (const Case& c :
         {Case{"send_current_invCmd", {"", "0000005"}, current}, Case{"send_current_invCmd", {"", "0000005x"}, current},
          Case{"Get_invCode", {"0000000500000000000"}, code}, Case{"Get_invCode", {"499602d23ade68b10000"}, code},
          Case{"get_timeCmd", {"2006-13-01 10:00"}, time}, Case{"get_timeCmd", {"0000-00-00 00:00"}, time}}) {
        FakeDevice device;
        // The library reports 1, which is success. So only the facade's own check of the value can
        // make these reads fail.
        device.reply(QString::fromLatin1(c.command), {1, {}, FakeDevice::texts(c.outputs)});
        const DeviceReply r = c.read(device);
        // Code 0 is the failing code, the same one a garbled answer gives.
        EXPECT_EQ(r.code, 0) << c.command << " " << c.outputs.join(u'|').toStdString();
        EXPECT_EQ(r.text(30), misshapen) << c.command;
    }
    // The well-formed counterparts pass: eight digits, a twenty-digit code, and a real date in
    // yyyy-MM-dd hh:mm.
    for (const Case& c :
         {Case{"send_current_invCmd", {"", "00000005"}, current}, Case{"Get_invCode", {"11000613200000000001"}, code},
          Case{"get_timeCmd", {"2006-11-27 09:45"}, time}}) {
        FakeDevice device;
        device.reply(QString::fromLatin1(c.command), {1, {}, FakeDevice::texts(c.outputs)});
        EXPECT_EQ(c.read(device).code, 1) << c.command;
    }

    // A sealing answer whose tax-control code is not 20 digits is no proof: the issue counts as failed.
    FakeDevice device;
    // The sealing answer is scripted on the issued-invoice family with a ten-character tax-control
    // code, half the twenty required.
    device.elements[ElementFamily::IssuedInvoice] = {{"waterCode", "0000000500"}, {"machineNo", "6200000000000017"}};
    const IssuedInvoiceResult issued = device.issueInvoice(QByteArray(930, '\0'), false);
    // The library gave no failure here, yet the short code fails the issue with the same
    // misshapen-answer message as the reads above.
    EXPECT_TRUE(issued.failed());
    EXPECT_EQ(issued.reply.text(30), misshapen);
}

TEST(FakeDevice, KeepsElementsPerFamilyAndFailsAReadThroughTheWrongOne)
{
    FakeDevice device;
    // Keys are scripted per family, and only that family's getter can find them.
    device.elements[ElementFamily::TaxInfo] = {{"taxitemRecordNumber", "2"}, {"itemEnglishNameNo1", ""}};
    // The key is asked for in capitals and still found, so the lookup ignores case.
    EXPECT_EQ(device.readElement(ElementFamily::TaxInfo, QStringLiteral("TAXITEMRECORDNUMBER"), 20), QByteArray("2"));
    EXPECT_EQ(device.readElement(ElementFamily::TaxInfo, QStringLiteral("itemEnglishNameNo1"), 20), std::nullopt)
        << "an empty value is not found, as with the library's getters";
    // A key that was never scripted reads as nullopt, exactly like a key with an empty value.
    EXPECT_EQ(device.readElement(ElementFamily::TaxInfo, QStringLiteral("decstddate"), 20), std::nullopt);

    std::optional<QByteArray> wrong;
    // Reading a key through the wrong family's getter records a nonfatal failure naming both
    // getters and yields nullopt. A window test that uses the wrong getter therefore fails rather
    // than getting a value.
    EXPECT_NONFATAL_FAILURE(wrong =
                                device.readElement(ElementFamily::UserInfo, QStringLiteral("taxitemRecordNumber"), 20),
                            "read with get_user_inf_element but scripted for get_tax_inf_element");
    EXPECT_EQ(wrong, std::nullopt);

    // Typed reads go through the right families; a command that failed reads no value at all.
    device.elements[ElementFamily::DeliverInv] = {{"invoiceReel", "1"},
                                                  {"invoiceCodeNo1", "11000613200000000001"},
                                                  {"startInvNo1", "00000001"},
                                                  {"endInvNo1", "00000025"}};
    // invoiceReel "1" makes one roll, built from the keys ending in 1; its end number is taken
    // from endInvNo1.
    const DeliverInvResult rolls = device.readDeliveredRolls();
    ASSERT_EQ(rolls.rolls.size(), 1);
    EXPECT_EQ(rolls.rolls[0].endNo, QStringLiteral("00000025"));
    // The TaxInfo elements scripted above are still present, yet a failing get_tax_infCmd (code 0)
    // gives no items: a failed command reads nothing.
    device.reply(QStringLiteral("get_tax_infCmd"), {0, QStringLiteral("卡错误"), {}});
    EXPECT_TRUE(device.readTaxInfo().items.isEmpty());
}

TEST(FakeDevice, RefusesCallsTheLibraryCouldNotTakeAndRepliesFromItsQueueFirst)
{
    FakeDevice device;
    // get_machine_info is not a command export, so exchange refuses it and fails the test.
    EXPECT_NONFATAL_FAILURE(device.exchange(QStringLiteral("get_machine_info"), {}), "no command export");
    // The export's argument shape is the one the message names as "t"; a single int32 does not fit
    // it.
    EXPECT_NONFATAL_FAILURE(device.exchange(QStringLiteral("tax_declareCmd"), {int32_t{1}}),
                            "takes the arguments \"t\"");

    // Queued replies are used first, in order: 2, then 4. Once the queue is empty, the third call
    // gets the default, Done.
    device.queue(QStringLiteral("change_cardCmd"), {2, {}, {}});
    device.queue(QStringLiteral("change_cardCmd"), {4, {}, {}});
    EXPECT_TRUE(device.changeCard().is(ChangeCardOutcome::CardFull));
    EXPECT_TRUE(device.changeCard().is(ChangeCardOutcome::OverwriteAsked));
    EXPECT_TRUE(device.changeCard().is(ChangeCardOutcome::Done));
    // count includes every call, whether answered from the queue or by default, so three here.
    EXPECT_EQ(device.count(QStringLiteral("change_cardCmd")), 3);

    // With nothing scripted, the state read is answered from the state field. 6 is NoOperator, as
    // in the table above, and the fake supplies that state's text.
    device.state = 6;
    const DeviceStateResult state = device.readDeviceState();
    EXPECT_TRUE(state.is(DeviceState::NoOperator));
    EXPECT_EQ(state.text, QStringLiteral("没有开票员"));
}

TEST(ScriptedDoubles, FailTheTestOnQuestionsChoicesAndDialogsNobodyScripted)
{
    ScriptedPrompt prompt;
    // answer starts as true so the check below can see that the unscripted question returned
    // false.
    bool answer = true;
    EXPECT_NONFATAL_FAILURE(answer = prompt.question(nullptr, QStringLiteral("是否覆盖？")),
                            "unscripted question \"是否覆盖？\"");
    EXPECT_FALSE(answer);
    // An unscripted file dialog fails the test in the same way as an unscripted question.
    EXPECT_NONFATAL_FAILURE(prompt.openFileName(nullptr, QStringLiteral("打开"), {}), "unscripted file");

    // Answers are used in order. The first names the text it expects; the second, a bare true,
    // answers any question.
    prompt.answers = {ScriptedPrompt::Answer(QStringLiteral("是否继续？"), true), true};
    // The asked text differs from the first answer's, so a mismatch is reported. The bare true
    // then answers the next question, which returns true.
    EXPECT_NONFATAL_FAILURE(prompt.confirm(nullptr, QStringLiteral("是否删除？")),
                            "asked \"是否删除？\" where the script answers \"是否继续？\"");
    EXPECT_TRUE(prompt.question(nullptr, QStringLiteral("任意问题")));

    prompt.clear();
    prompt.warning(nullptr, QStringLiteral("警告"));
    prompt.error(nullptr, QStringLiteral("错误"));
    prompt.messageWindow(nullptr, QStringLiteral("申报成功"));
    // log keeps the kind and text of each prompt. messages keeps only the text, with "[window] "
    // in front of a message window.
    EXPECT_EQ(prompt.log,
              (std::vector<ScriptedPrompt::Prompt>{{PromptKind::Warning, QStringLiteral("警告")},
                                                   {PromptKind::Error, QStringLiteral("错误")},
                                                   {PromptKind::MessageWindow, QStringLiteral("申报成功")}}));
    EXPECT_EQ(prompt.messages, (QStringList{"警告", "错误", "[window] 申报成功"}));

    ScriptedDialogs dialogs;
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("frmpass"));
    // result starts as Accepted so the check can see that run returned Rejected.
    int result = QDialog::Accepted;
    // A dialog with no script fails the test and returns Rejected, so the window that opened it
    // takes the cancel path.
    EXPECT_NONFATAL_FAILURE(result = dialogs.run(dialog), "dialog \"frmpass\" shown without a script");
    EXPECT_EQ(result, QDialog::Rejected);
}

// The real boxes of the prompt service, answered by a click on the button they really show.
TEST(QtPromptService, ShowsEachKindWithItsIconAndChineseButtons)
{
    struct Case {
        const char* name;
        std::function<bool(PromptService&)> show;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString press;
        bool expected;
    };
    const QString text = QStringLiteral("税控器已经初始化");
    // say wraps the kinds that only inform and reports true for them; ask wraps the kinds whose
    // bool is the operator's choice. Both call through a member pointer.
    const auto say = [&](void (PromptService::*kind)(QWidget*, const QString&)) {
        return [=](PromptService& p) {
            (p.*kind)(nullptr, text);
            return true;
        };
    };
    const auto ask = [&](bool (PromptService::*kind)(QWidget*, const QString&)) {
        return [=](PromptService& p) { return (p.*kind)(nullptr, text); };
    };
    const Case cases[] = {
        {"information", say(&PromptService::information), QMessageBox::Information, {"确定"}, "确定", true},
        {"warning", say(&PromptService::warning), QMessageBox::Warning, {"确定"}, "确定", true},
        {"error", say(&PromptService::error), QMessageBox::Critical, {"确定"}, "确定", true},
        {"question yes", ask(&PromptService::question), QMessageBox::Question, {"否", "是"}, "是", true},
        {"question no", ask(&PromptService::question), QMessageBox::Question, {"否", "是"}, "否", false},
        {"confirm ok", ask(&PromptService::confirm), QMessageBox::Information, {"取消", "确定"}, "确定", true},
        {"confirm cancel", ask(&PromptService::confirm), QMessageBox::Information, {"取消", "确定"}, "取消", false},
    };
    // The real service shows real message boxes. The MessageBoxAnswer made before each call
    // records the icon, text and buttons of the box shown, and clicks the button labelled c.press.
    QtPromptService prompt;
    for (const Case& c : cases) {
        MessageBoxAnswer box(c.press);
        EXPECT_EQ(c.show(prompt), c.expected) << c.name;
        EXPECT_EQ(box.icon, c.icon) << c.name;
        EXPECT_EQ(box.text, text) << c.name;
        // The box's buttons are compared with a sorted list, so the order they are laid out in is
        // not checked.
        QStringList expectedButtons = c.buttons;
        expectedButtons.sort();
        EXPECT_EQ(box.buttons, expectedButtons) << c.name;
    }
}

// A small window with the kinds of controls the program's windows have.
class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The layout belongs to window_, and every widget added to it is reparented to window_,
        // which deletes them all.
        auto* layout = new QVBoxLayout(&window_);
        number_ = add<QLineEdit>(layout, "Edt_num");
        // Values 0 to 999 only. After "123", a fourth digit would pass 999, which is why the typed
        // 4 is refused.
        number_->setValidator(new QIntValidator(0, 999, number_));
        add<QLineEdit>(layout, "Edt_name");
        auto* combo = add<QComboBox>(layout, "cmb_pay");
        combo->addItems({QStringLiteral("现金"), QStringLiteral("支票")});
        grid_ = add<QTableWidget>(layout, "grid");
        grid_->setRowCount(3);
        grid_->setColumnCount(1);
        for (int row = 0; row < 3; ++row)
            grid_->setItem(row, 0, new QTableWidgetItem(QStringLiteral("卷%1").arg(row + 1)));
        label_ = add<QLabel>(layout, "lbl_state");
        auto* button = add<QPushButton>(layout, "BitBtn1");
        disabled_ = add<QPushButton>(layout, "BitBtn2");
        disabled_->setEnabled(false);
        // Every control reports into the label or clickedRow_, so the tests can see that the
        // driver fired the signal an operator would.
        QObject::connect(button, &QPushButton::clicked, [this] { label_->setText(QStringLiteral("pressed")); });
        QObject::connect(number_, &QLineEdit::returnPressed, [this] { label_->setText(QStringLiteral("enter")); });
        // activated is emitted only on a user's choice, not on setCurrentIndex. So pick has to
        // choose the way an operator does; choosing the second entry writes 1.
        QObject::connect(combo, &QComboBox::activated, [this](int i) { label_->setNum(i); });
        // clickedRow_ changes only on clicked, so selectRow must really click the row, not just
        // set it as current.
        QObject::connect(grid_, &QTableWidget::clicked, [this](const QModelIndex& i) { clickedRow_ = i.row(); });
        window_.show();
    }
    // The widget is created without a parent; addWidget gives it window_ as its owner.
    template <typename T> T* add(QVBoxLayout* layout, const char* name)
    {
        auto* w = new T;
        w->setObjectName(QString::fromLatin1(name));
        layout->addWidget(w);
        return w;
    }

    // window_ is declared before driver_, so it already exists when driver_ is built around it,
    // and it is destroyed after driver_.
    QWidget window_;
    QLineEdit* number_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* disabled_ = nullptr;
    // Stays -1 until a grid row is clicked.
    int clickedRow_ = -1;
    WindowDriver driver_{window_};
};

TEST_F(DriverTest, TypesThroughValidatorsAndUsesControlsAsAnOperatorDoes)
{
    // Typing goes key by key through the validator, so refused characters are dropped just as they
    // would be for an operator.
    driver_.type(QStringLiteral("Edt_num"), QStringLiteral("12a34"));
    EXPECT_EQ(driver_.text(QStringLiteral("Edt_num")), QStringLiteral("123")) << "the validator refuses a and 4";
    driver_.clear(QStringLiteral("Edt_num"));
    EXPECT_EQ(number_->text(), QString());
    driver_.type(QStringLiteral("Edt_name"), QStringLiteral("演示a商贸"));
    EXPECT_EQ(driver_.text(QStringLiteral("Edt_name")), QStringLiteral("演示a商贸"));

    driver_.type(QStringLiteral("Edt_num"), QStringLiteral("7"));
    // QLineEdit emits returnPressed only when its validator finds the text acceptable, and "7" is,
    // so the label reads "enter".
    driver_.key(QStringLiteral("Edt_num"), Qt::Key_Return);
    EXPECT_EQ(driver_.text(QStringLiteral("lbl_state")), QStringLiteral("enter"));
    driver_.press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(label_->text(), QStringLiteral("pressed"));
    driver_.pick(QStringLiteral("cmb_pay"), QStringLiteral("支票"));
    EXPECT_EQ(label_->text(), QStringLiteral("1"));
    EXPECT_EQ(driver_.text(QStringLiteral("cmb_pay")), QStringLiteral("支票"));
    // Row 2 is both clicked and made current: clickedRow_ and currentRow() must both show 2.
    driver_.selectRow(QStringLiteral("grid"), 2);
    EXPECT_EQ(clickedRow_, 2);
    EXPECT_EQ(grid_->currentRow(), 2);
    // Rows were filled from 1 upwards, so row 1 holds the second label.
    EXPECT_EQ(driver_.cell(QStringLiteral("grid"), 1, 0), QStringLiteral("卷2"));
}

TEST_F(DriverTest, FailsTheTestOnControlsThatAreMissingOfAnotherKindOrDisabled)
{
    // An unknown name fails the test instead of being ignored.
    EXPECT_NONFATAL_FAILURE(driver_.press(QStringLiteral("BitBtn9")), "no control named BitBtn9");
    // find<T> checks the control's class as well as its name.
    EXPECT_NONFATAL_FAILURE(driver_.find<QComboBox>(QStringLiteral("Edt_num")),
                            "Edt_num is a QLineEdit, not a QComboBox");
    bool clicked = false;
    QObject::connect(disabled_, &QPushButton::clicked, [&] { clicked = true; });
    // A disabled button is reported and never clicked, so clicked stays false.
    EXPECT_NONFATAL_FAILURE(driver_.press(QStringLiteral("BitBtn2")), "BitBtn2 is disabled");
    EXPECT_FALSE(clicked);
    EXPECT_NONFATAL_FAILURE(driver_.pick(QStringLiteral("cmb_pay"), QStringLiteral("信用卡")), "has no entry");
    // The grid has rows 0 to 2 only, so row 3 is reported.
    EXPECT_NONFATAL_FAILURE(driver_.selectRow(QStringLiteral("grid"), 3), "grid has no row 3");
}

// The real facade against the demo device of devsim on a pseudo-terminal.
class DevsimFacadeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(devsim_.started());
        // The port's path is given in VARNOX_COM1 before goOnline names com1.
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        ASSERT_TRUE(device_.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
    }

    // dir_ comes before devsim_, which runs in it; members are destroyed in reverse order, so the
    // simulator goes before its directory.
    TempDir dir_;
    // With --fresh, each test begins from a device in its self-check state, as the first read
    // below expects.
    DevsimProcess devsim_{DEVSIM_BINARY, dir_.path(), {"--fresh"}};
    VarnoxDevice device_;
};

// The state follows the first session: self-check, then no operator after init, then invoices used
// up once the operator is entered, then normal once a roll is entered.
TEST_F(DevsimFacadeTest, TypedReadsFollowTheDemoDeviceThroughItsFirstSession)
{
    const auto expectState = [&](DeviceState expected, const char* text) {
        const DeviceStateResult state = device_.readDeviceState();
        EXPECT_TRUE(state.reached());
        EXPECT_TRUE(state.is(expected)) << static_cast<int>(state.outcome);
        EXPECT_EQ(state.text, QString::fromUtf8(text));
    };
    expectState(DeviceState::SelfCheck, "自检状态");
    const MachineInfoResult machine = device_.readMachineInfo();
    ASSERT_TRUE(machine.is(CommandOutcome::Done)) << machine.reply.text(50).toStdString();
    EXPECT_EQ(machine.info.machineNo, QStringLiteral("6200000000000017"));
    EXPECT_EQ(machine.info.manufactureDate.size(), 10);
    // The library's store is one list; a getter of another family does not find the key.
    EXPECT_EQ(device_.storedMachineNo(), QStringLiteral("6200000000000017"));
    EXPECT_EQ(device_.readElement(ElementFamily::UserInfo, QStringLiteral("machineno"), 20), std::nullopt);

    // beginInit comes first, then initDevice; only after both does the state leave self-check.
    ASSERT_TRUE(device_.beginInit().is(CommandOutcome::Done));
    ASSERT_TRUE(device_.initDevice().is(CommandOutcome::Done));
    expectState(DeviceState::NoOperator, "没有开票员");
    ASSERT_TRUE(device_.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
    expectState(DeviceState::InvoicesUsedUp, "发票用完状态");
    // The operator is known but no roll has been entered yet, so the current invoice read reports
    // UsedUp.
    EXPECT_TRUE(device_.readCurrentInvoice().is(CurrentInvoiceOutcome::UsedUp));

    const UserInfoResult user = device_.readUserInfo();
    ASSERT_TRUE(user.is(CommandOutcome::Done));
    EXPECT_EQ(user.info.userName, QStringLiteral("演示商贸有限公司"));
    // Only the first eight characters of the PIN are compared.
    EXPECT_EQ(user.info.userPin.left(8), QStringLiteral("12345678"));
    EXPECT_EQ(user.info.invMaxMoney, QStringLiteral("10000.00"));
    EXPECT_EQ(user.info.maxInvTaxMoney, QStringLiteral("500000.00"));
    EXPECT_EQ(user.info.maxRetTaxMoney, QStringLiteral("50000.00"));

    const TaxInfoResult tax = device_.readTaxInfo();
    ASSERT_EQ(tax.items.size(), 3);
    EXPECT_EQ(tax.items[0].number, QStringLiteral("1"));
    EXPECT_EQ(tax.items[0].chineseName, QStringLiteral("商品销售"));
    EXPECT_EQ(tax.items[0].rate, QStringLiteral("17.00"));
    EXPECT_EQ(tax.items[2].chineseName, QStringLiteral("餐饮业"));
    EXPECT_EQ(tax.items[2].rate, QStringLiteral("3.00"));

    ASSERT_TRUE(device_.deliverInvoices().is(CommandOutcome::Done));
    const DeliverInvResult rolls = device_.readDeliveredRolls();
    // Six delivered rolls. The first and the sixth carry different invoice codes, so rolls are not
    // all from one code.
    ASSERT_EQ(rolls.rolls.size(), 6);
    EXPECT_EQ(rolls.rolls[0].invoiceCode, QStringLiteral("11000613200000000001"));
    EXPECT_EQ(rolls.rolls[0].startNo, QStringLiteral("00000001"));
    EXPECT_EQ(rolls.rolls[5].invoiceCode, QStringLiteral("11000613200000000002"));
    EXPECT_EQ(rolls.rolls[5].endNo, QStringLiteral("00000050"));
    // Entering roll 1 makes 00000001 the current invoice and puts the device in its normal state.
    ASSERT_TRUE(device_.inputInvoiceRoll(1).is(CommandOutcome::Done));

    const CurrentInvoiceResult current = device_.readCurrentInvoice();
    ASSERT_TRUE(current.is(CurrentInvoiceOutcome::Ready)) << current.reply.text(50).toStdString();
    EXPECT_EQ(current.invoiceNo, QStringLiteral("00000001"));
    expectState(DeviceState::Normal, "正常状态");

    const InvoiceCodeResult code = device_.readInvoiceCode();
    ASSERT_TRUE(code.is(CommandOutcome::Done));
    EXPECT_EQ(code.invoiceCode, QStringLiteral("11000613200000000001"));
    const DeviceTimeResult time = device_.readDeviceTime();
    ASSERT_TRUE(time.is(CommandOutcome::Done));
    EXPECT_TRUE(QDateTime::fromString(time.time, QStringLiteral("yyyy-MM-dd hh:mm")).isValid())
        << time.time.toStdString();
    // The check passes only for the number the device holds now; the next number fails.
    EXPECT_TRUE(device_.checkCurrentInvoice(QStringLiteral("00000001")).is(CommandOutcome::Done));
    EXPECT_TRUE(device_.checkCurrentInvoice(QStringLiteral("00000002")).failed());

    // Voiding uses up 00000001. The device then gives a twenty-character tax-control code, and the
    // current number moves to 00000002.
    ASSERT_TRUE(device_.voidInvoice().is(CommandOutcome::Done));
    const WaterCodeResult water = device_.readWaterCode();
    ASSERT_TRUE(water.is(CommandOutcome::Done));
    EXPECT_EQ(water.waterCode.trimmed().size(), 20) << water.waterCode.toStdString();
    EXPECT_EQ(device_.readCurrentInvoice().invoiceNo, QStringLiteral("00000002"));
}

// The one slow case: a state read that gets no answer waits out its 30 seconds. The wait shows after a moment
// and ends with the command, a second command meanwhile is refused, and the silence is no state of the device.
TEST_F(DevsimFacadeTest, SilentDeviceIsNotReachedAndItsWaitIsShownAfterAMoment)
{
    // Each observer call is stored as whether a wait began or ended, and the milliseconds since
    // the clock was started.
    std::vector<std::pair<bool, qint64>> waits;
    QElapsedTimer clock;
    device_.setWaitObserver([&](bool waiting) { waits.emplace_back(waiting, clock.elapsed()); });
    clock.start();
    // A command that answers quickly makes no observer call at all.
    EXPECT_TRUE(device_.readDeviceState().reached());
    EXPECT_TRUE(waits.empty()) << "a quick command shows no wait";

    // devsim leaves the next command unanswered; the later reads show it answers again after that.
    ASSERT_EQ(devsim_.control("fault silent once").rfind("ok", 0), 0u);
    DeviceReply duringWait;
    // The timer can fire only while the state read is still waiting. The second command therefore
    // meets a busy facade and is refused with code 0.
    QTimer::singleShot(500, [&] { duringWait = device_.readMachineInfo().reply; });
    clock.restart();
    const DeviceStateResult state = device_.readDeviceState();
    EXPECT_FALSE(state.reached());
    EXPECT_EQ(state.reply.text(30), QStringLiteral("与端口设备通讯失败"));
    EXPECT_TRUE(state.text.isEmpty());
    // Exactly two calls: the start, no earlier than kWaitMoment after the command began, and the
    // end.
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_TRUE(waits[0].first);
    EXPECT_GE(waits[0].second, VarnoxDevice::kWaitMoment.count());
    EXPECT_FALSE(waits[1].first);
    EXPECT_EQ(duringWait.code, 0);
    EXPECT_EQ(duringWait.text(50), QStringLiteral("税控器正在处理其他命令"));

    // The device answers again, and the facade takes commands again.
    EXPECT_TRUE(device_.readDeviceState().is(DeviceState::SelfCheck));
    // Still two calls: the read that was answered showed no wait.
    EXPECT_EQ(waits.size(), 2u);
}

// The busy window's "取消" ends the wait on a silent device at once, with the operator's real click, and the
// device is used again afterwards.
TEST_F(DevsimFacadeTest, CancelOnTheBusyWindowEndsTheWaitOnASilentDevice)
{
    Tfrm_process busy;
    // The observer opens the busy window when a wait begins and hides it when the wait ends.
    device_.setWaitObserver([&](bool waiting) {
        if (!waiting) {
            busy.hideBusy();
            return;
        }
        busy.showBusy();
        // 200 ms after the busy window appears, its cancel button gets a real mouse click.
        QTimer::singleShot(200, &busy, [&] {
            // Only when TALVANE_BUSY_SCREENSHOT holds a path is a picture of the busy window saved
            // there.
            if (const QByteArray shot = qgetenv("TALVANE_BUSY_SCREENSHOT"); !shot.isEmpty())
                busy.grab().save(QString::fromLocal8Bit(shot));
            QTest::mouseClick(busy.cancelButton(), Qt::LeftButton);
        });
    });
    ASSERT_EQ(devsim_.control("fault silent once").rfind("ok", 0), 0u);
    QElapsedTimer clock;
    clock.start();
    const DeviceStateResult state = device_.readDeviceState();
    EXPECT_FALSE(state.reached());
    // Well under the 30-second timeout, so the cancel is what ended the wait.
    EXPECT_LT(clock.elapsed(), 5000) << "the cancel ends the 30-second wait";
    // The end-of-wait call to the observer hid the busy window.
    EXPECT_FALSE(busy.isVisible());
    EXPECT_TRUE(device_.readDeviceState().is(DeviceState::SelfCheck));
}

TEST(VarnoxDevice, CallsEveryCommandExportOfTheLibrary)
{
    // Every command shape the library exports must have an implementation in the facade.
    for (const DeviceCommandShape& shape : deviceCommandShapes())
        EXPECT_TRUE(VarnoxDevice::implements(QString::fromLatin1(shape.name))) << shape.name;
    VarnoxDevice device;
    // tax_declareCmd called with no arguments does not match its shape: it comes back with code 0
    // and a message, without reaching the library.
    const DeviceExchange refused = device.exchange(QStringLiteral("tax_declareCmd"), {});
    EXPECT_EQ(refused.code, 0) << "arguments the export does not take never reach the library";
    EXPECT_FALSE(refused.message.isEmpty());
}

} // namespace
