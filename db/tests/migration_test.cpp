// SPDX-License-Identifier: MIT
// Schema versions, migrations and the keys that keep each invoice stored once, on both engines. The databases of
// version 1 are the ones the program made before versions were kept: fixtures/shipped-v1.db and
// fixtures/shipped-v1-postgres.sql were made by its talvane-createdb (--demo-invoices 40, plus the taxpayer row its
// taxpayer window saves), the PostgreSQL one dumped with pg_dump.

#include "connection_string.h"
#include "migrations.h"
#include "schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using taldb::Engine;

namespace {

// The directory of the fixture databases, taken from the TALDB_FIXTURES macro.
const QString kFixtures = QStringLiteral(TALDB_FIXTURES);
// The machine number that the checks below expect every upgraded fixture row to carry.
const QString kShopMachine = QStringLiteral("661234567890");

// Runs each test once per engine. It records every Qt connection name and every PostgreSQL
// database it makes, so TearDown can close and drop them.
class SchemaVersions : public ::testing::TestWithParam<Engine> {
  protected:
    // Connections close before the drops because PostgreSQL refuses to drop a database that still
    // has open sessions.
    void TearDown() override
    {
        for (const QString& name : connections_) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        if (admin_.isOpen()) {
            QSqlQuery drop(admin_);
            for (const QString& database : databases_)
                drop.exec(QStringLiteral("drop database if exists %1").arg(database));
        }
        admin_.close();
        // The admin handle is released before its name is removed, since Qt warns when a
        // connection is removed while a QSqlDatabase still refers to it.
        admin_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("versions_admin"));
    }

    bool postgres() const { return GetParam() == Engine::PostgreSQL; }

