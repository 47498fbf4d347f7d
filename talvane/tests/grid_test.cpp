// SPDX-License-Identifier: MIT
#include "app/command_table.h"
#include "core/data_module.h"
#include "core/grid_export.h"
#include "core/grid_kit.h"
#include "core/query_grid_model.h"
#include "core/readout_model.h"
#include "core/setup_checklist.h"
#include "core/sql.h"
#include "core/window_memory.h"
#include "support/fakes.h"
#include "support/temp_database.h"
#include "support/window_driver.h"
#include "ui/manual_window.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace talvane;
using talvane::fixtures::ScriptedPrompt;
using talvane::fixtures::WindowDriver;

namespace {

// The column of a view as it reads from top to bottom.
QStringList columnOf(const QTableView& view, int column)
{
    QStringList texts;
    // The rows are read through view.model(), the model the view actually shows, so they come out
    // in the shown order after any sort or filter; the tests compare against exactly this order.
    const QAbstractItemModel* model = view.model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

void clickHeader(QTableView& view, int section)
{
    QHeaderView* header = view.horizontalHeader();
    // The click lands in the middle of the section, in viewport coordinates. For a section
    // starting at 100 and 80 wide, it lands at x = 140. A point near a section's edge would reach
    // Qt's resize handle rather than sort.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    // The event goes to the header's viewport, not the header itself, because an item view's mouse
    // handling runs on its viewport.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// A read-out of the kind the device gives: names, money texts and days.
class ReadoutGrid : public ::testing::Test {
  protected:
    // The last row has an empty amount and an empty day, so the sort tests also check where blank
    // values land.
    void SetUp() override
    {
        const struct {
            const char* name;
            const char* amount;
            const char* day;
        } rows[] = {{"鑫源茶叶", "100.00", "2024-03-09"},
                    {"绿茶", "9.50", "2024-11-01"},
                    {"Tea shop", "-12.00", "2023-12-31"},
                    {"茗香茶叶", "1000.05", "2024-03-10"},
                    {"空白", "", ""}};
        for (const auto& r : rows)
            model_.appendReadout({{QStringLiteral("name"), QString::fromUtf8(r.name)},
                                  {QStringLiteral("amount"), QString::fromUtf8(r.amount)},
                                  {QStringLiteral("day"), QString::fromUtf8(r.day)}});
        // GridTools is built only after the rows are in the model and before the view is laid out.
        // The tests reach sorting, filtering and sourceRow through it.
        tools_ = new GridTools(view_, &model_, &window_);
        layout_->addWidget(tools_);
        layout_->addWidget(view_);
        window_.resize(600, 400);
        window_.show();
        // clickHeader takes its coordinates from the header's laid-out geometry, so no test may
        // click before the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    // Each column is given as key, caption and kind. Name gives no kind, amount is Decimal and day
    // is Date, which is what makes the sort numeric and by day. model_ is declared before window_,
    // so the window and its children, which refer to the model, are destroyed first.
    ReadoutModel model_{{{QStringLiteral("name"), QStringLiteral("名称")},
                         {QStringLiteral("amount"), QStringLiteral("金额"), GridKind::Decimal},
                         {QStringLiteral("day"), QStringLiteral("日期"), GridKind::Date}}};
    QWidget window_;
    // The layout and the view are parented to window_, which deletes them; the raw pointers are
    // never freed here.
    QVBoxLayout* layout_ = new QVBoxLayout(&window_);
    QTableView* view_ = new QTableView(&window_);
    GridTools* tools_ = nullptr;
};

TEST_F(ReadoutGrid, AHeaderClickSortsMoneyByValueAndDatesByDayBothWays)
{
    view_->setObjectName(QStringLiteral("grid"));
    // Before any click the rows stay in the order appendReadout received them.
    EXPECT_EQ(columnOf(*view_, 0).first(), QStringLiteral("鑫源茶叶")) << "the device's order until a click";

    // A first click sorts ascending by value, and the blank amount comes first. As text, "1000.05"
    // would sort before "9.50".
    clickHeader(*view_, 1);
    EXPECT_EQ(columnOf(*view_, 1), (QStringList{"", "-12.00", "9.50", "100.00", "1000.05"}))
        << "as text 1000.05 would come before 9.50";
    // A second click on the same column reverses the order, so the blank goes last.
    clickHeader(*view_, 1);
    EXPECT_EQ(columnOf(*view_, 1), (QStringList{"1000.05", "100.00", "9.50", "-12.00", ""}));

    // A click on another column starts that one ascending. Blank comes first, then the days in
    // calendar order.
    clickHeader(*view_, 2);
    EXPECT_EQ(columnOf(*view_, 2), (QStringList{"", "2023-12-31", "2024-03-09", "2024-03-10", "2024-11-01"}));

    // The vertical header numbers the rows from 1 as they are shown, not by their place in the
    // read-out.
    EXPECT_EQ(view_->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("1"))
        << "rows are numbered as shown";
    // A window acting on the chosen row reaches the read-out's own row.
    EXPECT_EQ(model_.text(tools_->sourceRow(1), QStringLiteral("name")), QStringLiteral("Tea shop"));
}

// This filter applies while typing, with no Return key; the SQL grid's filter waits for Return.
TEST_F(ReadoutGrid, TheFilterBoxKeepsRowsContainingTheTypedTextInAnyColumn)
{
    WindowDriver ui(window_);
    view_->setObjectName(QStringLiteral("grid"));
    tools_->filterEdit()->setObjectName(QStringLiteral("filter"));

    ui.type(QStringLiteral("filter"), QStringLiteral("茶叶"));
    EXPECT_EQ(columnOf(*view_, 0), (QStringList{"鑫源茶叶", "茗香茶叶"}));
    ui.clear(QStringLiteral("filter"));
    // "2024-03" matches the first and fourth rows by their day text "2024-03-09" and "2024-03-10".
    // It matches no other column.
    ui.type(QStringLiteral("filter"), QStringLiteral("2024-03"));
    EXPECT_EQ(columnOf(*view_, 0), (QStringList{"鑫源茶叶", "茗香茶叶"})) << "dates match by their shown text";
    ui.clear(QStringLiteral("filter"));
    ui.type(QStringLiteral("filter"), QStringLiteral("TEA"));
    // "TEA" matches only "Tea shop". None of the Chinese names contain those letters in either
    // case.
    EXPECT_EQ(columnOf(*view_, 0), (QStringList{"Tea shop"})) << "letters match in either case";
    ui.clear(QStringLiteral("filter"));
    // Clearing the box brings back all five rows, the blank one included.
    EXPECT_EQ(view_->model()->rowCount(), 5);
}

// The invoice query's grid: a select that the database sorts and filters.
class SqlGrid : public ::testing::TestWithParam<taldb::Engine> {
  protected:
    void SetUp() override
    {
        QString connection;
        // makeFreshDatabase may skip the test, for example when an engine is not available. In
        // that case SetUp must stop before touching the database.
        ASSERT_NO_FATAL_FAILURE(fixtures::makeFreshDatabase(GetParam(), dir_, connection));
        if (IsSkipped())
            return;
        // open returns an empty optional on success and an error otherwise.
        ASSERT_EQ(data_.open(connection), std::nullopt);
        // sql_ can only be built once the database is open, hence the optional and the emplace.
        sql_.emplace(data_.database(), prompt_);
        const QString insert = QStringLiteral("insert into tb_bill(invcode, invno, netprice, opentime, oprator, "
                                              "status) values('1100', ?, ?, ?, ?, 1)");
        // Amounts are kept as whole fen. 4294967295 is above the signed 32-bit maximum of
        // 2147483647, so any 32-bit step in sorting or formatting would show here as "42949672.95"
        // going wrong. "00000010" checks that invoice numbers order as text.
        const struct {
            const char* no;
            qlonglong fen;
            const char* time;
            const char* oprator;
        } rows[] = {{"00000001", 900, "2024-05-02 09:00", "张三"},
                    {"00000002", 10000, "2024-05-01 17:30", "李四"},
                    {"00000003", 250, "2024-05-03 08:15", "张三"},
                    {"00000004", -150, "2024-05-02 10:00", "王五"},
                    {"00000010", 4294967295, "2024-04-30 23:59", "李四"}};
        for (const auto& r : rows)
            ASSERT_TRUE(sql_->execute(
                insert, {QString::fromUtf8(r.no), r.fen, QString::fromUtf8(r.time), QString::fromUtf8(r.oprator)}));
        // Only the money column is tied to a table column, tb_bill.netprice. The invoice number,
        // time and operator columns are given by caption alone.
        model_ = new QueryGridModel(
            *sql_,
            {GridColumn::text(QStringLiteral("发票号码")),
             GridColumn::decimal(QStringLiteral("发票额"), QStringLiteral("tb_bill"), QStringLiteral("netprice")),
             GridColumn::date(QStringLiteral("开票时间")), GridColumn::text(QStringLiteral("开票员"))},
            &window_);
        view_->setObjectName(QStringLiteral("grid"));
        tools_ = new GridTools(view_, model_, SortInDatabase{}, &window_);
        // Export takes its target file from prompt_, whose files list the export test fills in.
        // "发票" is passed as the name to export under.
        tools_->enableExport(prompt_, QStringLiteral("发票"));
        layout_->addWidget(tools_);
        layout_->addWidget(view_);
        window_.resize(700, 400);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        // The select binds 1 to its status placeholder and gives "a.invno" as the starting order.
        // It then gives two per-column lists. As the tests below check, the plain netprice is what
        // the money column sorts by, and the sqlMoneyText form is what the filter searches. That
        // is why "-1.5" finds -150 fen.
        ASSERT_TRUE(model_->setSqlSelect(
            {QStringLiteral("select a.invno, a.netprice, a.opentime, a.oprator from tb_bill a where a.status = ?"),
             {1},
             QStringLiteral("a.invno"),
             {QStringLiteral("a.invno"), QStringLiteral("a.netprice"), QStringLiteral("a.opentime"),
              QStringLiteral("a.oprator")},
             {QStringLiteral("a.invno"), sqlMoneyText(QStringLiteral("a.netprice")), QStringLiteral("a.opentime"),
              QStringLiteral("a.oprator")}}));
    }

    // Member order matters. dir_ must exist before data_ uses its path, and prompt_ before sql_ is
    // built from it. window_ comes after sql_, so the grid model that refers to *sql_ is destroyed
    // before it.
    QTemporaryDir dir_;
    Tdata data_{dir_.path()};
    ScriptedPrompt prompt_;
    std::optional<Sql> sql_;
    QWidget window_;
    QVBoxLayout* layout_ = new QVBoxLayout(&window_);
    QTableView* view_ = new QTableView(&window_);
    QueryGridModel* model_ = nullptr;
    GridTools* tools_ = nullptr;
};

TEST_P(SqlGrid, AHeaderClickOrdersTheSelectByTheColumnsValue)
{
    // With no click, rows follow the select's starting order, by invoice number.
    EXPECT_EQ(columnOf(*view_, 0), (QStringList{"00000001", "00000002", "00000003", "00000004", "00000010"}));
    clickHeader(*view_, 1);
    // The order is numeric over fen, -150 < 250 < 900 < 10000 < 4294967295, shown as two-place
    // money text.
    EXPECT_EQ(columnOf(*view_, 1), (QStringList{"-1.50", "2.50", "9.00", "100.00", "42949672.95"}));
    clickHeader(*view_, 1);
    EXPECT_EQ(columnOf(*view_, 1), (QStringList{"42949672.95", "100.00", "9.00", "2.50", "-1.50"}));
    clickHeader(*view_, 2);
    // Sorted by time: 04-30 23:59, 05-01 17:30, 05-02 09:00, 05-02 10:00, 05-03 08:15. The check
    // reads invoice numbers to show the whole rows moved.
    EXPECT_EQ(columnOf(*view_, 0), (QStringList{"00000010", "00000002", "00000001", "00000004", "00000003"}));
    // An empty prompt means no database error was reported while sorting.
    EXPECT_TRUE(prompt_.messages.isEmpty());
}

TEST_P(SqlGrid, TheFilterRunsInTheSelectOverEveryColumnsShownText)
{
    WindowDriver ui(window_);
    // Each call first clears the box. Here the filter runs only on Return, and the invoice numbers
    // are returned in shown order.
    const auto filterBy = [&](const QString& text) {
        ui.clear(QStringLiteral("grid_filter"));
        ui.type(QStringLiteral("grid_filter"), text);
        ui.key(QStringLiteral("grid_filter"), Qt::Key_Return);
        return columnOf(*view_, 0);
    };
    EXPECT_EQ(filterBy(QStringLiteral("张三")), (QStringList{"00000001", "00000003"}));
    EXPECT_EQ(filterBy(QStringLiteral("-1.5")), (QStringList{"00000004"})) << "money as shown, sign included";
    EXPECT_EQ(filterBy(QStringLiteral("2.50")), (QStringList{"00000003"}));
    // "05-02" matches the time text of invoices 1 and 4 only.
    EXPECT_EQ(filterBy(QStringLiteral("05-02")), (QStringList{"00000001", "00000004"}));
    // No shown text holds "%", so nothing matches. As a LIKE wildcard it would have matched every
    // row.
    EXPECT_EQ(filterBy(QStringLiteral("%")), QStringList()) << "wildcards are matched literally";
    EXPECT_EQ(filterBy(QString()).size(), 5);

    clickHeader(*view_, 1);
    // Once sorted by money, 李四's 10000 fen comes before his 4294967295, so the filter keeps the
    // current sort.
    EXPECT_EQ(filterBy(QStringLiteral("李四")), (QStringList{"00000002", "00000010"})) << "sorted and filtered";
    EXPECT_TRUE(prompt_.messages.isEmpty());
}

// An xlsx file read back: the cells of its one sheet by reference ("B2") with the number format of each.
struct Sheet {
    // value is the text of the cell's v or t element, and format is the resolved formatCode.
    struct Cell {
        QString value;
        QString format;
    };
    QHash<QString, Cell> cells;
    QString sheetXml;
};

QByteArray unzipEntry(const QString& path, const QString& entry)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, entry});
    // unzip -p writes the entry to standard output. If the process fails or times out after 20
    // seconds, the output is empty and the later checks fail on missing cells.
    unzip.waitForFinished(20000);
    return unzip.readAllStandardOutput();
}

Sheet readXlsx(const QString& path)
{
    QHash<QString, QString> codes; // numFmtId -> formatCode
    QStringList styleFormats;      // cell style index -> numFmtId
    // styles.xml gives two maps. numFmt elements map a format id to its code, and the xf entries
    // inside cellXfs are listed by position, which is what a cell's s attribute indexes.
    QXmlStreamReader styles(unzipEntry(path, QStringLiteral("xl/styles.xml")));
    bool inCellXfs = false;
    while (!styles.atEnd()) {
        styles.readNext();
        if (styles.isStartElement() && styles.name() == u"numFmt")
            codes.insert(styles.attributes().value(QLatin1String("numFmtId")).toString(),
                         styles.attributes().value(QLatin1String("formatCode")).toString());
        // This line runs for both start and end elements, so inCellXfs is true only between
        // cellXfs's opening and closing tags. The xf entries under cellStyleXfs are therefore left
        // out.
        if (styles.name() == u"cellXfs")
            inCellXfs = styles.isStartElement();
        if (inCellXfs && styles.isStartElement() && styles.name() == u"xf")
            styleFormats << styles.attributes().value(QLatin1String("numFmtId")).toString();
    }
    Sheet sheet;
    // Only the first sheet is read, and only formats declared in a numFmt element resolve. A
    // built-in format id with no such element reads as an empty format.
    const QByteArray xml = unzipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    sheet.sheetXml = QString::fromUtf8(xml);
    QXmlStreamReader cells(xml);
    QString ref;
    while (!cells.atEnd()) {
        cells.readNext();
        if (cells.isStartElement() && cells.name() == u"c") {
            // ref remembers the last c element, and the following v or t text is stored under it.
            // A shared-string cell would keep its string index here, so the A1 check needs inline
            // text.
            ref = cells.attributes().value(QLatin1String("r")).toString();
            // A cell without an s attribute reads as style 0. A style index past the xf list gets
            // an empty format.
            const int style = cells.attributes().value(QLatin1String("s")).toInt();
            sheet.cells[ref].format = style < styleFormats.size() ? codes.value(styleFormats[style]) : QString();
        } else if (cells.isStartElement() && (cells.name() == u"v" || cells.name() == u"t")) {
            sheet.cells[ref].value = cells.readElementText();
        }
    }
    return sheet;
}

// Excel's day number of a date and time: days since 1899-12-30, the time as a fraction.
double excelSerial(const QDateTime& at)
{
    // The epoch is 1899-12-30, as Excel counts for any date after February 1900. For example,
    // 2024-05-02 09:00 is day 45414 plus 9/24, giving 45414.375.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(at.date())) + at.time().msecsSinceStartOfDay() / 86400000.0;
}

TEST_P(SqlGrid, ExportWritesTheShownRowsAsTheDatabaseHoldsThemToCsvAndXlsx)
{
    // Sorting by money and hiding the operator column sets up two things export must follow: the
    // shown order and the shown columns.
    clickHeader(*view_, 1);
    view_->setColumnHidden(3, true);
    QTemporaryDir out;

    // What the database holds, to compare with: the fen of each invoice in the shown order.
    QList<qlonglong> fen;
    QStringList times;
    // Ordering by netprice reproduces the order the grid shows after the money sort, so row i of
    // the export is compared with fen[i].
    auto rows = sql_->select(QStringLiteral("select netprice, opentime from tb_bill order by netprice"));
    ASSERT_TRUE(rows);
    while (rows->next()) {
        fen << rows->value(0).toLongLong();
        times << rows->value(1).toString();
    }
    ASSERT_EQ(fen.size(), 5);

    // The scripted prompt answers the save dialog with this path. The same button then writes xlsx
    // for the second path, so the file name's extension picks the format.
    prompt_.files = {out.filePath(QStringLiteral("发票.csv"))};
    WindowDriver(window_).press(QStringLiteral("grid_export"));
    QFile csv(out.filePath(QStringLiteral("发票.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "a byte-order mark first";
    // The three byte-order-mark bytes are skipped, and lines end in CRLF. SkipEmptyParts drops the
    // empty piece after the last CRLF, leaving the header plus five rows.
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("发票号码,发票额,开票时间")) << "the hidden column stays out";
    for (int i = 0; i < 5; ++i) {
        const QStringList fields = lines[i + 1].split(u',');
        ASSERT_EQ(fields.size(), 3);
        // The money text is turned back into fen with rounding, since for example 9.00 * 100 need
        // not be exactly 900 in a double.
        EXPECT_EQ(std::llround(fields[1].toDouble() * 100), fen[i]) << lines[i + 1].toStdString();
        // Times are compared with the value's text as the query returns it, not with the grid's
        // display text.
        EXPECT_EQ(fields[2], times[i]);
    }

    prompt_.files = {out.filePath(QStringLiteral("发票.xlsx"))};
    WindowDriver(window_).press(QStringLiteral("grid_export"));
    const Sheet sheet = readXlsx(out.filePath(QStringLiteral("发票.xlsx")));
    // The sheet's pane must split after row 1 and be frozen, so the header stays visible.
    EXPECT_TRUE(sheet.sheetXml.contains(QStringLiteral("ySplit=\"1\""))) << "header row frozen";
    EXPECT_TRUE(sheet.sheetXml.contains(QStringLiteral("state=\"frozen\"")));
    EXPECT_EQ(sheet.cells.value(QStringLiteral("A1")).value, QStringLiteral("发票号码"));
    EXPECT_EQ(sheet.cells.value(QStringLiteral("B1")).value, QStringLiteral("发票额"));
    // Column D would hold the hidden operator column, so it must not appear at all.
    EXPECT_FALSE(sheet.cells.contains(QStringLiteral("D1")));
    for (int i = 0; i < 5; ++i) {
        // Data rows start at row 2, under the header.
        const Sheet::Cell money = sheet.cells.value(QStringLiteral("B%1").arg(i + 2));
        EXPECT_EQ(money.format, QStringLiteral("0.00"));
        bool ok = false;
        const double value = money.value.toDouble(&ok);
        ASSERT_TRUE(ok) << "a number, not text: " << money.value.toStdString();
        EXPECT_EQ(std::llround(value * 100), fen[i]);
        // At 42949672.95 the value times 100 is about 4.29e9, where a double still resolves far
        // below 1e-6. Any stored error here comes from the written number itself.
        EXPECT_NEAR(value * 100, static_cast<double>(fen[i]), 1e-6) << "no fraction of a fen gained or lost";

        const Sheet::Cell time = sheet.cells.value(QStringLiteral("C%1").arg(i + 2));
        EXPECT_EQ(time.format, QStringLiteral("yyyy-mm-dd hh:mm:ss"));
        // gridDateTime reads the database's text as a date and time. The tolerance of 1e-6 days is
        // under a tenth of a second.
        EXPECT_NEAR(time.value.toDouble(), excelSerial(gridDateTime(times[i])), 1e-6) << times[i].toStdString();
    }
    EXPECT_EQ(prompt_.texts(fixtures::PromptKind::Error), QStringList());
}

// Every SqlGrid test runs once per engine, and the generator names each run after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, SqlGrid, ::testing::Values(taldb::Engine::SQLite, taldb::Engine::PostgreSQL),
                         [](const auto& paramInfo) {
                             return paramInfo.param == taldb::Engine::SQLite ? std::string("SQLite")
                                                                             : std::string("PostgreSQL");
                         });

TEST(GridExport, CsvKeepsQuotesCommasAndFormulaLikeNamesAsText)
{
    ReadoutModel model({{QStringLiteral("name"), QStringLiteral("名称")},
                        {QStringLiteral("amount"), QStringLiteral("金额"), GridKind::Decimal}});
    model.appendReadout({{QStringLiteral("name"), QStringLiteral("=HYPERLINK(\"x\")")},
                         {QStringLiteral("amount"), QStringLiteral("-3.00")}});
    model.appendReadout(
        {{QStringLiteral("name"), QStringLiteral("茶,\"特级\"")}, {QStringLiteral("amount"), QStringLiteral("1.10")}});
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("x.csv"));
    // Exports return an empty string on success and a message on failure, as the missing-folder
    // checks below rely on.
    ASSERT_EQ(exportCsv(model, {0, 1}, path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The leading "=" gets an apostrophe so the field stays text. Fields with quotes or commas are
    // wrapped in quotes, with inner quotes doubled. "-3.00" in the decimal column is left as it
    // is.
    EXPECT_EQ(QString::fromUtf8(file.readAll().mid(3)),
              QStringLiteral("名称,金额\r\n\"'=HYPERLINK(\"\"x\"\")\",-3.00\r\n\"茶,\"\"特级\"\"\",1.10\r\n"));
    EXPECT_NE(exportCsv(model, {0, 1}, out.filePath(QStringLiteral("no/such/folder/x.csv"))), QString());
    EXPECT_NE(exportXlsx(model, {0, 1}, out.filePath(QStringLiteral("no/such/folder/x.xlsx")), QString()), QString());
}

} // namespace

namespace {

// Each case either keeps the frame, slides it to the nearest edge, or shrinks it to the screen.
TEST(ClampToScreen, MovesAndShrinksAFrameOntoTheAvailableArea)
{
    // For the second case, x becomes 1024 - 400 = 624 and y becomes 768 - 300 = 468, so the size
    // is kept.
    const QRect screen(0, 0, 1024, 768);
    const struct {
        QRect frame;
        QRect placed;
    } cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},  // on the screen: kept
        {{1800, 900, 400, 300}, {624, 468, 400, 300}}, // kept from a larger display: moved on
        {{-500, -50, 400, 300}, {0, 0, 400, 300}},     // left of and above it
        {{200, 100, 1600, 1200}, {0, 0, 1024, 768}},   // larger than the screen: shrunk to it
    };
    for (const auto& c : cases)
        EXPECT_EQ(clampToScreen(c.frame, screen), c.placed) << c.frame.x() << "," << c.frame.y();
    // A screen at x = 1024 shows that clamping works in that screen's own coordinates. x moves to
    // 1024 and y = 50 is kept.
    EXPECT_EQ(clampToScreen({50, 50, 100, 100}, QRect(1024, 0, 800, 600)), QRect(1024, 50, 100, 100))
        << "a second screen to the right";
}

// A window with a splitter and a grid, as the sales reports are built.
struct RememberedWindow {
    explicit RememberedWindow(const QString& name)
    {
        window.setObjectName(name);
        splitter->setObjectName(QStringLiteral("Splitter1"));
        grid->setObjectName(QStringLiteral("DBGrid1"));
        model.appendRow({new QStandardItem(QStringLiteral("a")), new QStandardItem(QStringLiteral("b")),
                         new QStandardItem(QStringLiteral("c"))});
        grid->setModel(&model);
        splitter->addWidget(grid);
        // A second pane gives the splitter two sizes to remember.
        splitter->addWidget(new QWidget);
        (new QVBoxLayout(&window))->addWidget(splitter);
    }
    QWidget window;
    QSplitter* splitter = new QSplitter(&window);
    QTableView* grid = new QTableView;
    QStandardItemModel model;
};

TEST(WindowMemory, RestoresFrameSplitterAndColumnsPerUserOnTheScreen)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("talvane.ini"));
    const QRect screen(0, 0, 1024, 768);
    QList<int> splitAt;
    {
        RememberedWindow left(QStringLiteral("frm_shopsell_day"));
        WindowMemory::remember(
            &left.window, &left.window, QStringLiteral("1"), [&] { return screen; }, settings);
        left.window.setGeometry(120, 80, 700, 500);
        left.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&left.window));
        left.splitter->setSizes({200, 480});
        left.grid->horizontalHeader()->resizeSection(1, 173);
        splitAt = left.splitter->sizes();
        // At 900,700 a 700×500 frame runs past the 1024×768 screen. Restored, it moves to 1024 -
        // 700 = 324 and 768 - 500 = 268.
        left.window.move(900, 700); // half off a smaller screen, as on a larger display before
        left.window.close();
    }
    RememberedWindow again(QStringLiteral("frm_shopsell_day"));
    WindowMemory::remember(
        &again.window, &again.window, QStringLiteral("1"), [&] { return screen; }, settings);
    // Size and position are already restored when remember returns, before the window is shown.
    EXPECT_EQ(again.window.size(), QSize(700, 500));
    EXPECT_EQ(again.window.pos(), QPoint(324, 268)) << "moved wholly onto the screen";
    again.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again.window));
    EXPECT_EQ(again.grid->horizontalHeader()->sectionSize(1), 173);
    EXPECT_EQ(again.splitter->sizes(), splitAt);
    EXPECT_LT(splitAt.value(0), splitAt.value(1)) << "not the even split a new splitter makes";

    // Filled anew, the grid keeps the width the operator gave the column.
    again.model.clear();
    again.model.appendRow({new QStandardItem(QStringLiteral("x")), new QStandardItem(QStringLiteral("y"))});
    // The short wait lets queued events run after the model is cleared and refilled, before the
    // width is checked again.
    QTest::qWait(20);
    EXPECT_EQ(again.grid->horizontalHeader()->sectionSize(1), 173);

    // Operator "2" has nothing saved, so the size set before remember is left alone.
    RememberedWindow otherUser(QStringLiteral("frm_shopsell_day"));
    otherUser.window.resize(300, 200);
    WindowMemory::remember(
        &otherUser.window, &otherUser.window, QStringLiteral("2"), [&] { return screen; }, settings);
    EXPECT_EQ(otherUser.window.size(), QSize(300, 200)) << "each operator keeps his own";
}

