// SPDX-License-Identifier: MIT
// The initialisation window and the tax item window: with the scripted device and a temporary database, and once
// against devsim through the real library.
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/readout_model.h"
#include "core/session.h"
#include "core/setup_checklist.h"
#include "core/varnox_device.h"
#include "decimal_sql.h"
#include "devsim_process.h"
#include "issuing/device_init_form.h"
#include "issuing/tax_items_form.h"
#include "issuing/taxpayer_form.h"
#include "printing/fonts.h"
#include "printing/print_service.h"
#include "reporting/invoice_stock_form.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolBar>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// The seven tables the initialisation may empty. fillClearedTables puts exactly one row into each
// of them, and expectTablesUntouched checks that count, so a table added here also needs a seeded
// row there.
const QStringList kClearedTables{"tb_bill",    "tb_bill_item", "tb_identinfo", "tb_item",
                                 "tb_taxinfo", "tb_slxx",      "tb_bill_shop"};
// The counter under test, and another counter sharing its database.
const QString kOwn = QStringLiteral("123456789012");
// Differs from kOwn, so rows of a second counter can sit in the same tables and the tests can
// check they outlive this counter's removal.
const QString kOther = QStringLiteral("210987654321");

// Opens the windows asked for by name with a factory of the test's choice, and records the names.
class RecordingOpener final : public WindowOpener {
  public:
    // Names in the order open was called, including names for which no widget was built.
    QStringList opened;
    // Optional factory. When it is unset, open returns null, so callers see no window although the
    // name is still recorded.
    std::function<QWidget*(const QString&)> make;

    // Records the name before building, so a factory that returns null still leaves its name in
    // opened.
    QWidget* open(const QString& name) override
    {
        opened << name;
        return make ? make(name) : nullptr;
    }
    using WindowOpener::runModal;
    // Every modal run answers -1 and shows nothing. The using-declaration keeps the base class's
    // other runModal overloads callable alongside this override.
    int runModal(const QString&, const QVariantMap&, QVariantMap*) override { return -1; }
};

// Runs pdftotext with UTF-8 layout output written to standard output ("-"). On a 30-second timeout
// or a nonzero exit it records a non-fatal failure and returns an empty string, so every later
// contains check fails as well.
QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdf.toStdString();
        return {};
    }
    // pdftotext may answer CJK compatibility radicals (⾦ for 金): compare in NFKC.
    return QString::fromUtf8(process.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// The database side both windows share: rows in every table the initialisation empties, and readers.
class DatabaseFixture {
  public:
    // Keeps only a reference. Each test class declares its Tdata before this fixture, so the
    // fixture is destroyed first and never reads a destroyed connection.
    explicit DatabaseFixture(Tdata& data) : data_(data) {}

    // ASSERT_TRUE in a void helper returns only from exec itself. The calling test goes on after a
    // failed statement, with the failure and the statement text recorded.
    void exec(const QString& statement) const
    {
        QSqlQuery q(data_.database());
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
    }
    // One invoice, the taxpayer and a tax item of the counter `machine`, and the shop's common rows.
    void fillClearedTables(const QString& machine = kOwn) const
    {
        // The rows the initialisation removes per counter come first; the rows after it are the
        // ones a successful initialisation is expected to leave.
        fillCounter(machine);
        // tb_item and tb_taxinfo carry no machine number, so a second call would double them.
        // Tests add another counter with fillCounter alone.
        exec(QStringLiteral("insert into tb_item(item_no, item_name) values ('A1', '米')"));
        // The tax-paid row with flag 1 and date 2020-01-01. The removal-declined test deletes it
        // to see the window write 0|2006-01-01 instead.
        exec(QStringLiteral("insert into tb_taxinfo(flag, taxdate) values ('1', '2020-01-01')"));
        // The rate is stored in ten-thousandths: 500 here reads back as 0.0500, just as a saved
        // 1750 stands for 0.1750, that is 17.50%.
        exec(
            QStringLiteral("insert into tb_slxx(slbh, taxitem_name, taxrate, ischange, machineno) values (9, '旧税目', "
                           "500, 1, '%1')")
                .arg(machine));
    }
    // One invoice, 00000001 of code C1, with a line in each detail table and a taxpayer, all
    // tagged with the machine number. countOf then gives 1 per table for that counter.
    void fillCounter(const QString& machine) const
    {
        exec(QStringLiteral("insert into tb_bill(invno, invcode, netprice, status, machineno) values ('00000001', "
                            "'C1', 100, 1, '%1')")
                 .arg(machine));
        // tb_bill_item and tb_bill_shop take the same column list, so one statement template fills
        // both.
        for (const char* table : {"tb_bill_item", "tb_bill_shop"})
            exec(QStringLiteral("insert into %1(invno, invcode, shopname, machineno, lineno) values ('00000001', "
                                "'C1', '米', '%2', 1)")
                     .arg(QLatin1String(table), machine));
        // The taxpayer 'OLD' lets the tests see whether this counter's taxpayer was removed while
        // another counter's stayed.
        exec(QStringLiteral("insert into tb_identinfo(taxreg, corpname, machineno) values ('OLD', '旧公司', '%1')")
                 .arg(machine));
    }
    // Counts only rows whose machineno equals the given text. If the query fails, q.value(0) is
    // invalid and toInt gives 0, while the EXPECT records the failure.
    int countOf(const QString& table, const QString& machine) const
    {
        QSqlQuery q(data_.database());
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from %1 where machineno = '%2'").arg(table, machine)) &&
                    q.next());
        return q.value(0).toInt();
    }
    // Counts every row regardless of machine. It is used for tables without a machine number and
    // wherever exactly one seeded row is expected.
    int count(const QString& table) const
    {
        QSqlQuery q(data_.database());
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from ") + table) && q.next()) << table.toStdString();
        return q.value(0).toInt();
    }
    // Rows of a select, columns joined by '|', the tax rate shown from its stored ten-thousandths.
    QStringList rows(const QString& statement) const
    {
        QSqlQuery q(data_.database());
        EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
        QStringList out;
        while (q.next()) {
            QStringList columns;
            // The column count comes from the current record of the result, so any select works
            // without naming its columns.
            for (int i = 0; i < q.record().count(); ++i)
                columns << q.value(i).toString();
            // Joining a whole row into one string lets a test compare full rows, in order, with a
            // single EXPECT_EQ.
            out << columns.join(u'|');
        }
        return out;
    }
    QStringList taxItems() const
    {
        // Ordered by slbh, so the expected lists do not depend on insertion order: item 1 always
        // comes before item 2.
        return rows(QStringLiteral(
            "select slbh, taxitem_code, taxitem_name, taxitem_cname, taxrate, ischange from tb_slxx order by slbh"));
    }

  private:
    Tdata& data_;
};