    // An empty database of the engine under a name of its own.
    QSqlDatabase emptyDatabase(const QString& name)
    {
        // addDatabase replaces an existing connection of the same name, so each name passed in
        // must be distinct within a test.
        const QString connection = QStringLiteral("versions_") + name;
        connections_ << connection;
        // For SQLite the database is a file in the temporary directory. Opening it creates the
        // file, or opens a fixture that shippedDatabase copied there first.
        if (!postgres()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dir_.filePath(name + QStringLiteral(".db")));
            EXPECT_TRUE(db.open());
            return db;
        }
        const QString conninfo = qEnvironmentVariable("TALVANE_PG_TEST");
        // SetUp has skipped PostgreSQL runs without TALVANE_PG_TEST. The dereference assumes its
        // value parses as conninfo.
        spec_ = *taldb::specFromConninfo(conninfo);
        // The admin connection opens once per test and serves every create and drop.
        if (!admin_.isOpen()) {
            admin_ = connect(QStringLiteral("versions_admin"), spec_.dataSource);
            EXPECT_TRUE(admin_.open()) << admin_.lastError().text().toStdString();
        }
        // The process id keeps concurrent test processes on one server apart, e.g.
        // taldb_keys_12345.
        const QString database = QStringLiteral("taldb_%1_%2").arg(name).arg(QCoreApplication::applicationPid());
        databases_ << database;
        QSqlQuery create(admin_);
        // Dropping first clears a leftover database of the same name. template0 gives a database
        // without anything added to template1.
        create.exec(QStringLiteral("drop database if exists %1").arg(database));
        EXPECT_TRUE(create.exec(QStringLiteral("create database %1 template template0").arg(database)))
            << create.lastError().text().toStdString();
        QSqlDatabase db = connect(connection, database);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        return db;
    }

    QSqlDatabase freshDatabase(const QString& name)
    {
        // createSchema returns nullopt on success. This database is the reference that upgraded
        // schemas are compared against.
        QSqlDatabase db = emptyDatabase(name);
        EXPECT_EQ(taldb::createSchema(db), std::nullopt);
        return db;
    }

    // The database as the shipped program made it.
    QSqlDatabase shippedDatabase(const QString& name)
    {
        if (!postgres()) {
            // The fixture is copied before emptyDatabase opens the path, so the open finds the
            // shipped file. The owner read and write bits make the copy writable even if the
            // fixture was read-only.
            const QString path = dir_.filePath(name + QStringLiteral(".db"));
            EXPECT_TRUE(QFile::copy(kFixtures + QStringLiteral("/shipped-v1.db"), path));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            return emptyDatabase(name);
        }
        QSqlDatabase db = emptyDatabase(name);
        QProcess psql;
        // The dump is replayed by psql into the new empty database. ON_ERROR_STOP makes psql exit
        // non-zero at the first failing statement, so the exit-code check catches a partial
        // restore. The wait is capped at 60 seconds.
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("--no-password"), QStringLiteral("--quiet"), QStringLiteral("-v"),
                    QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("--file=") + kFixtures + QStringLiteral("/shipped-v1-postgres.sql"),
                    QStringLiteral("--dbname=") + conninfoOf(db)});
        EXPECT_TRUE(psql.waitForFinished(60000));
        EXPECT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();
        // The dump leaves the search path of its own session only.
        return db;
    }

    QString conninfoOf(const QSqlDatabase& db) const
    {
        // A libpq conninfo for psql, built from the parsed spec and this database's name.
        return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
            .arg(spec_.host)
            .arg(spec_.port)
            .arg(spec_.user, db.databaseName());
    }

    QSqlDatabase connect(const QString& name, const QString& database)
    {
        // Only configures the connection. Callers open it and check the result.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(spec_.host);
        db.setPort(spec_.port);
        db.setUserName(spec_.user);
        db.setDatabaseName(database);
        return db;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Without TALVANE_PG_TEST the PostgreSQL runs are skipped and the SQLite runs still
        // proceed.
        if (postgres() && qEnvironmentVariable("TALVANE_PG_TEST").isEmpty())
            GTEST_SKIP() << "TALVANE_PG_TEST not set";
    }

    // Each row becomes one string of its fields joined by '|', so whole tables compare as lists. A
    // NULL field shows as empty text. A failing statement counts as a test failure, and the rows
    // read so far are returned.
    static QStringList rows(const QSqlDatabase& db, const QString& statement)
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(statement)) << statement.toStdString() << ": " << query.lastError().text().toStdString();
        QStringList out;
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < query.record().count(); ++i)
                fields << query.value(i).toString();
            out << fields.join(u'|');
        }
        return out;
    }

    static bool exec(const QSqlDatabase& db, const QString& statement, QString* error = nullptr)
    {
        QSqlQuery query(db);
        // The error text is filled even when the statement succeeds.
        const bool ok = query.exec(statement);
        if (error)
            *error = query.lastError().text();
        return ok;
    }

    QTemporaryDir dir_;
    QSqlDatabase admin_;
    taldb::ConnectionSpec spec_;
    QStringList connections_;
    QStringList databases_;
};

// Every query orders by its keys, so the two engines give lists in the same order whatever the
// physical row order.
const QString kInvoices =
    QStringLiteral("select invno, invcode, netprice, capprice, opentime, oprator, paymode, status, ordinvno, "
                   "guestname, itemcount, watercode from tb_bill order by invcode, invno");
const QString kLines = QStringLiteral("select invno, invcode, shopno, shopnum, shopunint, shopprice, shopamount, "
                                      "shoptaxno, shopname from %1 order by invcode, invno, shopname");
const QString kTaxItems = QStringLiteral("select machineno, slbh, taxitem_code, taxitem_name, taxitem_cname, "
                                         "taxrate, ischange from tb_slxx order by machineno, slbh");
const QString kSummary = QStringLiteral("select saleday, shopname, shopunint, nlines, numlines, shopnum, amountlines, "
                                        "shopamount from tb_sales_day order by 1, 2, 3");

