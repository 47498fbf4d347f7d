// SPDX-License-Identifier: MIT
#include "app/window_catalog.h"
#include "connection_string.h"
#include "core/data_module.h"
#include "core/database_backup.h"
#include "core/window_registry.h"
#include "issuing/invoice_commit.h"
#include "masterdata/backup_forms.h"
#include "masterdata/clear_database_form.h"
#include "migrations.h"
#include "schema.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>
#include <thread>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// A restore through the window ends with the read-back of what the device sealed since the backup; these cases'
// scripted device stands at the first number of its roll.
const QString kRestoredNothingSealed = QStringLiteral("还原成功\n备份之后税控器没有开具新的发票。");

using Snapshot = std::map<QString, QStringList>;

// The counter under test, and another counter sharing its database.
const QString kOwn = QStringLiteral("123456789012");
const QString kOther = QStringLiteral("210987654321");

QString engineName(taldb::Engine engine)
{
    return engine == taldb::Engine::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

// A connection of SQLite's own, beside the program's, for files the test makes or reads by itself.
class SqliteConnection {
  public:
    explicit SqliteConnection(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_busy_timeout(db_, 10000);
    }
    ~SqliteConnection() { sqlite3_close_v2(db_); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    sqlite3* get() const { return db_; }
    // The first column of the first row as text; empty on any error.
    QString text(const char* statement) const
    {
        sqlite3_stmt* s = nullptr;
        QString out;
        if (sqlite3_prepare_v2(db_, statement, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    }

  private:
    sqlite3* db_ = nullptr;
};

// A database of this program with a few rows in every table that the maintenance windows touch, on SQLite in a
// temporary folder, or on the PostgreSQL server that TALVANE_PG_TEST names (its tables are made anew). The
// program folder's "config.ini" names it, as at a counter.
class MaintenanceTest : public ::testing::TestWithParam<taldb::Engine> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QString connectionString;
        ASSERT_NO_FATAL_FAILURE(makeFreshDatabase(GetParam(), dir_, connectionString));
        if (IsSkipped())
            return;
        ASSERT_TRUE(t_.data.storeConnectionString(connectionString));
        ASSERT_EQ(t_.data.openFromConfig(), std::nullopt);
        t_.session.setMachineNo(kOwn);
        ASSERT_NO_FATAL_FAILURE(seed());
        // The device has moved on to a new roll since the stored invoices' roll, which it still knows, and has
        // sealed nothing since: a restore reads nothing back.
        auto& roll = t_.device.elements[ElementFamily::InvVol];
        for (const auto& [key, value] :
             std::initializer_list<std::pair<const char*, const char*>>{{"invoiceCode", "12345678901234567890"},
                                                                        {"startNo", "00000001"},
                                                                        {"endNo", "00000099"},
                                                                        {"invNums", "0"},
                                                                        {"reInvNums", "0"},
                                                                        {"invalid", "0"},
                                                                        {"amount", "0.00"},
                                                                        {"reAmount", "0.00"},
                                                                        {"startTime", "2006-01-01"},
                                                                        {"endTime", "2006-02-01"}})
            roll.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        t_.device.reply(QStringLiteral("get_invdata_numberCmd"), {0, QStringLiteral("未找到相关记录"), {}});
    }

    bool postgres() const { return GetParam() == taldb::Engine::PostgreSQL; }

    void exec(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery q(t_.data.database());
        // PostgreSQL prepares no DDL: a statement without values runs as it stands.
        if (values.isEmpty()) {
            ASSERT_TRUE(q.exec(statement)) << statement.toStdString() << ": " << q.lastError().text().toStdString();
            return;
        }
        ASSERT_TRUE(q.prepare(statement)) << statement.toStdString() << q.lastError().text().toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    }

    void bill(const char* invno, const char* opentime, const QString& machine = kOwn)
    {
        const QString no = QString::fromLatin1(invno);
        exec(QStringLiteral("insert into tb_bill (invno, netprice, capprice, opentime, oprator, paymode, status, "
                            "ordinvno, reserve, guestname, itemcount, invcode, watercode, machineno) "
                            "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {no, 1050, QStringLiteral("壹拾元零伍角"), QString::fromLatin1(opentime), QStringLiteral("张三"),
              QStringLiteral("现金"), 1, QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("甲公司"), 1,
              QStringLiteral("12345678901234567890"), QStringLiteral("11112222333344445555"), machine});
        exec(QStringLiteral("insert into tb_bill_item (invno, shopno, shopnum, shopunint, shopprice, shopamount, "
                            "shoptaxno, shopname, invcode, machineno, lineno) values(?,?,?,?,?,?,?,?,?,?,1)"),
             {no, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("个"), 1050, 1050, QStringLiteral("1"),
              QStringLiteral("螺丝"), QStringLiteral("12345678901234567890"), machine});
        exec(QStringLiteral("insert into tb_bill_shop (invno, shopno, shopnum, shopunint, shopprice, shopamount, "
                            "shoptaxno, shopname, invcode, machineno, lineno) values(?,?,?,?,?,?,?,?,?,?,1)"),
             {no, QStringLiteral("1"), 1000000, QStringLiteral("个"), 1050, 1050, QStringLiteral("1"),
              QStringLiteral("螺丝"), QStringLiteral("12345678901234567890"), machine});
    }

    // This counter's taxpayer and four invoices, and another counter's taxpayer and invoices in the same days
    // (one under the same code and number as one of this counter's).
    void seed()
    {
        for (const QString& machine : {kOwn, kOther})
            exec(QStringLiteral("insert into tb_identinfo (taxreg, corpname, declaremode, invmaxmoney, machineno) "
                                "values(?,?,?,?,?)"),
                 {QStringLiteral("110101000000001"), QStringLiteral("岚众商店"), 0, 1000000, machine});
        bill("00000001", "2005-12-31 23:59");
        bill("00000002", "2006-01-01 00:00");
        bill("00000003", "2006-01-31 23:59");
        bill("00000004", "2006-02-01 00:00");
        bill("00000002", "2006-01-01 08:00", kOther);
        bill("00000009", "2006-01-15 08:00", kOther);
        for (const char* code : {"A1", "B2"}) {
            exec(QStringLiteral("insert into tb_item values(?,?,?,?,?,?,?,?,?)"),
                 {QString::fromLatin1(code), QStringLiteral("螺丝"), QStringLiteral("LS"), QStringLiteral("M3"),
                  QStringLiteral("个"), 500, 1050, QStringLiteral("五金"), QStringLiteral("1")});
        }
        exec(QStringLiteral("insert into tb_guest values(?)"), {QStringLiteral("甲公司")});
    }

    // Every row of every table, as text, in a stable order.
    Snapshot snapshot() const
    {
        Snapshot tables;
        for (const QString& table : taldb::tableNames()) {
            QSqlQuery q(t_.data.database());
            if (!q.exec(QStringLiteral("select * from %1").arg(table))) {
                tables[table] = QStringList{QStringLiteral("<unreadable>")};
                continue;
            }
            QStringList rows;
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                rows << values.join(u'|');
            }
            rows.sort();
            tables[table] = rows;
        }
        return tables;
    }
    // The rows of the other counter, which nothing this counter does may touch.
    QStringList otherCounter() const
    {
        QStringList rows;
        for (const char* table : {"tb_bill", "tb_bill_item", "tb_bill_shop", "tb_identinfo"}) {
            QSqlQuery q(t_.data.database());
            q.prepare(QStringLiteral("select * from %1 where machineno = ?").arg(QLatin1String(table)));
            q.addBindValue(kOther);
            EXPECT_TRUE(q.exec());
            while (q.next()) {
                QStringList values{QString::fromLatin1(table)};
                for (int i = 0; i < q.record().count(); ++i)
                    values << q.value(i).toString();
                rows << values.join(u'|');
            }
        }
        rows.sort();
        return rows;
    }
    QStringList automaticBackups() const
    {
        return QDir(dir_.filePath(QStringLiteral("自动备份"))).entryList(QDir::Files);
    }
    int count(const QString& table) const
    {
        QSqlQuery q(t_.data.database());
        return q.exec(QStringLiteral("select count(*) from %1").arg(table)) && q.next() ? q.value(0).toInt() : -1;
    }
    // This counter's rows of a table that carries machine numbers.
    int own(const QString& table) const
    {
        QSqlQuery q(t_.data.database());
        q.prepare(QStringLiteral("select count(*) from %1 where machineno = ?").arg(table));
        q.addBindValue(kOwn);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    QStringList column(const QString& statement) const
    {
        QStringList values;
        QSqlQuery q(t_.data.database());
        if (q.exec(statement)) {
            while (q.next())
                values << q.value(0).toString();
        }
        values.sort();
        return values;
    }

    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
};

std::string engineLabel(const ::testing::TestParamInfo<taldb::Engine>& info)
{
    return engineName(info.param).toStdString();
}

// ---------------------------------------------------------------------------------------------------------------
// "数据库清空"

class ClearDatabaseTest : public MaintenanceTest {
  protected:
    void SetUp() override
    {
        MaintenanceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        window_ = std::make_unique<Tfrmcleardatabase>(t_.services, t_.session);
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    WindowDriver& ui() { return *ui_; }
    void tick(const QStringList& boxes)
    {
        for (const QString& name : boxes)
            ui().find<QCheckBox>(name)->click();
    }
    void setRange(QDate from, QDate to)
    {
        ui().find<QDateEdit>(QStringLiteral("DateTimePicker1"))->setDate(from);
        ui().find<QDateEdit>(QStringLiteral("DateTimePicker2"))->setDate(to);
    }

    std::unique_ptr<Tfrmcleardatabase> window_;
    std::unique_ptr<WindowDriver> ui_;
};

// Each group takes this counter's rows only (products are the shop's), after a question that names them and, when
// an invoice row goes, a backup that still holds it. The other counter's rows stay, whatever their dates.
TEST_P(ClearDatabaseTest, EachGroupDeletesThisCountersRowsAndTheInvoiceGroupOnlyItsDateRange)
{
    struct Case {
        QStringList boxes;
        std::map<QString, int> counts; // this counter's rows (tb_item: all) after the clearing, where they change
        QStringList billsLeft;
        const char* question;
        bool backup;
    };
    const QStringList allBills{"00000001", "00000002", "00000003", "00000004"};
    const QString head = QStringLiteral("将删除本机（税控器 123456789012）的");
    const QString tail = QStringLiteral("\n其他收款机的数据不受影响。确认删除吗？");
    const Case cases[] = {
        {{"CheckBox1"}, {{"tb_identinfo", 0}}, allBills, "纳税人信息。", false},
        // Invoices issued on 2006-01-01 and 2006-01-31 go; their item lines stay.
        {{"CheckBox2"}, {{"tb_bill", 2}}, {"00000001", "00000004"}, "2006-01-01 至 2006-01-31 的发票 2 张。", true},
        {{"CheckBox3"}, {{"tb_item", 0}}, allBills, "", false},
        {{"CheckBox4"}, {{"tb_bill_shop", 0}}, allBills, "商品销售明细 4 行。", true},
        {{"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"},
         {{"tb_identinfo", 0}, {"tb_bill", 2}, {"tb_item", 0}, {"tb_bill_shop", 0}},
         {"00000001", "00000004"},
         "纳税人信息、2006-01-01 至 2006-01-31 的发票 2 张、商品销售明细 4 行。",
         true},
    };
    const QStringList otherBefore = otherCounter();
    ASSERT_EQ(otherBefore.size(), 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boxes.join(u' ').toStdString());
        window_ = std::make_unique<Tfrmcleardatabase>(t_.services, t_.session);
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
        std::map<QString, int> expected{{"tb_identinfo", 1}, {"tb_bill", 4}, {"tb_bill_shop", 4}, {"tb_item", 2}};
        for (const auto& [table, n] : c.counts)
            expected[table] = n;
        const qsizetype backupsBefore = automaticBackups().size();

        tick(c.boxes);
        setRange(QDate(2006, 1, 1), QDate(2006, 1, 31));
        t_.prompt.answers.push_back(true);
        ui().press(QStringLiteral("BitBtn1"));

        const QString question =
            (QString::fromUtf8(c.question).isEmpty() ? QString() : head + QString::fromUtf8(c.question)) +
            (c.boxes.contains(QStringLiteral("CheckBox3")) ? QStringLiteral("将删除全店共用的项目商品数据。")
                                                           : QString()) +
            tail;
        EXPECT_EQ(t_.prompt.messages, (QStringList{question, "数据库清空成功！"}));
        for (const auto& [table, n] : expected)
            EXPECT_EQ(table == QLatin1String("tb_item") ? count(table) : own(table), n) << table.toStdString();
        EXPECT_EQ(column(QStringLiteral("select invno from tb_bill where machineno = '123456789012'")), c.billsLeft);
        EXPECT_EQ(otherCounter(), otherBefore);
        EXPECT_EQ(automaticBackups().size(), backupsBefore + (c.backup ? 1 : 0));

        t_.prompt.clear();
        for (const char* table : {"tb_identinfo", "tb_bill", "tb_bill_item", "tb_bill_shop", "tb_item", "tb_guest"})
            exec(QStringLiteral("delete from %1").arg(QString::fromLatin1(table)));
        ASSERT_NO_FATAL_FAILURE(seed());
    }
}

TEST_P(ClearDatabaseTest, NothingTickedOrAnsweredNoDeletesNothing)
{
    const QStringList range{"Label1", "Label2", "DateTimePicker1", "DateTimePicker2"};
    for (const QString& name : range)
        EXPECT_FALSE(ui().find<QWidget>(name)->isVisible()) << name.toStdString();
    const Snapshot before = snapshot();
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_TRUE(t_.prompt.messages.isEmpty()) << "with no box ticked nothing is asked";

    tick({"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"});
    for (const QString& name : range)
        EXPECT_TRUE(ui().find<QWidget>(name)->isVisible()) << name.toStdString();
    setRange(QDate(2000, 1, 1), QDate(2030, 1, 1));
    t_.prompt.answers.push_back(false);
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(t_.prompt.texts(PromptKind::Question).size(), 1);
    EXPECT_EQ(t_.prompt.messages.size(), 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(automaticBackups().isEmpty());

    // A reversed range is refused before the question.
    t_.prompt.clear();
    setRange(QDate(2006, 2, 1), QDate(2006, 1, 1));
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(t_.prompt.texts(PromptKind::Warning), QStringList{"起始日期不能晚于终止日期！"});
    EXPECT_TRUE(t_.prompt.texts(PromptKind::Question).isEmpty());
    EXPECT_EQ(snapshot(), before);
}

TEST_P(ClearDatabaseTest, AFailureInTheLastGroupUndoesTheGroupsBeforeIt)
{
    // The goods-sales table refuses deletes, so its statement, the last of the four, fails.
    if (postgres()) {
        exec(QStringLiteral("create function refuse() returns trigger language plpgsql as $$ begin raise exception "
                            "'refused'; end $$"));
        exec(QStringLiteral("create trigger refuse before delete on tb_bill_shop for each row execute function "
                            "refuse()"));
    } else {
        exec(QStringLiteral("create trigger refuse before delete on tb_bill_shop begin select raise(abort, "
                            "'refused'); end"));
    }
    const Snapshot before = snapshot();
    tick({"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"});
    setRange(QDate(2000, 1, 1), QDate(2030, 1, 1));
    t_.prompt.answers.push_back(true);
    ui().press(QStringLiteral("BitBtn1"));
    EXPECT_EQ(t_.prompt.texts(PromptKind::Question).size(), 1);
    EXPECT_EQ(t_.prompt.texts(PromptKind::Error), QStringList{"数据库清空失败！"});
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(own(QStringLiteral("tb_bill")), 4);
    if (postgres())
        exec(QStringLiteral("drop function refuse() cascade"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ClearDatabaseTest,
                         ::testing::Values(taldb::Engine::SQLite, taldb::Engine::PostgreSQL), engineLabel);

// ---------------------------------------------------------------------------------------------------------------
// "数据备份" and "数据还原"

class BackupRestoreTest : public MaintenanceTest {
  protected:
    QString suffix() const { return backupSuffix(GetParam()); }

    // Runs "数据备份" with the file chosen in its save dialog.
    void backupThroughWindow(const QString& chosen)
    {
        Tfrm_databack window(t_.services, t_.session);
        window.show();
        WindowDriver ui(window);
        t_.prompt.files.push_back(chosen);
        ui.press(QStringLiteral("SpeedButton1"));
        ui.press(QStringLiteral("BitBtn1"));
    }
    // Runs "数据还原" with the file chosen in its open dialog, answering Yes to the question before the restore.
    void restoreThroughWindow(const QString& chosen)
    {
        Tfrm_restore window(t_.services, t_.session);
        window.show();
        WindowDriver ui(window);
        t_.prompt.files.push_back(chosen);
        ui.press(QStringLiteral("SpeedButton1"));
        EXPECT_EQ(ui.text(QStringLiteral("Edit1")), chosen);
        t_.prompt.answers.push_back(true);
        ui.press(QStringLiteral("BitBtn1"));
    }
    QString backupFile(const QString& name)
    {
        const QString path = dir_.filePath(name + suffix());
        EXPECT_EQ(backupDatabase(t_.data, path), std::nullopt);
        return path;
    }
    // Whatever the outcome, the program's connection is open and answers.
    void expectOpen()
    {
        EXPECT_TRUE(t_.data.isOpen());
        EXPECT_EQ(count(QStringLiteral("tb_userpassword")), 1);
    }
};

TEST_P(BackupRestoreTest, ARestoredBackupBringsBackEveryTableAsItWas)
{
    const Snapshot atBackup = snapshot();
    QList<bool> busy;
    QObject::connect(&t_.session, &Session::busyChanged, [&](bool on) { busy << on; });

    // A name typed without a suffix gets the engine's.
    const QString chosen = dir_.filePath(QStringLiteral("备份 2006-01-05"));
    {
        Tfrm_databack window(t_.services, t_.session);
        window.show();
        WindowDriver ui(window);
        EXPECT_TRUE(ui.find<QLineEdit>(QStringLiteral("Edit1"))->isReadOnly());
        t_.prompt.files.push_back(chosen);
        ui.press(QStringLiteral("SpeedButton1"));
        // The dialog proposes today's date as the name.
        EXPECT_EQ(t_.prompt.saveStarts,
                  QStringList{QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + suffix()});
        EXPECT_EQ(ui.text(QStringLiteral("Edit1")), chosen + suffix());
        ui.press(QStringLiteral("BitBtn1"));
    }
    EXPECT_EQ(t_.prompt.messages, QStringList{"备份成功"});
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    ASSERT_TRUE(QFile::exists(chosen + suffix()));

    // This counter's work after the backup is undone by the restore. An SQLite database is the counter's own
    // file and comes back whole; in a shared PostgreSQL database the shop's common tables and the other counter's
    // invoices keep what was written since.
    exec(QStringLiteral("delete from tb_bill where machineno = ?"), {kOwn});
    exec(QStringLiteral("insert into tb_guest values(?)"), {QStringLiteral("乙商店")});
    exec(QStringLiteral("update tb_item set out_price = ? where item_no = ?"), {2000, QStringLiteral("A1")});
    bill("00000010", "2006-02-02 09:00", kOther);
    const Snapshot afterWork = snapshot();
    ASSERT_NE(afterWork, atBackup);
    Snapshot expected = atBackup;
    if (postgres()) {
        for (const char* table : {"tb_guest", "tb_item"})
            expected[QString::fromLatin1(table)] = afterWork.at(QString::fromLatin1(table));
        for (const char* table : {"tb_bill", "tb_bill_item", "tb_bill_shop"}) {
            for (const QString& row : afterWork.at(QString::fromLatin1(table))) {
                if (row.startsWith(QStringLiteral("00000010|")))
                    expected[QString::fromLatin1(table)] << row;
            }
            expected[QString::fromLatin1(table)].sort();
        }
    }

    t_.prompt.clear();
    restoreThroughWindow(chosen + suffix());
    EXPECT_EQ(
        t_.prompt.messages,
        (QStringList{postgres() ? "还原将以备份文件中本机（税控器 123456789012）的数据替换数据库中本机的全部数据，"
                                  "其他收款机的数据不受影响。确认还原吗？"
                                : "还原将以备份文件替换当前数据库中的全部数据，确认还原吗？",
                     kRestoredNothingSealed}));
    expectOpen();
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(automaticBackups().size(), 1) << "the database as it was before the restore is kept";
    if (!postgres()) {
        // The open database keeps its write-ahead log and its index beside it; nothing else is left.
        QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        files.removeOne(QStringLiteral("自动备份"));
        files.removeOne(QStringLiteral("talvane.db-wal"));
        files.removeOne(QStringLiteral("talvane.db-shm"));
        EXPECT_EQ(files, (QStringList{"config.ini", "talvane.db", "备份 2006-01-05.db"}))
            << "no file of the work is left behind";
    }
}

TEST_P(BackupRestoreTest, NoFileChosenOrNoPathInTheConnectionStringFails)
{
    {
        Tfrm_databack window(t_.services, t_.session);
        WindowDriver(window).press(QStringLiteral("BitBtn1"));
        Tfrm_restore restore(t_.services, t_.session);
        WindowDriver(restore).press(QStringLiteral("BitBtn1"));
    }
    EXPECT_EQ(t_.prompt.texts(PromptKind::Error),
              (QStringList{"备份失败\n没有选择备份文件", "还原失败\n没有选择备份文件"}));

    // Without ";Mode = ReadWrite" the string still connects but names no place for backup and restore.
    const QString backup = backupFile(QStringLiteral("good"));
    QString text = t_.data.storedConnectionString();
    ASSERT_TRUE(t_.data.storeConnectionString(text.remove(QStringLiteral(";Mode = ReadWrite"))));
    const Snapshot before = snapshot();
    t_.prompt.clear();
    backupThroughWindow(dir_.filePath(QStringLiteral("other") + suffix()));
    restoreThroughWindow(backup);
    EXPECT_EQ(t_.prompt.texts(PromptKind::Error), (QStringList{"备份失败\n配置文件 config.ini 中没有数据库的位置",
                                                               "还原失败\n配置文件 config.ini 中没有数据库的位置"}));
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("other") + suffix())));
    expectOpen();
    EXPECT_EQ(snapshot(), before);
}

// Files that must never replace the database: each is refused with its reason, the database stays as it was and
// the program's connection stays open.
TEST_P(BackupRestoreTest, AFileThatIsNotASoundDatabaseOfThisProgramIsRefused)
{
    struct Case {
        const char* name;
        QString file;
        QString reason; // the start of the text after "还原失败\n"
    };
    std::vector<Case> cases;

    const QString text = dir_.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("这不是数据库，只是一段文字。\n").toUtf8().repeated(200));
    }
    const QString truncated = dir_.filePath(QStringLiteral("truncated") + suffix());
    {
        QFile whole(backupFile(QStringLiteral("whole")));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile cut(truncated);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() * 2 / 3));
    }
    if (postgres()) {
        // An SQLite database file, and an archive of this server that holds one table only.
        const QString other = createSqliteDatabase(dir_, QStringLiteral("other.db"));
        const QString oneTable = dir_.filePath(QStringLiteral("one-table.backup"));
        QProcess dump;
        dump.start(QStringLiteral("pg_dump"), {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
                                               QStringLiteral("--table=tb_bill"), QStringLiteral("--file=") + oneTable,
                                               QStringLiteral("--dbname=") + qEnvironmentVariable("TALVANE_PG_TEST")});
        ASSERT_TRUE(dump.waitForFinished(60000));
        ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
        // An archive of this database with a trigger planted in it that would zero every stored amount.
        exec(QStringLiteral("create function tf_zero() returns trigger language plpgsql as $$ begin new.netprice "
                            ":= 0; return new; end $$"));
        exec(QStringLiteral("create trigger tr_zero before insert or update on tb_bill for each row execute "
                            "function tf_zero()"));
        const QString planted = backupFile(QStringLiteral("planted"));
        exec(QStringLiteral("drop function tf_zero() cascade"));
        cases = {{"text", text, QStringLiteral("所选文件不是 PostgreSQL 的备份文件")},
                 {"sqlite", other, QStringLiteral("所选文件不是 PostgreSQL 的备份文件")},
                 {"truncated", truncated, QString()},
                 {"one table", oneTable, QStringLiteral("所选文件不是本系统的数据库：结构与本程序的不符")},
                 {"planted trigger", planted, QStringLiteral("所选文件不是本系统的数据库：结构与本程序的不符")}};
    } else {
        const QString unrelated = dir_.filePath(QStringLiteral("unrelated.db"));
        const QString columnMissing = createSqliteDatabase(dir_, QStringLiteral("column-missing.db"));
        const QString planted = createSqliteDatabase(dir_, QStringLiteral("planted.db"));
        const QString view = createSqliteDatabase(dir_, QStringLiteral("view.db"));
        for (const auto& [file, statement] :
             {std::pair{unrelated, "create table notes (t text)"},
              std::pair{columnMissing, "alter table tb_item drop column tax_no"},
              // A trigger that would zero every amount stored from then on.
              std::pair{planted, "create trigger tr_zero after insert on tb_bill begin update tb_bill set netprice "
                                 "= 0 where rowid = new.rowid; end"},
              std::pair{view, "create view v_bill as select * from tb_bill"}}) {
            SqliteConnection db(file);
            ASSERT_EQ(sqlite3_exec(db.get(), statement, nullptr, nullptr, nullptr), SQLITE_OK);
        }
        cases = {
            {"text", text, QStringLiteral("所选文件不是数据库文件")},
            {"truncated", truncated, QStringLiteral("所选文件已损坏")},
            {"unrelated", unrelated, QStringLiteral("所选文件不是本系统的数据库：缺少表 tb_userpassword")},
            {"column missing", columnMissing,
             QStringLiteral("所选文件不是本系统的数据库：结构与本程序的不符，多出或不同：table tb_item")},
            {"planted trigger", planted,
             QStringLiteral("所选文件不是本系统的数据库：结构与本程序的不符，多出或不同：trigger tr_zero")},
            {"view", view, QStringLiteral("所选文件不是本系统的数据库：结构与本程序的不符，多出或不同：view v_bill")}};
    }

    const Snapshot before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_.prompt.clear();
        restoreThroughWindow(c.file);
        const QStringList errors = t_.prompt.texts(PromptKind::Error);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("还原失败\n") + c.reason)) << errors[0].toStdString();
        EXPECT_TRUE(t_.prompt.texts(PromptKind::Information).isEmpty());
        expectOpen();
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(automaticBackups().isEmpty()) << "nothing is kept for a restore that does not happen";
    }
    if (!postgres()) {
        const QStringList left = QDir(dir_.path()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << "no file of the work is left behind: " << left.join(u' ').toStdString();
    }
}

