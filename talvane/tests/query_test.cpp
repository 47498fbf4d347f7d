// SPDX-License-Identifier: MIT
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "connection_string.h"
#include "core/query_grid_model.h"
#include "core/sql.h"
#include "core/window_registry.h"
#include "decimal_sql.h"
#include "decimal_text.h"
#include "demo_invoices.h"
#include "inspection/invoice_query_form.h"
#include "inspection/invoice_search.h"
#include "inspection/sales_report_window.h"
#include "schema.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QDateEdit>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

taldb::Money money(const char* text) { return *taldb::parseDecimal<2>(QString::fromLatin1(text)); }

class QueryTest : public ::testing::Test {
  protected:
    // Creates a fresh SQLite database in the temporary directory and opens it. A returned error
    // text fails the test before any helper writes rows.
    void SetUp() override { ASSERT_EQ(t.data.open(sqliteConnectionString(createSqliteDatabase(dir))), std::nullopt); }

    // Prepares the statement and binds the values by position, in order. A failed ASSERT here
    // returns only from this helper, not from the calling test, but it still marks the test failed
    // and prints the statement.
    void exec(const QString& statement, const QVariantList& values)
    {
        QSqlQuery q(t.data.database());
        ASSERT_TRUE(q.prepare(statement)) << statement.toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << statement.toStdString();
    }
    // Inserts one invoice row with its amount stored through toSqlValue. The operator defaults to
    // the administrator name and the code to kCode. The water code is "W" plus the number, so
    // invoice 00000001 gets W00000001, which the listing shows in its fifth column.
    void invoice(const QString& invno, taldb::Money amount, const QString& opentime, int status,
                 const QString& oprator = QStringLiteral("管理员"), const QString& invcode = kCode)
    {
        exec(QStringLiteral("insert into tb_bill (invno, netprice, capprice, opentime, oprator, paymode, status, "
                            "ordinvno, reserve, guestname, itemcount, invcode, watercode) "
                            "values(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {invno, taldb::toSqlValue(amount), QStringLiteral("零"), opentime, oprator, QStringLiteral("现金"), status,
              QStringLiteral(" "), QStringLiteral(" "), QString(), 1, invcode, QStringLiteral("W") + invno});
    }
    // Inserts one goods line for an invoice. The price text is parsed to money, while the amount
    // is passed in already computed. lineNo_ rises across every call in a test, so no two lines
    // share a line number, even under different invoices.
    void item(const QString& invno, const QString& name, const QString& num, const char* price, taldb::Money amount)
    {
        exec(QStringLiteral("insert into tb_bill_item (invno, shopno, shopnum, shopunint, shopprice, shopamount, "
                            "shoptaxno, shopname, invcode, lineno) values(?,?,?,?,?,?,?,?,?,?)"),
             {invno, QStringLiteral("1"), num, QStringLiteral("个"), taldb::toSqlValue(money(price)),
              taldb::toSqlValue(amount), QStringLiteral("1"), name, kCode, ++lineNo_});
    }
    // The query's window on the days of the fixture.
    std::unique_ptr<Tfrmcheck> window(QDate start = QDate(2024, 3, 1), QDate end = QDate(2024, 3, 31))
    {
        // Each call builds a new query window on the fixture's services and session. The date
        // edits are found by object name and set before anything is searched.
        auto w = std::make_unique<Tfrmcheck>(t.services, t.session);
        w->findChild<QDateEdit*>(QStringLiteral("dtstart"))->setDate(start);
        w->findChild<QDateEdit*>(QStringLiteral("dtend"))->setDate(end);
        return w;
    }
    // A normal invoice of 1000 x 0.29 + 10.10, one reversed by a return, the return, a void; all on one day.
    void fourInvoices()
    {
        // The line amount is 0.29 × 1000 = 290.00, and adding 10.10 gives 300.10. Both use exact
        // decimals, so the later total text can be compared digit for digit.
        const taldb::Money line = *money("0.29").times(*taldb::parseDecimal<6>(u"1000"));
        const taldb::Money total = *line.plus(money("10.10"));
        invoice(QStringLiteral("00000001"), total, QStringLiteral("2024-03-05 10:00"), 1);
        item(QStringLiteral("00000001"), QStringLiteral("铅笔"), QStringLiteral("1000"), "0.29", line);
        item(QStringLiteral("00000001"), QStringLiteral("本子"), QStringLiteral("1"), "10.10", money("10.10"));
        // Status 4 marks the invoice that 00000003 reverses, status 2 the return itself and status
        // 3 the void. The two later tests read the list entries in that number order.
        invoice(QStringLiteral("00000002"), money("50.00"), QStringLiteral("2024-03-05 11:00"), 4);
        item(QStringLiteral("00000002"), QStringLiteral("尺子"), QStringLiteral("5"), "10.00", money("50.00"));
        invoice(QStringLiteral("00000003"), money("50.00"), QStringLiteral("2024-03-05 12:00"), 2);
        invoice(QStringLiteral("00000004"), money("0"), QStringLiteral("2024-03-05 13:00"), 3);
    }