// Every earlier version this project has shipped upgrades to a schema equal to a new database's, keeps every
// invoice, line and summary row, gives them the shop's machine number and numbers each invoice's lines.
TEST_P(SchemaVersions, TheShippedDatabaseUpgradesToTheSchemaOfANewOneAndKeepsEveryRow)
{
    QSqlDatabase shipped = shippedDatabase(QStringLiteral("shipped"));
    ASSERT_FALSE(HasFailure());
    // The fixture predates kept versions and must read as version 1.
    EXPECT_EQ(taldb::schemaVersion(shipped).version, 1);
    const QStringList invoices = rows(shipped, kInvoices);
    const QStringList items = rows(shipped, kLines.arg(QStringLiteral("tb_bill_item")));
    const QStringList shops = rows(shipped, kLines.arg(QStringLiteral("tb_bill_shop")));
    const QStringList summary = rows(shipped, kSummary);
    ASSERT_EQ(invoices.size(), 40);

    QList<int> steps;
    // upgradeSchema reports each version it reaches through the callback and returns nullopt on
    // success. From version 1 it passes through 2, 3 and 4.
    ASSERT_EQ(taldb::upgradeSchema(shipped, [&](int version) { steps << version; }), std::nullopt);
    EXPECT_EQ(steps, (QList<int>{2, 3, 4}));
    EXPECT_EQ(taldb::schemaVersion(shipped).version, taldb::kSchemaVersion);
    EXPECT_EQ(rows(shipped, kInvoices), invoices);
    EXPECT_EQ(rows(shipped, kLines.arg(QStringLiteral("tb_bill_item"))), items);
    EXPECT_EQ(rows(shipped, kLines.arg(QStringLiteral("tb_bill_shop"))), shops);
    EXPECT_EQ(rows(shipped, kSummary), summary);
    EXPECT_TRUE(taldb::salesSummaryReady(shipped));
    // Each of the three tables ends with only the shop's machine number.
    for (const char* table : {"tb_bill", "tb_bill_item", "tb_bill_shop"})
        EXPECT_EQ(rows(shipped, QStringLiteral("select distinct machineno from %1").arg(QLatin1String(table))),
                  QStringList{kShopMachine})
            << table;
    // The three tax items, with rates 1700, 500 and 300, now belong to the shop's machine number.
    EXPECT_EQ(rows(shipped, kTaxItems), (QStringList{kShopMachine + QStringLiteral("|1|null|商品销售|null|1700|1"),
                                                     kShopMachine + QStringLiteral("|2|null|服务业|null|500|1"),
                                                     kShopMachine + QStringLiteral("|3|null|餐饮业|null|300|1")}));
    // Every invoice's lines are numbered 1 to its line count, in both line tables.
    EXPECT_EQ(rows(shipped, QStringLiteral("select count(*) from tb_bill b where (select count(*) from tb_bill_shop "
                                           "l where l.invno = b.invno and l.invcode = b.invcode) <> coalesce((select "
                                           "max(lineno) from tb_bill_item l where l.invno = b.invno and l.invcode = "
                                           "b.invcode), 0)")),
              QStringList{"0"});

    QSqlDatabase fresh = freshDatabase(QStringLiteral("fresh"));
    const auto upgraded = taldb::describeSchema(shipped);
    const auto made = taldb::describeSchema(fresh);
    ASSERT_EQ(upgraded.error, std::nullopt);
    ASSERT_EQ(made.error, std::nullopt);
    // The lower bound stops two empty descriptions from comparing equal.
    EXPECT_GT(made.objects.size(), 40);
    EXPECT_EQ(upgraded.objects, made.objects);

    // Upgrading again changes nothing.
    steps.clear();
    EXPECT_EQ(taldb::upgradeSchema(shipped, [&](int version) { steps << version; }), std::nullopt);
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(taldb::describeSchema(shipped).objects, made.objects);
}

