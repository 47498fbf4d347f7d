// SPDX-License-Identifier: MIT
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "core/ini_file.h"
#include "core/window_registry.h"
#include "decimal_sql.h"
#include "decimal_text.h"
#include "inspection/sales_chart.h"
#include "inspection/sales_report_forms.h"
#include "printing/fonts.h"
#include "schema.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// pdftotext may answer CJK compatibility radicals (⾦ for 金): compare in NFKC.
QString pdfText(const QString& pdf)
{
    // Runs pdftotext with "-" as the output file, so the extracted text arrives on standard output
    // and is read whole once the process has ended.
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    // A timeout after 30 seconds or a nonzero exit code records a non-fatal failure and returns an
    // empty string, so each later contains() check fails as well instead of the test stopping
    // here.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    // Callers normalise their expected strings to NFKC too, so a compatibility radical in the
    // output still matches the ordinary character it stands for.
    return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// Each test gets a fresh SQLite database in its own temporary folder, an operator and a machine
// number in the session, and the same five invoices.
class SalesReportTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // open() answers std::nullopt on success; the ASSERT ends SetUp at once, so no invoice is
        // written into a database that failed to open.
        ASSERT_EQ(t.data.open(sqliteConnectionString(createSqliteDatabase(dir))), std::nullopt);
        // The operator's name and the machine number set here are among the texts the print test
        // looks for in the PDF.
        t.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        t.session.setMachineNo(QStringLiteral("123456789012"));
        // Rice by the kilogram and by the bag, a return of rice, pencils; around the day 2024-03-05.
        invoice("00000001", "2024-03-04 23:59", 1, {{"大米", "公斤", "10", "25.00"}});
        // Invoices 1 and 5 lie one minute either side of 2024-03-05, while 2 and 3 fall on its
        // first and last minute, so any report of that day shows whether both ends of the day are
        // counted.
        invoice("00000002", "2024-03-05 00:00", 1, {{"大米", "公斤", "1.5", "3.75"}, {"铅笔", "支", "1000", "290.00"}});
        invoice("00000003", "2024-03-05 23:59", 1, {{"大米", "公斤", "0.25", "0.63"}, {"大米", "袋", "2", "100.10"}});
        // Status 2 with a negative quantity and amount is the return; the reports expect it to be
        // subtracted from the same product and unit.
        invoice("00000004", "2024-03-05 12:00", 2, {{"大米", "公斤", "-0.75", "-1.88"}});
        invoice("00000005", "2024-03-06 00:00", 1, {{"铅笔", "支", "1", "0.29"}});
    }

    struct Line {
        const char* name;
        const char* unit;
        const char* quantity;
        const char* amount;
    };
    // Writes one tb_bill header with netprice 0, then one tb_bill_shop row per Line. An ASSERT
    // failing in this void helper returns only from the helper, and gtest records the failure.
    void invoice(const char* invno, const char* opentime, int status, std::initializer_list<Line> lines)
    {
        QSqlQuery q(t.data.database());
        ASSERT_TRUE(q.prepare(QStringLiteral("insert into tb_bill (invno, opentime, status, invcode, netprice) "
                                             "values (?, ?, ?, ?, 0)")));
        // The values are bound in placeholder order: invno, opentime, status, invcode.
        for (const QVariant& v : QVariantList{QString::fromLatin1(invno), QString::fromLatin1(opentime), status, kCode})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
        for (const Line& line : lines) {
            ASSERT_TRUE(q.prepare(QStringLiteral("insert into tb_bill_shop (invno, shopno, shopnum, shopunint, "
                                                 "shopprice, shopamount, shoptaxno, shopname, invcode, lineno) "
                                                 "values(?,?,?,?,?,?,?,?,?,?)")));
            // The order must match the column list above. The quantity is parsed with 6 decimals
            // and the amount with 2, which is why the grids show quantities such as 1.000000. The
            // unit price is always a zero Money.
            const QVariantList values{QString::fromLatin1(invno),
                                      QStringLiteral("1"),
                                      taldb::toSqlValue(*taldb::parseDecimal<6>(QString::fromLatin1(line.quantity))),
                                      QString::fromUtf8(line.unit),
                                      taldb::toSqlValue(taldb::Money()),
                                      taldb::toSqlValue(*taldb::parseDecimal<2>(QString::fromLatin1(line.amount))),
                                      QStringLiteral("1"),
                                      QString::fromUtf8(line.name),
                                      kCode,
                                      ++lineNo_};
            for (const QVariant& v : values)
                q.addBindValue(v);
            ASSERT_TRUE(q.exec());
        }
    }

    // Joins the first four grid columns (name, quantity, unit, amount) with spaces, e.g. "大米
    // 2.000000 袋 100.10". If no DBGrid1 is found, the list is empty.
    static QStringList rows(const WindowDriver& d)
    {
        QStringList out;
        auto* grid = d.find<QTableView>(QStringLiteral("DBGrid1"));
        for (int row = 0; grid && row < grid->model()->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < 4; ++column)
                cells << d.cell(QStringLiteral("DBGrid1"), row, column);
            out << cells.join(u' ');
        }
        return out;
    }
    // The result of find is used without a check, so a wrong name passed here dereferences a null
    // pointer.
    static void setDate(const WindowDriver& d, const char* name, QDate day)
    {
        d.find<QDateEdit>(QString::fromLatin1(name))->setDate(day);
    }

    // Every invoice the fixture writes carries this 20-digit invcode.
    static inline const QString kCode = QStringLiteral("12345678901234567890");
    QTemporaryDir dir;
    // Declared after dir, so the folder already exists when its path is passed in.
    TestServices t{dir.path()};
    int lineNo_ = 0;
};

