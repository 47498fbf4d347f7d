// SPDX-License-Identifier: MIT
// The data upload windows: daily totals and declaration records into tb_declare, invoice records into
// tb_invinfoup, their grids and reports, and the long read-out's progress and cancel. With a scripted device that
// hands out packets as the library does, through the main window's menu, and against devsim through the real
// library.
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/session.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "issuing/invoice_record.h"
#include "printing/fonts.h"
#include "printing/print_service.h"
#include "reporting/upload_declare_forms.h"
#include "reporting/upload_invoice_form.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// Extracts a PDF's text with the pdftotext tool, keeping the page layout and writing UTF-8 to
// standard output. If it runs past 30 seconds or exits nonzero, a test failure is recorded and an
// empty string comes back, so later contains() checks fail instead of crashing.
QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdf.toStdString();
        return {};
    }
    // NFKC folds full-width forms, such as the yuan sign or a full-width colon, into their plain
    // equivalents. The report tests normalize their expected strings the same way, so either form
    // in the PDF matches.
    return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// The rows of a grid as the operator sees them: the visible cells joined by '|'.
QStringList gridRows(const QWidget& window, const char* grid)
{
    // The grid is looked up by object name anywhere under the window. A missing grid, or one with
    // no model, fails the test and yields no rows.
    const auto* view = window.findChild<QTableView*>(QString::fromLatin1(grid));
    if (!view || !view->model()) {
        ADD_FAILURE() << "no grid " << grid;
        return {};
    }
    QStringList rows;
    const QAbstractItemModel& model = *view->model();
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c) {
            // Hidden columns are skipped, so each row lines up cell for cell with what
            // gridCaptions lists for the same grid.
            if (!view->isColumnHidden(c))
                cells << model.index(r, c).data().toString();
        }
        rows << cells.join(u'|');
    }
    return rows;
}

// Captions of the visible columns, in model order. A grid that is not found gives an empty list
// without a failure of its own; the caller's comparison then reports it.
QStringList gridCaptions(const QWidget& window, const char* grid)
{
    const auto* view = window.findChild<QTableView*>(QString::fromLatin1(grid));
    QStringList captions;
    for (int c = 0; view && c < view->model()->columnCount(); ++c) {
        if (!view->isColumnHidden(c))
            captions << view->model()->headerData(c, Qt::Horizontal).toString();
    }
    return captions;
}

// Runs a statement on the given connection and returns each result row as its values joined by
// '|', in the order the query yields them. A failing statement is recorded as a test failure and
// yields no rows.
QStringList tableRows(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement)) {
        ADD_FAILURE() << q.lastError().text().toStdString();
        return {};
    }
    QStringList rows;
    while (q.next()) {
        QStringList cells;
        for (int c = 0; c < q.record().count(); ++c)
            cells << q.value(c).toString();
        rows << cells.join(u'|');
    }
    return rows;
}

using Values = QMap<QString, QString>;

// The getter family whose values a read-out command leaves in the library.
std::optional<ElementFamily> familyOf(const QString& command)
{
    // A first command and its "_np" continuation share the same prefix, so one check covers both:
    // "get_diary_data_npCmd" maps to DiaryData. Any other command gives nullopt, and PacketDevice
    // then leaves the stored values alone.
    if (command.startsWith(QLatin1String("get_diary_data")))
        return ElementFamily::DiaryData;
    if (command.startsWith(QLatin1String("get_declare_data")))
        return ElementFamily::DeclareData;
    if (command.startsWith(QLatin1String("get_invdata_number")))
        return ElementFamily::InvdataNumber;
    if (command.startsWith(QLatin1String("get_invdata_time")))
        return ElementFamily::InvdataTime;
    return std::nullopt;
}

// The scripted device whose read-out commands hand out packets: each successful first or continuation command puts
// the next packet's values into its getter family, in place of the packet before, as the library does.
class PacketDevice final : public DeviceFacade {
  public:
    // Holds the fake device by reference. The fixture declares the fake, inside t_, before this
    // wrapper, so the fake outlives it.
    explicit PacketDevice(FakeDevice& device) : device_(device) {}

    // Packets waiting to be handed out, front first. Each successful read-out command consumes
    // one. Once the queue is empty, the values stay as the last packet left them.
    std::deque<Values> packets;
    // Runs before each command, as the operator's actions during the device's wait would.
    std::function<void(const QString&)> during;

    DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) override
    {
        // The hook runs before the command is forwarded, so the fake device has not yet seen this
        // command while the hook runs.
        if (during)
            during(command);
        DeviceExchange e = device_.exchange(command, args);
        // Only a code of 1 or more counts as success. A refused command moves no packet, so the
        // packet at the front stays queued for the next attempt.
        if (e.code >= 1) {
            if (const auto family = familyOf(command); family && !packets.empty()) {
                // The whole family is replaced, not merged. Keys the new packet lacks, such as a
                // record count, vanish instead of keeping the previous packet's value.
                device_.elements[*family] = packets.front();
                packets.pop_front();
            }
        }
        return e;
    }
    std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bufferBytes) override
    {
        return device_.readElement(family, key, bufferBytes);
    }

  private:
    FakeDevice& device_;
};

// One invoice as a packet lists it, each field a raw string exactly as the packet carries it.
struct Invoice {
    const char* date;
    const char* number;
    const char* amount;
    const char* kind;
    const char* water;
    const char* former;
};