// Writes the count key taxitemRecordNumber and five keys per item, suffixed with the item's
// 1-based position. Each item must have five entries, in the order of the inline note below.
void scriptTaxItems(FakeDevice& device, const QList<QStringList>& items)
{
    // Taken by reference, so the inserts land in the device's own TaxInfo element table that later
    // reads see.
    auto& tax = device.elements[ElementFamily::TaxInfo];
    tax.insert(QStringLiteral("taxitemRecordNumber"), QString::number(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        // Keys are numbered from 1: the second item's keys end in "2", matching
        // taxitemRecordNumber as the last index.
        const QString n = QString::number(i + 1);
        const QStringList& item = items[i]; // number, code, Chinese name, rate, English name
        tax.insert(QStringLiteral("taxitemNumberNo") + n, item[0]);
        tax.insert(QStringLiteral("taxitemCodeNo") + n, item[1]);
        tax.insert(QStringLiteral("itemChineseNameNo") + n, item[2]);
        tax.insert(QStringLiteral("taxRateNo") + n, item[3]);
        tax.insert(QStringLiteral("itemEnglishNameNo") + n, item[4]);
    }
}

// Each test starts with the seeded tables for kOwn and a scripted device in state 1. The device
// holds a user card, a 16-digit machine number and two tax items, and the initialisation window is
// shown with its pickers fixed at 2024-03-05 09:30:41.
class DeviceInitTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Named in config.ini, as at a counter: the automatic backup finds the database there.
        ASSERT_TRUE(t_.data.storeConnectionString(sqliteConnectionString(createSqliteDatabase(dir_))));
        // Opening from config.ini succeeds when nothing is returned; any returned value is an
        // error and stops the test.
        ASSERT_EQ(t_.data.openFromConfig(), std::nullopt);
        db_.fillClearedTables();
        t_.session.setMachineNo(kOwn);
        t_.session.setWindowOpener(&opener_);
        // State 1 is the state the window goes on from. The next test shows that states 2, 3, 4
        // and 6 are refused as already initialised.
        t_.device.state = 1;
        // The card's fields feed the printed list. The print test expects invmaxmoney 10000 as
        // 10000.00, maxinvtaxmoney 500000.5 as 500000.50, declaremode 1 as 卡申报, and the PIN with
        // its surrounding spaces trimmed before it is encoded.
        auto& card = t_.device.elements[ElementFamily::UserInfo];
        for (const auto& [key, value] :
             std::initializer_list<std::pair<const char*, const char*>>{{"username", "深圳甲商贸有限公司"},
                                                                        {"taxnumber", "440301123456789"},
                                                                        {"usercode", "0012345678"},
                                                                        {"cardserial", "800012345"},
                                                                        {"managercode", "14403010000"},
                                                                        {"declaremode", "1"},
                                                                        {"startuse_date", "2024-01-01"},
                                                                        {"enduse_date", "2026-12-31"},
                                                                        {"endmakedate", "2024-04-15"},
                                                                        {"invmaxmoney", "10000"},
                                                                        {"maxinvtaxmoney", "500000.5"},
                                                                        {"maxrettaxmoney", "0.01"},
                                                                        {"userPin", "  12:Jz~9XYZ  "}})
            card.insert(QString::fromLatin1(key), QString::fromUtf8(value));
        // The device's own 16-digit number must not appear on the printed list. The list shows the
        // session's 12-digit kOwn instead.
        t_.device.elements[ElementFamily::MachineInfo].insert(QStringLiteral("machineno"),
                                                              QStringLiteral("6200123456789012"));
        // Two items with rates 17.00 and 17.50, which the list prints as 17.0000% and 17.5000%.
        // The second item has an empty English name.
        scriptTaxItems(t_.device,
                       {{"1", "00000101", "商品销售", "17.00", "Goods"}, {"2", "00000102", "餐饮业", "17.50", ""}});
        window_ = std::make_unique<Tfrm_init>(t_.services, t_.session);
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
        // Fixed picker values make the confirmation and the clock command predictable. Date
        // 2024-03-05 and time 09:30:41 give "2024-03-05 09:30" and "set_timeCmd:2024-03-05:09:30",
        // with the seconds dropped.
        ui().find<QDateEdit>(QStringLiteral("dt_date"))->setDate(QDate(2024, 3, 5));
        ui().find<QTimeEdit>(QStringLiteral("dt_time"))->setTime(QTime(9, 30, 41));
    }

    WindowDriver& ui() { return *ui_; }
    // Queues replies for the scripted prompt; each question the window asks takes the next one. In
    // an initialisation the three questions are the confirmation, the print question and the
    // removal.
    void answer(std::initializer_list<bool> answers)
    {
        for (bool a : answers)
            t_.prompt.answers.emplace_back(a);
    }
    // Every cleared table still holds its one seeded row, and the tax-paid row still has its
    // seeded flag and date.
    void expectTablesUntouched()
    {
        for (const QString& table : kClearedTables)
            EXPECT_EQ(db_.count(table), 1) << table.toStdString();
        EXPECT_EQ(db_.rows(QStringLiteral("select flag, taxdate from tb_taxinfo")), QStringList{"1|2020-01-01"});
    }
    // Writes the folder into the print section of config.ini, so the printed list lands there as a
    // PDF. The folder is returned for the test to list.
    QString printFolder()
    {
        const QString folder = dir_.filePath(QStringLiteral("打印输出"));
        EXPECT_TRUE(IniFile(configIniPath(dir_.path()))
                        .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), folder));
        return folder;
    }

    // The confirmation quotes the pickers to the minute, so it matches the values SetUp sets.
    const QString kConfirm = QStringLiteral("初始化时间：2024-03-05 09:30.确认初始化？");
    const QString kPrintQuestion = QStringLiteral("是否打印初始化清单?");
    // The removal question names kOwn and the single invoice fillClearedTables wrote for it.
    const QString kRemoval = QStringLiteral("本机（税控器 123456789012）的发票 1 张及其明细、纳税人信息将被删除，"
                                            "其他收款机的数据不受影响。确认删除吗？");
    // Declared first, so its path exists before t_ uses it and the directory is removed only after
    // every other member is gone.
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    // Declared after t_, because it holds a reference to t_.data.
    DatabaseFixture db_{t_.data};
    RecordingOpener opener_;
    // Declared before ui_, so ui_ is destroyed first and the driver never outlives its window.
    std::unique_ptr<Tfrm_init> window_;
    std::unique_ptr<WindowDriver> ui_;
};

