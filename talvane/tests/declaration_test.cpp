// SPDX-License-Identifier: MIT
// The tax declaration: the end-date rules, the natural-month and normal declarations with their card dialogue,
// the write-back of the completion mark, and the same flows against devsim through the real library.
#include "app/command_table.h"
#include "app/window_catalog.h"
#include "core/varnox_device.h"
#include "core/window_registry.h"
#include "devsim_process.h"
#include "issuing/invoice_record.h"
#include "reporting/declaration_dates.h"
#include "reporting/declaration_dialogs.h"
#include "reporting/declaration_flow.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QDateEdit>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// Parses an ISO date such as "2007-03-05". Text that does not parse gives an invalid QDate, so the
// tables below check for an empty field before calling it.
QDate day(const char* text) { return QDate::fromString(QString::fromLatin1(text), Qt::ISODate); }

// The dialogue texts become QStrings once, so the cases can use them both as expected prompt
// messages and as the question a scripted answer must meet.
const QString kAskForCardText = QString::fromUtf16(kAskForCard);
const QString kStoppedText = QString::fromUtf16(kStopped);

// --- End-date rules ----------------------------------------------------------------------------------------

TEST(DeclarationDates, NaturalMonthEndsAtYesterdayTheLastInvoicingDayOrTheStartMonthsEnd)
{
    // One end-date case: the device's current date, the declaration's start, the last invoicing
    // day, and the end the rule must give.
    struct Case {
        const char* device;
        const char* start;
        const char* lastInvoicing; // empty: the device cannot tell
        const char* end;
    };
    // Traced for the fifth row: the device date 2007-01-20 lies within the start's month, so the
    // end is yesterday, 2007-01-19. The last invoicing day 2007-02-10 is later than that and only
    // ever lowers the end, so the end stays 2007-01-19.
    const Case cases[] = {
        {"2007-03-05", "2007-01-05", "", "2007-01-31"},           // past the start's month: its last day
        {"2007-01-20", "2007-01-05", "", "2007-01-19"},           // within it: yesterday
        {"2007-03-05", "2007-01-05", "2007-01-10", "2007-01-10"}, // the last invoicing day lowers either
        {"2007-01-20", "2007-01-05", "2007-01-10", "2007-01-10"},
        {"2007-01-20", "2007-01-05", "2007-02-10", "2007-01-19"}, // a later one changes nothing
        {"2008-03-10", "2008-02-03", "", "2008-02-29"},           // leap February
        {"2007-01-01", "2006-12-01", "", "2006-12-31"},           // the month end across the year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.start + " " + c.lastInvoicing);
        // The first character decides: an empty lastInvoicing field becomes nullopt rather than an
        // invalid date, which is what the function receives when the device gives no last
        // invoicing day.
        const std::optional<QDate> last = *c.lastInvoicing ? std::optional<QDate>(day(c.lastInvoicing)) : std::nullopt;
        EXPECT_EQ(NaturalMonthEndDate(day(c.device), day(c.start), last), day(c.end));
    }
}

// The start plus 99 days works out as follows: 2007-01-05 plus 26 days is 01-31, plus 28 more is
// 02-28, plus 31 more is 03-31, and the last 14 give 2007-04-14.
TEST(DeclarationDates, NormalLatestIsTheLowestOfYesterdayLastInvoicingAndStartPlus99)
{
    // Device date 2007-03-05 gives yesterday 2007-03-04. The start plus 99, 2007-04-14, is later,
    // and there is no last invoicing day, so yesterday wins.
    EXPECT_EQ(LatestNormalEndDate(day("2007-03-05"), day("2007-01-05"), std::nullopt), day("2007-03-04"));
    // The last invoicing day, 2007-01-10, is lower than both yesterday and the start plus 99.
    EXPECT_EQ(LatestNormalEndDate(day("2007-03-05"), day("2007-01-05"), day("2007-01-10")), day("2007-01-10"));
    // Here the device is past the start plus 99: yesterday is 2007-05-31, and 2007-04-14 is the
    // lowest.
    EXPECT_EQ(LatestNormalEndDate(day("2007-06-01"), day("2007-01-05"), std::nullopt), day("2007-04-14"));
    EXPECT_EQ(LatestNormalEndDate(day("2007-06-01"), day("2007-01-05"), day("2007-09-01")), day("2007-04-14"));

    // Both limits included.
    EXPECT_TRUE(NormalEndDateAllowed(day("2007-01-05"), day("2007-01-05"), day("2007-03-04")));
    // The arguments are the candidate, the start and the latest, in that order. Both ends count,
    // so the start itself and the latest are accepted.
    EXPECT_TRUE(NormalEndDateAllowed(day("2007-03-04"), day("2007-01-05"), day("2007-03-04")));
    // One day either side of the range is refused.
    EXPECT_FALSE(NormalEndDateAllowed(day("2007-01-04"), day("2007-01-05"), day("2007-03-04")));
    EXPECT_FALSE(NormalEndDateAllowed(day("2007-03-05"), day("2007-01-05"), day("2007-03-04")));

    // Only the date part counts. A time of day or trailing padding after the date is ignored, and
    // an empty answer yields an invalid date.
    EXPECT_EQ(DeviceDate(QStringLiteral("2007-03-05 10:21")), day("2007-03-05"));
    EXPECT_EQ(DeviceDate(QStringLiteral("2007-01-05          ")), day("2007-01-05"));
    EXPECT_FALSE(DeviceDate(QStringLiteral("")).isValid());
}

// --- The flows with the scripted device ------------------------------------------------------------------