TEST_F(SalesReportTest, DailyReportSumsEachProductAndUnitOfTheWholeDayNetOfReturns)
{
    Tfrm_shopsell_day window(t.services, t.session);
    WindowDriver d(window);
    // Before any search, the date starts at today and printing is disabled.
    EXPECT_EQ(window.findChild<QDateEdit*>(QStringLiteral("date_time"))->date(), QDate::currentDate());
    EXPECT_FALSE(d.find<QPushButton>(QStringLiteral("e_print"))->isEnabled());
    setDate(d, "date_time", QDate(2024, 3, 5));
    d.press(QStringLiteral("e_find"));
    // On 03-05 the kilogram rice nets 1.5 + 0.25 − 0.75 = 1.000000, and its amount nets 3.75 +
    // 0.63 − 1.88 = 2.50. Bag and kilogram stay separate rows, and invoices 1 and 5 are left out.
    EXPECT_EQ(rows(d),
              (QStringList{"大米 1.000000 公斤 2.50", "大米 2.000000 袋 100.10", "铅笔 1000.000000 支 290.00"}));
    EXPECT_EQ(d.text(QStringLiteral("StatusBar1_panel0")), QStringLiteral("记录数量：3"));
    // 2.50 + 100.10 + 290.00 = 392.60.
    EXPECT_EQ(d.text(QStringLiteral("StatusBar1_panel1")), QStringLiteral("金额合计：392.60"));
    EXPECT_TRUE(d.find<QPushButton>(QStringLiteral("e_print"))->isEnabled());

    // A day with no invoice empties the grid, sets the count to 0 and disables printing again.
    setDate(d, "date_time", QDate(2024, 3, 7));
    d.press(QStringLiteral("e_find"));
    EXPECT_EQ(rows(d), QStringList());
    EXPECT_EQ(d.text(QStringLiteral("StatusBar1_panel0")), QStringLiteral("记录数量：0"));
    EXPECT_FALSE(d.find<QPushButton>(QStringLiteral("e_print"))->isEnabled());
    // Neither search put a message in front of the operator.
    EXPECT_TRUE(t.prompt.messages.isEmpty());
}

