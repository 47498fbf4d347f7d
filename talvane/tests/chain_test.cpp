// SPDX-License-Identifier: MIT
// A chain of two shops and head office, each on a PostgreSQL server of its own on loopback, set up by talvane-chain.
// Two counters per shop (talvane_counter_child, each with its own devsim) issue through the real commit path in three
// rounds. In the first the line from the north shop to head office (a relay) is cut; head office's server is
// restarted before the second, in which the line comes back; the south shop's server is restarted before the third.
// Afterwards head office holds every shop's rows one for one, each machine known as its shop's, and head office's
// reports add up to the shops' own.
#include "chain_reports.h"
#include "chain_setup.h"
#include "connection_string.h"
#include "devsim_process.h"
#include "inspection/sales_report_window.h"
#include "schema.h"
#include "support/chain_relay.h"
#include "support/issuing_setup.h"

#include <QDir>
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
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// One round per disturbance: cut line, restarted head office, restarted south shop. The same count
// sizes each counter's invoice range and the final per-shop totals.
constexpr int kRounds = 3;
// Invoices per counter and round: 25 in CI, more for the long form (scripts/chain-long.sh sets
// TALVANE_CHAIN_PER_ROUND).
int perRound()
{
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so any
    // value that is not positive falls back to 25.
    const int wanted = qEnvironmentVariableIntValue("TALVANE_CHAIN_PER_ROUND");
    return wanted > 0 ? wanted : 25;
}
// Computed once at static initialisation, so the variable must be set before the test binary
// starts.
const int kPerRound = perRound();
constexpr int kCountersPerShop = 2;
// Room for a counter's round, or for head office to catch up: two seconds an invoice, at least two minutes.
const int kWaitMs = std::max(120000, 2000 * kPerRound);
// Index 0 is north and 1 is south. These strings are what add-shop registers and what head
// office's shop column is filtered on.
const char* const kShopNames[] = {"north", "south"};

// Pads k + 1 to three digits between a fixed prefix and a trailing 7; k = 0 gives "00000002" +
// "001" + "7". Counters 0 and 1 belong to north, 2 and 3 to south.
QString machineOf(int k) { return QStringLiteral("00000002%1").arg(k + 1, 3, 10, QLatin1Char('0')) + u'7'; }
// Appends k + 1 unpadded, so codes keep the same length only while k + 1 is a single digit, which
// holds for the four counters.
QString codeOf(int k) { return QStringLiteral("1100061320000000020%1").arg(k + 1); }

// Lists the version folders and sorts them numerically, so "9" comes before "16", then takes the
// last. It returns an empty string when none exist, which SetUp turns into a skip.
QString pgBin()
{
    QStringList found = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return found.isEmpty() ? QString() : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(found.last());
}