// Records the windows a flow opens by name.
class RecordingOpener final : public WindowOpener {
  public:
    // One window the flow asked for: its catalogue name and the arguments it passed. open()
    // records no arguments.
    struct Opened {
        QString name;
        QVariantMap arguments;
    };
    // Kept in call order and never cleared by the recorder itself. Tests clear it when they need a
    // fresh count.
    std::vector<Opened> opened;
    // Only records the name. Returning nullptr means no widget is created, so the flow under test
    // sees nothing shown.
    QWidget* open(const QString& name) override
    {
        opened.push_back({name, {}});
        return nullptr;
    }
    using WindowOpener::runModal;
    // Records the name and arguments and reports Accepted without showing anything, as if the
    // operator had confirmed the dialog. The result map is left untouched.
    int runModal(const QString& name, const QVariantMap& arguments, QVariantMap*) override
    {
        opened.push_back({name, arguments});
        return QDialog::Accepted;
    }
};

// The commands of the declaration itself, as the device saw them.
QStringList declarationCalls(const FakeDevice& device)
{
    // Keeps only the declaration's own commands, in the order sent, so expectations do not depend
    // on the reads (time, start, pending end) around them. Each entry is "name:argument", for
    // example "tax_declareCmd:2007-01-31".
    QStringList out;
    for (const QString& call : device.calls) {
        // None of the five names is a prefix of another, so each call is added at most once.
        for (const char* name : {"Choice_Device", "tax_declareCmd", "change_cardCmd", "stop_sendCmd", "tax_endCmd"}) {
            if (call.startsWith(QString::fromLatin1(name)))
                out << call;
        }
    }
    return out;
}

// Each test gets a fresh SQLite database and a scripted device. The standing replies below make a
// natural-month end of 2007-01-31 and a normal preset of 2007-03-04.
class DeclarationTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // open() returns nothing on success and a problem otherwise, so any failure to open stops
        // the test.
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        t_.session.setMachineNo(QStringLiteral("6200000000000017"));
        // Flows that open windows hand them to the recorder instead of creating them.
        t_.session.setWindowOpener(&opener_);
        // reply() sets a standing answer for every call of the command, while queue() in the tests
        // adds one answer for the next call only. That is why a test can fail a read once and the
        // following iteration reads normally again.
        t_.device.reply(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({"2007-03-05 10:21"})});
        t_.device.reply(QStringLiteral("Get_Declare_Start"), {1, {}, FakeDevice::texts({"2007-01-05"})});
        // The first text is the pending flag and the second the pending end date. "0" with no date
        // means nothing is pending, so no pending-declaration question is asked.
        t_.device.reply(QStringLiteral("getDeclareEndDate"), {1, {}, FakeDevice::texts({"0", ""})});
    }
    // The medium dialog, answered with the card or the removable disk.
    void chooseMedium(bool disk)
    {
        // Handles the next "Form3" shown through the dialog service. It checks the title and that
        // r1 is preselected. Choosing r2 makes the flow send Choice_Device:1 instead of
        // Choice_Device:0, as the expectations show.
        t_.dialogs.expect(QStringLiteral("Form3"), [disk](QDialog& d) {
            WindowDriver ui(d);
            EXPECT_EQ(d.windowTitle(), QStringLiteral("明细申报申报方式－选择"));
            EXPECT_TRUE(ui.find<QRadioButton>(QStringLiteral("r1"))->isChecked());
            if (disk)
                ui.find<QRadioButton>(QStringLiteral("r2"))->click();
            ui.press(QStringLiteral("Button1"));
        });
    }
    // The date dialog: checks its preset, then picks `pick` (the preset when invalid) and closes with "确定".
    void pickEndDate(const QDate& preset, const QDate& pick = {})
    {
        // Handles the next "Form11". The preset is checked before any change, so the test sees the
        // date the flow computed and not the one it picks.
        t_.dialogs.expect(QStringLiteral("Form11"), [preset, pick](QDialog& d) {
            WindowDriver ui(d);
            auto* edit = ui.find<QDateEdit>(QStringLiteral("dt_end"));
            EXPECT_EQ(edit->date(), preset);
            if (pick.isValid())
                edit->setDate(pick);
            ui.press(QStringLiteral("Button1"));
        });
    }
    // Runs one declaration on a new flow. Afterwards the session must not be left busy, and every
    // scripted answer must have been used. An answer left over means the flow asked fewer
    // questions than the case expects.
    bool declare(DeclarationFlow::Kind kind)
    {
        // The nullptr is the parent widget: no window owns the flow here.
        DeclarationFlow flow(t_.services, t_.session, nullptr);
        const bool declared = flow.declare(kind);
        EXPECT_FALSE(t_.session.busy());
        EXPECT_TRUE(t_.prompt.answers.empty()) << "questions left unasked";
        return declared;
    }
    // Returns the first column of every row as text. A statement that fails marks the test failed
    // and returns an empty list.
    QStringList rows(const QString& statement)
    {
        QSqlQuery q(t_.data.database());
        EXPECT_TRUE(q.exec(statement));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    // Members are built in declaration order: dir_ must exist before t_ takes its path.
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    RecordingOpener opener_;
};

using Script = std::function<void(FakeDevice&, ScriptedPrompt&)>;
// A reply with a result code and an optional message, and no data values. The cases below show
// what each code leads to in the flow.
FakeDevice::Reply answer(int code, const char* message = "") { return {code, QString::fromUtf8(message), {}}; }