    // Twenty digits, which is exactly how many the code field accepts.
    static inline const QString kCode = QStringLiteral("12345678901234567890");
    // dir is declared before t, so the directory exists before t is built from its path. Members
    // are constructed in declaration order.
    QTemporaryDir dir;
    TestServices t{dir.path()};
    // Counter behind item(); it starts at 0 for each test because every test gets a new fixture.
    int lineNo_ = 0;
};

TEST_F(QueryTest, StatusListIsReadInNumberOrderAndStartsOnAllInvoices)
{
    auto w = window();
    auto* statuses = w->findChild<QComboBox*>(QStringLiteral("combillstatus"));
    ASSERT_NE(statuses, nullptr);
    QStringList names;
    for (int i = 0; i < statuses->count(); ++i)
        names << statuses->itemText(i);
    // Four entries in status order. The first entry, "all invoices", is the one selected when the
    // window opens.
    EXPECT_EQ(names, (QStringList{"全部发票", "正常票", "退票", "废票"}));
    EXPECT_EQ(statuses->currentText(), QStringLiteral("全部发票"));
}

TEST_F(QueryTest, EachStatusListsItsInvoicesWithCountAndExactTotal)
{
    fourInvoices();
    struct Case {
        QString status;
        QStringList numbers;
        QString total;
    };
    auto w = window();
    WindowDriver d(*w);
    // Expected totals: all gives 300.10 + 50.00 − 50.00 + 0 = 300.10, because the return counts
    // against the sum. "正常票" lists both status 1 and status 4 invoices, giving 300.10 + 50.00 =
    // 350.10. The return alone shows 50.00 and the void 0.00.
    for (const Case& c : {Case{"全部发票", {"00000001", "00000002", "00000003", "00000004"}, "300.10"},
                          Case{"正常票", {"00000001", "00000002"}, "350.10"}, Case{"退票", {"00000003"}, "50.00"},
                          Case{"废票", {"00000004"}, "0.00"}}) {
        // Each case picks a status and searches again in the same window, so every listing
        // replaces the previous one.
        d.pick(QStringLiteral("combillstatus"), c.status);
        d.press(QStringLiteral("BitBtn1"));
        QStringList listed;
        auto* grid = d.find<QTableView>(QStringLiteral("DBGrid1"));
        // Column 1 of the listing holds the invoice number; the rows come back in number order.
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            listed << d.cell(QStringLiteral("DBGrid1"), row, 1);
        EXPECT_EQ(listed, c.numbers) << c.status.toStdString();
        EXPECT_EQ(d.text(QStringLiteral("sbshow_panel0")), QStringLiteral("共找到： %1  张发票").arg(c.numbers.size()));
        EXPECT_EQ(d.text(QStringLiteral("sbshow_panel1")), QStringLiteral("发票总额为： ") + c.total + "  元");
    }
    // Searches once more for all invoices, so row 0 is 00000001. Its column 2 shows the amount and
    // column 4 the water code.
    d.pick(QStringLiteral("combillstatus"), QStringLiteral("全部发票"));
    d.press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid1"), 0, 2), QStringLiteral("300.10"));
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid1"), 0, 4), QStringLiteral("W00000001"));
    // None of the searches above may raise a prompt.
    EXPECT_TRUE(t.prompt.messages.isEmpty());
}

TEST_F(QueryTest, IssuingDaysIncludeTheWholeEndDayAndAnEndBeforeTheStartFindsNothing)
{
    // Two invoices sit just outside the 1–5 March range and two on its edges. Only 2.00 + 4.00 =
    // 6.00 from 00000011 and 00000012 should be found, so 23:59 on the end day counts.
    invoice(QStringLiteral("00000010"), money("1.00"), QStringLiteral("2024-02-29 23:59"), 1);
    invoice(QStringLiteral("00000011"), money("2.00"), QStringLiteral("2024-03-01 00:00"), 1);
    invoice(QStringLiteral("00000012"), money("4.00"), QStringLiteral("2024-03-05 23:59"), 1);
    invoice(QStringLiteral("00000013"), money("8.00"), QStringLiteral("2024-03-06 00:00"), 1);
    {
        auto w = window(QDate(2024, 3, 1), QDate(2024, 3, 5));
        WindowDriver d(*w);
        d.press(QStringLiteral("BitBtn1"));
        EXPECT_EQ(d.text(QStringLiteral("sbshow_panel0")), QStringLiteral("共找到： 2  张发票"));
        EXPECT_EQ(d.text(QStringLiteral("sbshow_panel1")), QStringLiteral("发票总额为： 6.00  元"));
        // With invoices found, the page control is enabled, so the goods page can be reached.
        EXPECT_TRUE(d.find<QTabWidget>(QStringLiteral("PageControl1"))->isEnabled());
    }
    // Start 6 March, end 5 March: the range is empty. The status bar switches to its "nothing
    // found" wording for both panels.
    auto w = window(QDate(2024, 3, 6), QDate(2024, 3, 5));
    WindowDriver d(*w);
    d.press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(d.text(QStringLiteral("sbshow_panel0")), QStringLiteral("没有找到符合条件的发票"));
    EXPECT_EQ(d.text(QStringLiteral("sbshow_panel1")), QStringLiteral("发票总额为 0 元"));
    // With nothing found the goods page cannot be reached.
    EXPECT_FALSE(d.find<QTabWidget>(QStringLiteral("PageControl1"))->isEnabled());
}