// The keys refuse a second copy of an invoice or of one of its lines; another counter's invoice with the same code
// and number, and a return (a number of its own) next to the invoice it reverses, are stored.
TEST_P(SchemaVersions, TheDatabaseRefusesASecondCopyOfAnInvoiceOrALine)
{
    QSqlDatabase db = freshDatabase(QStringLiteral("keys"));
    ASSERT_FALSE(HasFailure());
    // Status 2 marks a return, whose ordinvno names invoice 00000001; other statuses store a
    // single space there. The first arg call fills machine and number, then status and ordinvno.
    const auto bill = [](const char* machine, const char* no, int status) {
        return QStringLiteral("insert into tb_bill (invno, netprice, status, ordinvno, invcode, machineno) values "
                              "('%2', 750, %3, '%4', '11000613000000000001', '%1')")
            .arg(QLatin1String(machine), QLatin1String(no))
            .arg(status)
            .arg(status == 2 ? QStringLiteral("00000001") : QStringLiteral(" "));
    };
    // Every line belongs to invoice 00000001 of the fixed code; only the table, machine and line
    // number vary.
    const auto line = [](const char* table, const char* machine, int lineNo) {
        return QStringLiteral("insert into %1 (invno, shopnum, shopname, invcode, machineno, lineno) values "
                              "('00000001', 1, '杯子', '11000613000000000001', '%2', %3)")
            .arg(QLatin1String(table), QLatin1String(machine))
            .arg(lineNo);
    };
    const auto taxItem = [](const char* machine, int number) {
        // Positional values, with the machine number as the last column of tb_slxx.
        return QStringLiteral("insert into tb_slxx values (%2, 'null', '商业', 'null', 1700, 1, '%1')")
            .arg(QLatin1String(machine))
            .arg(number);
    };
    struct Case {
        const char* what;
        QString statement;
        bool stored;
    };
    // These cases pin the keys. An invoice is unique by machine, code and number whatever its
    // status. A line is unique by machine, invoice and line number, and a tax item by machine and
    // number. tb_billtrain is not bound by tb_bill's keys.
    const Case cases[] = {
        {"an invoice", bill("660000000001", "00000001", 1), true},
        {"the same invoice again", bill("660000000001", "00000001", 1), false},
        {"the same invoice as a return", bill("660000000001", "00000001", 2), false},
        {"its return under a number of its own", bill("660000000001", "00000002", 2), true},
        {"another counter's invoice of that code and number", bill("660000000002", "00000001", 1), true},
        {"a line", line("tb_bill_item", "660000000001", 1), true},
        {"the same line again", line("tb_bill_item", "660000000001", 1), false},
        {"its second line", line("tb_bill_item", "660000000001", 2), true},
        {"a goods line", line("tb_bill_shop", "660000000001", 1), true},
        {"the same goods line again", line("tb_bill_shop", "660000000001", 1), false},
        {"a tax item", taxItem("660000000001", 1), true},
        {"the same tax item again", taxItem("660000000001", 1), false},
        {"another counter's tax item of that number", taxItem("660000000002", 1), true},
        {"a training invoice with a stored invoice's code and number",
         bill("660000000001", "00000001", 1).replace(QStringLiteral("tb_bill "), QStringLiteral("tb_billtrain ")),
         true},
    };
    // The cases run in order, because later refusals rely on rows stored earlier.
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(exec(db, c.statement, &error), c.stored) << c.what << ": " << error.toStdString();
    }
    // Three invoices are stored: the first, its return and the other counter's.
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from tb_bill")), QStringList{"3"});
    EXPECT_EQ(rows(db, QStringLiteral("select count(*) from tb_billtrain")), QStringList{"1"});
}

// A recovery of the shipped program could store an invoice twice: the upgrade keeps one copy of it and of its
// lines. Two different invoices under one code and number stop the upgrade with both named; nothing changes.
TEST_P(SchemaVersions, RepeatedInvoicesKeepOneCopyAndConflictingOnesStopTheUpgrade)
{
    QSqlDatabase shipped = shippedDatabase(QStringLiteral("repeated"));
    ASSERT_FALSE(HasFailure());
    const QStringList invoices = rows(shipped, kInvoices);
    const QStringList items = rows(shipped, kLines.arg(QStringLiteral("tb_bill_item")));
    const QStringList summary = rows(shipped, kSummary);
    const QString one = QStringLiteral("invno = '00000002' and invcode = '11000613000000000001'");
    // Exact copies of invoice 00000002 and of its lines in both tables, as a repeated store would
    // leave them.
    ASSERT_TRUE(exec(shipped, QStringLiteral("insert into tb_bill select * from tb_bill where ") + one));
    for (const char* table : {"tb_bill_item", "tb_bill_shop"})
        ASSERT_TRUE(
            exec(shipped, QStringLiteral("insert into %1 select * from %1 where ").arg(QLatin1String(table)) + one));
    // The lists equal those taken before copying, so one copy of each row is kept and the summary
    // is not doubled.
    ASSERT_EQ(taldb::upgradeSchema(shipped), std::nullopt);
    EXPECT_EQ(rows(shipped, kInvoices), invoices);
    EXPECT_EQ(rows(shipped, kLines.arg(QStringLiteral("tb_bill_item"))), items);
    EXPECT_EQ(rows(shipped, kSummary), summary) << "the summary counts the invoice once again";

    QSqlDatabase conflicting = shippedDatabase(QStringLiteral("conflicting"));
    // A different row under an existing code and number. The error must name both, and version and
    // rows must stay as they were.
    ASSERT_TRUE(exec(conflicting, QStringLiteral("insert into tb_bill (invno, invcode, netprice, status) values "
                                                 "('00000002', '11000613000000000001', 1, 1)")));
    const QStringList before = rows(conflicting, kInvoices);
    const auto error = taldb::upgradeSchema(conflicting);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("代码 11000613000000000001 号码 00000002"))) << error->toStdString();
    EXPECT_EQ(taldb::schemaVersion(conflicting).version, 1);
    EXPECT_EQ(rows(conflicting, kInvoices), before);
}