// Every answer of the declaration and of the card changes, on the card medium (natural month, end 2007-01-31).
TEST_F(DeclarationTest, TheDeviceAnswersAndTheCardDialogue)
{
    // One run of the card dialogue. messages lists everything shown to the operator in order, and
    // declared is what declare() must return.
    struct Case {
        const char* name;
        Script script;
        QStringList messages;
        QStringList calls; // after Choice_Device:0 and tax_declareCmd:2007-01-31
        bool declared;
    };
    // A short alias so the table's message lists stay readable.
    const QString full = kAskForCardText;
    const std::vector<Case> cases = {
        {"declared at once", [](FakeDevice&, ScriptedPrompt&) {}, {"[window] 处理成功"}, {}, true},
        {"refused: the device's message",
         [](FakeDevice& d, ScriptedPrompt&) { d.queue("tax_declareCmd", answer(0, "申报截至日期小于上次申报日期")); },
         {"申报截至日期小于上次申报日期"},
         {},
         false},
        {"card full, the next card takes it",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // Code 2 from the declaration asks for another card. The answer is paired with the
             // question text it must meet.
             d.queue("tax_declareCmd", answer(2));
             p.answers.push_back({kAskForCardText, true});
         },
         {full, "[window] 申报成功"},
         {"change_cardCmd"},
         false}, // a changed user card leaves the details to the detail dialog
        {"a card of the wrong type, then the right one",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // The first change fails with a card-type message and the flow shows its own text for
             // it, not the device's. The second change has nothing queued and falls back to the
             // device's default answer, which completes the write.
             d.queue("tax_declareCmd", answer(2));
             d.queue("change_cardCmd", answer(0, "代码:88 卡类型错"));
             p.answers.push_back(true);
             p.answers.push_back(true);
         },
         {full, "[window] 卡类型不匹配", full, "[window] 申报成功"},
         {"change_cardCmd", "change_cardCmd"},
         false},
        {"a failed change shows the device's message and asks for a card again",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // Three changes: a read error, whose device message is shown before asking again,
             // then code 2 (full again), then the default answer. Each of the three asks for a
             // card, so three answers are needed.
             d.queue("tax_declareCmd", answer(2));
             d.queue("change_cardCmd", answer(0, "读卡错误"));
             d.queue("change_cardCmd", answer(2));
             p.answers.push_back(true);
             p.answers.push_back(true);
             p.answers.push_back(true);
         },
         {full, "读卡错误", full, full, "[window] 申报成功"},
         {"change_cardCmd", "change_cardCmd", "change_cardCmd"},
         false},
        {"detail cards complete the declaration",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // Code 3 starts the detail loop: the device's message is shown with "!!" added, and
             // the first change goes out without a question. Its code 2 then asks for a card. This
             // is the only card path where declare() returns true.
             d.queue("tax_declareCmd", answer(3, "请插入明细卡"));
             d.queue("change_cardCmd", answer(2));
             p.answers.push_back(true);
         },
         {"[window] 请插入明细卡!!", full, "[window] 申报成功"},
         {"change_cardCmd", "change_cardCmd"},
         true},
        {"no detail data ends the declaration",
         [](FakeDevice& d, ScriptedPrompt&) {
             // A failure in the detail loop with this message ends the declaration with no
             // question. No answers are scripted, so declare() would flag any question it asked.
             d.queue("tax_declareCmd", answer(3, "请插入明细卡"));
             d.queue("change_cardCmd", answer(0, "没有明细数据"));
         },
         {"[window] 请插入明细卡!!", "没有明细数据"},
         {"change_cardCmd"},
         false},
        {"a user card write error in the detail loop ends it",
         [](FakeDevice& d, ScriptedPrompt&) {
             // In the detail loop, code 5 from the change is an error shown in the window. The
             // same code from the declaration command below asks about overwriting instead.
             d.queue("tax_declareCmd", answer(3, "请插入明细卡"));
             d.queue("change_cardCmd", answer(5, "写用户卡错误"));
         },
         {"[window] 请插入明细卡!!", "[window] 写用户卡错误"},
         {"change_cardCmd"},
         false},
        {"overwrite accepted",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // Accepting the overwrite sends a card change, whose default answer succeeds.
             d.queue("tax_declareCmd", answer(5));
             p.answers.push_back({QStringLiteral("是否覆盖卡中已有的申报信息"), true});
         },
         {"是否覆盖卡中已有的申报信息", "[window] 申报成功"},
         {"change_cardCmd"},
         false},
        {"overwrite declined, the device asks for another card",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // Declining sends stop_sendCmd. Its code 2 asks for another card, which the second
             // answer accepts.
             d.queue("tax_declareCmd", answer(5));
             d.queue("stop_sendCmd", answer(2));
             p.answers.push_back(false);
             p.answers.push_back(true);
         },
         {"是否覆盖卡中已有的申报信息", full, "[window] 申报成功"},
         {"stop_sendCmd", "change_cardCmd"},
         false},
        {"overwrite declined, the write ends",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // Stop answered with code 1: the write ends quietly with nothing more shown.
             d.queue("tax_declareCmd", answer(5));
             d.queue("stop_sendCmd", answer(1));
             p.answers.push_back(false);
         },
         {"是否覆盖卡中已有的申报信息"},
         {"stop_sendCmd"},
         false},
        {"overwrite declined and refused",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // A stop refused with code 0 shows the device's message and ends.
             d.queue("tax_declareCmd", answer(5));
             d.queue("stop_sendCmd", answer(0, "停止失败"));
             p.answers.push_back(false);
         },
         {"是否覆盖卡中已有的申报信息", "停止失败"},
         {"stop_sendCmd"},
         false},
        {"an overwrite asked by a changed card hands over, no change after the success",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // Code 4 from a card change asks the overwrite question. Accepting it sends one more
             // change, and after its success no further change follows.
             d.queue("tax_declareCmd", answer(2));
             d.queue("change_cardCmd", answer(4));
             p.answers.push_back(true);
             p.answers.push_back({QStringLiteral("是否覆盖卡中已有的申报信息"), true});
         },
         {full, "是否覆盖卡中已有的申报信息", "[window] 申报成功"},
         {"change_cardCmd", "change_cardCmd"},
         false},
        {"stopping at the request for a card ends the write",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // Declining the request for a card sends stop_sendCmd and shows the stopped text.
             d.queue("tax_declareCmd", answer(2));
             p.answers.push_back({kAskForCardText, false});
         },
         {full, kStoppedText},
         {"stop_sendCmd"},
         false},
        {"stopping after cards that keep failing",
         [](FakeDevice& d, ScriptedPrompt& p) {
             // reply() rather than queue(): every change answers "无卡", so the loop only ends when
             // the operator declines. Traced: the detail message, a change, its message, a
             // question (yes), a change, its message, a question (no), then stop.
             d.queue("tax_declareCmd", answer(3, "请插入明细卡"));
             d.reply("change_cardCmd", answer(0, "无卡"));
             p.answers.push_back(true);
             p.answers.push_back(false);
         },
         {"[window] 请插入明细卡!!", "无卡", full, "无卡", full, kStoppedText},
         {"change_cardCmd", "change_cardCmd", "stop_sendCmd"},
         false},
    };
    // Each case starts from a clean device and prompt. The standing change_cardCmd reply set by
    // the last case is erased, so it cannot leak into the next case if the order changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_.device.queued.clear();
        t_.device.replies.erase(QStringLiteral("change_cardCmd"));
        t_.device.calls.clear();
        t_.prompt.clear();
        c.script(t_.device, t_.prompt);
        // Each declaration shows the medium dialog once, so its handler is registered again for
        // every case.
        chooseMedium(false);
        EXPECT_EQ(declare(DeclarationFlow::Kind::NaturalMonth), c.declared);
        EXPECT_EQ(t_.prompt.messages, c.messages);
        // Every case on the card medium begins with the card medium chosen and the natural-month
        // end of 2007-01-31.
        EXPECT_EQ(declarationCalls(t_.device), QStringList({"Choice_Device:0", "tax_declareCmd:2007-01-31"}) + c.calls);
        EXPECT_TRUE(opener_.opened.empty()) << "no detail dialog on the card medium";
    }
}