// The range on opentime answers exactly what comparing its first ten characters as text answers.
TEST_F(QueryTest, DayRangeMatchesTheTextComparisonOfTheDatePart)
{
    // Times with and without a time part, across a leap day and a year end. The two date-only
    // values test whether the range treats "2024-03-01" the same as a time on that day.
    const QStringList times{"2024-02-28 23:59", "2024-02-29",       "2024-02-29 00:00", "2024-02-29 23:59",
                            "2024-03-01 00:00", "2024-12-31 23:59", "2025-01-01 00:00", "2024-03-01"};
    for (int i = 0; i < times.size(); ++i)
        invoice(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), money("1.00"), times[i], 1);
    const QList<QDate> days{QDate(2024, 2, 28), QDate(2024, 2, 29), QDate(2024, 3, 1), QDate(2024, 12, 31),
                            QDate(2025, 1, 1)};
    // Runs a where clause against tb_bill with positional binds and returns the matching numbers
    // in order. Both sides of each comparison go through this same path.
    auto matches = [&](const QString& where, const QVariantList& values) {
        QSqlQuery q(t.data.database());
        q.prepare(QStringLiteral("select invno from tb_bill a where ") + where + QStringLiteral(" order by invno"));
        for (const QVariant& v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec());
        QStringList found;
        while (q.next())
            found << q.value(0).toString();
        return found;
    };
    // All 25 ordered pairs of days, including pairs with the first after the last. Those pairs
    // must find nothing, just as the reference between does.
    for (QDate first : days) {
        for (QDate last : days) {
            // openedOnDays returns SQL text with its own bind values. That text and the plain
            // substring comparison must select the same invoices for every pair.
            const SqlCondition range = openedOnDays(QStringLiteral("a.opentime"), first, last);
            EXPECT_EQ(
                matches(range.text, range.values),
                matches(QStringLiteral("substr(a.opentime, 1, 10) between ? and ?"), {dayText(first), dayText(last)}))
                << dayText(first).toStdString() << " " << dayText(last).toStdString();
        }
    }
}

TEST_F(QueryTest, CodeNumberAndOperatorFilterTheListingAndBothTotals)
{
    QSqlDatabase db = t.data.database();
    // Registers an operator whose name contains quotes, so it can be picked from the operator
    // list. Filtering on it must match that one invoice as a literal name.
    ASSERT_EQ(taldb::addOperator(db, 2, QStringLiteral("x' or '1'='1"), QStringLiteral("pw"), 0), std::nullopt);
    invoice(QStringLiteral("00123000"), money("1.00"), QStringLiteral("2024-03-02 09:00"), 1);
    invoice(QStringLiteral("00000123"), money("2.00"), QStringLiteral("2024-03-02 09:00"), 2);
    invoice(QStringLiteral("00000456"), money("4.00"), QStringLiteral("2024-03-02 09:00"), 1);
    invoice(QStringLiteral("00000789"), money("8.00"), QStringLiteral("2024-03-02 09:00"), 1,
            QStringLiteral("x' or '1'='1"));
    // The only invoice under a different code, so it tells the code filter apart from the others.
    invoice(QStringLiteral("00000999"), money("16.00"), QStringLiteral("2024-03-02 09:00"), 1, QStringLiteral("管理员"),
            QStringLiteral("99999999999999999999"));
    struct Case {
        QString code, number, oprator;
        int count;
        QString total;
    };
    // Number "123" matches both 00123000 and 00000123, so the number filter finds the digits
    // anywhere in the number. Their total is 1.00 − 2.00 = −1.00 because 00000123 is a return. The
    // administrator has 1 − 2 + 4 + 16 = 19.00. Code "1234", a prefix of kCode, finds nothing, so
    // the code must match in full.
    for (const Case& c :
         {Case{"", "123", "", 2, "-1.00"}, Case{"99999999999999999999", "", "", 1, "16.00"},
          Case{"", "", "x' or '1'='1", 1, "8.00"}, Case{"", "", "管理员", 4, "19.00"}, Case{"1234", "", "", 0, ""}}) {
        // A new window per case, so no filter carries over from the previous case.
        auto w = window();
        WindowDriver d(*w);
        d.type(QStringLiteral("edtinvcode"), c.code);
        d.type(QStringLiteral("edtinvno"), c.number);
        // The operator combo is left untouched when the case names none.
        if (!c.oprator.isEmpty())
            d.pick(QStringLiteral("comkpy"), c.oprator);
        d.press(QStringLiteral("BitBtn1"));
        // Joins the three filters into a label that names the failing case in the assertion
        // output.
        const std::string label = (c.code + "|" + c.number + "|" + c.oprator).toStdString();
        if (c.count == 0) {
            EXPECT_EQ(d.text(QStringLiteral("sbshow_panel0")), QStringLiteral("没有找到符合条件的发票")) << label;
            continue;
        }
        EXPECT_EQ(d.text(QStringLiteral("sbshow_panel0")), QStringLiteral("共找到： %1  张发票").arg(c.count)) << label;
        EXPECT_EQ(d.text(QStringLiteral("sbshow_panel1")), QStringLiteral("发票总额为： ") + c.total + "  元") << label;
    }
}