// The record count is the number of invoices given, and the packet flag is `more`: 1 where another
// packet follows, 0 on the last. Each invoice's keys get a 1-based suffix, so the second invoice's
// number sits under "invNo2".
Values invoicePacket(std::initializer_list<Invoice> invoices, int more)
{
    Values v{{QStringLiteral("recordNumber"), QString::number(invoices.size())},
             {QStringLiteral("packetFlag"), QString::number(more)}};
    int i = 0;
    for (const Invoice& inv : invoices) {
        const QString n = QString::number(++i);
        v.insert(QStringLiteral("openTimeNo") + n, QString::fromLatin1(inv.date));
        v.insert(QStringLiteral("invNo") + n, QString::fromLatin1(inv.number));
        v.insert(QStringLiteral("netPriceNo") + n, QString::fromLatin1(inv.amount));
        v.insert(QStringLiteral("billTypeNo") + n, QString::fromLatin1(inv.kind));
        v.insert(QStringLiteral("waterCodeNo") + n, QString::fromLatin1(inv.water));
        v.insert(QStringLiteral("formerInvNo") + n, QString::fromLatin1(inv.former));
    }
    return v;
}

// One daily or declaration record: its keys without the record number, tax-item keys as "field_k".
Values record(int i, std::initializer_list<std::pair<const char*, const char*>> values)
{
    Values v;
    for (const auto& [key, value] : values) {
        QString k = QString::fromLatin1(key);
        const qsizetype slot = k.indexOf(u'_');
        // The record number goes before the first underscore and the slot stays after it. With i =
        // 2, "daydateno" becomes "daydateno2" and "amountNo_1" becomes "amountNo2_1".
        k = slot < 0 ? k + QString::number(i) : k.left(slot) + QString::number(i) + k.mid(slot);
        v.insert(k, QString::fromLatin1(value));
    }
    return v;
}

// Without a record count the "recordNumber" key is left out entirely. Because PacketDevice
// replaces the whole family, no count is then present for that packet. Records are merged into one
// map, so records with the same keys overwrite each other.
Values packet(std::optional<int> records, int more, std::initializer_list<Values> recordValues)
{
    Values v{{QStringLiteral("packetFlag"), QString::number(more)}};
    if (records)
        v.insert(QStringLiteral("recordNumber"), QString::number(*records));
    for (const Values& r : recordValues)
        v.insert(r);
    return v;
}

// A day with items 1 and 3 in slots 1 and 2 and no item in slots 3 to 6.
Values firstDay(int i)
{
    // The day's totals follow from its slots: 100.10 + 0.20 = 100.30 normal and 10.00 + 0.00 =
    // 10.00 returned. In fen these are 10030 and 1000.
    return record(i, {{"daydateno", "2024-03-01"},
                      {"invNumsNo", "5"},
                      {"reInvNumsNo", "1"},
                      {"invalidNo", "2"},
                      {"taxitemNumberNo_1", "1"},
                      {"amountNo_1", "100.10"},
                      {"reAmountNo_1", "10.00"},
                      {"taxitemNumberNo_2", "3"},
                      {"amountNo_2", "0.20"},
                      {"reAmountNo_2", "0.00"}});
}
// Only slot 1 is filled, with item 2, so this day totals 50.00 normal and nothing returned.
Values secondDay(int i)
{
    return record(i, {{"daydateno", "2024-03-02"},
                      {"invNumsNo", "1"},
                      {"reInvNumsNo", "0"},
                      {"invalidNo", "0"},
                      {"taxitemNumberNo_1", "2"},
                      {"amountNo_1", "50.00"},
                      {"reAmountNo_1", "0.00"}});
}

class UploadTest : public ::testing::Test {
  protected:
    // Each test gets a fresh SQLite database in its own temporary folder, an operator and a
    // session machine number. The tb_slxx rows supply the names that the "lv" grid shows beside
    // item numbers 1 to 3.
    void SetUp() override
    {
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        t_.session.setMachineNo(QStringLiteral("123456789012"));
        QSqlQuery q(t_.data.database());
        ASSERT_TRUE(q.exec(QStringLiteral(
            "insert into tb_slxx(slbh, taxitem_name, machineno) values (1, '商品销售', '123456789012'), (2, '服务业', "
            "'123456789012'), (3, '餐饮业', '123456789012')")));
    }

    FakeDevice& device() { return t_.device; }
    template <typename Window> std::unique_ptr<Window> open()
    {
        // Windows are built on services_, whose device is the packet-handing wrapper rather than
        // the fake itself, so every read-out passes through PacketDevice.
        auto window = std::make_unique<Window>(services_, t_.session);
        window->show();
        return window;
    }
    QSqlDatabase db() { return t_.data.database(); }
    void printToFolder()
    {
        // Reports then print as PDF files into printFolder(): font substitutions are installed
        // first, and the folder is written into the configuration file under the print key.
        installFontSubstitutions();
        ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                        .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), printFolder()));
    }
    QString printFolder() const { return dir_.filePath(QStringLiteral("打印输出")); }
    // The text of the one PDF the print folder holds, which is removed after.
    QString printed()
    {
        QDir folder(printFolder());
        const QStringList files = folder.entryList({QStringLiteral("*.pdf")}, QDir::Files);
        // Exactly one file is expected. Zero means nothing printed; more means an earlier report
        // was left behind.
        if (files.size() != 1) {
            ADD_FAILURE() << files.size() << " reports printed";
            return {};
        }
        const QString text = pdfText(folder.filePath(files.first()));
        // Removing the file empties the folder again, so the next printed() call finds only the
        // next report.
        folder.remove(files.first());
        return text;
    }

    // Member order matters because members are built in declaration order. The temporary folder
    // comes first since TestServices takes its path, and services_ comes last since it refers to
    // packets_ and to parts of t_.
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    PacketDevice packets_{t_.device};
    AppServices services_{t_.prompt, t_.dialogs, t_.control, packets_, t_.data, t_.printing, t_.reports};
};