TEST_F(SalesReportTest, SummaryIncludesBothEndDaysAndAnEndBeforeTheStartFindsNothing)
{
    Tfrm_shopsell_stat window(t.services, t.session);
    WindowDriver d(window);
    setDate(d, "date_start", QDate(2024, 3, 4));
    setDate(d, "date_end", QDate(2024, 3, 5));
    d.press(QStringLiteral("e_find"));
    // 03-04 adds invoice 1 to the kilogram rice: 10 + 1 = 11.000000 and 25.00 + 2.50 = 27.50. The
    // end day 03-05 is included.
    EXPECT_EQ(rows(d),
              (QStringList{"大米 11.000000 公斤 27.50", "大米 2.000000 袋 100.10", "铅笔 1000.000000 支 290.00"}));
    // 392.60 from 03-05 plus 25.00 from 03-04.
    EXPECT_EQ(d.text(QStringLiteral("StatusBar1_panel1")), QStringLiteral("金额合计：417.60"));

    setDate(d, "date_start", QDate(2024, 3, 6));
    // The start date falls after the end date, so no day matches and the report stays empty.
    setDate(d, "date_end", QDate(2024, 3, 4));
    d.press(QStringLiteral("e_find"));
    EXPECT_EQ(rows(d), QStringList());
    EXPECT_EQ(d.text(QStringLiteral("StatusBar1_panel0")), QStringLiteral("记录数量：0"));
    EXPECT_FALSE(d.find<QPushButton>(QStringLiteral("e_print"))->isEnabled());
}

// A database from before the daily summary (here: its triggers and table dropped) is read from the goods lines, with
// the same result; once the summary is made again it is read from there.
TEST_F(SalesReportTest, WithoutTheDailySummaryTheReportReadsTheGoodsLines)
{
    // All six triggers are dropped before the table they fill, so no later insert tries to write
    // into a missing table.
    QSqlQuery q(t.data.database());
    for (const char* trigger : {"tr_sales_day_bill_ins", "tr_sales_day_bill_del", "tr_sales_day_bill_upd",
                                "tr_sales_day_line_ins", "tr_sales_day_line_del", "tr_sales_day_line_upd"})
        ASSERT_TRUE(q.exec(QStringLiteral("drop trigger %1").arg(QLatin1String(trigger))));
    ASSERT_TRUE(q.exec(QStringLiteral("drop table tb_sales_day")));
    // Written while there is no summary.
    invoice("00000006", "2024-03-05 18:00", 1, {{"铅笔", "支", "1", "0.29"}});
    // Invoice 6 adds to the pencil row: 1000 + 1 = 1001.000000 and 290.00 + 0.29 = 290.29. Every
    // other row is the same as in the summary test.
    const QStringList expected{"大米 11.000000 公斤 27.50", "大米 2.000000 袋 100.10", "铅笔 1001.000000 支 290.29"};

    Tfrm_shopsell_stat window(t.services, t.session);
    WindowDriver d(window);
    setDate(d, "date_start", QDate(2024, 3, 4));
    setDate(d, "date_end", QDate(2024, 3, 5));
    d.press(QStringLiteral("e_find"));
    EXPECT_EQ(rows(d), expected);
    // 417.60 + 0.29.
    EXPECT_EQ(d.text(QStringLiteral("StatusBar1_panel1")), QStringLiteral("金额合计：417.89"));

    QSqlDatabase db = t.data.database();
    ASSERT_FALSE(taldb::salesSummaryReady(db));
    // The rebuild must also take in invoice 6, which no trigger recorded, for the second search to
    // give the same rows.
    ASSERT_EQ(taldb::rebuildSalesSummary(db), std::nullopt);
    d.press(QStringLiteral("e_find"));
    EXPECT_EQ(rows(d), expected);
    EXPECT_EQ(d.text(QStringLiteral("StatusBar1_panel0")), QStringLiteral("记录数量：3"));
    EXPECT_TRUE(t.prompt.messages.isEmpty());
}