// The daily summary as the triggers keep it, and as the goods lines joined to their own machine's invoices give it.
const QString kSummaryByMachine =
    QStringLiteral("select machineno, saleday, shopname, shopunint, nlines, numlines, shopnum, amountlines, shopamount "
                   "from tb_sales_day order by 1, 2, 3, 4");
// The summary recomputed from the goods lines joined to invoices of their own machine. It groups
// by the first ten characters of opentime, which is the day. count(column) counts non-null values,
// and the casts make both engines print integers alike.
const QString kLinesByMachine = QStringLiteral(
    "select b.machineno, substr(b.opentime, 1, 10), a.shopname, a.shopunint, count(*), count(a.shopnum), "
    "cast(coalesce(sum(a.shopnum), 0) as bigint), count(a.shopamount), cast(coalesce(sum(a.shopamount), 0) as bigint) "
    "from tb_bill_shop a join "
    "tb_bill b on a.machineno = b.machineno and a.invno = b.invno and a.invcode = b.invcode where b.opentime is not "
    "null group by b.machineno, substr(b.opentime, 1, 10), a.shopname, a.shopunint order by 1, 2, 3, 4");

// An invoice of one goods line, as a counter with machine number `machine` stores it.
QStringList invoiceOfOneLine(const QString& machine, const QString& number, const QString& goods, int amount)
{
    // The number, the fixed code and the machine appear in both statements. The invoice gets
    // status 1, a fixed opening time and the amount. Its one line gets line number 1, unit '个', a
    // quantity of 1000000 and the same amount.
    const QString values = QStringLiteral("'%1', '11000613000000000001', '%2'").arg(number, machine);
    return {QStringLiteral("insert into tb_bill (invno, invcode, machineno, netprice, status, opentime) values (%1, "
                           "%2, 1, '2024-03-05 10:00')")
                .arg(values)
                .arg(amount),
            QStringLiteral("insert into tb_bill_shop (invno, invcode, machineno, lineno, shopname, shopunint, shopnum, "
                           "shopamount) values (%1, 1, '%2', '个', 1000000, %3)")
                .arg(values, goods)
                .arg(amount)};
}