// A journal beside the database belongs to a writer of another program at work: SQLite would play it into a file
// swapped in under it, so the restore waits.
TEST_P(BackupRestoreTest, NoFileIsSwappedInWhileAJournalLiesBesideTheDatabase)
{
    if (postgres())
        GTEST_SKIP() << "a file of SQLite only";
    const QString backup = backupFile(QStringLiteral("good"));
    exec(QStringLiteral("delete from tb_item"));
    const Snapshot before = snapshot();
    const QString journal = dir_.filePath(QStringLiteral("talvane.db-journal"));
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    restoreThroughWindow(backup);
    EXPECT_EQ(t_.prompt.texts(PromptKind::Error), QStringList{"还原失败\n数据库正被其他程序写入，请稍后再还原"});
    expectOpen();
    EXPECT_EQ(snapshot(), before);

    QFile::remove(journal);
    t_.prompt.clear();
    restoreThroughWindow(backup);
    EXPECT_EQ(t_.prompt.texts(PromptKind::Information), QStringList{kRestoredNothingSealed});
    EXPECT_EQ(count(QStringLiteral("tb_item")), 2);
}

// The database runs with a write-ahead log, which stays beside it while another program has it open: no file is
// swapped in under that log, and once that program has closed, the restore goes ahead.
TEST_P(BackupRestoreTest, NoFileIsSwappedInWhileAnotherProgramHasTheDatabaseOpen)
{
    if (postgres())
        GTEST_SKIP() << "a file of SQLite only";
    const QString backup = backupFile(QStringLiteral("good"));
    exec(QStringLiteral("delete from tb_item"));
    const Snapshot before = snapshot();
    {
        SqliteConnection other(dir_.filePath(QStringLiteral("talvane.db")));
        EXPECT_EQ(other.text("PRAGMA journal_mode"), QStringLiteral("wal"));
        EXPECT_EQ(other.text("select count(*) from tb_item"), QStringLiteral("0"));
        restoreThroughWindow(backup);
        EXPECT_EQ(t_.prompt.texts(PromptKind::Error), QStringList{"还原失败\n数据库正被其他程序写入，请稍后再还原"});
        expectOpen();
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(other.text("select count(*) from tb_item"), QStringLiteral("0")) << "the other program reads on";
    }
    t_.prompt.clear();
    restoreThroughWindow(backup);
    EXPECT_EQ(t_.prompt.texts(PromptKind::Information), QStringList{kRestoredNothingSealed});
    EXPECT_EQ(count(QStringLiteral("tb_item")), 2);
    // The restored file carries no log of the old one: a fresh connection sees the restored rows.
    SqliteConnection fresh(dir_.filePath(QStringLiteral("talvane.db")));
    EXPECT_EQ(fresh.text("select count(*) from tb_item"), QStringLiteral("2"));
    EXPECT_EQ(fresh.text("PRAGMA integrity_check"), QStringLiteral("ok"));
}