// A window built without SetUp's picker values starts at the current time. The 60-second margin
// covers the seconds the picker may drop and the time that passes between the reads.
TEST_F(DeviceInitTest, ThePickersShowNowWhenTheWindowIsShown)
{
    Tfrm_init fresh(t_.services, t_.session);
    const QDateTime before = QDateTime::currentDateTime();
    fresh.show();
    WindowDriver driver(fresh);
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("税控器初始化－税种税目上传"));
    EXPECT_EQ(fresh.objectName(), QStringLiteral("frm_init"));
    const QTime shown = driver.find<QTimeEdit>(QStringLiteral("dt_time"))->time();
    const QDateTime picked(driver.find<QDateEdit>(QStringLiteral("dt_date"))->date(), shown);
    EXPECT_LE(std::abs(before.secsTo(picked)), 60) << picked.toString(Qt::ISODate).toStdString();
    // The time picker displays hours and minutes only.
    EXPECT_EQ(driver.text(QStringLiteral("dt_time")), shown.toString(QStringLiteral("HH:mm")));
}

TEST_F(DeviceInitTest, AnInitialisedDeviceIsToldAndTheWindowClosesWithNothingTouched)
{
    // Each refused state is tried on the same window. It is shown again because the previous press
    // hid it, and the call log and prompts are cleared so each pass sees only its own. Only the
    // state is read before the window gives up.
    for (const int state : {2, 3, 4, 6}) {
        SCOPED_TRACE(state);
        t_.device.state = state;
        t_.device.calls.clear();
        t_.prompt.clear();
        window_->show();
        ui().press(QStringLiteral("btninit"));
        EXPECT_EQ(t_.prompt.messages, QStringList{"税控器已经初始化"});
        EXPECT_EQ(t_.device.calls, QStringList{"get_device_stateCmd"});
        EXPECT_FALSE(window_->isVisible());
    }
    expectTablesUntouched();
    EXPECT_TRUE(opener_.opened.isEmpty());
}

// Declining the confirmation sends only the state read. The button stays enabled and the first
// status panel stays empty.
TEST_F(DeviceInitTest, AnsweringNoSendsNothingAndKeepsTheWindow)
{
    answer({false});
    ui().press(QStringLiteral("btninit"));
    // The question also appears in messages, which records everything shown in order, so the two
    // lists here are equal.
    EXPECT_EQ(t_.prompt.texts(PromptKind::Question), QStringList{kConfirm});
    EXPECT_EQ(t_.prompt.messages, QStringList{kConfirm});
    EXPECT_EQ(t_.device.calls, QStringList{"get_device_stateCmd"});
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(ui().find<QAction>(QStringLiteral("btninit"))->isEnabled());
    EXPECT_EQ(ui().text(QStringLiteral("StatusBar1_panel0")), QString());
    expectTablesUntouched();
}

// After the device initialised itself, this counter's invoices and taxpayer go once the operator has read what
// goes and agreed, and a backup holds them; another counter's rows, the shop's products and tax items and the
// tax-paid row stay. The tax item window opens either way.
TEST_F(DeviceInitTest, SuccessRemovesThisCountersRowsAfterAQuestionAndABackup)
{
    // A second counter's rows in the same tables, all expected to survive.
    db_.fillCounter(kOther);
    // Yes to the confirmation, no to printing, yes to the removal.
    answer({true, false, true});
    ui().press(QStringLiteral("btninit"));
    // Device commands in order: state, begin, the clock from the pickers, then the initialisation
    // itself.
    EXPECT_EQ(t_.device.calls,
              (QStringList{"get_device_stateCmd", "Begin_Init", "set_timeCmd:2024-03-05:09:30", "device_initCmd"}));
    EXPECT_EQ(t_.prompt.messages,
              (QStringList{kConfirm, "初始化税控器成功!", kPrintQuestion, kRemoval, "数据库清空成功！"}));
    for (const char* table : {"tb_bill", "tb_bill_item", "tb_bill_shop", "tb_identinfo"}) {
        EXPECT_EQ(db_.countOf(QString::fromLatin1(table), kOwn), 0) << table;
        EXPECT_EQ(db_.countOf(QString::fromLatin1(table), kOther), 1) << table;
    }
    for (const char* table : {"tb_item", "tb_slxx"})
        EXPECT_EQ(db_.count(QString::fromLatin1(table)), 1) << table;
    EXPECT_EQ(db_.rows(QStringLiteral("select flag, taxdate from tb_taxinfo")), QStringList{"1|2020-01-01"});
    // Exactly one backup file appears under 自动备份 in the temporary folder, which config.ini from
    // SetUp points to.
    EXPECT_EQ(QDir(dir_.filePath(QStringLiteral("自动备份"))).entryList(QDir::Files).size(), 1);
    // The tax item window is asked for by the name frmkinditem. This opener has no factory, so
    // nothing is built.
    EXPECT_EQ(opener_.opened, QStringList{"frmkinditem"});
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(ui().text(QStringLiteral("StatusBar1_panel0")), QStringLiteral("初始化税控器完成！"));
}

// Answering no to the removal keeps every row; an empty tax-paid table gets its row.
TEST_F(DeviceInitTest, AnsweringNoToTheRemovalKeepsEveryRow)
{
    // With tb_taxinfo emptied, the window writes 0|2006-01-01 even though the removal is declined.
    db_.exec(QStringLiteral("delete from tb_taxinfo"));
    answer({true, false, false});
    ui().press(QStringLiteral("btninit"));
    // Four messages: the confirmation, the success, the print question and the removal question.
    // No clear result is shown.
    EXPECT_EQ(t_.prompt.messages.size(), 4) << t_.prompt.messages.join(u'|').toStdString();
    for (const QString& table : kClearedTables) {
        if (table != QLatin1String("tb_taxinfo")) {
            EXPECT_EQ(db_.count(table), 1) << table.toStdString();
        }
    }
    EXPECT_EQ(db_.rows(QStringLiteral("select flag, taxdate from tb_taxinfo")), QStringList{"0|2006-01-01"});
    // No backup folder exists at all: the backup is made only after the removal is agreed.
    EXPECT_FALSE(QDir(dir_.filePath(QStringLiteral("自动备份"))).exists());
    EXPECT_EQ(opener_.opened, QStringList{"frmkinditem"});
}