// The same flow with the removable disk chosen: the outcome decides whether the detail dialog is
// opened, and with what.
TEST_F(DeclarationTest, OnTheRemovableDiskTheDetailDialogOffersOnlyTheDisk)
{
    // Declared: the detail dialog with "U盘" only.
    chooseMedium(true);
    // After a successful declaration the flow opens Form2 modally, passing diskOnly as true.
    EXPECT_TRUE(declare(DeclarationFlow::Kind::NaturalMonth));
    EXPECT_EQ(declarationCalls(t_.device), (QStringList{"Choice_Device:1", "tax_declareCmd:2007-01-31"}));
    ASSERT_EQ(opener_.opened.size(), 1u);
    EXPECT_EQ(opener_.opened[0].name, QStringLiteral("Form2"));
    EXPECT_EQ(opener_.opened[0].arguments, (QVariantMap{{QStringLiteral("diskOnly"), true}}));

    // Refused: no dialog.
    opener_.opened.clear();
    // A refused declaration returns false before any dialog is opened.
    t_.device.queue(QStringLiteral("tax_declareCmd"), answer(0, "申报截至日期错误"));
    chooseMedium(true);
    EXPECT_FALSE(declare(DeclarationFlow::Kind::NaturalMonth));
    EXPECT_TRUE(opener_.opened.empty());

    // The medium the device does not take: its message, no declaration.
    t_.prompt.clear();
    t_.device.calls.clear();
    // Choice_Device refused: its message is the only one shown and tax_declareCmd is never sent.
    t_.device.queue(QStringLiteral("Choice_Device"), answer(0, "介质错误"));
    chooseMedium(true);
    EXPECT_FALSE(declare(DeclarationFlow::Kind::NaturalMonth));
    EXPECT_EQ(t_.prompt.messages, QStringList{"介质错误"});
    EXPECT_EQ(declarationCalls(t_.device), QStringList{"Choice_Device:1"});

    // Esc on the medium dialog: the declaration is cancelled, nothing is sent.
    t_.device.calls.clear();
    t_.prompt.clear();
    // Here the dialog is really shown and Esc is pressed on it, so rejection goes through Qt's own
    // key handling rather than a call to reject().
    t_.dialogs.expect(QStringLiteral("Form3"), [](QDialog& d) {
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, 1000));
        QTest::keyClick(WindowDriver(d).find<QWidget>(QStringLiteral("r1")), Qt::Key_Escape);
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_FALSE(d.isVisible());
    });
    // A rejected medium dialog makes declare() return false before any command is sent.
    EXPECT_FALSE(declare(DeclarationFlow::Kind::NaturalMonth));
    EXPECT_TRUE(declarationCalls(t_.device).isEmpty()) << declarationCalls(t_.device).join(u' ').toStdString();
    EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(DeclarationTest, NaturalMonthTakesTheLastInvoicingDateIntoAccount)
{
    // endMakedate in the user-information element is where the last invoicing day is read.
    // 2007-01-10 is below 2007-01-31, so it becomes the end.
    t_.device.elements[ElementFamily::UserInfo].insert(QStringLiteral("endMakedate"), QStringLiteral("2007-01-10"));
    chooseMedium(false);
    EXPECT_TRUE(declare(DeclarationFlow::Kind::NaturalMonth));
    EXPECT_TRUE(t_.device.calls.contains(QStringLiteral("tax_declareCmd:2007-01-10")));
}