TEST_F(SalesReportTest, PrintWritesTheFoundRowsAndTheirPeriodIntoThePrintFolder)
{
    installFontSubstitutions();
    // The print folder is set through config.ini, so e_print writes its file inside this test's
    // temporary folder.
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("打印输出"));
    ASSERT_TRUE(IniFile(configIniPath(dir.path()))
                    .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), folder));
    // make builds a report window already set to its period; statDate is the period text the PDF
    // must show; expected holds the texts specific to that report.
    struct Case {
        std::function<std::unique_ptr<QWidget>()> make;
        QString statDate;
        QStringList expected;
    };
    const Case cases[] = {
        {[&] {
             auto w = std::make_unique<Tfrm_shopsell_day>(t.services, t.session);
             w->findChild<QDateEdit*>(QStringLiteral("date_time"))->setDate(QDate(2024, 3, 5));
             return std::unique_ptr<QWidget>(std::move(w));
         },
         QStringLiteral("2024-03-05"),
         {QStringLiteral("商品销售日报表"), QStringLiteral("100.10"), QStringLiteral("392.60")}},
        {[&] {
             auto w = std::make_unique<Tfrm_shopsell_stat>(t.services, t.session);
             w->findChild<QDateEdit*>(QStringLiteral("date_start"))->setDate(QDate(2024, 3, 4));
             w->findChild<QDateEdit*>(QStringLiteral("date_end"))->setDate(QDate(2024, 3, 5));
             return std::unique_ptr<QWidget>(std::move(w));
         },
         QStringLiteral("2024-03-04<-->2024-03-05"),
         {QStringLiteral("商品销售汇总报表"), QStringLiteral("27.50"), QStringLiteral("417.60")}},
    };
    for (const Case& c : cases) {
        // Emptying the folder first leaves exactly one file after each print: the one just
        // written.
        QDir(folder).removeRecursively();
        std::unique_ptr<QWidget> window = c.make();
        WindowDriver d(*window);
        d.press(QStringLiteral("e_find"));
        d.press(QStringLiteral("e_print"));
        // If a message appears, the joined messages are printed with the failure.
        EXPECT_TRUE(t.prompt.messages.isEmpty()) << t.prompt.messages.join(u' ').toStdString();
        const QStringList files = QDir(folder).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1) << c.statDate.toStdString();
        const QString text = pdfText(QDir(folder).filePath(files.first()));
        QStringList expected = c.expected;
        // Texts both reports share: the period, the machine number and the operator from SetUp,
        // plus a pencil row and the bag unit.
        expected << c.statDate << QStringLiteral("123456789012") << QStringLiteral("管理员") << QStringLiteral("铅笔")
                 << QStringLiteral("1000.000000") << QStringLiteral("袋");
        for (const QString& e : expected)
            EXPECT_TRUE(text.contains(e.normalized(QString::NormalizationForm_KC))) << e.toStdString() << "\n"
                                                                                    << text.toStdString();
    }
}

TEST_F(SalesReportTest, MenuItemsOpenTheReportsMaximised)
{
    WindowRegistry registry;
    registerWindows(registry);
    TMainForm main(t.services, t.session, registry);
    main.show();
    struct Step {
        const char* item;
        const char* window;
        QString caption;
    };
    // The active report is the maximised one, as each is opened or brought to the front again.
    for (const Step& step : {Step{"N47", "frm_shopsell_day", QStringLiteral("商品销售－日报表")},
                             Step{"N48", "frm_shopsell_stat", QStringLiteral("商品销售－汇总报表")},
                             Step{"N47", "frm_shopsell_day", QStringLiteral("商品销售－日报表")}}) {
        main.findChild<QAction*>(QString::fromLatin1(step.item))->trigger();
        QMdiSubWindow* active = main.mdiArea()->activeSubWindow();
        ASSERT_NE(active, nullptr) << step.item;
        EXPECT_EQ(active->widget()->objectName(), QString::fromLatin1(step.window));
        EXPECT_EQ(active->widget()->windowTitle(), step.caption);
        EXPECT_TRUE(active->isMaximized()) << step.item;
    }
    // Choosing N47 a second time brings the existing daily report to the front, so only two
    // sub-windows exist.
    EXPECT_EQ(main.mdiArea()->subWindowList().size(), 2);
}

} // namespace