// Daily totals and declarations.

TEST_F(UploadTest, DailyTotalsAreStoredExactlyListedAndSummed)
{
    // The device's machine number here is 16 digits. The stored and listed number is its last 12,
    // "000000000017", and the session's number is not used.
    device().elements[ElementFamily::MachineInfo].insert(QStringLiteral("machineNo"),
                                                         QStringLiteral("6200000000000017"));
    auto window = open<Tfrmdiarysend>();
    WindowDriver ui(*window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("日累计信息上传"));
    window->findChild<QDateEdit*>(QStringLiteral("dt_start"))->setDate(QDate(2024, 3, 1));
    window->findChild<QDateEdit*>(QStringLiteral("dt_end"))->setDate(QDate(2024, 3, 31));
    // The second packet gives no record count: it has as many as the first.
    packets_.packets = {packet(1, 1, {firstDay(1)}), packet(std::nullopt, 0, {secondDay(1)})};
    ui.press(QStringLiteral("bitread"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
    // The first command carries the date range; the continuation carries none. The flag 0 on the
    // second packet ends the read after two commands.
    EXPECT_EQ(device().calls, (QStringList{"get_diary_dataCmd:2024-03-01:2024-03-31", "get_diary_data_npCmd"}));
    // Slots without a tax item are 0, 0, 0; the totals are the exact sums of the slots, in fen.
    EXPECT_EQ(tableRows(db(), QStringLiteral("select * from tb_declare order by startdate")),
              (QStringList{"2024-03-01|null|000000000017|5|1|2|10030|1000|1|10010|1000|3|20|0|0|0|0|0|0|0|0|0|0|0|0|0",
                           "2024-03-02|null|000000000017|1|0|0|5000|0|2|5000|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}));
    EXPECT_EQ(gridCaptions(*window, "DBGrid1"),
              (QStringList{"累计日期", "机器编号", "正常票额", "退票额", "正常票数", "退票数", "废票数"}));
    // The grid turns fen back into yuan with two decimals, so 10030 is listed as 100.30. It shows
    // seven of the table's columns.
    EXPECT_EQ(gridRows(*window, "DBGrid1"),
              (QStringList{"2024-03-01|000000000017|100.30|10.00|5|1|2", "2024-03-02|000000000017|50.00|0.00|1|0|0"}));
    EXPECT_EQ(ui.text(QStringLiteral("StatusBar1_panel0")), QStringLiteral("日累计条数：2"));
    // The summary adds both days: 100.30 + 50.00 = 150.30 normal, 10.00 returned, 5 + 1 = 6 normal
    // invoices, 1 return and 2 voided.
    EXPECT_EQ(ui.text(QStringLiteral("StatusBar1_panel1")),
              QStringLiteral("正常票金额：￥150.30 退票金额:￥10.00 正常票张数：6 退票张数:1 废票张数:2"));
    // Once the read finishes, the read button is enabled again.
    EXPECT_TRUE(window->findChild<QPushButton*>(QStringLiteral("bitread"))->isEnabled());

    // Selecting a day lists only its occupied slots, each item number with its tb_slxx name. The
    // empty slots 3 to 6 do not appear.
    ui.selectRow(QStringLiteral("DBGrid1"), 0);
    EXPECT_EQ(gridRows(*window, "lv"), (QStringList{"1|商品销售|100.10|10.00", "3|餐饮业|0.20|0.00"}));

    // The same range again: only the second read's rows stay.
    packets_.packets = {packet(1, 0, {secondDay(1)})};
    ui.press(QStringLiteral("bitread"));
    EXPECT_EQ(gridRows(*window, "DBGrid1"), QStringList{"2024-03-02|000000000017|50.00|0.00|1|0|0"});
    // The reload drops the selection, so the item list stays empty until a day is selected again.
    EXPECT_TRUE(gridRows(*window, "lv").isEmpty());
    EXPECT_EQ(ui.text(QStringLiteral("StatusBar1_panel0")), QStringLiteral("日累计条数：1"));
}

TEST_F(UploadTest, AFailedDailyReadSaysWhyAndKeepsWhatWasRead)
{
    // Each case prepares the device for a second press and names the messages and stored days
    // expected after it.
    struct Case {
        const char* name;
        std::function<void()> script;
        QStringList messages;
        QStringList days;
    };
    Values bad = firstDay(2);
    // Replaces record 2's first amount with a string holding the letter O in place of a digit. The
    // read stops at record 2, after record 1 has been stored.
    bad.insert(QStringLiteral("amountNo2_1"), QStringLiteral("1O0.10"));
    const Case cases[] = {
        // The device's message shows its first 30 bytes; the rows of the read before are gone already.
        {"refused",
         [&] {
             device().queue(QStringLiteral("get_diary_dataCmd"),
                            {0, QStringLiteral("没有找到符合条件的日累计数据记录，请检查日期"), {}});
         },
         {QStringLiteral("没有找到符合条件的日累计数据记")},
         {}},
        // A value that is no amount stops the read; the day before it stays.
        {"bad amount",
         [&] {
             packets_.packets = {packet(2, 0, {secondDay(1), bad})};
         },
         {QStringLiteral("申报数据上传失败！")},
         {QStringLiteral("2024-03-02")}},
        // A continuation that fails is no complete read: the operator is told, and the day read stays.
        {"continuation refused",
         [&] {
             packets_.packets = {packet(1, 1, {secondDay(1)})};
             device().queue(QStringLiteral("get_diary_data_npCmd"), {0, QStringLiteral("与端口设备通讯失败"), {}});
         },
         {QStringLiteral("读取中断：与端口设备通讯失败，已读取 1 条")},
         {QStringLiteral("2024-03-02")}},
    };
    auto window = open<Tfrmdiarysend>();
    WindowDriver ui(*window);
    // The cases share one window. Each starts from a successful read of the first day, so that row
    // is the read before, which the case either replaces or keeps.
    for (const Case& c : cases) {
        packets_.packets = {packet(1, 0, {firstDay(1)})};
        ui.press(QStringLiteral("bitread"));
        // ASSERT ends the test if this seeding read fails, because every case's expectations rest
        // on it.
        ASSERT_EQ(tableRows(db(), QStringLiteral("select startdate from tb_declare")), QStringList{"2024-03-01"});
        t_.prompt.clear();
        c.script();
        ui.press(QStringLiteral("bitread"));
        EXPECT_EQ(t_.prompt.messages, c.messages) << c.name;
        EXPECT_EQ(tableRows(db(), QStringLiteral("select startdate from tb_declare")), c.days) << c.name;
        // After each failure, the grid shows as many days as the table holds.
        EXPECT_EQ(gridRows(*window, "DBGrid1").size(), c.days.size()) << c.name;
        // Whatever the failure, the read button is usable again.
        EXPECT_TRUE(window->findChild<QPushButton*>(QStringLiteral("bitread"))->isEnabled()) << c.name;
    }
}

TEST_F(UploadTest, DeclarationRecordsAskForOneDateAndKeepTheirOwnTotals)
{
    auto window = open<Tfrmdeclaredata>();
    WindowDriver ui(*window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("申报数据上传"));
    auto* start = window->findChild<QDateEdit*>(QStringLiteral("dt_start"));
    auto* end = window->findChild<QDateEdit*>(QStringLiteral("dt_end"));
    // The declaration window asks for a single date: the start defaults to today and the end field
    // is hidden.
    EXPECT_EQ(start->date(), QDate::currentDate());
    EXPECT_FALSE(end->isVisible());
    start->setDate(QDate(2024, 2, 15));
    packets_.packets = {packet(1, 1,
                               {record(1, {{"startdateno", "2024-01-01"},
                                           {"enddateno", "2024-01-31"},
                                           {"invNumsNo", "12"},
                                           {"reInvNumsNo", "1"},
                                           {"invalidNo", "0"},
                                           {"samAmountNo", "300.00"},
                                           {"samReturnAmount", "5.00"},
                                           {"taxitemNumberNo_1", "1"},
                                           {"amountNo_1", "300.00"},
                                           {"reAmountNo_1", "5.00"}})}),
                        packet(1, 0,
                               {record(1, {{"startdateno", "2024-02-01"},
                                           {"enddateno", "2024-02-10"},
                                           {"invNumsNo", "0"},
                                           {"reInvNumsNo", "0"},
                                           {"invalidNo", "0"},
                                           {"samAmountNo", "0.00"},
                                           {"samReturnAmount", "0.00"}})})};
    ui.press(QStringLiteral("bitread"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
    // The declaration read sends one date followed by 0, not a date range.
    EXPECT_EQ(device().calls, (QStringList{"get_declare_dataCmd:2024-02-15:0", "get_declare_data_npCmd"}));
    EXPECT_EQ(gridCaptions(*window, "DBGrid1"),
              (QStringList{"起始日期", "终止日期", "机器编号", "正常票额", "退票额", "正常票数", "退票数", "废票数"}));
    // No machine number in the library: the session's.
    EXPECT_EQ(gridRows(*window, "DBGrid1"), (QStringList{"2024-01-01|2024-01-31|123456789012|300.00|5.00|12|1|0",
                                                         "2024-02-01|2024-02-10|123456789012|0.00|0.00|0|0|0"}));
    ui.selectRow(QStringLiteral("DBGrid1"), 0);
    // The first declaration's one slot is listed with item 1's name from tb_slxx.
    EXPECT_EQ(gridRows(*window, "lv"), QStringList{"1|商品销售|300.00|5.00"});
    EXPECT_EQ(ui.text(QStringLiteral("StatusBar1_panel0")), QStringLiteral(" ")) << "no summary for declarations";
}

// Invoice data.

const Invoice kFirst{"2024-03-01", "00000001", "100.50", "1", "12345678901234567890", "00000000"};
// The kinds: "1" lists as a normal invoice, "3" as a void, "2" as a return, as the grid
// expectations below show. kReturn's last field refers back to invoice 00000001.
const Invoice kVoid{"2024-03-01", "00000002", "0.00", "3", "00000000000000000000", "00000000"};
const Invoice kReturn{"2024-03-02", "00000003", "20.25", "2", "98765432109876543210", "00000001"};

TEST_F(UploadTest, InvoiceNumbersTakeEightDigitsAndEnterMovesOn)
{
    auto window = open<Tfrminvsend>();
    WindowDriver ui(*window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("发票信息上传"));
    EXPECT_TRUE(window->findChild<QRadioButton*>(QStringLiteral("rb1"))->isChecked());
    EXPECT_EQ(window->findChild<QDateEdit*>(QStringLiteral("dt_start"))->date(), QDate::currentDate().addMonths(-1));
    EXPECT_EQ(window->findChild<QDateEdit*>(QStringLiteral("dt_end"))->date(), QDate::currentDate().addDays(1));
    // Non-digits are dropped and input stops at eight digits. "12a34-567 89x0" yields 1234567890,
    // of which 12345678 fit.
    ui.type(QStringLiteral("e_stNo"), QStringLiteral("12a34-567 89x0"));
    EXPECT_EQ(ui.text(QStringLiteral("e_stNo")), QStringLiteral("12345678"));
    ui.key(QStringLiteral("e_stNo"), Qt::Key_Backspace);
    EXPECT_EQ(ui.text(QStringLiteral("e_stNo")), QStringLiteral("1234567"));
    // Return moves focus on to the end number instead of starting a read.
    ui.key(QStringLiteral("e_stNo"), Qt::Key_Return);
    EXPECT_EQ(window->focusWidget(), window->findChild<QWidget*>(QStringLiteral("e_edNo")));
    // Both report actions stay disabled until a read has stored invoices.
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("t_invmx_b"))->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("t_invmxstat_b"))->isEnabled());
}

TEST_F(UploadTest, InvoicesByNumberAreStoredAndListedAsReadAndCounted)
{
    auto window = open<Tfrminvsend>();
    WindowDriver ui(*window);
    ui.type(QStringLiteral("e_stNo"), QStringLiteral("1"));
    ui.type(QStringLiteral("e_edNo"), QStringLiteral("3"));
    // The first packet holds two invoices with flag 1 and the second holds one with flag 0, three
    // rows in all.
    packets_.packets = {invoicePacket({kFirst, kVoid}, 1), invoicePacket({kReturn}, 0)};
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
    EXPECT_EQ(device().calls, (QStringList{"get_invdata_numberCmd:1:3", "get_invdata_number_npCmd"}));
    EXPECT_EQ(gridCaptions(*window, "L_V"),
              (QStringList{"开票日期", "发票号码", "发票额", "票据状态", "防伪码", "原发票号"}));
    EXPECT_EQ(gridRows(*window, "L_V"), (QStringList{"2024-03-01|00000001|100.50|正常票|12345678901234567890|00000000",
                                                     "2024-03-01|00000002|0.00|废票|00000000000000000000|00000000",
                                                     "2024-03-02|00000003|20.25|退票|98765432109876543210|00000001"}));
    // Stored amounts are in fen: 100.50 becomes 10050 and 20.25 becomes 2025. The kind is stored
    // as its listed label, and each row ends with the session's machine number.
    EXPECT_EQ(tableRows(db(), QStringLiteral("select * from tb_invinfoup order by invNo")),
              (QStringList{"2024-03-01|00000001|10050|正常票|12345678901234567890|00000000|123456789012",
                           "2024-03-01|00000002|0|废票|00000000000000000000|00000000|123456789012",
                           "2024-03-02|00000003|2025|退票|98765432109876543210|00000001|123456789012"}));
    EXPECT_EQ(ui.text(QStringLiteral("StatusBar1_panel0")), QStringLiteral("已经读取发票张数：3"));
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("t_invmx_b"))->isEnabled());
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("t_invmxstat_b"))->isEnabled());

    // By date: the two dates, and the rows of the read before are gone.
    device().calls.clear();
    // rb2 switches to reading by date, so the command carries the two dates instead of the
    // numbers.
    ui.press(QStringLiteral("rb2"));
    window->findChild<QDateEdit*>(QStringLiteral("dt_start"))->setDate(QDate(2024, 3, 2));
    window->findChild<QDateEdit*>(QStringLiteral("dt_end"))->setDate(QDate(2024, 3, 31));
    packets_.packets = {invoicePacket({kReturn}, 0)};
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(device().calls, QStringList{"get_invdata_timeCmd:2024-03-02:2024-03-31"});
    // A new read replaces the table's previous rows rather than adding to them.
    EXPECT_EQ(tableRows(db(), QStringLiteral("select invNo from tb_invinfoup")), QStringList{"00000003"});
    EXPECT_EQ(gridRows(*window, "L_V").size(), 1);
}

