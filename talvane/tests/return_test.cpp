// SPDX-License-Identifier: MIT
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "core/window_registry.h"
#include "decimal_sql.h"
#include "decimal_text.h"
#include "issuing/return_form.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// Invoice code written into every seeded row. A double click hands it back as oldinvcode, while
// the return button hands an empty code. FilterLooksOnlyAtTheShownColumns types a four-character
// slice of it that appears in no shown column.
const QString kCode = QStringLiteral("11000613200000000001");
// The counter's machine number. SetUp puts it on the session, and invoice() writes it into each
// row's machineno, so the search's per-counter filter finds the seeded rows.
const QString kMachine = QStringLiteral("123456789012");

// Stands in for the issuing form: keeps the arguments it was handed.
class FakeIssuingForm final : public QDialog, public TakesArguments {
  public:
    // The fake keeps a reference to the fixture's list, so it must not outlive that list. Its
    // object name is the same name the fixture registers it under and the dialog expectations use.
    explicit FakeIssuingForm(QList<QVariantMap>& handed, QWidget* parent) : QDialog(parent), handed_(handed)
    {
        setObjectName(QStringLiteral("frm_openinv"));
    }
    // Each call appends rather than replaces, so a test that compares against a one-element list
    // also proves the hand-over happened exactly once.
    void setArguments(const QVariantMap& arguments) override { handed_ << arguments; }

  private:
    // Every fake made during one test appends to this same fixture-owned list.
    QList<QVariantMap>& handed_;
};

// Opens windows by name as the main window does: made from the registry, given their arguments, run modally.
class RecordingOpener final : public WindowOpener {
  public:
    // Both references point at fixture members declared before the opener, and members are built
    // in declaration order, so both are live when it is constructed.
    RecordingOpener(TestServices& t, WindowRegistry& registry) : t_(t), registry_(registry) {}
    QWidget* open(const QString&) override { return nullptr; }
    using WindowOpener::runModal;
    // Builds the named window from the registry with the fixture's services and session and no
    // parent. It hands over the arguments if the window takes them, then lets the test dialog
    // service play the expectation registered for it. The unique_ptr destroys the window once that
    // run returns, and the third parameter is ignored.
    int runModal(const QString& name, const QVariantMap& arguments, QVariantMap*) override
    {
        std::unique_ptr<QWidget> window(registry_.create(name, t_.services, t_.session, nullptr));
        auto* dialog = qobject_cast<QDialog*>(window.get());
        // A name the registry does not turn into a QDialog gives -1 instead of a run; qobject_cast
        // yields null for a null pointer too.
        if (!dialog)
            return -1;
        // dynamic_cast reaches the second, non-Qt base of the dialog.
        if (auto* taker = dynamic_cast<TakesArguments*>(dialog))
            taker->setArguments(arguments);
        return t_.dialogs.run(*dialog);
    }

  private:
    TestServices& t_;
    WindowRegistry& registry_;
};

// The map the return window is expected to hand the issuing form. A double click on 00000002 gives
// {"00000002", kCode, true}; the return button after typing 123 gives {"123", "", false}.
QVariantMap handOver(const QString& number, const QString& code, bool linesLoaded)
{
    return {{QStringLiteral("ordinvno"), number},
            {QStringLiteral("oldinvcode"), code},
            {QStringLiteral("linesLoaded"), linesLoaded}};
}

class ReturnTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Each test gets a fresh SQLite database in its own temporary folder; nullopt means the
        // open reported no error.
        ASSERT_EQ(t.data.open(sqliteConnectionString(createSqliteDatabase(dir))), std::nullopt);
        // Any runModal of "frm_openinv" through the opener now makes the fake, so whatever the
        // return window hands over lands in handed.
        registry.add(QStringLiteral("frm_openinv"), [this](AppServices&, Session&, QWidget* parent) -> QWidget* {
            return new FakeIssuingForm(handed, parent);
        });
        // With the opener on the session, the return window's hand-over goes through
        // RecordingOpener::runModal.
        t.session.setWindowOpener(&opener);
        t.session.setMachineNo(kMachine);
    }

    // Stored under this counter's machine number, as the commit stores it.
    void invoice(const QString& invno, const char* amount, const QString& opentime, int status)
    {
        // The fourteen values are bound by position in the column order of the insert. The amount
        // goes through parseDecimal<2> and is dereferenced, so it must be a valid decimal.
        // Statuses used in the tests: 1 is listed; 2, 3 and 4 are the kinds the tests expect to
        // stay out.
        QSqlQuery q(t.data.database());
        ASSERT_TRUE(q.prepare(QStringLiteral("insert into tb_bill (invno, netprice, capprice, opentime, oprator, "
                                             "paymode, status, ordinvno, reserve, guestname, itemcount, invcode, "
                                             "watercode, machineno) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")));
        for (const QVariant& v :
             QVariantList{invno, taldb::toSqlValue(*taldb::parseDecimal<2>(QString::fromLatin1(amount))),
                          QStringLiteral("壹元整"), opentime, QStringLiteral("管理员"), QStringLiteral("现金"), status,
                          QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("甲"), 1, kCode, QStringLiteral("W"),
                          kMachine})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }
    // The return window on the given day, shown.
    std::unique_ptr<Tfrmbackinv> window(QDate day)
    {
        // The day is set before show so the first search already uses it; tests that change the
        // day later set it on this same picker.
        auto w = std::make_unique<Tfrmbackinv>(t.services, t.session);
        w->findChild<QDateEdit*>(QStringLiteral("DateTimePicker1"))->setDate(day);
        w->show();
        return w;
    }
    // The numbers the grid lists, after "查找" with the typed number.
    static QStringList search(WindowDriver& d, const QString& number)
    {
        // Clearing first keeps a number from the previous search from prefixing the new one.
        d.clear(QStringLiteral("edtinvno"));
        d.type(QStringLiteral("edtinvno"), number);
        d.press(QStringLiteral("b_find"));
        QStringList listed;
        auto* grid = d.find<QTableView>(QStringLiteral("DBGrid1"));
        // Reads column 0 of every row the grid's model holds after the search, in the order the
        // grid shows them.
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            listed << d.cell(QStringLiteral("DBGrid1"), row, 0);
        return listed;
    }
    // isVisible is only meaningful because window() has shown the parent.
    static bool returnButtonShown(WindowDriver& d) { return d.find<QPushButton>(QStringLiteral("b_re"))->isVisible(); }

    // Declaration order matters: dir must exist before t takes its path, handed before the
    // registry factory captures it, and t and registry before opener.
    QTemporaryDir dir;
    TestServices t{dir.path()};
    QList<QVariantMap> handed;
    WindowRegistry registry;
    RecordingOpener opener{t, registry};
};