// A backup the shipped program made (before the schema had versions) is upgraded on the copy that is swapped in:
// its invoices come back under the machine number of its taxpayer, and the chosen file stays as it was.
TEST_P(BackupRestoreTest, ABackupOfTheShippedVersionIsUpgradedAsItIsRestored)
{
    if (postgres())
        GTEST_SKIP() << "an SQLite file of the shipped version; a PostgreSQL archive must match the live schema";
    const QString shipped = dir_.filePath(QStringLiteral("shipped.db"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TALVANE_DB_FIXTURES "/shipped-v1.db"), shipped));
    QFile::setPermissions(shipped, QFile::ReadOwner | QFile::WriteOwner);
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytes(shipped);
    restoreThroughWindow(shipped);
    EXPECT_EQ(t_.prompt.texts(PromptKind::Information), QStringList{kRestoredNothingSealed})
        << t_.prompt.messages.join(u'\n').toStdString();
    expectOpen();
    EXPECT_EQ(taldb::schemaVersion(t_.data.database()).version, taldb::kSchemaVersion);
    EXPECT_EQ(count(QStringLiteral("tb_bill")), 40);
    EXPECT_EQ(column(QStringLiteral("select distinct machineno from tb_bill_shop")), QStringList{"661234567890"});
    EXPECT_EQ(bytes(shipped), before);
}