TEST_F(DeviceInitTest, AClearThatFailsChangesNoTable)
{
    // The SQLite trigger aborts any delete on tb_identinfo. The test expects every table to keep
    // its row, so the deletions must stand or fall together.
    db_.exec(
        QStringLiteral("create trigger refuse before delete on tb_identinfo begin select raise(abort, 'no'); end"));
    answer({true, false, true});
    ui().press(QStringLiteral("btninit"));
    EXPECT_EQ(t_.prompt.messages.last(), QStringLiteral("数据库清空失败！"));
    expectTablesUntouched();
    // The device is initialised all the same: its tax items can still be loaded.
    EXPECT_EQ(opener_.opened, QStringList{"frmkinditem"});
}

// A device command that fails: the operator reads the device's text, the database is never touched, and the
// window stays open for another try except after the clock was refused.
struct DeviceFailure {
    // Test name, also used as the instance name.
    const char* name;
    // The command whose reply is scripted to fail.
    const char* command;
    // The result code it returns; every instance below uses 0.
    int32_t code;
    // The device's text as returned.
    const char* message;
    // The text the operator is expected to see, after trimming and cutting to length.
    const char* shown;
    // Whether the confirmation comes before the failing command; only the state read fails before
    // it.
    bool asksFirst;
    // Whether the window hides afterwards.
    bool closes;
    // The full command log expected, ending with the failing command.
    QStringList calls;
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const DeviceFailure& c, std::ostream* os) { *os << c.name; }

class DeviceInitFailureTest : public DeviceInitTest, public ::testing::WithParamInterface<DeviceFailure> {};

TEST_P(DeviceInitFailureTest, ShowsTheDeviceTextAndLeavesTheDatabase)
{
    const DeviceFailure& c = GetParam();
    // Scripts the named command to answer with the case's code and text and no data.
    t_.device.reply(QString::fromLatin1(c.command), {c.code, QString::fromUtf8(c.message), {}});
    // Failures after the state read are reached only once the confirmation is accepted.
    if (c.asksFirst)
        answer({true});
    ui().press(QStringLiteral("btninit"));
    QStringList expected;
    if (c.asksFirst)
        expected << kConfirm;
    expected << QString::fromUtf8(c.shown);
    EXPECT_EQ(t_.prompt.messages, expected);
    EXPECT_EQ(t_.device.calls, c.calls);
    EXPECT_EQ(window_->isVisible(), !c.closes);
    EXPECT_TRUE(opener_.opened.isEmpty());
    expectTablesUntouched();
}

// Instance names come from each case's name through the lambda, for example
// Commands/DeviceInitFailureTest/ShowsTheDeviceTextAndLeavesTheDatabase/SetTime.
INSTANTIATE_TEST_SUITE_P(
    Commands, DeviceInitFailureTest,
    ::testing::Values(
        // The port is silent: that is no state of the device, and certainly not "initialised".
        DeviceFailure{"NotReached",
                      "get_device_stateCmd",
                      0,
                      "与端口设备通讯失败",
                      "与端口设备通讯失败",
                      false,
                      false,
                      {"get_device_stateCmd"}},
        DeviceFailure{"BeginInit",
                      "Begin_Init",
                      0,
                      "税控器已初始化不能再次初始化",
                      "税控器已初始化不能再次初始化",
                      true,
                      false,
                      {"get_device_stateCmd", "Begin_Init"}},
        DeviceFailure{"SetTime",
                      "set_timeCmd",
                      0,
                      " 时间格式错误 ",
                      "时间格式错误",
                      true,
                      true,
                      {"get_device_stateCmd", "Begin_Init", "set_timeCmd:2024-03-05:09:30"}},
        // 64 GBK bytes: the operator sees the first 50.
        DeviceFailure{"Init",
                      "device_initCmd",
                      0,
                      "税控卡与用户卡不匹配请检查税控卡和用户卡是否为同一纳税人的卡片",
                      "税控卡与用户卡不匹配请检查税控卡和用户卡是否为同一",
                      true,
                      false,
                      {"get_device_stateCmd", "Begin_Init", "set_timeCmd:2024-03-05:09:30", "device_initCmd"}}),
    [](const ::testing::TestParamInfo<DeviceFailure>& failure) { return std::string(failure.param.name); });

// All three answers are yes: the list is printed into the configured folder as one PDF, then the
// removal goes on as on success.
TEST_F(DeviceInitTest, TheInitialisationListIsPrintedWithTheCardTheDeviceAndItsTaxItems)
{
    installFontSubstitutions();
    const QString folder = printFolder();
    answer({true, true, true});
    ui().press(QStringLiteral("btninit"));
    EXPECT_EQ(t_.prompt.messages,
              (QStringList{kConfirm, "初始化税控器成功!", kPrintQuestion, kRemoval, "数据库清空成功！"}));
    // Exactly one PDF, so no earlier print shares the folder.
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The PIN trace: '1' is 0x31, giving "31". ':' is 0x3A, whose low half 10 plus 48 is 58,
    // giving "3:". Likewise 'J' 0x4A gives "4:", 'z' 0x7A gives "7:" and '~' 0x7E gives "7>",
    // because 14+48 is 62. Y and Z lie past the eight bytes.
    const QString text = pdfText(QDir(folder).filePath(files.first()));
    // "  12:Jz~9XYZ  " trimmed, first eight bytes 31 32 3A 4A 7A 7E 39 58, each half-byte plus 48.
    for (const char* expected : {"深圳甲商贸有限公司",
                                 "440301123456789",
                                 "0012345678",
                                 "123456789012",
                                 "2024-03-05",
                                 "800012345",
                                 "14403010000",
                                 "2024-01-01",
                                 "2026-12-31",
                                 "2024-04-15",
                                 "31323:4:7:7>3958",
                                 "卡申报",
                                 "10000.00",
                                 "500000.50",
                                 "0.01",
                                 "00000101",
                                 "商品销售",
                                 "17.0000%",
                                 "Goods",
                                 "00000102",
                                 "餐饮业",
                                 "17.5000%"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected).normalized(QString::NormalizationForm_KC)))
            << expected << "\n"
            << text.toStdString();
    // 123456789012 is the tail of 6200123456789012, so the positive check alone would also pass on
    // the device number. This check is what tells the two apart.
    EXPECT_FALSE(text.contains(QStringLiteral("6200123456789012")));
}