TEST_F(DeclarationTest, APendingDeclarationIsOfferedBeforeAnythingIsSent)
{
    // The pending flag is set with end 2006-12-31, so both kinds ask about it before sending
    // anything.
    t_.device.reply(QStringLiteral("getDeclareEndDate"), {1, {}, FakeDevice::texts({"1", "2006-12-31"})});
    for (const auto kind : {DeclarationFlow::Kind::NaturalMonth, DeclarationFlow::Kind::Normal}) {
        SCOPED_TRACE(kind == DeclarationFlow::Kind::Normal ? "normal" : "natural month");
        // Cancel: nothing sent.
        t_.device.calls.clear();
        t_.prompt.clear();
        // Declining the pending declaration returns false and sends nothing at all, not even
        // Choice_Device.
        t_.prompt.answers.push_back({QStringLiteral("是否申报上次申报记录?"), false});
        EXPECT_FALSE(declare(kind));
        // The question goes through confirm(), not question().
        EXPECT_EQ(t_.prompt.texts(PromptKind::Confirm), QStringList{"是否申报上次申报记录?"});
        EXPECT_TRUE(declarationCalls(t_.device).isEmpty());

        // OK: the pending end date, and no date dialog.
        t_.device.calls.clear();
        // Accepting uses the pending end date as it stands, for the normal kind too, so no date
        // dialog is needed.
        t_.prompt.answers.push_back(true);
        chooseMedium(false);
        EXPECT_TRUE(declare(kind));
        EXPECT_EQ(declarationCalls(t_.device), (QStringList{"Choice_Device:0", "tax_declareCmd:2006-12-31"}));
    }
    EXPECT_FALSE(t_.dialogs.shown.contains(QStringLiteral("Form11")));
}

TEST_F(DeclarationTest, NormalEndDateIsPickedWithinItsLimits)
{
    // One normal declaration. The preset is the latest allowed end, and pick is what the operator
    // sets.
    struct Case {
        const char* lastInvoicing;
        const char* preset;
        const char* pick; // empty: the preset
        bool accepted;
    };
    // The fixture's device date is 2007-03-05 and its start 2007-01-05, so without a last
    // invoicing day the latest end is yesterday, 2007-03-04.
    const Case cases[] = {
        {"", "2007-03-04", "", true},                      // yesterday
        {"2007-01-10", "2007-01-10", "", true},            // the last invoicing day
        {"", "2007-03-04", "2007-01-05", true},            // the start itself
        {"", "2007-03-04", "2007-01-04", false},           // before the start
        {"2007-01-10", "2007-01-10", "2007-01-11", false}, // past the latest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lastInvoicing) + " pick " + c.pick);
        // An empty value stands in for the device giving no last invoicing day. It is overwritten
        // by each case so none leaks into the next.
        t_.device.elements[ElementFamily::UserInfo][QStringLiteral("endMakedate")] =
            QString::fromLatin1(c.lastInvoicing);
        t_.device.calls.clear();
        t_.prompt.clear();
        pickEndDate(day(c.preset), *c.pick ? day(c.pick) : QDate());
        // A refused date stops before the medium dialog, so it is only expected when the date is
        // accepted.
        if (c.accepted)
            chooseMedium(false);
        EXPECT_EQ(declare(DeclarationFlow::Kind::Normal), c.accepted);
        const QString chosen = QString::fromLatin1(*c.pick ? c.pick : c.preset);
        if (c.accepted) {
            EXPECT_EQ(declarationCalls(t_.device), (QStringList{"Choice_Device:0", "tax_declareCmd:" + chosen}));
        } else {
            EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 截至日期错误"});
            EXPECT_TRUE(declarationCalls(t_.device).isEmpty());
        }
    }

    // Start + 99 days bounds a long period; the dialog closed without "确定" declares nothing.
    t_.device.elements[ElementFamily::UserInfo].clear();
    // With device date 2007-06-01 the start plus 99, 2007-04-14, is lower than yesterday and
    // becomes the preset.
    t_.device.reply(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({"2007-06-01 08:00"})});
    t_.device.calls.clear();
    t_.dialogs.expect(QStringLiteral("Form11"), [](QDialog& d) {
        EXPECT_EQ(WindowDriver(d).find<QDateEdit>(QStringLiteral("dt_end"))->date(), day("2007-04-14"));
        // Closing the dialog without "确定" declares nothing.
        d.reject();
    });
    EXPECT_FALSE(declare(DeclarationFlow::Kind::Normal));
    EXPECT_TRUE(declarationCalls(t_.device).isEmpty());
}

TEST_F(DeclarationTest, AFailedReadStopsWithTheDevicesMessage)
{
    // Each of the three reads is failed once for each kind. queue() answers only the next call, so
    // the other reads in later iterations succeed again.
    for (const char* command : {"get_timeCmd", "Get_Declare_Start", "getDeclareEndDate"}) {
        for (const auto kind : {DeclarationFlow::Kind::NaturalMonth, DeclarationFlow::Kind::Normal}) {
            SCOPED_TRACE(command);
            t_.device.calls.clear();
            t_.prompt.clear();
            t_.device.queue(QString::fromLatin1(command), answer(0, "通讯超时"));
            EXPECT_FALSE(declare(kind));
            EXPECT_EQ(t_.prompt.messages, QStringList{"通讯超时"});
            EXPECT_TRUE(declarationCalls(t_.device).isEmpty());
        }
    }
    // A device that gives no date: the facade refuses the answer's form, and the declaration stops with that.
    t_.prompt.clear();
    // Code 1 but text that is not a date: the failure comes from the facade's check of the answer,
    // not from the device.
    t_.device.queue(QStringLiteral("get_timeCmd"), {1, {}, FakeDevice::texts({"????"})});
    EXPECT_FALSE(declare(DeclarationFlow::Kind::NaturalMonth));
    EXPECT_EQ(t_.prompt.messages, QStringList{"税控器应答格式错误"});
    EXPECT_TRUE(declarationCalls(t_.device).isEmpty());
}