TEST_F(QueryTest, NumberAndCodeFieldsTakeDigitsOnlyUpToTheirLength)
{
    auto w = window();
    WindowDriver d(*w);
    // Quote, percent and letter characters are dropped and input stops after eight digits.
    // "12'%a34567890" keeps 12345678.
    d.type(QStringLiteral("edtinvno"), QStringLiteral("12'%a34567890"));
    EXPECT_EQ(d.text(QStringLiteral("edtinvno")), QStringLiteral("12345678"));
    // The underscore is dropped and the code stops at twenty digits.
    d.type(QStringLiteral("edtinvcode"), QStringLiteral("1234567890_1234567890123"));
    EXPECT_EQ(d.text(QStringLiteral("edtinvcode")), QStringLiteral("12345678901234567890"));
}

TEST_F(QueryTest, GoodsPageFollowsTheChosenInvoiceAndADoubleClickGoesBack)
{
    fourInvoices();
    auto w = window();
    WindowDriver d(*w);
    auto* pages = d.find<QTabWidget>(QStringLiteral("PageControl1"));
    d.press(QStringLiteral("BitBtn1"));
    // A double click on the first invoice switches to the goods page. That page shows the two
    // lines of 00000001 in insert order.
    d.doubleClickRow(QStringLiteral("DBGrid1"), 0);
    EXPECT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("商品项目"));
    auto* goods = d.find<QTableView>(QStringLiteral("DBGrid2"));
    ASSERT_EQ(goods->model()->rowCount(), 2);
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid2"), 0, 2), QStringLiteral("铅笔"));
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid2"), 0, 3), QStringLiteral("1000"));
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid2"), 0, 4), QStringLiteral("0.29"));
    // The amount 290.00 is the exact product of 1000 × 0.29, shown with two decimals.
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid2"), 0, 5), QStringLiteral("290.00"));
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid2"), 1, 5), QStringLiteral("10.10"));

    // A double click on a goods line returns to the invoice page.
    d.doubleClickRow(QStringLiteral("DBGrid2"), 0);
    EXPECT_EQ(pages->currentIndex(), 0);
    d.selectRow(QStringLiteral("DBGrid1"), 1);
    // Choosing the second invoice and then showing the goods page reloads that page with
    // 00000002's single line.
    pages->setCurrentIndex(1);
    ASSERT_EQ(goods->model()->rowCount(), 1);
    EXPECT_EQ(d.cell(QStringLiteral("DBGrid2"), 0, 2), QStringLiteral("尺子"));
}