TEST_F(DeviceInitTest, AnUnreadableCardPrintsNothingAndTheInitialisationGoesOn)
{
    const QString folder = printFolder();
    // Reading the card fails. Its text is shown right after the print question, no PDF appears,
    // and the removal is still asked.
    t_.device.reply(QStringLiteral("get_user_infCmd"), {0, QStringLiteral("请插入用户卡"), {}});
    answer({true, true, true});
    ui().press(QStringLiteral("btninit"));
    EXPECT_EQ(t_.prompt.messages, (QStringList{kConfirm, "初始化税控器成功!", kPrintQuestion, "请插入用户卡", kRemoval,
                                               "数据库清空成功！"}));
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());
    EXPECT_EQ(opener_.opened, QStringList{"frmkinditem"});
}

// Through the main window: the tool button opens the window once, and a successful initialisation leaves the tax
// item window open in its place.
TEST_F(DeviceInitTest, TheToolButtonOpensTheWindowWhichHandsOverToTheTaxItemWindow)
{
    // The fixture's own window is destroyed first, so only the main window's instances exist.
    window_.reset();
    WindowRegistry registry;
    registerWindows(registry);
    TMainForm main(t_.services, t_.session, registry);
    main.show();
    t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    // The removal question and the deletions use this number.
    t_.session.setMachineNo(QStringLiteral("123456789012"));
    // The windows open in the MDI area. A frame whose window has gone is not counted: the main window keeps the
    // frame of a window that closed itself.
    const auto openNames = [&] {
        QStringList names;
        for (const QMdiSubWindow* sub : main.mdiArea()->subWindowList()) {
            if (sub->widget() && sub->isVisible())
                names << sub->widget()->objectName();
        }
        return names;
    };
    // Dispatched twice, yet only one frm_init is listed below: a second request brings up the open
    // window instead of another.
    EXPECT_TRUE(main.dispatch(QStringLiteral("ToolButton1")));
    EXPECT_TRUE(main.dispatch(QStringLiteral("ToolButton1")));
    ASSERT_EQ(openNames(), QStringList{"frm_init"});
    answer({true, false, true});
    // The first frame's widget is the initialisation window; yes, no, yes as in the success test.
    WindowDriver(*main.mdiArea()->subWindowList().first()->widget()).press(QStringLiteral("btninit"));
    // Delivers pending deferred deletions, so a window scheduled for deletion is gone before
    // openNames reads the frames.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openNames(), QStringList{"frmkinditem"});
    // The tax item window is the active one, checked through its title.
    ASSERT_NE(main.mdiArea()->activeSubWindow(), nullptr);
    EXPECT_EQ(main.mdiArea()->activeSubWindow()->widget()->windowTitle(), QStringLiteral("税种税目信息"));
}

// Each byte is written as two characters, its high and low halves each plus 48. For 中1234567, the
// GBK bytes D6 D0 give "=6=0", because 13+48 is 61, and '1' to '6' follow; '7' is the ninth byte
// and is dropped.
TEST(InitListTexts, PinAndRateTexts)
{
    EXPECT_EQ(PinCodeText(QStringLiteral("12345678")), QStringLiteral("3132333435363738"));
    EXPECT_EQ(PinCodeText(QStringLiteral(" 9 ")), QStringLiteral("39"));
    // Empty input gives empty text.
    EXPECT_EQ(PinCodeText(QString()), QString());
    // A GBK character is two bytes: 中 = D6 D0.
    EXPECT_EQ(PinCodeText(QStringLiteral("中1234567")), QStringLiteral("=6=0313233343536"));

    // RatePercentText keeps four decimals, rounding 0.12345 to 0.1235. Empty text and text that is
    // no number give nullopt.
    const std::pair<const char*, std::optional<QString>> rates[] = {
        {"17.00", QStringLiteral("17.0000")},
        {"5", QStringLiteral("5.0000")},
        {"3.00", QStringLiteral("3.0000")},
        {"17.5", QStringLiteral("17.5000")},
        {"0.12345", QStringLiteral("0.1235")},
        {"0", QStringLiteral("0.0000")},
        {"", std::nullopt},
        {"0.1七", std::nullopt},
    };
    for (const auto& [fraction, percent] : rates)
        EXPECT_EQ(RatePercentText(QString::fromUtf8(fraction)), percent) << fraction;
}

// The database is opened directly rather than through config.ini. It holds one tax item, slbh 9 at
// rate 500, with no machine number; the failure tests expect to find it unchanged.
class TaxItemsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        db_.exec(
            QStringLiteral("insert into tb_slxx(slbh, taxitem_name, taxrate, ischange) values (9, '旧税目', 500, 1)"));
        window_ = std::make_unique<Tfrmkinditem>(t_.services, t_.session);
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    WindowDriver& ui() { return *ui_; }
    // Reads the enabled state of the save action, which only a successful read turns on.
    bool saveEnabled() { return ui().find<QAction>(QStringLiteral("btnsave"))->isEnabled(); }
    int gridRows() { return ui().find<QTableView>(QStringLiteral("sgitem"))->model()->rowCount(); }
    // The first four displayed columns: number, Chinese name, rate and English name.
    QStringList gridRow(int row)
    {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << ui().cell(QStringLiteral("sgitem"), row, c);
        return cells;
    }

    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    DatabaseFixture db_{t_.data};
    std::unique_ptr<Tfrmkinditem> window_;
    std::unique_ptr<WindowDriver> ui_;
};