// Two counters of one shop use the same invoice code and number: each one's sales stay its own in the daily summary,
// through stores, an update and a removal of one counter's invoice.
TEST_P(SchemaVersions, TheDailySummaryKeepsEachCountersSalesApart)
{
    QSqlDatabase db = freshDatabase(QStringLiteral("summary"));
    ASSERT_FALSE(HasFailure());
    const QString first = QStringLiteral("660000000001");
    const QString second = QStringLiteral("660000000002");
    // Both counters use number 00000001 with one code. The steps then add a third invoice, change
    // the second counter's amount to 800 and remove the first counter's invoice and line. After
    // each step the trigger-kept summary must equal the recomputation.
    const QStringList steps[] = {
        invoiceOfOneLine(first, QStringLiteral("00000001"), QStringLiteral("杯子"), 500),
        invoiceOfOneLine(second, QStringLiteral("00000001"), QStringLiteral("杯子"), 700),
        invoiceOfOneLine(second, QStringLiteral("00000002"), QStringLiteral("茶叶"), 900),
        {QStringLiteral("update tb_bill_shop set shopamount = 800 where machineno = '%1' and invno = '00000001'")
             .arg(second)},
        {QStringLiteral("delete from tb_bill_shop where machineno = '%1' and invno = '00000001'").arg(first),
         QStringLiteral("delete from tb_bill where machineno = '%1' and invno = '00000001'").arg(first)},
    };
    for (const QStringList& step : steps) {
        for (const QString& statement : step) {
            QString error;
            ASSERT_TRUE(exec(db, statement, &error)) << statement.toStdString() << ": " << error.toStdString();
        }
        EXPECT_EQ(rows(db, kSummaryByMachine), rows(db, kLinesByMachine)) << step.join(u';').toStdString();
    }
    // Only the second counter's sales remain, with the updated 800.
    EXPECT_EQ(rows(db, kSummaryByMachine),
              (QStringList{QStringLiteral("%1|2024-03-05|杯子|个|1|1|1000000|1|800").arg(second),
                           QStringLiteral("%1|2024-03-05|茶叶|个|1|1|1000000|1|900").arg(second)}));
}

// A database of version 2, which several counters may already share, upgrades to this version's schema; its daily
// summary, which lumped the counters together, is made again per machine from the stored invoices.
TEST_P(SchemaVersions, AVersionTwoDatabaseUpgradesAndItsSummaryIsCountedPerMachine)
{
    QSqlDatabase shared = shippedDatabase(QStringLiteral("version2"));
    ASSERT_FALSE(HasFailure());
    // The third argument stops the upgrade at version 2.
    ASSERT_EQ(taldb::upgradeSchema(shared, {}, 2), std::nullopt);
    ASSERT_EQ(taldb::schemaVersion(shared).version, 2);
    // A second counter joined the database and used an invoice number of the first counter's code.
    for (const QString& statement :
         invoiceOfOneLine(QStringLiteral("660000000002"), QStringLiteral("00000002"), QStringLiteral("杯子"), 700))
        ASSERT_TRUE(exec(shared, statement)) << statement.toStdString();
    // machineno is added to the query so the check also proves each invoice keeps its machine.
    const QStringList invoices = rows(shared, kInvoices + QStringLiteral(", machineno"));

    QList<int> steps;
    ASSERT_EQ(taldb::upgradeSchema(shared, [&](int version) { steps << version; }), std::nullopt);
    EXPECT_EQ(steps, (QList<int>{3, 4}));
    EXPECT_EQ(taldb::schemaVersion(shared).version, taldb::kSchemaVersion);
    EXPECT_EQ(rows(shared, kInvoices + QStringLiteral(", machineno")), invoices);
    EXPECT_EQ(rows(shared, kSummaryByMachine), rows(shared, kLinesByMachine));
    // The rebuilt summary now splits the rows by the two machines.
    EXPECT_EQ(rows(shared, QStringLiteral("select count(distinct machineno) from tb_sales_day")), QStringList{"2"});
    EXPECT_TRUE(taldb::salesSummaryReady(shared));
    QSqlDatabase fresh = freshDatabase(QStringLiteral("fresh3"));
    EXPECT_EQ(taldb::describeSchema(shared).objects, taldb::describeSchema(fresh).objects);
}