TEST_F(DeclarationTest, WriteBackClearsTheLocalFlagOnlyWhenTheDeviceTookIt)
{
    // One declaration row whose flag is '1'. Only the write-back may change it.
    QSqlQuery(t_.data.database())
        .exec(QStringLiteral("insert into tb_taxinfo(flag, taxdate) values ('1', '2007-01-05')"));
    DeclarationFlow flow(t_.services, t_.session, nullptr);

    // The first tax_endCmd is refused: its message is shown and the flag stays '1'.
    t_.device.queue(QStringLiteral("tax_endCmd"), answer(0, "请到税局完税"));
    EXPECT_FALSE(flow.writeBackTaxPaid());
    EXPECT_EQ(t_.prompt.messages, QStringList{"请到税局完税"});
    EXPECT_EQ(rows(QStringLiteral("select flag from tb_taxinfo")), QStringList{"1"});

    t_.prompt.clear();
    // With nothing queued, tax_endCmd takes the default answer: the success text is shown and the
    // flag becomes '0'.
    EXPECT_TRUE(flow.writeBackTaxPaid());
    EXPECT_EQ(t_.prompt.messages, QStringList{"完税标志回写成功！"});
    EXPECT_EQ(rows(QStringLiteral("select flag from tb_taxinfo")), QStringList{"0"});
}

// The menu's declaration items are commands of the table: running one runs its flow, with no window of its own.
TEST_F(DeclarationTest, TheMenuCommandsRunTheirFlows)
{
    // The catalogue must hold Form2, the detail dialog that the disk path opens by name.
    WindowRegistry registry;
    registerWindows(registry);
    EXPECT_TRUE(registry.has(QStringLiteral("Form2")));

    // Looks a menu item up in the command table and runs its task with no parent window. A missing
    // command or task stops only this lambda, and the next check then fails.
    const auto run = [&](const char* item) {
        const Command* command = findCommand(QString::fromLatin1(item));
        ASSERT_TRUE(command && command->task) << item;
        command->task(t_.services, t_.session, nullptr);
    };
    // As the calls show, N20 runs the write-back.
    run("N20");
    EXPECT_EQ(declarationCalls(t_.device), QStringList{"tax_endCmd"});
    EXPECT_EQ(t_.prompt.messages, QStringList{"完税标志回写成功！"});

    // n42 runs the normal declaration: its date dialog is answered with the preset, then the card
    // medium is chosen.
    pickEndDate(day("2007-03-04"));
    chooseMedium(false);
    run("n42");
    EXPECT_TRUE(t_.device.calls.contains(QStringLiteral("tax_declareCmd:2007-03-04")));
}

// --- Against devsim through the real library ----------------------------------------------------------

// The real library, with a hook that runs before each command (to change cards or cut the line at that moment).
class HookedDevice final : public DeviceFacade {
  public:
    // Runs before the library sends the command, so a card swapped or a fault set here is in place
    // when the simulator receives it.
    std::function<void(const QString&)> before;
    // Command names only, without arguments, unlike the fake device's "name:argument" entries.
    QStringList calls;
    DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) override
    {
        calls << command;
        if (before)
            before(command);
        return inner.exchange(command, args);
    }
    // Element reads pass straight through and are neither recorded nor hooked.
    std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bufferBytes) override
    {
        return inner.readElement(family, key, bufferBytes);
    }
    // The real device library. It talks to the simulator through the port set up in SetUp.
    VarnoxDevice inner;
};

// The scripted prompt, with a hook that runs when a question is asked (the operator changes the card, then
// answers).
class HookedPrompt final : public PromptService {
  public:
    explicit HookedPrompt(ScriptedPrompt& inner) : inner_(inner) {}
    // Runs before the scripted answer is taken, so the operator's action (a card swap) is done
    // before the flow sends its next command.
    std::function<void(const QString&)> onQuestion;

    // Every other call is forwarded unchanged, so messages and answers are kept in the scripted
    // prompt the tests read.
    void information(QWidget* p, const QString& text) override { inner_.information(p, text); }
    void warning(QWidget* p, const QString& text) override { inner_.warning(p, text); }
    void error(QWidget* p, const QString& text) override { inner_.error(p, text); }
    bool question(QWidget* p, const QString& text) override
    {
        if (onQuestion)
            onQuestion(text);
        return inner_.question(p, text);
    }
    // Not hooked: the pending-declaration question arrives here, so onQuestion never sees it.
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
};

// rfind from position 0 can only match at the start, so this is a prefix test on the simulator's
// answer.
bool ok(const std::string& answer) { return answer.rfind("ok", 0) == 0; }

class DeclarationDevsimTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The simulator process must be running before the library can be pointed at its link.
        ASSERT_TRUE(devsim_.started());
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        // The library resolves the "com1" port through this variable, so it opens the simulator's
        // link.
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        VarnoxDevice& d = device_.inner;
        // Each step must end Done: the device goes online, is set up, gets an operator, and
        // receives invoice rolls. Roll 1 is then put in use, so invoices can be issued. Any
        // failure stops the test before a declaration is tried.
        ASSERT_TRUE(d.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
        ASSERT_TRUE(d.beginInit().is(CommandOutcome::Done));
        ASSERT_TRUE(d.initDevice().is(CommandOutcome::Done));
        ASSERT_TRUE(d.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
        ASSERT_TRUE(d.deliverInvoices().is(CommandOutcome::Done));
        ASSERT_FALSE(d.readDeliveredRolls().rolls.isEmpty());
        ASSERT_TRUE(d.inputInvoiceRoll(1).is(CommandOutcome::Done));
        // The device's own date at setup. After nextDay() it is yesterday, which is the
        // natural-month end the tests expect to see pending.
        initDay_ = DeviceDate(d.readDeviceTime().time);
        ASSERT_TRUE(initDay_.isValid());
        t_.session.setMachineNo(QStringLiteral("6200000000000017"));
        t_.session.setWindowOpener(&opener_);
    }
    // Issues one invoice with a single line at the given amount. The current invoice number is
    // read and checked first, and each step must end Done.
    void issue(const char* amount)
    {
        const QString a = QString::fromLatin1(amount);
        const QByteArray record =
            BuildInvoiceRecord(QStringLiteral("000"), QStringLiteral("甲"),
                               {{QStringLiteral("咖啡"), QStringLiteral("1"), QStringLiteral("1"), a, a}});
        const CurrentInvoiceResult current = device_.inner.readCurrentInvoice();
        ASSERT_TRUE(device_.inner.checkCurrentInvoice(current.invoiceNo).is(CommandOutcome::Done));
        const IssuedInvoiceResult issued = device_.inner.issueInvoice(record, false);
        ASSERT_TRUE(issued.is(CommandOutcome::Done)) << issued.reply.text(30).toStdString();
    }
    // Moves the simulator clock one day on, so the day of setup becomes a past day that the period
    // can end at.
    void nextDay() { ASSERT_TRUE(ok(devsim_.control("clock advance 1"))); }
    void chooseMedium(bool disk)
    {
        t_.dialogs.expect(QStringLiteral("Form3"), [disk](QDialog& d) {
            WindowDriver ui(d);
            if (disk)
                ui.find<QRadioButton>(QStringLiteral("r2"))->click();
            ui.press(QStringLiteral("Button1"));
        });
    }
    // Uses services_, so the hooked device and hooked prompt take part, rather than the fake ones
    // in t_.
    bool declareNaturalMonth(bool disk = false)
    {
        chooseMedium(disk);
        DeclarationFlow flow(services_, t_.session, nullptr);
        const bool declared = flow.declare(DeclarationFlow::Kind::NaturalMonth);
        EXPECT_FALSE(t_.session.busy());
        EXPECT_TRUE(t_.prompt.answers.empty());
        return declared;
    }
    // The device's pending end date, cut to the date part. An empty string means nothing is
    // pending.
    QString pendingEnd()
    {
        const PendingDeclarationResult p = device_.inner.readPendingDeclaration();
        EXPECT_FALSE(p.failed()) << p.reply.text(30).toStdString();
        return p.pending ? p.endDate.left(10) : QString();
    }
    QString initDay() const { return initDay_.toString(QStringLiteral("yyyy-MM-dd")); }
    std::string control(const std::string& line) { return devsim_.control(line); }

    // Declaration order is build order: simDir_ before the process that uses its path, t_ before
    // prompt_ that wraps t_.prompt, and prompt_ and device_ before services_ that refers to both.
    TempDir simDir_;
    DevsimProcess devsim_{DEVSIM_BINARY, simDir_.path(), {"--fresh"}};
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    HookedDevice device_;
    HookedPrompt prompt_{t_.prompt};
    AppServices services_{prompt_, t_.dialogs, t_.control, device_, t_.data, t_.printing, t_.reports};
    RecordingOpener opener_;
    QDate initDay_;
};

TEST_F(DeclarationDevsimTest, NaturalMonthOntoTheCardsThenTheWriteBackOnceTheTaxOfficeMarkedIt)
{
    // Two invoices in the period, so the device wants a detail card after the user card.
    issue("12.00");
    issue("3.50");
    nextDay();
    // The period holds invoices: after the user card the device wants the detail card, which the operator
    // inserts when told to.
    device_.before = [&](const QString& command) {
        if (command == QLatin1String("change_cardCmd")) {
            EXPECT_TRUE(ok(control("card swap detail-1")));
        }
    };
    EXPECT_TRUE(declareNaturalMonth());
    device_.before = nullptr;
    EXPECT_EQ(t_.prompt.messages, (QStringList{"[window] 请插入明细卡!!", "[window] 申报成功"}));
    EXPECT_EQ(pendingEnd(), initDay());
    EXPECT_TRUE(opener_.opened.empty());

    // The user card back in; the write-back waits for the tax office's mark.
    ASSERT_TRUE(ok(control("card swap user"))) << control("card list");
    // A local declaration row marked '1', waiting for the write-back.
    QSqlQuery(t_.data.database()).exec(QStringLiteral("insert into tb_taxinfo(flag, taxdate) values ('1', '')"));
    DeclarationFlow flow(services_, t_.session, nullptr);
    t_.prompt.clear();
    // Before the tax office's mark on the card, the device refuses. The declaration stays pending
    // and the flag is unchanged.
    EXPECT_FALSE(flow.writeBackTaxPaid());
    ASSERT_EQ(t_.prompt.messages.size(), 1);
    EXPECT_EQ(t_.prompt.messages[0], QStringLiteral("请到税局完税"));
    EXPECT_EQ(pendingEnd(), initDay());

    // The simulator's tax-paid mark on the card. After it the write-back succeeds and clears both
    // the pending declaration and the local flag.
    ASSERT_TRUE(ok(control("card taxpaid")));
    t_.prompt.clear();
    EXPECT_TRUE(flow.writeBackTaxPaid());
    EXPECT_EQ(t_.prompt.messages, QStringList{"完税标志回写成功！"});
    EXPECT_EQ(pendingEnd(), QString());
    QSqlQuery q(t_.data.database());
    ASSERT_TRUE(q.exec(QStringLiteral("select flag from tb_taxinfo")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("0"));
}

TEST_F(DeclarationDevsimTest, AFullUserCardIsChangedForTheSpare)
{
    nextDay();
    // The user card reports full, so the declaration answers by asking for another card.
    ASSERT_TRUE(ok(control("card set user full on")));
    // When asked for a card, the operator swaps in the spare before answering yes.
    prompt_.onQuestion = [&](const QString& text) {
        if (text == kAskForCardText) {
            EXPECT_TRUE(ok(control("card swap user-spare")));
        }
    };
    t_.prompt.answers.push_back({kAskForCardText, true});
    EXPECT_FALSE(declareNaturalMonth()); // written onto the spare; its details go with the detail dialog
    EXPECT_EQ(t_.prompt.messages, (QStringList{kAskForCardText, "[window] 申报成功"}));
    EXPECT_EQ(pendingEnd(), initDay());
}

TEST_F(DeclarationDevsimTest, StoppingAtAFullCardLeavesTheDeviceReadyForASecondAttempt)
{
    nextDay();
    ASSERT_TRUE(ok(control("card set user full on")));
    // Declining at the card request sends stop_sendCmd, as the check of device_.calls shows.
    t_.prompt.answers.push_back({kAskForCardText, false});
    EXPECT_FALSE(declareNaturalMonth());
    EXPECT_EQ(t_.prompt.messages, (QStringList{kAskForCardText, kStoppedText}));
    EXPECT_TRUE(device_.calls.contains(QStringLiteral("stop_sendCmd")));

    // The device took nothing: no declaration pending. With another user card the next attempt completes.
    EXPECT_EQ(pendingEnd(), QString());
    // Clearing the full state stands for another user card. Nothing is pending, so no question is
    // asked this time.
    ASSERT_TRUE(ok(control("card set user full off")));
    t_.prompt.clear();
    EXPECT_TRUE(declareNaturalMonth());
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 处理成功"});
    EXPECT_EQ(pendingEnd(), initDay());
}

TEST_F(DeclarationDevsimTest, OntoTheRemovableDiskTheDetailDialogIsOffered)
{
    issue("8.00");
    nextDay();
    // Onto the disk the device finishes at once, and then the detail dialog is opened with
    // diskOnly set.
    EXPECT_TRUE(declareNaturalMonth(true));
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 处理成功"});
    EXPECT_TRUE(device_.calls.contains(QStringLiteral("Choice_Device")));
    ASSERT_EQ(opener_.opened.size(), 1u);
    EXPECT_EQ(opener_.opened[0].name, QStringLiteral("Form2"));
    EXPECT_EQ(opener_.opened[0].arguments.value(QStringLiteral("diskOnly")), QVariant(true));
    EXPECT_EQ(pendingEnd(), initDay());
}

TEST_F(DeclarationDevsimTest, ALineCutDuringTheDeclarationStopsAndASecondAttemptSucceeds)
{
    nextDay();
    // The device carries the declaration out; its answer is cut after a few bytes.
    device_.before = [&](const QString& command) {
        if (command == QLatin1String("tax_declareCmd")) {
            EXPECT_TRUE(ok(control("fault cutans once 3")));
        }
    };
    EXPECT_FALSE(declareNaturalMonth());
    device_.before = nullptr;
    EXPECT_EQ(t_.prompt.messages, QStringList{"与端口设备通讯失败"}); // the library's text for a lost line
    // Brings the line back so the second attempt can talk to the device.
    EXPECT_TRUE(ok(control("line up")));

    // The declaration is pending on the device: the second attempt offers it and completes it.
    t_.prompt.clear();
    // The cut answer left the declaration pending, so the second attempt asks about it first.
    t_.prompt.answers.push_back({QStringLiteral("是否申报上次申报记录?"), true});
    EXPECT_TRUE(declareNaturalMonth());
    EXPECT_EQ(t_.prompt.messages, (QStringList{"是否申报上次申报记录?", "[window] 处理成功"}));
    EXPECT_EQ(pendingEnd(), initDay());
}

} // namespace