TEST_F(QueryTest, GoodsLinesSortByValueAndFilterByAnyColumnsText)
{
    fourInvoices();
    // A third line whose quantity and amount order differently as text ("25" after "1000", "9.00" after "290.00").
    item(QStringLiteral("00000001"), QStringLiteral("橡皮"), QStringLiteral("25"), "0.36", money("9.00"));
    auto w = window();
    // The window is given a size and shown, and the test waits until it is exposed. The header
    // clicks and the optional picture below then act on a visible, laid-out window.
    w->resize(960, 600);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    WindowDriver d(*w);
    d.press(QStringLiteral("BitBtn1"));
    d.doubleClickRow(QStringLiteral("DBGrid1"), 0);
    ASSERT_EQ(d.column(QStringLiteral("DBGrid2"), 2), (QStringList{"铅笔", "本子", "橡皮"}));

    // The first click on the quantity header sorts ascending by value: 1, 25, 1000. As text, 1000
    // would come before 25. A second click reverses the order.
    d.clickHeader(QStringLiteral("DBGrid2"), 3);
    EXPECT_EQ(d.column(QStringLiteral("DBGrid2"), 3), (QStringList{"1", "25", "1000"}));
    d.clickHeader(QStringLiteral("DBGrid2"), 3);
    EXPECT_EQ(d.column(QStringLiteral("DBGrid2"), 3), (QStringList{"1000", "25", "1"}));
    // Amounts sort by value as well: 9.00, 10.10, 290.00. As text, "9.00" would come last.
    d.clickHeader(QStringLiteral("DBGrid2"), 5);
    EXPECT_EQ(d.column(QStringLiteral("DBGrid2"), 5), (QStringList{"9.00", "10.10", "290.00"}));

    // For the documentation: TALVANE_SCREENSHOT_DIR names where the sorted grid's picture goes.
    if (const QString shots = qEnvironmentVariable("TALVANE_SCREENSHOT_DIR"); !shots.isEmpty())
        w->grab().save(QDir(shots).filePath(QStringLiteral("goods_lines_sorted.png")));
    // The filter keeps only rows where some column's text contains the typed text.
    d.type(QStringLiteral("DBGrid2_filter"), QStringLiteral("铅笔"));
    EXPECT_EQ(d.column(QStringLiteral("DBGrid2"), 2), QStringList{"铅笔"});
    d.clear(QStringLiteral("DBGrid2_filter"));
    // "10.1" is found inside the shown amount 10.10 and in no other cell of the three lines.
    d.type(QStringLiteral("DBGrid2_filter"), QStringLiteral("10.1"));
    EXPECT_EQ(d.column(QStringLiteral("DBGrid2"), 2), QStringList{"本子"}) << "money matches by its shown text";

    // Another invoice's lines replace them in the sorted grid.
    d.clear(QStringLiteral("DBGrid2_filter"));
    // The filter is cleared first, then a double click goes back to the invoices. The second
    // invoice is chosen and the goods page shown; its lines replace the earlier ones while the
    // sort stays in place.
    d.doubleClickRow(QStringLiteral("DBGrid2"), 0);
    d.selectRow(QStringLiteral("DBGrid1"), 1);
    d.find<QTabWidget>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    EXPECT_EQ(d.column(QStringLiteral("DBGrid2"), 2), QStringList{"尺子"});
}

// The services' database is never opened here. Building the window must prompt nothing; the first
// search raises exactly one error prompt.
TEST(QueryWithoutDatabase, OpensQuietlyAndTheSearchReportsTheFailureOnce)
{
    QTemporaryDir dir;
    TestServices t(dir.path());
    Tfrmcheck window(t.services, t.session);
    EXPECT_TRUE(t.prompt.messages.isEmpty());
    WindowDriver d(window);
    d.press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(t.prompt.texts(PromptKind::Error), QStringList{QStringLiteral("数据库连接错误！")});
    EXPECT_EQ(t.prompt.messages.size(), 1);
}

// Totals and sales sums on both engines: SQLite always, PostgreSQL when TALVANE_PG_TEST names a server. PostgreSQL
// runs in a schema of its own, so the tests that share its public tables are never disturbed.
class ExactSums : public ::testing::TestWithParam<taldb::Engine> {
  protected:
    // PostgreSQL is skipped unless TALVANE_PG_TEST holds connection info. Otherwise the test uses
    // a file-backed SQLite database in the temporary directory, under a fixed connection name.
    void SetUp() override
    {
        if (GetParam() == taldb::Engine::PostgreSQL) {
            const QString conninfo = qEnvironmentVariable("TALVANE_PG_TEST");
            if (conninfo.isEmpty())
                GTEST_SKIP() << "TALVANE_PG_TEST not set";
            const auto spec = taldb::specFromConninfo(conninfo);
            ASSERT_TRUE(spec);
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kConnection);
            db.setHostName(spec->host);
            db.setPort(spec->port);
            db.setUserName(spec->user);
            db.setDatabaseName(spec->dataSource);
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            // The schema name includes the process id, so two test processes on one server use
            // separate schemas. Any schema left over from an earlier run with the same id is
            // dropped first.
            schema = QStringLiteral("query_test_%1").arg(QCoreApplication::applicationPid());
            run(QStringLiteral("drop schema if exists %1 cascade").arg(schema));
            run(QStringLiteral("create schema %1").arg(schema));
            // search_path makes every unqualified table name in the statements below resolve
            // inside the new schema.
            run(QStringLiteral("set search_path to %1").arg(schema));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
            db.setDatabaseName(dir.filePath(QStringLiteral("t.db")));
            ASSERT_TRUE(db.open());
        }
        // Builds the invoice tables, then the engine-specific summary table and its triggers. The
        // triggers therefore exist before any test row is written.
        for (const QString& statement : taldb::schemaStatements() + taldb::salesSummaryStatements(GetParam()))
            run(statement);
    }
    void TearDown() override
    {
        // Only PostgreSQL sets schema, so only there is the schema dropped.
        if (db.isOpen() && !schema.isEmpty())
            QSqlQuery(db).exec(QStringLiteral("drop schema if exists %1 cascade").arg(schema));
        db.close();
        // The handle is released before removeDatabase, so no copy of the connection is still held
        // when it is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }
    void run(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery q(db);
        // PostgreSQL prepares no DDL.
        if (values.isEmpty()) {
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString() << ": " << q.lastError().text().toStdString();
            return;
        }
        ASSERT_TRUE(q.prepare(statement)) << statement.toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }
    // Writes an invoice and one matching goods line. A return (status 2) keeps a positive invoice
    // amount, but its line has a negated amount and quantity. The unit price is stored as zero.
    void sale(const QString& invno, const char* amount, int status, const char* quantity)
    {
        const QString code = QStringLiteral("12345678901234567890");
        run(QStringLiteral("insert into tb_bill (invno, netprice, opentime, status, invcode) values (?, ?, ?, ?, ?)"),
            {invno, taldb::toSqlValue(money(amount)), QStringLiteral("2024-03-05 23:59"), status, code});
        // For "0.10" with status 2, the line amount becomes −0.10 and the quantity −0.1.
        const taldb::Money line = status == 2 ? *money(amount).negated() : money(amount);
        const auto units = *taldb::parseDecimal<6>(QString::fromLatin1(quantity));
        run(QStringLiteral("insert into tb_bill_shop (invno, shopno, shopnum, shopunint, shopprice, shopamount, "
                           "shoptaxno, shopname, invcode) values(?,?,?,?,?,?,?,?,?)"),
            {invno, QStringLiteral("1"), taldb::toSqlValue(status == 2 ? *units.negated() : units),
             QStringLiteral("支"), taldb::toSqlValue(taldb::Money()), taldb::toSqlValue(line), QStringLiteral("1"),
             QStringLiteral("铅笔"), code});
    }

    static inline const QString kConnection = QStringLiteral("exact_sums");
    QTemporaryDir dir;
    QSqlDatabase db;
    QString schema;
    ScriptedPrompt prompt;
};