TEST_F(UploadTest, AFailedInvoiceReadSaysWhy)
{
    auto window = open<Tfrminvsend>();
    WindowDriver ui(*window);
    ui.type(QStringLiteral("e_stNo"), QStringLiteral("1"));
    ui.type(QStringLiteral("e_edNo"), QStringLiteral("3"));
    packets_.packets = {invoicePacket({kFirst}, 0)};
    ui.press(QStringLiteral("ToolButton1"));
    ASSERT_EQ(gridRows(*window, "L_V").size(), 1);

    // Refused: the message, no report, and the earlier rows are gone.
    device().queue(QStringLiteral("get_invdata_numberCmd"), {0, QStringLiteral("没有找到发票"), {}});
    // A refused first command leaves nothing behind. The earlier read's rows go from both table
    // and grid, and both reports are disabled, while the read action stays usable.
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"没有找到发票"});
    EXPECT_TRUE(gridRows(*window, "L_V").isEmpty());
    EXPECT_TRUE(tableRows(db(), QStringLiteral("select * from tb_invinfoup")).isEmpty());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("t_invmx_b"))->isEnabled());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("t_invmxstat_b"))->isEnabled());
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("ToolButton1"))->isEnabled());

    // Broken off after a packet: what was read stays and the operator is told it is not all.
    t_.prompt.clear();
    packets_.packets = {invoicePacket({kFirst, kVoid}, 1)};
    device().queue(QStringLiteral("get_invdata_number_npCmd"), {0, QStringLiteral("与端口设备通讯失败"), {}});
    // The first packet arrives with flag 1, then the queued refusal answers the continuation. The
    // two invoices already stored remain, and the reports stay enabled for them.
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"读取中断：与端口设备通讯失败，已读取 2 张"});
    EXPECT_EQ(tableRows(db(), QStringLiteral("select invNo from tb_invinfoup order by invNo")),
              (QStringList{"00000001", "00000002"}));
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("t_invmx_b"))->isEnabled());
}

