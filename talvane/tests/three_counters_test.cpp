// SPDX-License-Identifier: MIT
// Three counters of one shop issue into one PostgreSQL database at the same time, each a process of its own
// (talvane_counter_child) with its own devsim, machine number and invoice roll. One counter's line is cut in the
// answer to a sealing and its process killed; restarted, its recovery stores that invoice and it finishes its run.
// Afterwards the database holds exactly every counter's sealed invoices, as each device stored them, the staging
// is empty for every counter, a staged row of a counter that was not running stays as it was, and the daily sales
// summary equals the goods lines it summarises.
#include "connection_string.h"
#include "devsim_process.h"
#include "inspection/sales_report_window.h"
#include "issuing/invoice_commit.h"
#include "schema.h"
#include "support/issuing_setup.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

constexpr int kInvoices = 300;
constexpr int kCounters = 3;
constexpr int kCutCounter = 1; // the second counter
constexpr int kCutAt = 150;
constexpr int kWaitMs = 150000;
const QString kIdleMachine = QStringLiteral("999999999999");

QString machineOf(int k) { return QStringLiteral("0000000001%1").arg(k + 1) + QStringLiteral("7"); }
QString codeOf(int k) { return QStringLiteral("1100061320000000010%1").arg(k + 1); }

// A database of its own on the test server, dropped at the end.
class ScratchDatabase {
  public:
    explicit ScratchDatabase(const taldb::ConnectionSpec& server) : server_(server)
    {
        name_ = QStringLiteral("talvane_three_%1_%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(QDateTime::currentMSecsSinceEpoch());
        created_ = admin(QStringLiteral("create database %1").arg(name_));
    }
    ~ScratchDatabase()
    {
        if (created_)
            admin(QStringLiteral("drop database if exists %1 with (force)").arg(name_));
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    bool created() const { return created_; }
    taldb::ConnectionSpec spec() const
    {
        taldb::ConnectionSpec spec = server_;
        spec.dataSource = name_;
        return spec;
    }

  private:
    bool admin(const QString& statement)
    {
        const QString connection = QStringLiteral("three_counters_admin");
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            db.setHostName(server_.host);
            db.setPort(server_.port);
            db.setUserName(server_.user);
            db.setDatabaseName(server_.dataSource);
            done = db.open() && QSqlQuery(db).exec(statement);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return done;
    }

    taldb::ConnectionSpec server_;
    QString name_;
    bool created_ = false;
};

// A fresh demo device made into counter k's: its own machine number, and a user card holding one roll of its own
// code with more numbers than the run issues.
bool makeCounterDevice(const std::string& dir, int k)
{
    {
        DevsimProcess seed(DEVSIM_BINARY, dir, {"--fresh"});
        if (!seed.started() || seed.quit() != 0)
            return false;
    }
    QFile file(QString::fromStdString(dir + "/state.json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const QString machineNo = QStringLiteral("6200") + machineOf(k);
    QJsonObject machine = state[QStringLiteral("machine")].toObject();
    machine[QStringLiteral("machineNo")] = machineNo;
    state[QStringLiteral("machine")] = machine;
    QJsonObject cards = state[QStringLiteral("cards")].toObject();
    QJsonObject tax = cards[QStringLiteral("tax")].toObject();
    QJsonObject taxContent = tax[QStringLiteral("content")].toObject();
    taxContent[QStringLiteral("machineNo")] = machineNo;
    tax[QStringLiteral("content")] = taxContent;
    cards[QStringLiteral("tax")] = tax;
    QJsonObject user = cards[QStringLiteral("user")].toObject();
    QJsonObject userContent = user[QStringLiteral("content")].toObject();
    userContent[QStringLiteral("segments")] = QJsonArray{QJsonObject{{QStringLiteral("code"), codeOf(k)},
                                                                     {QStringLiteral("start"), 1},
                                                                     {QStringLiteral("end"), kInvoices + 20},
                                                                     {QStringLiteral("reels"), 1}}};
    user[QStringLiteral("content")] = userContent;
    cards[QStringLiteral("user")] = user;
    state[QStringLiteral("cards")] = cards;
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(state).toJson()) > 0;
}

// The invoices a device stored, as "number|code|amount in fen|tax-control code", in number order.
QStringList deviceInvoices(const DevsimProcess& devsim)
{
    const std::string answer = devsim.control("state");
    if (answer.rfind("ok ", 0) != 0)
        return {QStringLiteral("<no state: %1>").arg(QString::fromStdString(answer.substr(0, 200)))};
    const QJsonObject state = QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(3))).object();
    QStringList out;
    for (const QJsonValue& value : state[QStringLiteral("invoices")].toArray()) {
        const QJsonObject inv = value.toObject();
        out << QStringLiteral("%1|%2|%3|%4%5")
                   .arg(inv[QStringLiteral("no")].toInteger(), 8, 10, QLatin1Char('0'))
                   .arg(inv[QStringLiteral("code")].toString())
                   .arg(inv[QStringLiteral("total")].toInteger())
                   .arg(inv[QStringLiteral("waterHigh")].toInteger(), 10, 10, QLatin1Char('0'))
                   .arg(inv[QStringLiteral("waterLow")].toInteger(), 10, 10, QLatin1Char('0'));
    }
    out.sort();
    return out;
}

// One counter program: its devsim, its program folder, and the running child.
struct Counter {
    int k = 0;
    TempDir simDir;
    std::unique_ptr<DevsimProcess> devsim;
    QTemporaryDir folder;
    std::unique_ptr<QProcess> process;
    QStringList said; // the lines it printed, over all its runs