TEST_P(ExactSums, InvoiceTotalsAndSalesSumsKeepEveryFen)
{
    // Amounts whose binary fractions do not add up to the exact decimal sum.
    sale(QStringLiteral("00000001"), "300.10", 1, "1000.1");
    sale(QStringLiteral("00000002"), "0.29", 4, "0.2");
    sale(QStringLiteral("00000003"), "0.10", 2, "0.1");
    const QDate day(2024, 3, 5);
    // Searches one day for all statuses, leaving the three middle fields empty.
    InvoiceSearch search{QStringLiteral("全部发票"), {}, {}, {}, day, day};
    // 300.10 + 0.29 − 0.10 = 300.29, with the return subtracting its amount. A binary
    // floating-point sum of these amounts would not be exact.
    taldb::SumResult<2> total = invoiceTotal(db, invoiceConditions(search));
    ASSERT_TRUE(total.value) << total.error.toStdString();
    EXPECT_EQ(taldb::toQString(*total.value), QStringLiteral("300.29"));
    // With only the return selected, its amount shows as 0.10.
    search.status = QStringLiteral("退票");
    total = invoiceTotal(db, invoiceConditions(search));
    ASSERT_TRUE(total.value) << total.error.toStdString();
    EXPECT_EQ(taldb::toQString(*total.value), QStringLiteral("0.10"));

    const SalesStatement sales = salesStatement(day, day, SalesSource::DailySummary);
    // The decimal columns name their stored table and column, and values are read back against
    // that column's scale. The grid reports any error through prompt, which must stay empty.
    QueryGridModel grid(
        Sql(db, prompt),
        {GridColumn::text(QStringLiteral("商品名称")),
         GridColumn::decimal(QStringLiteral("商品数量"), QStringLiteral("tb_bill_shop"), QStringLiteral("shopnum")),
         GridColumn::text(QStringLiteral("商品单位")),
         GridColumn::decimal(QStringLiteral("商品金额"), QStringLiteral("tb_bill_shop"),
                             QStringLiteral("shopamount"))});
    ASSERT_TRUE(grid.setStatement(sales.text, sales.values));
    ASSERT_EQ(grid.rowCount(), 1);
    // 1000.1 + 0.2 − 0.1 = 1000.2, shown with six decimals as 1000.200000. The amount sum is again
    // 300.29.
    EXPECT_EQ(grid.index(0, 1).data().toString(), QStringLiteral("1000.200000"));
    EXPECT_EQ(grid.index(0, 3).data().toString(), QStringLiteral("300.29"));
    // The grouped row's total field is decoded the same way as shopamount and must also be 300.29.
    // The rowcount field is 1 because all lines share one name and unit.
    const auto sum =
        taldb::decimalFromSql<2>(grid.record(0).value(QStringLiteral("total")), u"tb_bill_shop", u"shopamount");
    ASSERT_TRUE(sum);
    EXPECT_EQ(taldb::toQString(*sum), QStringLiteral("300.29"));
    EXPECT_EQ(grid.record(0).value(QStringLiteral("rowcount")).toInt(), 1);
    EXPECT_TRUE(prompt.messages.isEmpty());
}