TEST_F(UploadTest, CancelStopsAtTheNextPacketAndKeepsWhatWasReadCommitted)
{
    auto window = open<Tfrminvsend>();
    WindowDriver ui(*window);
    ui.type(QStringLiteral("e_stNo"), QStringLiteral("1"));
    ui.type(QStringLiteral("e_edNo"), QStringLiteral("6"));
    // Three packets of two invoices each, six in all, matching the requested span of numbers 1 to
    // 6.
    packets_.packets = {invoicePacket({kFirst, kVoid}, 1), invoicePacket({kReturn, kFirst}, 1),
                        invoicePacket({kVoid, kReturn}, 0)};
    // It starts true, so the expectation also fails if the hook never acts.
    bool closedWhileReading = true;
    QString progressShown;
    packets_.during = [&](const QString& command) {
        // The hook acts once: on the continuation command while the fake's count for it is still
        // zero, that is, while the second packet is being fetched.
        if (command != QLatin1String("get_invdata_number_npCmd") || device().count(command) > 0)
            return;
        // While the device sends the second packet: the window refuses to close, "取消" is pressed.
        window->close();
        // close() during a running read must leave the window visible.
        closedWhileReading = !window->isVisible();
        auto* progress = window->findChild<QDialog*>(QStringLiteral("frm_readprogress"));
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->isVisible());
        // The label is taken before cancelling: two invoices read, of the six expected.
        progressShown = progress->findChild<QLabel*>(QStringLiteral("lb_count"))->text();
        progress->findChild<QPushButton*>(QStringLiteral("bt_cancel"))->click();
    };
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_FALSE(closedWhileReading);
    EXPECT_EQ(progressShown, QStringLiteral("已读取 2 / 预计 6 张"));
    // Cancelling does not abort the exchange in progress. The second packet is still stored,
    // making four rows, and no further continuation is sent.
    EXPECT_EQ(device().count(QStringLiteral("get_invdata_number_npCmd")), 1) << "the second packet still arrives";
    EXPECT_EQ(t_.prompt.messages, QStringList{"已读取 4 张，已取消"});
    EXPECT_EQ(gridRows(*window, "L_V").size(), 4);
    EXPECT_FALSE(window->findChild<QDialog*>(QStringLiteral("frm_readprogress"))->isVisible());
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("t_invmx_b"))->isEnabled());

    // Committed: another connection to the file sees the four rows.
    {
        // A second, separately named connection to the same file sees only what has been
        // committed, so four rows here prove the cancelled read's rows were committed.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(dir_.filePath(QStringLiteral("talvane.db")));
        ASSERT_TRUE(other.open());
        EXPECT_EQ(tableRows(other, QStringLiteral("select count(*) from tb_invinfoup")), QStringList{"4"});
        other.close();
    }
    // The connection is removed only after the block, once the QSqlDatabase handle named "other"
    // has been destroyed.
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    window->close();
    // With no read running, close() is honoured.
    EXPECT_FALSE(window->isVisible()) << "after the read-out the window closes";
}