    void start(const QString& connectionString, QStringList extra)
    {
        process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VARNOX_COM1"), QString::fromStdString(devsim->linkPath()));
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(COUNTER_CHILD_BINARY),
                       QStringList{connectionString, folder.path(), QString::number(kInvoices)} + extra);
    }
    // Reads its output until a line starting with `prefix`, or its end, or the time is up; the line or empty.
    QString waitFor(const QString& prefix, QElapsedTimer& clock)
    {
        for (;;) {
            while (process->canReadLine()) {
                const QString line = QString::fromUtf8(process->readLine()).trimmed();
                said << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (process->state() == QProcess::NotRunning || clock.elapsed() > kWaitMs)
                return {};
            process->waitForReadyRead(200);
        }
    }
    QString errors() { return QString::fromUtf8(process->readAllStandardError()); }
};

class ThreeCounters : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const QString conninfo = qEnvironmentVariable("TALVANE_PG_TEST");
        if (conninfo.isEmpty())
            GTEST_SKIP() << "TALVANE_PG_TEST not set: the three-counter run needs a PostgreSQL server";
        const auto server = taldb::specFromConninfo(conninfo);
        ASSERT_TRUE(server);
        scratch_ = std::make_unique<ScratchDatabase>(*server);
        ASSERT_TRUE(scratch_->created()) << "cannot create a database on " << conninfo.toStdString();
        connectionString_ = taldb::buildConnectionString(scratch_->spec());
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("three_counters"));
        db_.setHostName(server->host);
        db_.setPort(server->port);
        db_.setUserName(server->user);
        db_.setDatabaseName(scratch_->spec().dataSource);
        ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
        ASSERT_EQ(taldb::createSchema(db_), std::nullopt);
        ASSERT_EQ(taldb::addOperator(db_, 1, QStringLiteral("管理员"), QStringLiteral("secret"), 1), std::nullopt);
        ASSERT_TRUE(prepareIssuing(setupFolder_.path(), db_, {machineOf(0), machineOf(1), machineOf(2)}));
        for (int k = 0; k < kCounters; ++k) {
            auto& c = counters_.emplace_back(std::make_unique<Counter>());
            c->k = k;
            ASSERT_TRUE(makeCounterDevice(c->simDir.path(), k));
            c->devsim = std::make_unique<DevsimProcess>(DEVSIM_BINARY, c->simDir.path(), std::vector<std::string>{});
            ASSERT_TRUE(c->devsim->started());
        }
    }
    void TearDown() override
    {
        for (auto& c : counters_) {
            if (c->process && c->process->state() != QProcess::NotRunning) {
                c->process->kill();
                c->process->waitForFinished(5000);
            }
        }
        counters_.clear();
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("three_counters"));
        scratch_.reset();
    }

    QStringList rows(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery q(db_);
        EXPECT_TRUE(q.prepare(statement)) << statement.toStdString() << ": " << q.lastError().text().toStdString();
        for (const QVariant& v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << statement.toStdString() << ": " << q.lastError().text().toStdString();
        QStringList out;
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            out << fields.join(u'|');
        }
        return out;
    }
    // Every staged row of a machine, per staging table.
    QStringList staged(const QString& machineNo)
    {
        QStringList out;
        for (const QString& table : taldb::stagingTableNames())
            out << table + u':' +
                       rows(QStringLiteral("select * from %1 where machineno=? order by 1, 2").arg(table), {machineNo})
                           .join(u';');
        return out;
    }
    // A goods-sales report over every day, read from the daily summary or from the goods lines.
    QStringList sales(SalesSource source)
    {
        const SalesStatement st = salesStatement(QDate(2000, 1, 1), QDate(2099, 12, 31), source);
        QSqlQuery q(db_);
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        EXPECT_TRUE(q.prepare(st.text)) << q.lastError().text().toStdString();
        for (const QVariant& v : st.values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        QStringList out;
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < 6; ++i)
                fields << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            out << fields.join(u'|');
        }
        return out;
    }

    std::unique_ptr<ScratchDatabase> scratch_;
    QString connectionString_;
    QSqlDatabase db_;
    QTemporaryDir setupFolder_;
    std::vector<std::unique_ptr<Counter>> counters_;
};