// Runs a program to its end; its exit status, or -1. Its output is kept in out.
int runProgram(const QString& program, const QStringList& args, QString* out = nullptr,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    // Merged channels put stderr into the same output as stdout. A two-minute timeout returns -1
    // without reading output, and a crash also gives -1.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// One throw-away server, started by the project's own script.
struct Server {
    // Both fields are set by SetUp before start(). TearDown uses an empty dir to tell a server
    // that was never set up.
    int port = 0;
    QString dir;

    // The port and folder reach the script through its environment. Only exit status 0 counts as
    // started.
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGTEST_PORT"), QString::number(port));
        env.insert(QStringLiteral("PGTEST_DIR"), dir);
        return runProgram(QStringLiteral(SOURCE_DIR "/scripts/start-postgres.sh"), {}, nullptr, env) == 0;
    }
    // -w makes pg_ctl wait until the action completes, and "-m fast" picks the fast shutdown mode
    // for stop and restart. A restart also gets a log file in the server's folder.
    bool pgCtl(const QString& action)
    {
        QStringList args{pgBin() + QStringLiteral("/pg_ctl"),
                         QStringLiteral("-D"),
                         dir + QStringLiteral("/data"),
                         QStringLiteral("-w"),
                         QStringLiteral("-m"),
                         QStringLiteral("fast"),
                         action};
        if (action == QLatin1String("restart"))
            args << QStringLiteral("-l") << dir + QStringLiteral("/server.log");
        // The server runs as postgres; root hands the command over as the script does.
        if (::geteuid() == 0)
            return runProgram(QStringLiteral("runuser"),
                              QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} +
                                  args) == 0;
        // Without root, pg_ctl itself is the program, so its path is taken off the front and the
        // rest are its arguments. The runuser branch keeps the path inside the argument list.
        const QString program = args.takeFirst();
        return runProgram(program, args) == 0;
    }
    // Loopback, this server's port and the test database. The user defaults to postgres; add-shop
    // passes the replication role instead.
    taldb::ConnectionSpec spec(const QString& user = QStringLiteral("postgres")) const
    {
        taldb::ConnectionSpec s;
        s.engine = taldb::Engine::PostgreSQL;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.user = user;
        s.dataSource = QStringLiteral("taxcontrol_test");
        return s;
    }
    // The libpq form of the default spec, as the chain tool takes it after --postgres.
    QString conninfo() const { return taldb::libpqConninfo(spec()); }
};

// Seeds a device folder by running devsim with --fresh in its own scope, so that process has quit
// before its state file is read and rewritten. It then patches the machine number and the invoice
// segment and writes the file back.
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
    // The device's machine number is "6200" in front of machineOf(k), while the shop database is
    // given machineOf(k) alone through prepareIssuing.
    const QString machineNo = QStringLiteral("6200") + machineOf(k);
    // QJsonObject members are values, so a nested key is set by rebuilding each parent on the way
    // back up. For "machine.machineNo", state["machine"] becomes put(state["machine"], 1), which
    // sets "machineNo". A missing level comes back as an empty object from toObject().
    auto set = [&state](const QString& path, const QJsonValue& value) {
        const QStringList keys = path.split(u'.');
        std::function<QJsonValue(QJsonValue, int)> put = [&](QJsonValue node, int i) -> QJsonValue {
            if (i == keys.size())
                return value;
            QJsonObject object = node.toObject();
            object[keys[i]] = put(object[keys[i]], i + 1);
            return object;
        };
        state = put(state, 0).toObject();
    };
    set(QStringLiteral("machine.machineNo"), machineNo);
    set(QStringLiteral("cards.tax.content.machineNo"), machineNo);
    set(QStringLiteral("cards.user.content.segments"),
        QJsonArray{QJsonObject{{QStringLiteral("code"), codeOf(k)},
                               {QStringLiteral("start"), 1},
                               {QStringLiteral("end"), kRounds * kPerRound + 20},
                               {QStringLiteral("reels"), 1}}});
    // Truncate drops the old text before the new document is written. The result is false if
    // either the open or the write fails. The segment above runs from 1 to kRounds * kPerRound +
    // 20, e.g. 95 numbers for 25 per round, over this counter's 75 invoices.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(state).toJson()) > 0;
}

// One counter: its simulated device and folder, its working folder, and the child process of the
// current round. said keeps the output of every round, because a new process replaces the old one
// each round while said is only appended to.
struct Counter {
    int k = 0;
    TempDir simDir;
    std::unique_ptr<DevsimProcess> devsim;
    QTemporaryDir folder;
    std::unique_ptr<QProcess> process;
    QString said;