TEST_F(UploadTest, TheTwoInvoiceReportsPrintWhatWasRead)
{
    printToFolder();
    QSqlQuery q(db());
    // The identity row supplies the company name and tax registration number that the summary
    // report prints.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into tb_identinfo(taxreg, machineno, corpname) values "
                                      "('440301123456789', '123456789012', '深圳甲商贸有限公司')")));
    auto window = open<Tfrminvsend>();
    WindowDriver ui(*window);
    ui.type(QStringLiteral("e_stNo"), QStringLiteral("1"));
    ui.type(QStringLiteral("e_edNo"), QStringLiteral("3"));
    packets_.packets = {invoicePacket({kFirst, kVoid, kReturn}, 0)};
    ui.press(QStringLiteral("ToolButton1"));

    // The detail report shows the range as 1<-->3, the operator, each invoice, and the per-kind
    // totals: one normal invoice of 100.50, one void and one return of 20.25.
    ui.press(QStringLiteral("t_invmx_b"));
    const QString detail = printed();
    for (const char* expected : {"发票明细数据报表", "123456789012", "1<-->3", "管理员", "00000001", "100.50", "正常票",
                                 "12345678901234567890", "废票", "退票", "20.25",
                                 "正常票份数:1 正常票金额:100.50 废票份数:1 退票份数:1 退票金额:20.25"})
        EXPECT_TRUE(detail.contains(QString::fromUtf8(expected).normalized(QString::NormalizationForm_KC)))
            << expected << "\n"
            << detail.toStdString();

    // printed() removed the detail PDF, so the summary is now the folder's only file.
    ui.press(QStringLiteral("t_invmxstat_b"));
    const QString summary = printed();
    for (const char* expected : {"发票使用汇总数据报表", "深圳甲商贸有限公司", "440301123456789", "123456789012",
                                 "发票号码:1", "100.50", "20.25"})
        EXPECT_TRUE(summary.contains(QString::fromUtf8(expected).normalized(QString::NormalizationForm_KC)))
            << expected << "\n"
            << summary.toStdString();
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
}