// Every row of a goods-sales report, with its count and total, as exact text.
QStringList salesRows(QSqlDatabase& db, QDate first, QDate last, SalesSource source)
{
    // The statement comes with its own bind values, and the period and source pick which table it
    // reads.
    const SalesStatement st = salesStatement(first, last, source);
    QSqlQuery q(db);
    // High precision keeps numeric results as exact values rather than doubles, so the rows can be
    // compared as text.
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    EXPECT_TRUE(q.prepare(st.text)) << q.lastError().text().toStdString();
    for (const QVariant& v : st.values)
        q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    QStringList rows;
    while (q.next()) {
        QStringList fields;
        // The first six columns are turned into text joined by '|', with NULL written out so that
        // NULL and an empty value differ.
        for (int i = 0; i < 6; ++i)
            fields << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
        rows << fields.join(u'|');
    }
    return rows;
}

// The daily summary that the triggers keep gives exactly the rows, counts and totals of the goods lines joined to
// their invoices, whatever wrote them: the batched demo fill (lines often before their invoice), returns with the
// returned invoice turning to status 4, voids, edits of keys, days and amounts, deletions and the clearing of all
// invoices; and a summary made again from the stored invoices gives the same.
TEST_P(ExactSums, DailySummaryFollowsEveryWriteOfInvoicesAndGoodsLines)
{
    // Fills 3000 demo invoices over January and February 2024 through the triggers.
    taldb::DemoShop shop;
    shop.invoices = 3000;
    shop.first = QDate(2024, 1, 1);
    shop.last = QDate(2024, 2, 29);
    ASSERT_EQ(taldb::fillDemoShop(db, shop), std::nullopt);
    // Periods: the whole fill, a single day, one month, a range starting before the data, and a
    // range whose end precedes its start.
    const QList<std::pair<QDate, QDate>> periods{{QDate(2024, 1, 1), QDate(2024, 2, 29)},
                                                 {QDate(2024, 1, 17), QDate(2024, 1, 17)},
                                                 {QDate(2024, 2, 1), QDate(2024, 2, 29)},
                                                 {QDate(2023, 12, 31), QDate(2024, 1, 1)},
                                                 {QDate(2024, 2, 10), QDate(2024, 2, 9)}};
    // For each period, the summary rows must equal the rows computed from the goods lines. The
    // step name labels any mismatch.
    auto expectSame = [&](const char* step) {
        for (const auto& [first, last] : periods) {
            const QStringList lines = salesRows(db, first, last, SalesSource::GoodsLines);
            EXPECT_EQ(salesRows(db, first, last, SalesSource::DailySummary), lines)
                << step << " " << dayText(first).toStdString() << ".." << dayText(last).toStdString();
        }
    };
    expectSame("demo fill");
    // The full period has 16 goods rows, so the comparisons cover real data rather than two empty
    // lists.
    EXPECT_EQ(salesRows(db, QDate(2024, 1, 1), QDate(2024, 2, 29), SalesSource::GoodsLines).size(), 16);

    const QString code = QStringLiteral("11000613000000000001");
    struct Step {
        const char* name;
        QStringList statements;
    };
    // Raw values in these statements are stored units. In "lines before their invoice", 2500000
    // for shopnum and 1475 for shopamount are written directly, as the scaled integers that
    // salesRows later shows.
    const Step steps[] = {
        {"return of invoice 5",
         {QStringLiteral("insert into tb_bill (invno, netprice, opentime, status, ordinvno, invcode) values "
                         "('90000001', -500, '2024-02-20 09:00', 2, '00000005', '%1')")
              .arg(code),
          QStringLiteral("insert into tb_bill_shop (invno, shopno, shopnum, shopunint, shopprice, shopamount, "
                         "shoptaxno, shopname, invcode, lineno) select '90000001', shopno, -shopnum, shopunint, "
                         "-shopprice, -shopamount, shoptaxno, shopname, invcode, lineno from tb_bill_shop where invno "
                         "= '00000005' and invcode = '%1'")
              .arg(code),
          QStringLiteral("update tb_bill set status = 4 where invno = '00000005' and invcode = '%1'").arg(code)}},
        {"void",
         {QStringLiteral("insert into tb_bill (invno, netprice, opentime, status, invcode) values "
                         "('90000002', 0, '2024-02-21 09:00', 3, '%1')")
              .arg(code)}},
        {"lines before their invoice, one without name or quantity",
         {QStringLiteral("insert into tb_bill_shop (invno, shopnum, shopunint, shopamount, shopname, invcode, lineno) "
                         "values ('90000003', 2500000, '公斤', 1475, '大米', '%1', 1), ('90000003', null, '个', 99, "
                         "null, '%1', 2)")
              .arg(code),
          QStringLiteral("insert into tb_bill (invno, netprice, opentime, status, invcode) values ('90000003', "
                         "1574, '2024-01-17 10:00', 1, '%1')")
              .arg(code)}},
        // The keys refuse a second row of one counter's invoice; other counters' devices may have used the number
        // and code as well.
        {"more invoice rows under the same number and code, on another day and on the same, then its lines change",
         {QStringLiteral("insert into tb_bill (invno, netprice, opentime, status, invcode, machineno) values "
                         "('90000003', 1574, '2024-02-02 10:00', 1, '%1', '660000000002'), ('90000003', 1574, "
                         "'2024-01-17 12:00', 1, '%1', '660000000003')")
              .arg(code),
          QStringLiteral("update tb_bill_shop set shopamount = shopamount + 2, shopnum = shopnum + 1 where invno = "
                         "'90000003'")}},
        {"a line changes name, unit and amount",
         {QStringLiteral("update tb_bill_shop set shopname = '香米', shopunint = '袋', shopamount = shopamount + 1 "
                         "where invno = '00000007' and invcode = '%1' and shopno = '1'")
              .arg(code)}},
        {"an invoice moves to another day",
         {QStringLiteral("update tb_bill set opentime = '2024-02-01 08:00' where invno = '00000009' and invcode = "
                         "'%1'")
              .arg(code)}},
        {"the status alone changes", {QStringLiteral("update tb_bill set status = 3 where invno = '00000011'")}},
        {"an invoice's lines, then another invoice, are deleted",
         {QStringLiteral("delete from tb_bill_shop where invno = '00000012' and invcode = '%1'").arg(code),
          QStringLiteral("delete from tb_bill where invno = '00000013' and invcode = '%1'").arg(code)}},
    };
    // The statements of a step run in order, and the summary is compared only after the whole
    // step.
    for (const Step& step : steps) {
        for (const QString& statement : step.statements)
            run(statement);
        expectSame(step.name);
    }

    // After all the writes the summary still counts as ready. It is then rebuilt from the stored
    // rows and must give the same results.
    ASSERT_TRUE(taldb::salesSummaryReady(db));
    ASSERT_EQ(taldb::rebuildSalesSummary(db), std::nullopt);
    expectSame("made again from the stored invoices");

    // Clearing, as the device initialisation does it.
    for (const char* table : {"tb_bill", "tb_bill_item", "tb_bill_shop"})
        run(QStringLiteral("delete from %1").arg(QLatin1String(table)));
    QSqlQuery left(db);
    ASSERT_TRUE(left.exec(QStringLiteral("select count(*) from tb_sales_day")) && left.next());
    EXPECT_EQ(left.value(0).toInt(), 0);
    expectSame("clearing");
}