// A PostgreSQL archive gives back the counter's rows only. One made by version 2, whose daily summary had no machine
// number and whose tax items were one list for all counters, holds the counter's rows as this version does and
// comes back, its summary made again by this version's triggers and the counter's tax items left as they are; one
// made before versions were kept holds invoices without a machine number and is refused, naming what to do.
TEST_P(BackupRestoreTest, AnArchiveOfAnEarlierVersionComesBackWhenItsRowsFitAndOtherwiseSaysWhatToDo)
{
    if (!postgres())
        GTEST_SKIP() << "an SQLite backup of an earlier version is upgraded as a whole";
    exec(QStringLiteral("insert into tb_slxx values (1, 'null', '商品销售', 'null', 1700, 1, ?)"), {kOwn});
    const Snapshot atBackup = snapshot();
    // The tax items as versions 2 and 3 kept them: keyed by number alone, with no machine number.
    exec(QStringLiteral("create temporary table slxx_live as select * from tb_slxx"));
    exec(QStringLiteral("drop table tb_slxx"));
    exec(QStringLiteral("create table tb_slxx (slbh INTEGER PRIMARY KEY, taxitem_code VARCHAR(20), taxitem_name "
                        "VARCHAR(40), taxitem_cname VARCHAR(40), taxrate BIGINT CHECK (taxrate = CAST(taxrate AS "
                        "BIGINT)), ischange INTEGER)"));
    exec(QStringLiteral("insert into tb_slxx values (7, 'null', '旧税目', 'null', 300, 1)"));
    const QString summary = QStringLiteral("select machineno || '|' || saleday || '|' || shopname || '|' || nlines || "
                                           "'|' || shopamount from tb_sales_day");
    const QStringList summaryAtBackup = column(summary);
    ASSERT_FALSE(summaryAtBackup.isEmpty());
    // The summary as version 2 made it, without the machine number, and the version row of each version.
    exec(QStringLiteral("alter table tb_sales_day drop column machineno"));
    exec(QStringLiteral("update tb_schema_version set version = 2"));
    const QString version2 = backupFile(QStringLiteral("version2"));
    exec(QStringLiteral("drop table tb_schema_version"));
    const QString version1 = backupFile(QStringLiteral("version1"));
    exec(QStringLiteral("create table tb_schema_version (version INTEGER NOT NULL)"));
    exec(QStringLiteral("insert into tb_schema_version values (%1)").arg(taldb::kSchemaVersion));
    exec(QStringLiteral("drop table tb_slxx"));
    const QStringList made = taldb::schemaStatements().filter(QStringLiteral("CREATE TABLE tb_slxx"));
    ASSERT_EQ(made.size(), 1);
    exec(made.first());
    exec(QStringLiteral("insert into tb_slxx select * from slxx_live"));
    exec(QStringLiteral("drop table slxx_live"));
    QSqlDatabase db = t_.data.database();
    ASSERT_EQ(taldb::rebuildSalesSummary(db), std::nullopt);
    ASSERT_EQ(snapshot(), atBackup);
    exec(QStringLiteral("delete from tb_bill_shop where machineno = ?"), {kOwn});
    exec(QStringLiteral("delete from tb_bill_item where machineno = ?"), {kOwn});
    exec(QStringLiteral("delete from tb_bill where machineno = ?"), {kOwn});

    t_.prompt.clear();
    restoreThroughWindow(version1);
    ASSERT_EQ(t_.prompt.texts(PromptKind::Error).size(), 1);
    const QString refused = t_.prompt.texts(PromptKind::Error)[0];
    EXPECT_TRUE(refused.contains(QStringLiteral("结构版本 1 的程序制作"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("talvane-createdb --upgrade"))) << refused.toStdString();
    EXPECT_EQ(count(QStringLiteral("tb_bill where machineno = '%1'").arg(kOwn)), 0);

    t_.prompt.clear();
    restoreThroughWindow(version2);
    EXPECT_EQ(t_.prompt.texts(PromptKind::Error), QStringList{});
    EXPECT_EQ(snapshot(), atBackup) << "every row as it was";
    EXPECT_EQ(column(summary), summaryAtBackup);
    EXPECT_TRUE(taldb::salesSummaryReady(db));
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupRestoreTest,
                         ::testing::Values(taldb::Engine::SQLite, taldb::Engine::PostgreSQL), engineLabel);

// ---------------------------------------------------------------------------------------------------------------
// An SQLite backup taken while another connection writes

TEST(SqliteBackup, ACopyTakenWhileAnotherConnectionWritesIsOneCommittedState)
{
    QTemporaryDir dir;
    TestServices t(dir.path());
    const QString database = createSqliteDatabase(dir);
    ASSERT_TRUE(t.data.storeConnectionString(sqliteConnectionString(database)));
    ASSERT_EQ(t.data.openFromConfig(), std::nullopt);
    {
        // Enough pages that copying them takes a while.
        SqliteConnection db(database);
        ASSERT_EQ(
            sqlite3_exec(db.get(),
                         "begin; with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
                         "insert into tb_bill_shop (invno, shopno, shopnum, shopunint, shopprice, shopamount, "
                         "shoptaxno, shopname, invcode) select printf('%08d', i), 'S' || i, 1000000, '个', i, 0, '1', "
                         "'商品' || i, '12345678901234567890' from n; commit;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
    }

    // Commit n of the writer adds invoice n and its line and sets every goods-sales amount to n, which rewrites
    // every page of that table: a copy of one committed state has as many invoices as lines, and all its amounts
    // equal that number.
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::atomic<int> failures{0};
    std::thread writer([&] {
        SqliteConnection db(database);
        for (int n = 1; !stop; ++n) {
            const QByteArray statements =
                QStringLiteral("begin immediate; insert into tb_bill (invno, netprice) "
                               "values('%1', %2); insert into tb_bill_item (invno, "
                               "shopamount) values('%1', %2); update tb_bill_shop set shopamount = %2; commit;")
                    .arg(n, 8, 10, QLatin1Char('0'))
                    .arg(n)
                    .toUtf8();
            if (sqlite3_exec(db.get(), statements.constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
                ++commits;
            } else {
                ++failures;
                sqlite3_exec(db.get(), "rollback", nullptr, nullptr, nullptr);
            }
        }
    });
    while (commits < 5)
        std::this_thread::yield();

    QStringList seen;
    for (int round = 0; round < 12; ++round) {
        const int commitsBefore = commits;
        const QString target = dir.filePath(QStringLiteral("round%1.db").arg(round));
        int idleCalls = 0;
        ASSERT_EQ(backupDatabase(t.data, target, [&] { ++idleCalls; }), std::nullopt);
        SqliteConnection copy(target);
        EXPECT_EQ(copy.text("PRAGMA integrity_check"), QStringLiteral("ok"));
        const QString bills = copy.text("select count(*) from tb_bill");
        EXPECT_EQ(bills, copy.text("select count(*) from tb_bill_item"));
        EXPECT_GE(bills.toInt(), commitsBefore);
        EXPECT_EQ(copy.text("select count(*) from tb_bill_shop"), QStringLiteral("20000"));
        EXPECT_EQ(copy.text("select count(distinct shopamount) || ' ' || min(shopamount) from tb_bill_shop"),
                  QStringLiteral("1 ") + bills);
        seen << bills;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GT(commits, seen.last().toInt()) << "the writer went on while the copies were taken";

    // The last copy restored over the live file: the writer's later rows are gone, the copy's are there.
    const int copied = seen.last().toInt();
    ASSERT_EQ(restoreDatabase(t.data, QString(), dir.filePath(QStringLiteral("round11.db"))), std::nullopt);
    ASSERT_TRUE(t.data.isOpen());
    QSqlQuery q(t.data.database());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*), max(invno) from tb_bill")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), copied);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("%1").arg(copied, 8, 10, QLatin1Char('0')));
}

// ---------------------------------------------------------------------------------------------------------------

TEST(MaintenanceWindows, TheMenuOpensThemByNameWithTheirCaptions)
{
    QTemporaryDir dir;
    TestServices t(dir.path());
    WindowRegistry registry;
    registerWindows(registry);
    for (const auto& [name, caption] : {std::pair{"frmcleardatabase", "数据库清空"},
                                        std::pair{"frm_databack", "数据备份"}, std::pair{"frm_restore", "数据还原"}}) {
        std::unique_ptr<QWidget> window(registry.create(QString::fromLatin1(name), t.services, t.session, nullptr));
        ASSERT_TRUE(window) << name;
        EXPECT_EQ(window->objectName(), QString::fromLatin1(name));
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(caption));
        EXPECT_TRUE(qobject_cast<QDialog*>(window.get())) << name << " is modal";
    }
}

} // namespace