TEST_F(UploadTest, TheMenuOpensEachWindowOnceBehindItsGuards)
{
    WindowRegistry registry;
    registerWindows(registry);
    // The main window is built on t_.services and a registry filled by registerWindows, not on the
    // packet-handing services_ of this fixture.
    TMainForm main(t_.services, t_.session, registry);
    main.show();
    t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    for (const char* item : {"N10", "N11", "N12"}) {
        // Each menu item's guards are checked in order. Without a machine number the connect
        // prompt comes first, even in training mode; with one, training mode refuses the item.
        t_.session.setMachineNo(QString());
        t_.session.setTraining(true);
        t_.prompt.clear();
        EXPECT_FALSE(main.dispatch(QString::fromLatin1(item)));
        EXPECT_EQ(t_.prompt.messages, QStringList{"请先连接税控器"}) << item;
        t_.session.setMachineNo(QStringLiteral("123456789012"));
        t_.prompt.clear();
        EXPECT_FALSE(main.dispatch(QString::fromLatin1(item)));
        EXPECT_EQ(t_.prompt.messages, QStringList{"训练状态没有该功能"}) << item;
    }
    t_.session.setTraining(false);
    // N10 is dispatched twice; the second dispatch must not add a fourth window.
    for (const char* item : {"N10", "N11", "N12", "N10"})
        EXPECT_TRUE(main.dispatch(QString::fromLatin1(item))) << item;
    QStringList names;
    for (const QMdiSubWindow* sub : main.mdiArea()->subWindowList())
        names << sub->widget()->objectName();
    names.sort();
    EXPECT_EQ(names, (QStringList{"frmdeclaredata", "frmdiarysend", "frminvsend"}));
    // After the repeated N10, its daily-totals window is the active one, so dispatching an already
    // open window brings it forward.
    EXPECT_EQ(main.mdiArea()->activeSubWindow()->widget()->objectName(), QStringLiteral("frmdiarysend"));
}

// Against devsim through the real library: a device with invoices issued, voided and declared through varnox.

class DevsimUploadTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The simulator process is started by its member before SetUp. The library is then taken
        // online and through setup, operator entry and machine-info reading, and each step must
        // report Done.
        ASSERT_TRUE(devsim_.started());
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        // The variable named for com1 carries the simulator's link path and is set before goOnline
        // is given com1.
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        ASSERT_TRUE(device_.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
        ASSERT_TRUE(device_.beginInit().is(CommandOutcome::Done));
        ASSERT_TRUE(device_.initDevice().is(CommandOutcome::Done));
        ASSERT_TRUE(device_.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
        ASSERT_TRUE(device_.readMachineInfo().is(CommandOutcome::Done));
        t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        // The session machine number is the twelve-digit form the windows list for the simulated
        // device.
        t_.session.setMachineNo(QStringLiteral("000000000017"));
    }
    // Issues one invoice per entry of amounts_ from roll 1, each after reading and checking the
    // current number, then voids the next one. That leaves four invoices: 1 to 3 normal and 4
    // void.
    void issueInvoices()
    {
        ASSERT_TRUE(device_.deliverInvoices().is(CommandOutcome::Done));
        ASSERT_FALSE(device_.readDeliveredRolls().rolls.isEmpty());
        ASSERT_TRUE(device_.inputInvoiceRoll(1).is(CommandOutcome::Done));
        for (const QString& amount : amounts_) {
            const QByteArray record = BuildInvoiceRecord(
                QStringLiteral("000"), QStringLiteral("甲"),
                {{QStringLiteral("咖啡"), QStringLiteral("1"), QStringLiteral("1"), amount, amount}});
            const CurrentInvoiceResult current = device_.readCurrentInvoice();
            ASSERT_TRUE(device_.checkCurrentInvoice(current.invoiceNo).is(CommandOutcome::Done));
            ASSERT_TRUE(device_.issueInvoice(record, false).is(CommandOutcome::Done));
        }
        ASSERT_TRUE(device_.readCurrentInvoice().is(CurrentInvoiceOutcome::Ready));
        ASSERT_TRUE(device_.voidInvoice().is(CommandOutcome::Done));
        // The issue day is the device clock's first ten characters read as an ISO date, so the
        // expectations follow the simulator's date rather than the host's.
        issueDay_ = QDate::fromString(device_.readDeviceTime().time.left(10), Qt::ISODate);
        ASSERT_TRUE(issueDay_.isValid());
    }
    template <typename Window> std::unique_ptr<Window> open()
    {
        auto window = std::make_unique<Window>(services_, t_.session);
        window->show();
        return window;
    }

    // These sum to 10.00 + 2.50 + 99.99 = 112.49, the total the daily and declaration grids
    // expect.
    const QStringList amounts_{QStringLiteral("10.00"), QStringLiteral("2.50"), QStringLiteral("99.99")};
    QDate issueDay_;
    // Members are built in declaration order. Both folders come first because t_ and devsim_ take
    // their paths, and services_ comes last because it refers to device_, the real library.
    QTemporaryDir dir_;
    TempDir simDir_;
    DevsimProcess devsim_{DEVSIM_BINARY, simDir_.path(), {"--fresh"}};
    TestServices t_{dir_.path()};
    VarnoxDevice device_;
    AppServices services_{t_.prompt, t_.dialogs, t_.control, device_, t_.data, t_.printing, t_.reports};
};