    // VARNOX_COM1 points the child at this counter's own device link. count is the running total
    // handed over by startRound, e.g. 50 in round 2 with 25 per round, which is what finishRound
    // then finds per counter. --init is passed only when asked.
    void start(const QString& connectionString, int count, bool init)
    {
        process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VARNOX_COM1"), QString::fromStdString(devsim->linkPath()));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{connectionString, folder.path(), QString::number(count)};
        if (init)
            args << QStringLiteral("--init");
        process->start(QStringLiteral(COUNTER_CHILD_BINARY), args);
    }
    // The clock is shared by every counter of a round, so kWaitMs bounds the whole round, not each
    // counter. Success needs a normal exit, code 0 and "done" in the collected output.
    bool finished(QElapsedTimer& clock)
    {
        while (process->state() != QProcess::NotRunning && clock.elapsed() < kWaitMs)
            process->waitForFinished(200);
        said += QString::fromUtf8(process->readAll());
        return process->state() == QProcess::NotRunning && process->exitStatus() == QProcess::NormalExit &&
               process->exitCode() == 0 && said.contains(QStringLiteral("done"));
    }
};

class Chain : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Skips the chain unless TALVANE_PG_TEST is set and a PostgreSQL bin folder exists.
        if (qEnvironmentVariable("TALVANE_PG_TEST").isEmpty() || pgBin().isEmpty())
            GTEST_SKIP() << "TALVANE_PG_TEST not set: the chain needs PostgreSQL";
        // Three consecutive ports from the base (default 55461): north on base, south on base + 1,
        // head office on base + 2.
        const int base = qEnvironmentVariableIsSet("TALVANE_CHAIN_PORT")
                             ? qEnvironmentVariableIntValue("TALVANE_CHAIN_PORT")
                             : 55461;
        // The servers run as postgres, which must reach their folders.
        QFile::setPermissions(serverRoot_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther);
        // Every server is started before any connection is opened.
        for (int i = 0; i < 3; ++i) {
            servers_[i].port = base + i;
            servers_[i].dir = QStringLiteral("%1/pg%2").arg(serverRoot_.path()).arg(i);
            ASSERT_TRUE(servers_[i].start()) << "cannot start a server on port " << base + i;
        }
        for (int s = 0; s < 3; ++s)
            ASSERT_TRUE(open(s));
        // Head office also gets the schema and operator 1, not only the two shops.
        for (int s = 0; s < 3; ++s) {
            ASSERT_EQ(taldb::createSchema(db_[s]), std::nullopt);
            ASSERT_EQ(taldb::addOperator(db_[s], 1, QStringLiteral("管理员"), QStringLiteral("secret"), 1),
                      std::nullopt);
        }
        // Only the two shops are prepared for issuing, each with its own two machines; south gets
        // machineOf(2) and machineOf(3).
        for (int s = 0; s < 2; ++s) {
            QStringList machines;
            for (int c = 0; c < kCountersPerShop; ++c)
                machines << machineOf(s * kCountersPerShop + c);
            ASSERT_TRUE(prepareIssuing(setupFolder_.path(), db_[s], machines));
        }
        // Four counters in all. Each device folder is patched before its long-running devsim
        // starts, and counters_ keeps the order of k.
        for (int k = 0; k < 2 * kCountersPerShop; ++k) {
            auto& c = counters_.emplace_back(std::make_unique<Counter>());
            c->k = k;
            ASSERT_TRUE(makeCounterDevice(c->simDir.path(), k));
            c->devsim = std::make_unique<DevsimProcess>(DEVSIM_BINARY, c->simDir.path(), std::vector<std::string>{});
            ASSERT_TRUE(c->devsim->started());
        }
        // The replication password goes to an owner-only file that the chain tool reads through
        // --password-file. The test later checks that this text never shows in the tool's output.
        QFile password(setupFolder_.filePath(QStringLiteral("password")));
        ASSERT_TRUE(password.open(QIODevice::WriteOnly) && password.write("line-secret\n") > 0);
        password.close();
        password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // Children still running after a failed round are killed first. Clearing counters_ ends the
    // devices, and the relay goes before the connections close and the servers stop.
    void TearDown() override
    {
        for (auto& c : counters_) {
            if (c->process && c->process->state() != QProcess::NotRunning) {
                c->process->kill();
                c->process->waitForFinished(5000);
            }
        }
        counters_.clear();
        relay_.reset();
        for (int s = 0; s < 3; ++s)
            close(s);
        // Head office first, so that no subscription waits on a shop that is going.
        for (int s = 2; s >= 0; --s) {
            // An empty folder means SetUp stopped or skipped before this server was set up, so
            // there is nothing to stop.
            if (!servers_[s].dir.isEmpty())
                servers_[s].pgCtl(QStringLiteral("stop"));
        }
    }

    // A distinct name per server lets the three QSqlDatabase connections coexist in one process.
    QString connectionName(int s) const { return QStringLiteral("chain_%1").arg(s); }
    bool open(int s)
    {
        db_[s] = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName(s));
        taldb::applyPostgresSpec(db_[s], servers_[s].spec());
        return db_[s].open();
    }
    // The handle in db_ is released before removeDatabase, so no copy of the connection is still
    // held when it is removed.
    void close(int s)
    {
        db_[s].close();
        db_[s] = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName(s));
    }
    // Closes the fixture's own connection so no handle to the stopped server remains, then
    // reopens. Reopening is tried even if pg_ctl failed, and either failure makes the result
    // false.
    bool restart(int s)
    {
        close(s);
        const bool done = servers_[s].pgCtl(QStringLiteral("restart"));
        return open(s) && done;
    }

    // Renders each row as its fields joined by '|', with NULL spelled out, so results from two
    // servers compare as plain string lists. Failed prepares or runs are non-fatal expectations
    // and yield an empty list.
    QStringList rows(int s, const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery q(db_[s]);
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
    // Takes the first field of the first row. It returns -1 when the query yields no row.
    int count(int s, const QString& statement, const QVariantList& values = {})
    {
        const QStringList r = rows(s, statement, values);
        return r.isEmpty() ? -1 : r.first().toInt();
    }
    // Counts head office's invoices whose machine is mapped to the given shop in tb_chain_machine.
    int officeInvoicesOf(int shop)
    {
        return count(2,
                     QStringLiteral("select count(*) from tb_bill where machineno in (select machineno from "
                                    "tb_chain_machine where shop = ?)"),
                     {QString::fromLatin1(kShopNames[shop])});
    }
    // Waits until the condition holds or the time is up.
    bool waitUntil(const std::function<bool()>& condition, int ms = kWaitMs)
    {
        // Polls every 100 ms and checks the condition at least once, even when ms is 0.
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms)
                return false;
            QThread::msleep(100);
        }
        return true;
    }
    int chain(const QStringList& args, QString* out) { return runProgram(QStringLiteral(CHAIN_BINARY), args, out); }

    // Shop index is k / 2, so counters 0 and 1 write to north's server and 2 and 3 to south's. The
    // running total grows by kPerRound each round, and only round 1 passes --init.
    void startRound(int round)
    {
        for (auto& c : counters_) {
            const int shop = c->k / kCountersPerShop;
            c->start(taldb::buildConnectionString(servers_[shop].spec()), round * kPerRound, round == 1);
        }
    }
    // After every counter has finished, each shop must hold two counters' running totals, e.g. 2 *
    // 2 * 25 = 100 rows after round 2. This proves the disturbances did not stop trading.
    void finishRound(int round)
    {
        QElapsedTimer clock;
        clock.start();
        for (auto& c : counters_)
            ASSERT_TRUE(c->finished(clock)) << "counter " << c->k << ": " << c->said.toStdString();
        // Both shops traded through whatever happened in this round.
        for (int s = 0; s < 2; ++s)
            ASSERT_EQ(count(s, QStringLiteral("select count(*) from tb_bill")), kCountersPerShop * round * kPerRound);
    }

    // What head office holds of one shop's table, and what the shop holds, row for row.
    QStringList shopRows(int s, const QString& table)
    {
        // t::text renders each whole row as one literal and orders by it, so identical tables on
        // two servers give equal lists.
        return rows(s, QStringLiteral("select t::text from %1 t order by 1").arg(table));
    }
    // The same rendering at head office, narrowed to the machines mapped to this shop.
    QStringList officeRows(int s, const QString& table)
    {
        return rows(2,
                    QStringLiteral("select t::text from %1 t where machineno in (select machineno from "
                                   "tb_chain_machine where shop = ?) order by 1")
                        .arg(table),
                    {QString::fromLatin1(kShopNames[s])});
    }
    // Groups where every measure sums to zero are dropped, and sums are cast to bigint so the text
    // matches head office's stored whole numbers.
    QStringList shopSummary(int s)
    {
        // The shop keeps its summary per counter; head office keeps it per shop (as whole numbers, like the shop's).
        return rows(s, QStringLiteral("select saleday, shopname, shopunint, sum(nlines)::bigint, "
                                      "sum(numlines)::bigint, sum(shopnum)::bigint, sum(amountlines)::bigint, "
                                      "sum(shopamount)::bigint from tb_sales_day group by 1, 2, 3 having "
                                      "sum(nlines) <> 0 or sum(numlines) <> 0 or sum(shopnum) <> 0 or "
                                      "sum(amountlines) <> 0 or sum(shopamount) <> 0 order by 1, 2, 3"));
    }
    // Head office's per-shop summary in the same column order and sort as shopSummary, so the two
    // lists compare directly.
    QStringList officeSummary(int s)
    {
        return rows(2,
                    QStringLiteral("select saleday, shopname, shopunint, nlines, numlines, shopnum, amountlines, "
                                   "shopamount from tb_chain_sales_day where shop = ? order by 1, 2, 3"),
                    {QString::fromLatin1(kShopNames[s])});
    }
    // The shop's own goods-sales report total over every day, from the summary or the goods lines.
    qint64 shopReportTotal(int s, SalesSource source)
    {
        const SalesStatement st = salesStatement(QDate(2000, 1, 1), QDate(2099, 12, 31), source);
        const QStringList r =
            rows(s, QStringLiteral("select coalesce(sum(shopamount), 0) from (%1) r").arg(st.text), st.values);
        return r.isEmpty() ? -1 : r.first().toLongLong();
    }
    // Head office's report total of one shop.
    qint64 officeReportTotal(int s, const taldb::chain::ReportStatement& st)
    {
        QVariantList values = st.values;
        values << QString::fromLatin1(kShopNames[s]);
        const QStringList r = rows(
            2, QStringLiteral("select coalesce(sum(shopamount), 0) from (%1) r where shop = ?").arg(st.text), values);
        return r.isEmpty() ? -1 : r.first().toLongLong();
    }

    QTemporaryDir serverRoot_;
    Server servers_[3]; // north, south, head office
    QSqlDatabase db_[3];
    QTemporaryDir setupFolder_;
    // Counters are held by pointer so each one's folders and processes stay at a fixed address
    // while the vector grows.
    std::vector<std::unique_ptr<Counter>> counters_;
    std::unique_ptr<ChainRelay> relay_;
};