namespace {

TEST_F(SalesReportTest, TheChartShowsEachDaysSalesAndTheTaxItemSharesBesideTheTable)
{
    QSqlQuery q(t.data.database());
    // One tb_slxx row, named 商品销售; the chart shows it as the only share.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into tb_slxx values (1, 'null', '商品销售', 'null', 1700, 1, '')")));
    Tfrm_shopsell_stat window(t.services, t.session);
    WindowDriver d(window);
    setDate(d, "date_start", QDate(2024, 3, 4));
    // The range 03-04 to 03-06 covers all five invoices.
    setDate(d, "date_end", QDate(2024, 3, 6));
    d.press(QStringLiteral("e_find"));
    auto* chart = window.findChild<SalesChart*>(QStringLiteral("SalesChart"));
    ASSERT_TRUE(chart);
    QStringList bars;
    for (const SalesFigures::Bar& bar : chart->figures().bars)
        bars << bar.label + u' ' + taldb::toQString(bar.amount);
    // Each day is netted on its own, e.g. 03-05 is 392.60 as in the daily report.
    EXPECT_EQ(bars, (QStringList{"03-04 25.00", "03-05 392.60", "03-06 0.29"})) << "returns are netted per day";
    ASSERT_EQ(chart->figures().shares.size(), 1);
    EXPECT_EQ(chart->figures().shares[0].name, QStringLiteral("商品销售"));
    // 25.00 + 392.60 + 0.29: the whole range falls to the single share.
    EXPECT_EQ(taldb::toQString(chart->figures().shares[0].amount), QStringLiteral("417.89"));

    // A header click orders the products by their amount, not by its text.
    window.resize(900, 600);
    // The window is shown and exposed so that the header has a real geometry for the mouse click.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* grid = d.find<QTableView>(QStringLiteral("DBGrid1"));
    QHeaderView* header = grid->horizontalHeader();
    // The click lands 5 pixels inside section 3, the amount column, halfway down the header.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
    const auto amounts = [&] {
        QStringList out;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            out << d.cell(QStringLiteral("DBGrid1"), row, 3);
        return out;
    };
    // Numerically 27.50 < 100.10 < 290.29; compared as text, "100.10" would sort before "27.50".
    EXPECT_EQ(amounts(), (QStringList{"27.50", "100.10", "290.29"})) << "as text 100.10 would come first";
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
    EXPECT_EQ(amounts(), (QStringList{"290.29", "100.10", "27.50"})) << "a second click turns the order round";
    // For the documentation: TALVANE_SCREENSHOT_DIR names where the window's picture goes.
    if (const QString shots = qEnvironmentVariable("TALVANE_SCREENSHOT_DIR"); !shots.isEmpty())
        window.grab().save(QDir(shots).filePath(QStringLiteral("sales_summary_chart.png")));

    // The filter box keeps the rows naming the typed product.
    d.type(QStringLiteral("DBGrid1_filter"), QStringLiteral("大米"));
    // Only the two rice rows remain, still in the descending order of the second click.
    EXPECT_EQ(amounts(), (QStringList{"100.10", "27.50"}));

    d.press(QStringLiteral("e_return"));
}

TEST_F(SalesReportTest, TheStatusBarCountsTheDaysInvoicesAsTheQueryDoesWithoutTrainingOnes)
{
    QSqlQuery q(t.data.database());
    // Sets netprice to 1000 on the status-1 invoices and 250 on the status-2 one.
    ASSERT_TRUE(q.exec(QStringLiteral("update tb_bill set netprice = 1000 where status = 1")));
    ASSERT_TRUE(q.exec(QStringLiteral("update tb_bill set netprice = 250 where status = 2")));
    // This invoice falls on 03-05 with a large netprice, so the expected count and total hold only
    // if it is left out.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into tb_bill (invno, opentime, status, invcode, netprice) values "
                                      "('00000001', '2024-03-05 10:00', 1, '00000000000000000001', 99900)")));
    const TodaysSales sales =
        readTodaysSales(t.data.database(), QDate(2024, 3, 5), QString::fromLatin1(kTrainingInvoiceCode));
    ASSERT_TRUE(sales.read);
    EXPECT_EQ(sales.count, 3) << "two normal invoices and a return; the training invoice is not counted";
    // The two status-1 invoices of 03-05 less the status-2 one: 10.00 + 10.00 − 2.50 = 17.50.
    EXPECT_EQ(taldb::toQString(sales.total), QStringLiteral("17.50")) << "normal invoices less the return";
}

} // namespace