// Save is off until a read. The grid shows rates as fractions, 17.00 as 0.1700, and save stores
// ten-thousandths, 0.1700 as 1700.
TEST_F(TaxItemsTest, ReadShowsFractionsAndSaveStoresExactRatesWithNullForAMissingEnglishName)
{
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("税种税目信息"));
    EXPECT_FALSE(saveEnabled());
    auto* model = ui().find<QTableView>(QStringLiteral("sgitem"))->model();
    QStringList captions;
    for (int c = 0; c < model->columnCount(); ++c)
        captions << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, (QStringList{"税目索引号", "税目中文名称", "税率", "税目英文名称"}));

    // The third item repeats number 1: it updates the row the first one stored.
    scriptTaxItems(t_.device, {{"1", "0000000A", "商品销售 ", "17.00", "Goods"},
                               {"2", "0000000B", "餐饮业", "3.00", ""},
                               {"1", "0000000C", "加工修理", "17.50", "Repair"}});
    // The first name's trailing space is gone in the grid. All three read items are listed,
    // duplicate number included.
    ui().press(QStringLiteral("btnread"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << t_.prompt.messages.join(u'|').toStdString();
    EXPECT_TRUE(saveEnabled());
    ASSERT_EQ(gridRows(), 3);
    EXPECT_EQ(gridRow(0), (QStringList{"1", "商品销售", "0.1700", "Goods"}));
    EXPECT_EQ(gridRow(1), (QStringList{"2", "餐饮业", "0.0300", ""}));
    EXPECT_EQ(gridRow(2), (QStringList{"1", "加工修理", "0.1750", "Repair"}));

    // Save leaves only items 1 and 2: the seeded slbh 9 is gone, and item 1 holds the third item's
    // values.
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"税目信息插入成功"});
    EXPECT_EQ(ui().text(QStringLiteral("StatusBar1_panel0")),
              QStringLiteral("插入税类信息成功，点击＂保存＂按钮进行保存"));
    EXPECT_EQ(db_.taxItems(), (QStringList{"1|null|加工修理|Repair|1750|1", "2|null|餐饮业|null|300|1"}));
    QSqlQuery q(t_.data.database());
    ASSERT_TRUE(q.exec(QStringLiteral("select taxrate from tb_slxx where slbh = 2")) && q.next());
    // Reading the stored 300 back through taxrate's column rule gives 0.0300.
    EXPECT_EQ(taldb::textFromSqlValue(q.value(0), u"tb_slxx", u"taxrate"), QStringLiteral("0.0300"));
}

// A first successful read turns save on, so the failing second read can be seen turning it off and
// emptying the grid.
TEST_F(TaxItemsTest, AFailedReadShowsThirtyBytesOfTheDeviceTextAndKeepsSaveOff)
{
    scriptTaxItems(t_.device, {{"1", "0000000A", "商品销售", "17.00", "Goods"}});
    ui().press(QStringLiteral("btnread"));
    ASSERT_TRUE(saveEnabled());
    // 32 GBK bytes, of which the operator sees 30.
    t_.device.reply(QStringLiteral("get_tax_infCmd"), {0, QStringLiteral("读取税种税目信息失败请检查税控卡"), {}});
    ui().press(QStringLiteral("btnread"));
    // 30 GBK bytes are 15 Chinese characters, so the last character of the 16 is cut.
    EXPECT_EQ(t_.prompt.messages, QStringList{"读取税种税目信息失败请检查税控"});
    EXPECT_FALSE(saveEnabled());
    EXPECT_EQ(gridRows(), 0);
    // No save was pressed, so the table keeps its seeded row.
    EXPECT_EQ(db_.taxItems(), QStringList{"9||旧税目||500|1"});
}

TEST_F(TaxItemsTest, AFailedSaveKeepsTheStoredItems)
{
    scriptTaxItems(t_.device,
                   {{"1", "0000000A", "商品销售", "17.00", "Goods"}, {"2", "0000000B", "餐饮业", "3.00", ""}});
    // The trigger refuses only item 2's insert. The seeded row still stands afterwards, so a save
    // that fails partway changes nothing.
    db_.exec(QStringLiteral("create trigger refuse before insert on tb_slxx when new.slbh = 2 "
                            "begin select raise(abort, 'no'); end"));
    ui().press(QStringLiteral("btnread"));
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"税目信息保存失败"});
    EXPECT_EQ(db_.taxItems(), QStringList{"9||旧税目||500|1"});
}

TEST_F(TaxItemsTest, ARateThatIsNoNumberIsNotSaved)
{
    // A rate that is no number is shown as read, unconverted, and makes the whole save fail.
    scriptTaxItems(t_.device, {{"1", "0000000A", "商品销售", "百分之五", "Goods"}});
    ui().press(QStringLiteral("btnread"));
    EXPECT_EQ(gridRow(0)[2], QStringLiteral("百分之五"));
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"税目信息保存失败"});
    EXPECT_EQ(db_.taxItems(), QStringList{"9||旧税目||500|1"});
}

// In training, no device command is sent. One item is offered with rate 0.05 and an English name
// of one space, and it is stored as 500 with "null".
TEST_F(TaxItemsTest, TrainingOffersOneItemWithoutTheDeviceAndSavesIt)
{
    t_.session.setTraining(true);
    ui().press(QStringLiteral("btnread"));
    EXPECT_TRUE(t_.device.calls.isEmpty()) << t_.device.calls.join(u'|').toStdString();
    ASSERT_EQ(gridRows(), 1);
    EXPECT_EQ(gridRow(0), (QStringList{"1", "税目1", "0.05", " "}));
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"税目信息插入成功"});
    EXPECT_EQ(db_.taxItems(), QStringList{"1|null|税目1|null|500|1"});
}

// The real library against a fresh demo device of devsim: the initialisation, its list, and the tax items the
// device then reports, saved.
class DevsimInitTest : public ::testing::Test {
  protected:
    // Needs the devsim process running. VARNOX_COM1 points port com1 at the simulator's link
    // before goOnline, then an operator is entered. The opener builds only frmkinditem, keeping it
    // in taxItems_ for the test to drive.
    void SetUp() override
    {
        ASSERT_TRUE(devsim_.started());
        ASSERT_TRUE(data_.storeConnectionString(sqliteConnectionString(createSqliteDatabase(dir_))));
        ASSERT_EQ(data_.openFromConfig(), std::nullopt);
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        ASSERT_TRUE(device_.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done));
        ASSERT_TRUE(device_.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done));
        session_.setWindowOpener(&opener_);
        // Captures this; taxItems_ owns the window, and it is replaced if the window is asked for
        // again.
        opener_.make = [this](const QString& name) -> QWidget* {
            if (name != QLatin1String("frmkinditem"))
                return nullptr;
            taxItems_ = std::make_unique<Tfrmkinditem>(services_, session_);
            taxItems_->show();
            return taxItems_.get();
        };
    }

    QTemporaryDir dir_;
    TempDir simDir_;
    // --fresh starts the demo device with nothing set up, once per test, because the fixture is
    // built per test.
    DevsimProcess devsim_{DEVSIM_BINARY, simDir_.path(), {"--fresh"}};
    ScriptedPrompt prompt_;
    ScriptedDialogs dialogs_;
    FakeControl control_;
    VarnoxDevice device_;
    Tdata data_{dir_.path()};
    PrintService printing_{dir_.path(), prompt_, dialogs_};
    ReportEngine reports_{printing_, prompt_, dialogs_};
    // Declared after every service it bundles.
    AppServices services_{prompt_, dialogs_, control_, device_, data_, printing_, reports_};
    Session session_{prompt_};
    RecordingOpener opener_;
    std::unique_ptr<Tfrmkinditem> taxItems_;
    // Declared after data_, because it holds a reference to it.
    DatabaseFixture db_{data_};
};