TEST_F(Chain, HeadOfficeHoldsEveryShopsRowsOnceAfterACutLineAndRestartedServers)
{
    const QString passwordFile = setupFolder_.filePath(QStringLiteral("password"));
    QString out;
    // Publishing turns the WAL to logical, which takes a restart; run again, it finds everything in place.
    for (int s = 0; s < 2; ++s) {
        // The first publish must report that a restart is needed and must not echo the password
        // file's contents.
        ASSERT_EQ(chain({QStringLiteral("publish"), QStringLiteral("--postgres"), servers_[s].conninfo(),
                         QStringLiteral("--password-file"), passwordFile, QStringLiteral("--wal-keep"),
                         QStringLiteral("1GB")},
                        &out),
                  0)
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("restart the server"))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("line-secret")));
        // The restart makes the logical WAL setting take effect. A second publish then finds it in
        // place and also reports the WAL keep size.
        ASSERT_TRUE(restart(s));
        ASSERT_EQ(chain({QStringLiteral("publish"), QStringLiteral("--postgres"), servers_[s].conninfo(),
                         QStringLiteral("--password-file"), passwordFile, QStringLiteral("--wal-keep"),
                         QStringLiteral("1GB")},
                        &out),
                  0)
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("wal_level is logical"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("max_slot_wal_keep_size is 1GB"))) << out.toStdString();
        // Only the password's verifier reached the server.
        EXPECT_EQ(rows(s, QStringLiteral("select left(rolpassword, 14) from pg_authid where rolname = ?"),
                       {QString::fromLatin1(taldb::chain::kReplicationRole)}),
                  QStringList{QStringLiteral("SCRAM-SHA-256$")});
    }
    // Head office is set up on server 2 with the same password file before any shop is added.
    ASSERT_EQ(chain({QStringLiteral("head-office"), QStringLiteral("--postgres"), servers_[2].conninfo(),
                     QStringLiteral("--password-file"), passwordFile},
                    &out),
              0)
        << out.toStdString();

    // The north shop's line runs through the relay; the south shop's is direct.
    relay_ = std::make_unique<ChainRelay>(servers_[0].port);
    // The relay forwards to north's real port. Only north's line goes through it, so stopping it
    // cuts north alone.
    ASSERT_TRUE(relay_->start());
    for (int s = 0; s < 2; ++s) {
        // The shop's connection uses the replication role, and north's port is swapped for the
        // relay's.
        taldb::ConnectionSpec shop = servers_[s].spec(QString::fromLatin1(taldb::chain::kReplicationRole));
        if (s == 0)
            shop.port = relay_->port();
        ASSERT_EQ(chain({QStringLiteral("add-shop"), QStringLiteral("--postgres"), servers_[2].conninfo(),
                         QStringLiteral("--shop"), QString::fromLatin1(kShopNames[s]),
                         QStringLiteral("--shop-conninfo"), taldb::libpqConninfo(shop)},
                        &out),
                  0)
            << out.toStdString();
    }

    // Round 1: the line to the north shop is cut once head office has had some of its invoices.
    startRound(1);
    // Waiting for at least 3 of north's invoices at head office makes the cut fall in the middle
    // of round 1.
    ASSERT_TRUE(waitUntil([&] { return officeInvoicesOf(0) >= 3; })) << "north's invoices reach head office";
    relay_->stop();
    finishRound(1);
    // Snapshot of north's rows at head office. It must be below one round's total, e.g. 50 with 25
    // per round, so the cut really held rows back.
    const int northBeforeRestart = officeInvoicesOf(0);
    EXPECT_LT(northBeforeRestart, kCountersPerShop * kPerRound) << "the cut line held the north shop's rows back";

    // Round 2: head office's server restarted while the line is still cut; the line comes back half-way.
    ASSERT_TRUE(restart(2));
    startRound(2);
    // South must pass round 1's total, e.g. 50, which shows new rows reach the restarted head
    // office.
    ASSERT_TRUE(waitUntil([&] { return officeInvoicesOf(1) > kCountersPerShop * kPerRound; }))
        << "south's invoices reach the restarted head office";
    // While the relay is still down, north's count at head office must not move.
    EXPECT_EQ(officeInvoicesOf(0), northBeforeRestart) << "nothing passes a cut line";
    ASSERT_TRUE(relay_->start());
    finishRound(2);

    // Round 3: the south shop's server restarted between rounds.
    ASSERT_TRUE(restart(1));
    // Round 3 starts on the south shop's restarted server.
    startRound(3);
    finishRound(3);

    // Every shop's final invoice total, e.g. 2 * 3 * 25 = 150.
    const int perShop = kCountersPerShop * kRounds * kPerRound;
    // Replication lags behind the counters, so counts, row totals and summaries are polled
    // together until they match or the wait runs out.
    EXPECT_TRUE(waitUntil([&] {
        return officeInvoicesOf(0) == perShop && officeInvoicesOf(1) == perShop &&
               officeRows(0, QStringLiteral("tb_bill_shop")).size() ==
                   shopRows(0, QStringLiteral("tb_bill_shop")).size() &&
               officeRows(1, QStringLiteral("tb_bill_shop")).size() ==
                   shopRows(1, QStringLiteral("tb_bill_shop")).size() &&
               officeSummary(0) == shopSummary(0) && officeSummary(1) == shopSummary(1);
    })) << "head office caught up: north "
        << officeInvoicesOf(0) << ", south " << officeInvoicesOf(1);
    // Every published table except tb_sales_day must match row for row. That table is kept per
    // counter at the shop and per shop at head office, so it is compared through the summaries
    // instead.
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(kShopNames[s]);
        for (const QString& table : taldb::chain::publishedTables()) {
            if (table == QLatin1String("tb_sales_day"))
                continue;
            const QStringList shop = shopRows(s, table);
            EXPECT_FALSE(shop.isEmpty()) << table.toStdString();
            EXPECT_EQ(officeRows(s, table), shop) << table.toStdString();
        }
        // Head office's machine list for the shop must equal the shop's own identities.
        EXPECT_EQ(rows(2, QStringLiteral("select machineno from tb_chain_machine where shop = ? order by 1"),
                       {QString::fromLatin1(kShopNames[s])}),
                  rows(s, QStringLiteral("select machineno from tb_identinfo order by 1")));
        EXPECT_EQ(officeSummary(s), shopSummary(s));
        // The shop's two report sources must agree and be positive, and both head office report
        // statements must give the same total.
        const qint64 total = shopReportTotal(s, SalesSource::DailySummary);
        EXPECT_GT(total, 0);
        EXPECT_EQ(shopReportTotal(s, SalesSource::GoodsLines), total);
        const QDate first(2000, 1, 1), last(2099, 12, 31);
        EXPECT_EQ(officeReportTotal(s, taldb::chain::salesPerShopDay(first, last)), total);
        EXPECT_EQ(officeReportTotal(s, taldb::chain::salesPerTaxItem(first, last)), total);
        const auto invoices = taldb::chain::invoicesAcrossShops(first, last, QString::fromLatin1(kShopNames[s]));
        EXPECT_EQ(rows(2, invoices.text, invoices.values).size(), perShop);
    }
    // An empty shop name asks for every shop, e.g. 300 rows with 25 per round.
    const auto everyShop = taldb::chain::invoicesAcrossShops(QDate(2000, 1, 1), QDate(2099, 12, 31), QString());
    EXPECT_EQ(rows(2, everyShop.text, everyShop.values).size(), 2 * perShop) << "the invoice query across all shops";
    // Nothing at head office that no shop sent, and no machine without its shop.
    for (const QString& table : {QStringLiteral("tb_bill"), QStringLiteral("tb_bill_item"),
                                 QStringLiteral("tb_bill_shop"), QStringLiteral("tb_identinfo")})
        EXPECT_EQ(count(2, QStringLiteral("select count(*) from %1").arg(table)),
                  count(0, QStringLiteral("select count(*) from %1").arg(table)) +
                      count(1, QStringLiteral("select count(*) from %1").arg(table)))
            << table.toStdString();
    // Here the table is counted as a whole; for it too, head office must hold exactly as many rows
    // as the two shops together.
    EXPECT_EQ(count(2, QStringLiteral("select count(*) from tb_sales_day")),
              count(0, QStringLiteral("select count(*) from tb_sales_day")) +
                  count(1, QStringLiteral("select count(*) from tb_sales_day")));
}

} // namespace