TEST_F(ReturnTest, SearchListsTheNormalInvoicesOfThePickedDayOnly)
{
    // Picked day 2026-03-05: 23:59 on the 4th and 00:00 on the 6th fall outside it, and statuses
    // 4, 2 and 3 stay out. That leaves 00000002 and 00000003, listed by time.
    invoice(QStringLiteral("00000001"), "1.00", QStringLiteral("2026-03-04 23:59"), 1);
    invoice(QStringLiteral("00000002"), "12.50", QStringLiteral("2026-03-05 00:00"), 1);
    invoice(QStringLiteral("00000003"), "3.00", QStringLiteral("2026-03-05 23:59"), 1);
    invoice(QStringLiteral("00000004"), "4.00", QStringLiteral("2026-03-06 00:00"), 1);
    invoice(QStringLiteral("00000005"), "5.00", QStringLiteral("2026-03-05 10:00"), 4); // returned already
    invoice(QStringLiteral("00000006"), "6.00", QStringLiteral("2026-03-05 11:00"), 2); // a return invoice
    invoice(QStringLiteral("00000007"), "0", QStringLiteral("2026-03-05 12:00"), 3);    // void
    auto w = window(QDate(2026, 3, 5));
    WindowDriver d(*w);

    EXPECT_EQ(search(d, QString()), (QStringList{"00000002", "00000003"}));
    EXPECT_FALSE(returnButtonShown(d));
    // Row 0 is 00000002; its amount is shown with two decimals as 12.50.
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid1"), 0, 1), QStringLiteral("12.50"));
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid1"), 1, 2), QStringLiteral("2026-03-05 23:59"));

    // Three columns as given, none narrower than given, the whole time readable.
    auto* grid = d.find<QTableView>(QStringLiteral("DBGrid1"));
    // Only visible headers are collected, since the grid also carries a hidden column.
    QStringList captions;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (!grid->isColumnHidden(c))
            captions << grid->model()->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(captions, (QStringList{"发票号码", "开票金额", "开票时间"}));
    // Amount and number columns are at least 70 pixels wide; the time column fits a full timestamp
    // in the grid's own font.
    EXPECT_GE(grid->columnWidth(0), 70);
    EXPECT_GE(grid->columnWidth(1), 70);
    EXPECT_GE(grid->columnWidth(2), grid->fontMetrics().horizontalAdvance(QStringLiteral("2026-03-05 23:59")));

    // A day with nothing issued and no number typed: an empty grid, no "退票".
    w->findChild<QDateEdit*>(QStringLiteral("DateTimePicker1"))->setDate(QDate(2026, 3, 7));
    // An empty result shows no prompt; the empty message list checks that.
    EXPECT_TRUE(search(d, QString()).isEmpty());
    EXPECT_FALSE(returnButtonShown(d));
    EXPECT_TRUE(t.prompt.messages.isEmpty());
}

// Counters sharing one database: the list keeps to this counter's invoices.
TEST_F(ReturnTest, SearchListsOnlyThisCountersInvoicesWhereTheRowsCarryTheMachineNumber)
{
    invoice(QStringLiteral("00000001"), "1.00", QStringLiteral("2026-03-05 09:00"), 1);
    invoice(QStringLiteral("00000002"), "2.00", QStringLiteral("2026-03-05 10:00"), 1);
    QSqlQuery q(t.data.database());
    // Moves 00000002 to another counter's machine number in the shared table.
    ASSERT_TRUE(q.exec(QStringLiteral("update tb_bill set machineno = '210987654321' where invno = '00000002'")));
    auto w = window(QDate(2026, 3, 5));
    WindowDriver d(*w);
    EXPECT_EQ(search(d, QString()), QStringList{"00000001"});
    // Typing 2 would pad to 00000002, yet the row still stays out because it belongs to another
    // counter.
    EXPECT_TRUE(search(d, QStringLiteral("2")).isEmpty());
    // With no machine number on the session the search lists nothing rather than every counter's
    // rows.
    t.session.setMachineNo({});
    EXPECT_TRUE(search(d, QString()).isEmpty());
}