TEST(SetupChecklist, TicksTheStepsInTheirOrderAndMarksTheNext)
{
    const auto done = [](const SetupFacts& facts) {
        QList<bool> out;
        for (const SetupStep& step : setupSteps(facts))
            out << step.done;
        return out;
    };
    // An empty SetupFacts has all four steps undone.
    EXPECT_EQ(done({}), (QList<bool>{false, false, false, false}));
    EXPECT_EQ(done({true, true, false, false}), (QList<bool>{true, true, false, false}));
    // A step counts only when every step before it is done. The third and fourth facts are true
    // here, but the second is not, so only the first is ticked.
    EXPECT_EQ(done({true, false, true, true}), (QList<bool>{true, false, false, false}))
        << "a later step does not count before the ones it needs";
    // setupComplete holds only when all four facts are true.
    EXPECT_FALSE(setupComplete({true, true, true, false}));
    EXPECT_TRUE(setupComplete({true, true, true, true}));

    SetupChecklist list;
    list.show({true, false, false, false});
    const QStringList lines = list.lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("☑ 1. 初始化税控器")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("☐ 2. 上传税目")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("☐ 3. 上传纳税人信息")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("☐ 4. 分发发票卷")));
    // The labels are numbered from 1. With step 1 done, SetupStep2 is the next one and is the only
    // one in bold.
    EXPECT_TRUE(list.findChild<QLabel*>(QStringLiteral("SetupStep2"))->font().bold()) << "the next step";
    EXPECT_FALSE(list.findChild<QLabel*>(QStringLiteral("SetupStep3"))->font().bold());
}