TEST_F(DevsimUploadTest, InvoicesDailyTotalsAndTheDeclarationMatchTheDevice)
{
    issueInvoices();
    {
        auto window = open<Tfrminvsend>();
        WindowDriver ui(*window);
        ui.type(QStringLiteral("e_stNo"), QStringLiteral("1"));
        ui.type(QStringLiteral("e_edNo"), QStringLiteral("10"));
        ui.press(QStringLiteral("ToolButton1"));
        EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
        const QStringList rows =
            tableRows(t_.data.database(),
                      QStringLiteral("select openTime, invNo, netPrice, billType, waterCode from tb_invinfoup "
                                     "order by invNo"));
        // Four rows: the three issued invoices and the voided one.
        ASSERT_EQ(rows.size(), 4);
        const QString day = issueDay_.toString(Qt::ISODate);
        EXPECT_TRUE(rows[0].startsWith(day + QStringLiteral("|00000001|1000|正常票|"))) << rows[0].toStdString();
        EXPECT_TRUE(rows[1].startsWith(day + QStringLiteral("|00000002|250|正常票|"))) << rows[1].toStdString();
        EXPECT_TRUE(rows[2].startsWith(day + QStringLiteral("|00000003|9999|正常票|"))) << rows[2].toStdString();
        EXPECT_TRUE(rows[3].startsWith(day + QStringLiteral("|00000004|0|废票|"))) << rows[3].toStdString();
        // The tax-control codes are the device's own.
        for (int i = 0; i < 3; ++i) {
            const std::string water = rows[i].section(u'|', 4, 4).toStdString();
            // The simulator's reply must begin with "ok valid" for invoice i + 1 and the code
            // stored for it.
            EXPECT_EQ(devsim_.control("verify-code " + std::to_string(i + 1) + " " + water).rfind("ok valid", 0), 0u)
                << water;
        }
        EXPECT_EQ(ui.text(QStringLiteral("StatusBar1_panel0")), QStringLiteral("已经读取发票张数：4"));
    }
    {
        auto window = open<Tfrmdiarysend>();
        WindowDriver ui(*window);
        ui.press(QStringLiteral("bitread"));
        EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
        // One day: 112.49 over three normal invoices, nothing returned and one void.
        EXPECT_EQ(gridRows(*window, "DBGrid1"),
                  QStringList{issueDay_.toString(Qt::ISODate) + QStringLiteral("|000000000017|112.49|0.00|3|0|1")});
        ui.selectRow(QStringLiteral("DBGrid1"), 0);
        // The device lists its three tax items, the invoices all under the first.
        EXPECT_EQ(gridRows(*window, "lv"), (QStringList{"1||112.49|0.00", "2||0.00|0.00", "3||0.00|0.00"}));
    }
    // Declared onto the removable disk up to the day of the invoices, a day later.
    const QString start = device_.readDeclareStart().startDate.left(10);
    // Moves the simulated clock on by one day, so the declaration can run up to the issue day.
    ASSERT_EQ(devsim_.control("clock advance 1").rfind("ok", 0), 0u);
    ASSERT_EQ(device_.exchange(QStringLiteral("Choice_Device"), {int32_t{1}}).code, 1);
    ASSERT_TRUE(device_.declareTax(issueDay_).is(DeclareOutcome::Done));
    {
        auto window = open<Tfrmdeclaredata>();
        WindowDriver ui(*window);
        // The declaration is looked up by the day after issue, the device's date after the clock
        // advance. The record runs from the declaration start read before declaring up to the
        // issue day.
        window->findChild<QDateEdit*>(QStringLiteral("dt_start"))->setDate(issueDay_.addDays(1));
        ui.press(QStringLiteral("bitread"));
        EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
        EXPECT_EQ(gridRows(*window, "DBGrid1"), QStringList{start + u'|' + issueDay_.toString(Qt::ISODate) +
                                                            QStringLiteral("|000000000017|112.49|0.00|3|0|1")});
    }
}

// Many invoices, cancelled part way: the rows read stay, committed; the progress shows read of expected.
TEST_F(DevsimUploadTest, ACancelledReadOutOfManyInvoicesKeepsThePacketsRead)
{
    ASSERT_EQ(devsim_.control("seed-invoices 120").rfind("ok", 0), 0u);
    auto window = open<Tfrminvsend>();
    WindowDriver ui(*window);
    ui.type(QStringLiteral("e_stNo"), QStringLiteral("1"));
    ui.type(QStringLiteral("e_edNo"), QStringLiteral("120"));
    auto* progress = window->findChild<ReadoutProgress*>(QStringLiteral("frm_readprogress"));
    ASSERT_NE(progress, nullptr);
    QStringList seen;
    // Called per packet with the running record count. Each call records the progress label, and
    // once 18 records have arrived, cancel is pressed, so reading stops after the second packet of
    // nine.
    QObject::connect(progress, &ReadoutProgress::progressed, [&](int records) {
        seen << progress->countText();
        if (records < 18)
            return;
        progress->findChild<QPushButton*>(QStringLiteral("bt_cancel"))->click();
    });
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(seen, (QStringList{"已读取 9 / 预计 120 张", "已读取 18 / 预计 120 张"}));
    // The cancel message reports the 18 records read, and the table holds exactly invoices 1 to
    // 18.
    EXPECT_EQ(t_.prompt.messages, QStringList{"已读取 18 张，已取消"});
    EXPECT_EQ(
        tableRows(t_.data.database(), QStringLiteral("select count(*), min(invNo), max(invNo) from tb_invinfoup")),
        QStringList{"18|00000001|00000018"});
    EXPECT_EQ(gridRows(*window, "L_V").size(), 18);
    // The device is free again: a new read-out runs to the end.
    QObject::disconnect(progress, &ReadoutProgress::progressed, nullptr, nullptr);
    t_.prompt.clear();
    ui.press(QStringLiteral("ToolButton1"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
    // The full read-out replaces the 18 earlier rows with all 120.
    EXPECT_EQ(gridRows(*window, "L_V").size(), 120);
}

} // namespace