TEST_F(DevsimInitTest, InitialiseThenReadAndSaveTheTaxItems)
{
    installFontSubstitutions();
    const QString folder = dir_.filePath(QStringLiteral("pdf"));
    ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                    .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), folder));
    // The machine number the main window reads from the fresh device on connecting.
    session_.setMachineNo(QStringLiteral("000000000017"));
    // The counter's rows carry the device's number, so a successful removal has rows to delete.
    db_.fillClearedTables(session_.machineNo());
    Tfrm_init init(services_, session_);
    init.show();
    WindowDriver ui(init);
    // Yes to the confirmation, printing and the removal.
    for (int i = 0; i < 3; ++i)
        prompt_.answers.emplace_back(true);
    ui.press(QStringLiteral("btninit"));
    // Five messages, as in the scripted success path: the confirmation, the success, the print
    // question, the removal and the clear result.
    ASSERT_EQ(prompt_.messages.size(), 5) << prompt_.messages.join(u'|').toStdString();
    EXPECT_EQ(prompt_.messages[1], QStringLiteral("初始化税控器成功!"));
    EXPECT_EQ(prompt_.messages[4], QStringLiteral("数据库清空成功！"));
    EXPECT_EQ(db_.count(QStringLiteral("tb_bill")), 0);
    EXPECT_FALSE(init.isVisible());
    // After the initialisation, the device is reachable and not in SelfCheck.
    const DeviceStateResult state = device_.readDeviceState();
    EXPECT_TRUE(state.reached());
    EXPECT_FALSE(state.is(DeviceState::SelfCheck));

    const QStringList files = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString list = pdfText(QDir(folder).filePath(files.first()));
    for (const char* expected :
         {"演示商贸有限公司", "000000000017", "01010000", "商品销售", "17.0000%", "餐饮业", "3.0000%"})
        EXPECT_TRUE(list.contains(QString::fromUtf8(expected).normalized(QString::NormalizationForm_KC)))
            << expected << "\n"
            << list.toStdString();

    ASSERT_EQ(opener_.opened, QStringList{"frmkinditem"});
    ASSERT_TRUE(taxItems_);
    // Cleared so only the read and save messages are checked.
    prompt_.clear();
    WindowDriver items(*taxItems_);
    items.press(QStringLiteral("btnread"));
    EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join(u'|').toStdString();
    EXPECT_EQ(items.cell(QStringLiteral("sgitem"), 0, 2), QStringLiteral("0.1700"));
    items.press(QStringLiteral("btnsave"));
    EXPECT_EQ(prompt_.messages, QStringList{"税目信息插入成功"});
    const QStringList stored = db_.taxItems();
    // The demo device reports three items; only the first and third are checked.
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0], QStringLiteral("1|null|商品销售|Goods|1700|1"));
    EXPECT_EQ(stored[2], QStringLiteral("3|null|餐饮业|Catering|300|1"));
}

// The setup checklist as a fresh device goes through its setup in the real windows: each step is ticked once the
// device and the database show it done, and the list counts as complete only after the last one.
TEST_F(DevsimInitTest, TheSetupChecklistTicksEachStepAsTheWindowsDoIt)
{
    const QString folder = dir_.filePath(QStringLiteral("pdf"));
    ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                    .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), folder));
    SetupChecklist checklist;
    // Reads the facts afresh on each call from the device and the database, for the session's
    // machine number. Each checklist line becomes 1 if it starts with ☑ and 0 otherwise, paired
    // with setupComplete.
    const auto ticks = [&] {
        const SetupFacts facts = readSetupFacts(device_, data_.database(), session_.machineNo());
        checklist.show(facts);
        QString marks;
        for (const QString& line : checklist.lines())
            marks += line.startsWith(QStringLiteral("☑")) ? u'1' : u'0';
        return std::make_pair(marks, setupComplete(facts));
    };
    // Nothing is done on a fresh device.
    EXPECT_EQ(ticks(), std::make_pair(QStringLiteral("0000"), false)) << "a fresh device has done nothing";

    session_.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    session_.setMachineNo(QStringLiteral("000000000017"));
    db_.fillClearedTables(session_.machineNo());
    Tfrm_init init(services_, session_);
    init.show();
    for (int i = 0; i < 3; ++i)
        prompt_.answers.emplace_back(true);
    WindowDriver(init).press(QStringLiteral("btninit"));
    ASSERT_EQ(prompt_.messages.value(1), QStringLiteral("初始化税控器成功!"));
    // Initialising loads the card's tax items into the device; the window for them opens next.
    EXPECT_EQ(ticks(), std::make_pair(QStringLiteral("1100"), false));
    // For the documentation: TALVANE_SCREENSHOT_DIR names where the checklist's picture goes.
    if (const QString shots = qEnvironmentVariable("TALVANE_SCREENSHOT_DIR"); !shots.isEmpty()) {
        checklist.QWidget::show();
        checklist.grab().save(QDir(shots).filePath(QStringLiteral("setup_checklist.png")));
    }
    // Built by the opener's factory when the initialisation asked for frmkinditem.
    ASSERT_TRUE(taxItems_);
    WindowDriver items(*taxItems_);
    items.press(QStringLiteral("btnread"));
    items.press(QStringLiteral("btnsave"));
    // Reading and saving the tax items ticks nothing new: the second tick already came from the
    // initialisation.
    EXPECT_EQ(ticks(), std::make_pair(QStringLiteral("1100"), false));
    // Another counter's taxpayer in the shared database is not this counter's.
    ASSERT_TRUE(QSqlQuery(data_.database())
                    .exec(QStringLiteral("insert into tb_identinfo (taxreg, corpname, machineno) values "
                                         "('110108000000001', '北京甲公司', '000000000099')")));
    // A taxpayer under another machine number does not tick the third step.
    EXPECT_EQ(ticks(), std::make_pair(QStringLiteral("1100"), false));

    Tfrmuserinfo taxpayer(services_, session_);
    taxpayer.show();
    WindowDriver taxpayerUi(taxpayer);
    // Uploading and saving the taxpayer ticks the third step.
    taxpayerUi.press(QStringLiteral("btnupload"));
    taxpayerUi.press(QStringLiteral("btnsave"));
    EXPECT_EQ(ticks(), std::make_pair(QStringLiteral("1110"), false)) << prompt_.messages.join(u'|').toStdString();

    Tfrm_inputInv rolls(services_, session_);
    rolls.show();
    // The rolls window's ToolButton1 ticks the last step, and only then is setup complete.
    WindowDriver(rolls).press(QStringLiteral("ToolButton1"));
    EXPECT_EQ(ticks(), std::make_pair(QStringLiteral("1111"), true)) << prompt_.messages.join(u'|').toStdString();
}