// The menu section lists each top-level menu as "<li><b>menu</b>…": every item a clerk can see in that menu is
// named in its entry, so a menu item added or moved without its explanation fails here.
TEST(Manual, NamesEveryShownMenuItemUnderItsOwnMenu)
{
    // TALVANE_MANUAL is a path given by the build, so this test reads the manual that ships.
    QFile file(QStringLiteral(TALVANE_MANUAL));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    const qsizetype sectionStart = html.indexOf(QStringLiteral("name=\"menus\""));
    // The section runs from the "menus" anchor to the next h2. If no h2 follows, the length comes
    // out negative and mid takes the rest of the text.
    const qsizetype sectionEnd = html.indexOf(QStringLiteral("<h2"), sectionStart + 1);
    ASSERT_GT(sectionStart, 0);
    const QString section = html.mid(sectionStart, sectionEnd - sectionStart);

    QHash<QString, QString> parentOf;
    QHash<QString, QString> captionOf;
    for (const MenuItemSpec& spec : menuLayout()) {
        parentOf.insert(spec.name, spec.parent);
        captionOf.insert(spec.name, spec.caption);
    }
    // The parent chain is walked until a name with no parent is reached, giving the top-level menu
    // of any item.
    const auto topMenu = [&](QString name) {
        while (!parentOf.value(name).isEmpty())
            name = parentOf.value(name);
        return name;
    };
    // Each top-level menu's entry runs from its bold caption to the next top-level entry.
    QHash<QString, QString> entryOf;
    const QRegularExpression entry(QStringLiteral("<li><b>([^<]+)</b>"));
    QList<QRegularExpressionMatch> entries;
    for (auto it = entry.globalMatch(section); it.hasNext();)
        entries << it.next();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // An entry's text ends where the next bold list item starts, or at the end of the section
        // for the last one.
        const qsizetype end = i + 1 < entries.size() ? entries[i + 1].capturedStart() : section.size();
        entryOf.insert(entries[i].captured(1),
                       section.mid(entries[i].capturedStart(), end - entries[i].capturedStart()));
    }
    int checked = 0;
    for (const MenuItemSpec& spec : menuLayout()) {
        // Top-level menus themselves, items without a caption and items that are always hidden are
        // not checked.
        if (spec.parent.isEmpty() || spec.caption.isEmpty() || spec.alwaysHidden)
            continue;
        // Entries are keyed by their bold text, so the top menu's caption is what is looked up,
        // not its name.
        const QString menu = captionOf.value(topMenu(spec.name));
        ASSERT_TRUE(entryOf.contains(menu)) << "no entry for the menu " << menu.toStdString();
        EXPECT_TRUE(entryOf.value(menu).contains(spec.caption))
            << spec.caption.toStdString() << " is not explained under " << menu.toStdString();
        ++checked;
    }
    // With no menu items read, every check would pass vacuously. More than 30 checked proves the
    // layout was walked.
    EXPECT_GT(checked, 30) << "the menu layout was read";
}