TEST_F(ThreeCounters, NineHundredInvoicesAtOnceWithOneCounterCutAndKilledAreEachStoredOnceWithTheirDevicesCode)
{
    QElapsedTimer clock;
    clock.start();
    for (auto& c : counters_) {
        QStringList extra{QStringLiteral("--init")};
        if (c->k == kCutCounter)
            extra << QStringLiteral("--cut-at") << QString::number(kCutAt)
                  << QString::fromStdString(c->simDir.path() + "/control");
        c->start(connectionString_, extra);
    }

    // The cut counter: its device sealed invoice 150, the answer never arrived, and it is killed with the invoice
    // staged. A counter that is not running has an invoice of the same number and code staged as well.
    Counter& cut = *counters_[kCutCounter];
    const QString cutMachine = machineOf(kCutCounter);
    ASSERT_EQ(cut.waitFor(QStringLiteral("cut"), clock), QStringLiteral("cut %1").arg(kCutAt))
        << cut.said.join(u'\n').toStdString() << cut.errors().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(cut.process->processId()), SIGKILL), 0);
    ASSERT_TRUE(cut.process->waitForFinished(10000));
    EXPECT_EQ(cut.process->exitStatus(), QProcess::CrashExit);
    ASSERT_EQ(rows(QStringLiteral("select invno, invcode from tb_billtemp where machineno=?"), {cutMachine}),
              QStringList{QStringLiteral("00000150|%1").arg(codeOf(kCutCounter))})
        << "the killed counter left invoice 150 staged";
    ASSERT_EQ(rows(QStringLiteral("select count(*) from tb_bill where invno='00000150' and invcode=?"),
                   {codeOf(kCutCounter)}),
              QStringList{"0"});
    const QString billColumns = QStringLiteral("invno, netprice, capprice, opentime, oprator, paymode, status, "
                                               "ordinvno, reserve, guestname, itemcount, invcode, watercode");
    const QString lineColumns =
        QStringLiteral("invno, shopno, shopnum, shopunint, shopprice, shopamount, shoptaxno, shopname, invcode");
    for (const auto& [table, columns] : {std::pair{QStringLiteral("tb_billtemp"), billColumns},
                                         std::pair{QStringLiteral("tb_bill_itemtemp"), lineColumns},
                                         std::pair{QStringLiteral("tb_bill_shoptemp"), lineColumns}}) {
        QSqlQuery plant(db_);
        ASSERT_TRUE(
            plant.prepare(QStringLiteral("insert into %1 (%2, machineno) select %2, ? from %1 where machineno=?")
                              .arg(table, columns)));
        plant.addBindValue(kIdleMachine);
        plant.addBindValue(cutMachine);
        ASSERT_TRUE(plant.exec()) << plant.lastError().text().toStdString();
    }
    const QStringList planted = staged(kIdleMachine);
    ASSERT_EQ(rows(QStringLiteral("select count(*) from tb_bill_shoptemp where machineno=?"), {kIdleMachine}),
              QStringList{"2"});

    // Restarted with the line joined again: its first recovery finds 150 sealed on its device and stores it.
    ASSERT_EQ(cut.devsim->control("line up").rfind("ok", 0), 0u);
    cut.start(connectionString_, {});
    EXPECT_EQ(cut.waitFor(QStringLiteral("recovery"), clock),
              QStringLiteral("recovery %1").arg(static_cast<int>(RecoveryOutcome::Stored)))
        << cut.errors().toStdString();

    for (auto& c : counters_) {
        SCOPED_TRACE(c->k);
        EXPECT_EQ(c->waitFor(QStringLiteral("done"), clock), QStringLiteral("done"))
            << c->said.join(u'\n').toStdString() << c->errors().toStdString();
        ASSERT_TRUE(c->process->waitForFinished(10000));
        EXPECT_EQ(c->process->exitCode(), 0);
    }
    std::printf("three counters issued %d invoices in %.1f s\n", kCounters * kInvoices,
                static_cast<double>(clock.elapsed()) / 1000.0);

    // Exactly the sealed invoices, each once, each counter's as its own device stored them.
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_bill")), QStringList{"900"});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_bill_item")), QStringList{"1800"});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_bill_shop")), QStringList{"1800"});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from (select distinct invno, invcode from tb_bill) b")),
              QStringList{"900"});
    EXPECT_EQ(rows(QStringLiteral("select count(distinct watercode) from tb_bill")), QStringList{"900"});
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_bill b where itemcount <> (select count(*) from "
                                  "tb_bill_shop s where s.invno=b.invno and s.invcode=b.invcode)")),
              QStringList{"0"})
        << "every invoice has its own lines";
    for (auto& c : counters_) {
        SCOPED_TRACE(c->k);
        const QStringList device = deviceInvoices(*c->devsim);
        EXPECT_EQ(device.size(), kInvoices);
        EXPECT_EQ(rows(QStringLiteral("select invno || '|' || invcode || '|' || netprice || '|' || watercode from "
                                      "tb_bill where invcode=? order by invno"),
                       {codeOf(c->k)}),
                  device);
    }

    // Every counter's staging is empty; the idle counter's staged invoice is as it was planted.
    for (int k = 0; k < kCounters; ++k)
        EXPECT_EQ(staged(machineOf(k)), (QStringList{"tb_billtemp:", "tb_bill_itemtemp:", "tb_bill_shoptemp:"}));
    EXPECT_EQ(staged(kIdleMachine), planted);
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_billtemp where machineno<>?"), {kIdleMachine}),
              QStringList{"0"});

    // The daily summary that the triggers kept under three writers equals the goods lines joined to their invoices.
    EXPECT_TRUE(taldb::salesSummaryReady(db_)) << "the reports read the summary";
    const QStringList lines = sales(SalesSource::GoodsLines);
    EXPECT_FALSE(lines.isEmpty());
    EXPECT_EQ(sales(SalesSource::DailySummary), lines);
}

} // namespace