// Clicks the close button in the title bar of an MDI child, as the clerk closes a window.
void clickTitleBarClose(QMdiSubWindow& frame)
{
    // Builds the same title-bar option the frame paints with, so the style places the close button
    // where the frame has it. The height comes from PM_TitleBarHeight.
    QStyleOptionTitleBar option;
    option.initFrom(&frame);
    option.subControls = QStyle::SC_All;
    option.titleBarFlags = frame.windowFlags();
    option.titleBarState = frame.windowState();
    option.rect = QRect(0, 0, frame.width(), frame.style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, &frame));
    const QRect button =
        frame.style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarCloseButton, &frame);
    // The frame presses the control under the pointer: it must be moved there first.
    QTest::mouseMove(&frame, button.center());
    QTest::mouseClick(&frame, Qt::LeftButton, Qt::NoModifier, button.center());
}

// Clicks the tool button of a window's toolbar action, as the clerk does.
void clickToolButton(const QWidget& window, const char* name)
{
    // Finds the toolbar button that shows the action. If the action sits on several toolbars, the
    // last one found wins; the ASSERTs return only from this helper.
    auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    QWidget* button = nullptr;
    for (QObject* owner : action->associatedObjects()) {
        if (auto* bar = qobject_cast<QToolBar*>(owner))
            button = bar->widgetForAction(action);
    }
    ASSERT_NE(button, nullptr) << name << " has no tool button";
    QTest::mouseClick(button, Qt::LeftButton);
}

// The main window's checklist follows each step as soon as the window that did it closes, whether the window closes
// itself, the clerk presses its own button or the close button of its frame: no further command is needed.
TEST_F(DevsimInitTest, TheMainWindowsChecklistFollowsEachStepWhenItsWindowCloses)
{
    const QString folder = dir_.filePath(QStringLiteral("pdf"));
    ASSERT_TRUE(IniFile(configIniPath(dir_.path()))
                    .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey), folder));
    // The port the main window connects through; connecting is what shows the checklist.
    ASSERT_TRUE(IniFile(declareIniPath(dir_.path()))
                    .write(QStringLiteral("comset"), QStringLiteral("value"), QStringLiteral("com1")));
    session_.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    WindowRegistry registry;
    registerWindows(registry);
    TMainForm main(services_, session_, registry);
    main.resize(1100, 760);
    main.show();
    // Reads the checklist the main window already shows, without asking the device again. With no
    // checklist it gives an empty string.
    const auto ticks = [&] {
        const auto* list = main.findChild<SetupChecklist*>();
        QString marks;
        for (const QString& line : list ? list->lines() : QStringList())
            marks += line.startsWith(QStringLiteral("☑")) ? u'1' : u'0';
        return marks;
    };
    // Waits up to 3 s for the wanted marks, ignoring whether the wait timed out, and returns what
    // is shown, so a failed EXPECT prints the actual marks.
    const auto ticksBecome = [&](const QString& wanted) {
        static_cast<void>(QTest::qWaitFor([&] { return ticks() == wanted; }, 3000));
        return ticks();
    };
    // The open frame whose window has that name, or null.
    const auto frame = [&](const char* name) { return FindOpenWindow(*main.mdiArea(), QString::fromLatin1(name)); };
    ASSERT_EQ(ticksBecome(QStringLiteral("0000")), QStringLiteral("0000")) << "connecting shows the checklist";

    // Initialising closes its window by itself and opens the tax items.
    clickToolButton(main, "ToolButton1");
    ASSERT_NE(frame("frm_init"), nullptr);
    for (int i = 0; i < 3; ++i)
        prompt_.answers.emplace_back(true);
    WindowDriver(*frame("frm_init")->widget()).press(QStringLiteral("btninit"));
    ASSERT_EQ(prompt_.messages.value(1), QStringLiteral("初始化税控器成功!"));
    EXPECT_EQ(ticksBecome(QStringLiteral("1100")), QStringLiteral("1100"));

    QMdiSubWindow* items = frame("frmkinditem");
    ASSERT_NE(items, nullptr);
    WindowDriver(*items->widget()).press(QStringLiteral("btnread"));
    WindowDriver(*items->widget()).press(QStringLiteral("btnsave"));
    clickTitleBarClose(*items);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame("frmkinditem"); }, 3000)) << "the frame's close button closes it";

    main.findChild<QAction*>(QStringLiteral("N4"))->trigger();
    ASSERT_NE(frame("frmuserinfo"), nullptr);
    QWidget* taxpayer = frame("frmuserinfo")->widget();
    WindowDriver(*taxpayer).press(QStringLiteral("btnupload"));
    WindowDriver(*taxpayer).press(QStringLiteral("btnsave"));
    // The marks stay at 1100 while the taxpayer window is open; they change only when it closes.
    EXPECT_EQ(ticks(), QStringLiteral("1100")) << "the window is still open";
    clickToolButton(*taxpayer, "btnexit");
    EXPECT_EQ(ticksBecome(QStringLiteral("1110")), QStringLiteral("1110")) << prompt_.messages.join(u'|').toStdString();

    clickToolButton(main, "ToolButton2");
    QMdiSubWindow* rolls = frame("frm_inputInv");
    ASSERT_NE(rolls, nullptr);
    WindowDriver(*rolls->widget()).press(QStringLiteral("ToolButton1"));
    // The dock holding the checklist, which is hidden once all four steps are done.
    auto* dock = main.findChild<QDockWidget*>(QStringLiteral("dock_setup"));
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible()) << "the rolls' window is still open";
    clickTitleBarClose(*rolls);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dock->isVisible(); }, 3000))
        << "a device set up hides the checklist: " << ticks().toStdString() << " "
        << prompt_.messages.join(u'|').toStdString();
}

} // namespace