TEST_F(ReturnTest, TypedNumberIsPaddedAndReturnButtonShowsOnlyWhenItFindsNothing)
{
    invoice(QStringLiteral("00000123"), "1.00", QStringLiteral("2026-03-05 09:00"), 1);
    invoice(QStringLiteral("00000124"), "1.00", QStringLiteral("2026-03-05 09:00"), 4);
    auto w = window(QDate(2026, 3, 5));
    WindowDriver d(*w);
    struct Case {
        QString typed;
        QStringList listed;
        bool returnButton;
    };
    // "123" pads to 00000123 and lists it. 00000124 exists but has status 4, so "124" lists
    // nothing and shows the return button, as "9" does. Repeating "123" hides the button again, so
    // every search resets it.
    for (const Case& c : {Case{"123", {"00000123"}, false}, Case{"00000123", {"00000123"}, false},
                          Case{"124", {}, true}, Case{"9", {}, true}, Case{"123", {"00000123"}, false}}) {
        EXPECT_EQ(search(d, c.typed), c.listed) << c.typed.toStdString();
        EXPECT_EQ(returnButtonShown(d), c.returnButton) << c.typed.toStdString();
    }
    // Only digits, at most eight of them; Enter moves on to the day and presses no button.
    d.clear(QStringLiteral("edtinvno"));
    // Of the digits 1,2,3,4,5,6,7,8,9,0,1 only the first eight are kept; quote, letters and spaces
    // are dropped, giving 12345678.
    d.type(QStringLiteral("edtinvno"), QStringLiteral("1' or 2x345678901"));
    EXPECT_EQ(d.text(QStringLiteral("edtinvno")), QStringLiteral("12345678"));
    d.key(QStringLiteral("edtinvno"), Qt::Key_Return);
    const QWidget* day = d.find<QDateEdit>(QStringLiteral("DateTimePicker1"));
    // The check allows the picker's inner editor to hold the focus, hence isAncestorOf.
    EXPECT_TRUE(w->focusWidget() == day || day->isAncestorOf(w->focusWidget()));
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(ReturnTest, DoubleClickHandsTheListedInvoiceOverWithItsLinesAndCloses)
{
    invoice(QStringLiteral("00000001"), "1.00", QStringLiteral("2026-03-05 08:00"), 1);
    invoice(QStringLiteral("00000002"), "2.00", QStringLiteral("2026-03-05 09:00"), 1);
    auto w = window(QDate(2026, 3, 5));
    WindowDriver d(*w);
    ASSERT_EQ(search(d, QString()).size(), 2);
    t.dialogs.expect(QStringLiteral("frm_openinv"), [](QDialog& dialog) { dialog.accept(); });

    d.doubleClickRow(QStringLiteral("DBGrid1"), 1);
    EXPECT_EQ(handed, QList<QVariantMap>{handOver(QStringLiteral("00000002"), kCode, true)});
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(d.find<QTableView>(QStringLiteral("DBGrid1"))->isEnabled());
}

// The keyboard's way to the same place: Enter on the day searches and puts the focus on the list, Enter on a listed
// invoice hands it over as a double click does (once).
TEST_F(ReturnTest, EnterOnTheDaySearchesAndEnterOnTheListedInvoiceHandsItOver)
{
    invoice(QStringLiteral("00000001"), "1.00", QStringLiteral("2026-03-05 08:00"), 1);
    invoice(QStringLiteral("00000002"), "2.00", QStringLiteral("2026-03-05 09:00"), 1);
    auto w = window(QDate(2026, 3, 5));
    // The key presses below rely on keyboard focus, which needs an active window.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 1000));
    WindowDriver d(*w);
    d.key(QStringLiteral("edtinvno"), Qt::Key_Return);
    auto* grid = d.find<QTableView>(QStringLiteral("DBGrid1"));
    ASSERT_NE(w->focusWidget(), nullptr);
    // This Return goes to the day picker, where the previous Return moved the focus; it searches
    // with an empty number.
    QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    ASSERT_EQ(grid->model()->rowCount(), 2);
    ASSERT_EQ(w->focusWidget(), grid) << "the search leads on to the list";
    EXPECT_TRUE(handed.isEmpty()) << "Enter on the day only searches";

    t.dialogs.expect(QStringLiteral("frm_openinv"), [](QDialog& dialog) { dialog.accept(); });
    // Down moves from the first row to row 1, which is 00000002 (09:00 sorts after 08:00).
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(handed, QList<QVariantMap>{handOver(QStringLiteral("00000002"), kCode, true)});
    EXPECT_FALSE(w->isVisible());
}

// Sorted by a header click and narrowed by the filter, the grid's rows are no longer the search's: the invoice the
// clerk chooses is the one handed over, once, by a double click and by Enter.
TEST_F(ReturnTest, SortedOrFilteredTheGridHandsOverTheChosenInvoice)
{
    // The amounts are chosen so that text order and numeric order differ.
    invoice(QStringLiteral("00000001"), "30.00", QStringLiteral("2026-03-05 08:00"), 1);
    invoice(QStringLiteral("00000002"), "5.00", QStringLiteral("2026-03-05 09:00"), 1);
    invoice(QStringLiteral("00000003"), "120.00", QStringLiteral("2026-03-05 10:00"), 1);
    invoice(QStringLiteral("00000004"), "12.50", QStringLiteral("2026-03-05 11:00"), 1);
    const QString grid = QStringLiteral("DBGrid1");
    struct Case {
        const char* how;
        std::function<void(WindowDriver&)> choose;
        QString handed;
    };
    const Case cases[] = {
        // By value, not as text ("12.50" < "120.00" < "30.00" < "5.00"); the second row is 12.50.
        {"amount ascending, double click",
         [&](WindowDriver& d) {
             // One click sorts by amount ascending: 5.00, 12.50, 30.00, 120.00, which is 00000002,
             // 00000004, 00000001, 00000003. Row 1 is 00000004.
             d.clickHeader(grid, 1);
             EXPECT_EQ(d.column(grid, 0), (QStringList{"00000002", "00000004", "00000001", "00000003"}));
             d.doubleClickRow(grid, 1);
         },
         QStringLiteral("00000004")},
        {"time descending, Enter",
         [&](WindowDriver& d) {
             // Two clicks on the time header sort it descending: 11:00 down to 08:00, giving 4, 3,
             // 2, 1. Row 2 is 00000002.
             d.clickHeader(grid, 2);
             d.clickHeader(grid, 2);
             EXPECT_EQ(d.column(grid, 0), (QStringList{"00000004", "00000003", "00000002", "00000001"}));
             d.selectRow(grid, 2);
             d.key(grid, Qt::Key_Return);
         },
         QStringLiteral("00000002")},
        // Enter in the filter leads on to the one row left, Enter there hands it over.
        {"filter, Enter, Enter",
         [&](WindowDriver& d) {
             // Only the amount 30.00 contains "30.0"; no other amount, time or number does.
             d.type(QStringLiteral("DBGrid1_filter"), QStringLiteral("30.0"));
             EXPECT_EQ(d.column(grid, 0), QStringList{"00000001"});
             d.key(QStringLiteral("DBGrid1_filter"), Qt::Key_Return);
             d.key(Qt::Key_Return);
         },
         QStringLiteral("00000001")},
    };
    for (const Case& c : cases) {
        // Each case starts with a cleared list, a fresh window and its own expectation, so each
        // checks for exactly one hand-over.
        handed.clear();
        auto w = window(QDate(2026, 3, 5));
        WindowDriver d(*w);
        ASSERT_EQ(search(d, QString()).size(), 4) << c.how;
        t.dialogs.expect(QStringLiteral("frm_openinv"), [](QDialog& dialog) { dialog.accept(); });
        c.choose(d);
        EXPECT_EQ(handed, QList<QVariantMap>{handOver(c.handed, kCode, true)}) << c.how;
        EXPECT_FALSE(w->isVisible()) << c.how;
    }
}

// The filter looks at what the clerk sees: the invoice code rides along hidden and keeps no row.
TEST_F(ReturnTest, FilterLooksOnlyAtTheShownColumns)
{
    invoice(QStringLiteral("00000001"), "30.00", QStringLiteral("2026-03-05 08:00"), 1);
    invoice(QStringLiteral("00000002"), "5.00", QStringLiteral("2026-03-05 09:00"), 1);
    auto w = window(QDate(2026, 3, 5));
    WindowDriver d(*w);
    ASSERT_EQ(search(d, QString()).size(), 2);
    struct Case {
        QString typed;
        QStringList listed;
    };
    // The code slice matches nothing because the code column is hidden. "09:00" matches only row
    // 2's time, and "30.00" only row 1's amount. An empty filter shows both again.
    for (const Case& c : {Case{kCode.mid(6, 4), QStringList()}, Case{"09:00", {"00000002"}},
                          Case{"30.00", {"00000001"}}, Case{"", {"00000001", "00000002"}}}) {
        d.clear(QStringLiteral("DBGrid1_filter"));
        d.type(QStringLiteral("DBGrid1_filter"), c.typed);
        EXPECT_EQ(d.column(QStringLiteral("DBGrid1"), 0), c.listed) << c.typed.toStdString();
    }
}

TEST_F(ReturnTest, ReturnButtonHandsTheTypedNumberOverUnpaddedWithoutLines)
{
    auto w = window(QDate(2026, 3, 5));
    WindowDriver d(*w);
    // The field keeps only the digits of " 123". With an empty table nothing is found, so the
    // return button appears.
    EXPECT_TRUE(search(d, QStringLiteral(" 123")).isEmpty());
    // The fake is rejected here, yet the window still closes; the hand-over hides it whatever the
    // issuing form returns.
    t.dialogs.expect(QStringLiteral("frm_openinv"), [](QDialog& dialog) { dialog.reject(); });

    d.press(QStringLiteral("b_re"));
    // The typed number goes over as typed, not padded to eight digits, with no code and
    // linesLoaded false.
    EXPECT_EQ(handed, QList<QVariantMap>{handOver(QStringLiteral("123"), QString(), false)});
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ReturnTest, WithoutAnIssuingFormTheWindowSaysSoAndStaysOpen)
{
    // With no opener on the session, pressing the return button after an empty search can only
    // report the failure.
    t.session.setWindowOpener(nullptr);
    auto w = window(QDate(2026, 3, 5));
    WindowDriver d(*w);
    search(d, QStringLiteral("5"));
    d.press(QStringLiteral("b_re"));
    EXPECT_EQ(t.prompt.messages, QStringList{"无法打开开票窗口"});
    EXPECT_TRUE(w->isVisible());
}

// The tool button runs the window modally from the main window, which opens the issuing form with the arguments.
TEST_F(ReturnTest, ToolButtonOpensTheWindowAndTheMainWindowHandsTheInvoiceOver)
{
    // The dialog's day is never set in this test, so the row is stamped with the current time to
    // fall on the window's starting day.
    invoice(QStringLiteral("00000009"), "9.00", QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm"), 1);
    t.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    // Same value as kMachine, which invoice() wrote into the row.
    t.session.setMachineNo(QStringLiteral("123456789012"));
    WindowRegistry catalog;
    registerWindows(catalog);
    // The fake goes into the real catalog so the issuing form the main window opens is captured.
    catalog.add(QStringLiteral("frm_openinv"), [this](AppServices&, Session&, QWidget* parent) -> QWidget* {
        return new FakeIssuingForm(handed, parent);
    });
    TMainForm main(t.services, t.session, catalog);
    // The return window runs as the modal dialog "frmbackinv". The driver types 9, which pads to
    // 00000009, searches and double clicks the only row, all inside this expectation.
    t.dialogs.expect(QStringLiteral("frmbackinv"), [&](QDialog& dialog) {
        WindowDriver d(dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("退票"));
        d.type(QStringLiteral("edtinvno"), QStringLiteral("9"));
        d.press(QStringLiteral("b_find"));
        d.doubleClickRow(QStringLiteral("DBGrid1"), 0);
    });
    t.dialogs.expect(QStringLiteral("frm_openinv"), [](QDialog& dialog) { dialog.accept(); });

    main.findChild<QAction*>(QStringLiteral("ToolButton4"))->trigger();
    // The issuing form is shown after the return window, from within its run.
    EXPECT_EQ(t.dialogs.shown, (QStringList{"frmbackinv", "frm_openinv"}));
    EXPECT_EQ(handed, QList<QVariantMap>{handOver(QStringLiteral("00000009"), kCode, true)});
}

} // namespace