TEST_F(DeclarationDevsimTest, ADeviceThatKeepsAnsweringBusyIsWaitedFor)
{
    nextDay();
    // The simulator answers busy for a while around the declaration, and the flow waits instead of
    // failing.
    device_.before = [&](const QString& command) {
        if (command == QLatin1String("tax_declareCmd")) {
            EXPECT_TRUE(ok(control("fault wt once 6")));
        }
    };
    EXPECT_TRUE(declareNaturalMonth());
    device_.before = nullptr;
    // The fault report shows the busy fault as used up, which proves the busy answers were really
    // given.
    EXPECT_NE(control("fault").find("wt:off"), std::string::npos) << "the busy answers were given";
    EXPECT_EQ(t_.prompt.messages, QStringList{"[window] 处理成功"});
    EXPECT_EQ(pendingEnd(), initDay());
}

TEST_F(DeclarationDevsimTest, ACardPulledDuringTheCardDialogueStopsAndASecondAttemptSucceeds)
{
    issue("12.00");
    nextDay();
    // The operator pulls the user card when asked for the detail card and inserts nothing, then stops.
    device_.before = [&](const QString& command) {
        if (command == QLatin1String("change_cardCmd")) {
            EXPECT_TRUE(ok(control("card remove user")));
        }
    };
    t_.prompt.answers.push_back({kAskForCardText, false});
    EXPECT_FALSE(declareNaturalMonth());
    device_.before = nullptr;
    // The changes in between add failure messages and questions, so only the first and last
    // messages are checked.
    ASSERT_GE(t_.prompt.messages.size(), 3);
    EXPECT_EQ(t_.prompt.messages.front(), QStringLiteral("[window] 请插入明细卡!!"));
    EXPECT_EQ(t_.prompt.messages.back(), kStoppedText);
    // The user card took the declaration before it was pulled; only the details are missing.
    EXPECT_EQ(pendingEnd(), initDay());

    // The user card back in; the second attempt offers the pending declaration and runs the dialogue to its end.
    ASSERT_TRUE(ok(control("card insert user"))) << control("card list");
    // For the second attempt each change swaps in the detail card, so the dialogue runs to
    // success.
    device_.before = [&](const QString& command) {
        if (command == QLatin1String("change_cardCmd")) {
            EXPECT_TRUE(ok(control("card swap detail-1")));
        }
    };
    t_.prompt.clear();
    t_.prompt.answers.push_back({QStringLiteral("是否申报上次申报记录?"), true});
    EXPECT_TRUE(declareNaturalMonth());
    device_.before = nullptr;
    EXPECT_EQ(t_.prompt.messages,
              (QStringList{"是否申报上次申报记录?", "[window] 请插入明细卡!!", "[window] 申报成功"}));
    EXPECT_EQ(pendingEnd(), initDay());
}