// A database of version 3 held one list of tax items for all counters sharing it. Each counter the database knows
// (by its taxpayer row or by its invoices) gets its own copy; a database that knows no counter keeps the list
// under no machine number. Afterwards each counter's list is its own.
TEST_P(SchemaVersions, AVersionThreeDatabaseGivesEachCounterItsOwnTaxItems)
{
    const QString third = QStringLiteral("660000000003");
    QSqlDatabase shared = shippedDatabase(QStringLiteral("version3"));
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(taldb::upgradeSchema(shared, {}, 3), std::nullopt);
    for (const QString& statement :
         invoiceOfOneLine(QStringLiteral("660000000002"), QStringLiteral("00000002"), QStringLiteral("杯子"), 700))
        ASSERT_TRUE(exec(shared, statement)) << statement.toStdString();
    // The third counter is known only through its taxpayer row and has no invoices.
    ASSERT_TRUE(exec(
        shared, QStringLiteral("insert into tb_identinfo (machineno, corpname) values ('%1', '三号')").arg(third)));
    const QStringList list = rows(shared, QStringLiteral("select slbh, taxitem_name, taxrate from tb_slxx order by 1"));
    ASSERT_EQ(list.size(), 3);

    ASSERT_EQ(taldb::upgradeSchema(shared), std::nullopt);
    const QStringList counters{kShopMachine, QStringLiteral("660000000002"), third};
    // Ordered as text, "660…" sorts before "661…", so the shop's machine comes last.
    EXPECT_EQ(rows(shared, QStringLiteral("select distinct machineno from tb_slxx order by 1")),
              (QStringList{QStringLiteral("660000000002"), third, kShopMachine}));
    for (const QString& machine : counters)
        EXPECT_EQ(rows(shared, QStringLiteral("select slbh, taxitem_name, taxrate from tb_slxx where machineno = "
                                              "'%1' order by 1")
                                   .arg(machine)),
                  list)
            << machine.toStdString();
    // Deleting one counter's list leaves the other two counters' three rows each, so the copies
    // are separate rows.
    ASSERT_TRUE(exec(shared, QStringLiteral("delete from tb_slxx where machineno = '%1'").arg(third)));
    EXPECT_EQ(rows(shared, QStringLiteral("select count(*) from tb_slxx")), QStringList{"6"});
    QSqlDatabase fresh = freshDatabase(QStringLiteral("fresh4"));
    EXPECT_EQ(taldb::describeSchema(shared).objects, taldb::describeSchema(fresh).objects);

    QSqlDatabase unknown = freshDatabase(QStringLiteral("nocounter"));
    // Made as version 3 made it: the tax item table of that version, with a list and no counter.
    for (const char* statement :
         {"drop table tb_slxx",
          "create table tb_slxx (slbh INTEGER PRIMARY KEY, taxitem_code VARCHAR(20), taxitem_name VARCHAR(40), "
          "taxitem_cname VARCHAR(40), taxrate BIGINT CHECK (taxrate = CAST(taxrate AS BIGINT)), ischange INTEGER)",
          "insert into tb_slxx values (1, 'null', '商品销售', 'null', 1700, 1)",
          "update tb_schema_version set version = 3"})
        ASSERT_TRUE(exec(unknown, QString::fromUtf8(statement))) << statement;
    ASSERT_EQ(taldb::upgradeSchema(unknown), std::nullopt);
    // With no counter to copy to, the row keeps an empty machine number, shown first.
    EXPECT_EQ(rows(unknown, kTaxItems), QStringList{QStringLiteral("|1|null|商品销售|null|1700|1")});
    EXPECT_EQ(taldb::describeSchema(unknown).objects, taldb::describeSchema(fresh).objects);
}

// A database made by a later program, or one without this program's tables, is not touched.
TEST_P(SchemaVersions, ALaterOrAForeignDatabaseIsNotUpgraded)
{
    QSqlDatabase later = freshDatabase(QStringLiteral("later"));
    ASSERT_TRUE(
        exec(later, QStringLiteral("update tb_schema_version set version = %1").arg(taldb::kSchemaVersion + 1)));
    const auto refused = taldb::upgradeSchema(later);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("较新版本"))) << refused->toStdString();
    QSqlDatabase empty = emptyDatabase(QStringLiteral("empty"));
    // A database without the schema reads as version 0, and upgradeSchema returns an error for it
    // instead of nullopt.
    EXPECT_EQ(taldb::schemaVersion(empty).version, 0);
    EXPECT_TRUE(taldb::upgradeSchema(empty));
}

std::string engineLabel(const ::testing::TestParamInfo<Engine>& info)
{
    // The label names each instantiation after its engine in the test output.
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// Every TEST_P of SchemaVersions runs on both engines.
INSTANTIATE_TEST_SUITE_P(Engines, SchemaVersions, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineLabel);

} // namespace