TEST(ManualWindow, FindsEveryPlaceOfATypedMessage)
{
    ManualWindow manual(QStringLiteral(TALVANE_MANUAL));
    WindowDriver ui(manual);
    manual.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&manual));
    const auto* text = ui.find<QTextBrowser>(QStringLiteral("tb_manual"));
    // The text browser must show the manual's content before searching for anything.
    ASSERT_TRUE(text->toPlainText().contains(QStringLiteral("第一天上岗")));
    for (const char* message : {"请先连接税控器", "发票已经用完", "训练状态没有该功能", "数据库连接错误！"}) {
        EXPECT_TRUE(text->toPlainText().contains(QString::fromUtf8(message))) << message << " is explained";
    }

    ui.type(QStringLiteral("edt_find"), QStringLiteral("发票已经用完"));
    ui.key(QStringLiteral("edt_find"), Qt::Key_Return);
    // Return in the find box starts a search. found() gives the number of matches.
    EXPECT_GE(manual.found(), 1);
    // For the documentation: TALVANE_SCREENSHOT_DIR names where the window's picture goes.
    if (const QString shots = qEnvironmentVariable("TALVANE_SCREENSHOT_DIR"); !shots.isEmpty())
        manual.grab().save(QDir(shots).filePath(QStringLiteral("manual.png")));
    // After the search the text cursor selects a match of the typed text.
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("发票已经用完"));
    // The label shows the same count found() returns.
    EXPECT_EQ(ui.find<QLabel>(QStringLiteral("lbl_found"))->text(), QStringLiteral("共 %1 处").arg(manual.found()));

    ui.clear(QStringLiteral("edt_find"));
    ui.type(QStringLiteral("edt_find"), QStringLiteral("不存在的文字"));
    // The find button starts a search too, as Return does.
    ui.press(QStringLiteral("btn_find"));
    EXPECT_EQ(manual.found(), 0);
    // No match sets found() to 0 and the label to its own not-found text instead of a count.
    EXPECT_EQ(ui.find<QLabel>(QStringLiteral("lbl_found"))->text(), QStringLiteral("没有找到"));
}

} // namespace