// A database from before the summary, or one whose invoice tables were made again without its triggers, is not
// trusted until the summary is made again.
TEST_P(ExactSums, SummaryIsReadyOnlyWithTableAndEveryTrigger)
{
    // A fresh schema from SetUp has the table and every trigger, so it starts ready.
    EXPECT_TRUE(taldb::salesSummaryReady(db));
    sale(QStringLiteral("00000001"), "1.00", 1, "1");
    // SQLite drops a trigger by name alone, while PostgreSQL needs the table it is on.
    run(GetParam() == taldb::Engine::SQLite ? QStringLiteral("drop trigger tr_sales_day_line_upd")
                                            : QStringLiteral("drop trigger tr_sales_day_line_upd on tb_bill_shop"));
    // One missing trigger is enough for the summary not to count as ready; rebuilding restores it.
    EXPECT_FALSE(taldb::salesSummaryReady(db));
    ASSERT_EQ(taldb::rebuildSalesSummary(db), std::nullopt);
    EXPECT_TRUE(taldb::salesSummaryReady(db));
    // The single sale of quantity 1 and amount 1.00 appears in stored units as 1000000 and 100,
    // with a count of 1 and a total of 100.
    EXPECT_EQ(salesRows(db, QDate(2024, 3, 5), QDate(2024, 3, 5), SalesSource::DailySummary),
              QStringList{QStringLiteral("铅笔|1000000|支|100|1|100")});
}

// Runs every ExactSums test once per engine. The name function gives the suffixes SQLite and
// PostgreSQL, so each run is named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, ExactSums, ::testing::Values(taldb::Engine::SQLite, taldb::Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<taldb::Engine>& engine) {
                             return engine.param == taldb::Engine::SQLite ? std::string("SQLite")
                                                                          : std::string("PostgreSQL");
                         });

TEST_F(QueryTest, TheMenuItemOpensTheQueryOnce)
{
    WindowRegistry registry;
    registerWindows(registry);
    TMainForm main(t.services, t.session, registry);
    // Triggering the menu action twice must still leave a single query subwindow, whose title is
    // the query's title.
    for (int i = 0; i < 2; ++i)
        main.findChild<QAction*>(QStringLiteral("N16"))->trigger();
    const QList<QMdiSubWindow*> open = main.mdiArea()->subWindowList();
    ASSERT_EQ(open.size(), 1);
    EXPECT_NE(qobject_cast<Tfrmcheck*>(open.first()->widget()), nullptr);
    EXPECT_EQ(open.first()->widget()->windowTitle(), QStringLiteral("发票数据查询"));
}

} // namespace
