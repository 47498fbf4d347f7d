// SPDX-License-Identifier: MIT
#include "connection_string.h"
#include "core/data_module.h"
#include "password_hash.h"
#include "schema.h"
#include "support/temp_database.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

// Names are lower-cased so a check ignores the case each engine reports. A table that does not
// exist gives an empty list.
QStringList columnsOf(const QSqlDatabase& db, const QString& table)
{
    QStringList columns;
    const QSqlRecord record = db.record(table);
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i).toLower();
    return columns;
}

// Column order is binding: inserts name no columns.
const std::map<QString, QString> kExpectedColumns = {
    {"tb_bill", "invno netprice capprice opentime oprator paymode status ordinvno reserve guestname itemcount invcode "
                "watercode"},
    {"tb_billtemp", "invno netprice capprice opentime oprator paymode status ordinvno reserve guestname itemcount "
                    "invcode watercode machineno"},
    {"tb_bill_item", "invno shopno shopnum shopunint shopprice shopamount shoptaxno shopname invcode"},
    {"tb_bill_shop", "invno shopno shopnum shopunint shopprice shopamount shoptaxno shopname invcode"},
    {"tb_bill_itemtemp", "invno shopno shopnum shopunint shopprice shopamount shoptaxno shopname invcode machineno"},
    {"tb_bill_shoptemp", "invno shopno shopnum shopunint shopprice shopamount shoptaxno shopname invcode machineno"},
    {"tb_userpassword", "userno username password privilige"},
    {"tb_taxinfo", "flag taxdate"},
    {"tb_item", "item_no item_name shortcode spec unit1 in_price out_price class_name tax_no"},
    {"tb_printsetup",
     "uprintno sinvoicename npaperwidtch npaperlength npaperfont ncustomernamex ncustomernamey ndatex ndatey "
     "ntaxplayernox ntaxplayernoy nwatermarknox nwatermarknoy nmachineregnox nmachineregnoy nprinttickt"
     "nox nprintticktnoy ncapitalizationsumx ncapitalizationsumy ntotalsumx ntotalsumy nvoicehumannamex "
     "nvoicehumannamey ngatheringhumannamex ngatheringhumannamey nprodservname1x nprodservname1y nprintlines "
     "nprintdetailwidth nprintdetailheight nnamex nnamey weitiao"},
    {"tb_identinfo", "taxreg machineno record_code corpname tsamno startusedate endusedate managercode managername "
                     "updeclaredate retinvdate declarelate declaremode invmaxmoney invmonthmoney invretmoney"},
    {"tb_slxx", "slbh taxitem_code taxitem_name taxitem_cname taxrate ischange"},
    {"td_billstatus", "billstatusno billstatusname"},
    {"tb_class", "class_name class_parent"},
    {"tb_invinfoup", "opentime invno netprice billtype watercode formerinv"},
};

class SchemaTest : public ::testing::TestWithParam<taldb::Engine> {
  protected:
    void SetUp() override
    {
        // On PostgreSQL every table that `tableNames` lists is dropped with cascade, so
        // `createSchema` starts from an empty database. SQLite gets a new file in the temporary
        // directory.
        if (GetParam() == taldb::Engine::PostgreSQL) {
            const QString conninfo = qEnvironmentVariable("TALVANE_PG_TEST");
            if (conninfo.isEmpty())
                GTEST_SKIP() << "TALVANE_PG_TEST not set";
            auto spec = taldb::specFromConninfo(conninfo);
            ASSERT_TRUE(spec);
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("schema"));
            db_.setHostName(spec->host);
            db_.setPort(spec->port);
            db_.setUserName(spec->user);
            db_.setDatabaseName(spec->dataSource);
            ASSERT_TRUE(db_.open());
            QSqlQuery drop(db_);
            // Each drop's result is ignored, since a table may not exist yet.
            for (const QString& table : taldb::tableNames())
                drop.exec(QStringLiteral("drop table if exists %1 cascade").arg(table));
        } else {
            ASSERT_TRUE(dir_.isValid());
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
            db_.setDatabaseName(dir_.filePath(QStringLiteral("s.db")));
            ASSERT_TRUE(db_.open());
        }
    }
    void TearDown() override
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("schema"));
    }

    QTemporaryDir dir_;
    QSqlDatabase db_;
};

TEST_P(SchemaTest, CreatesEveryTableWithItsColumnsInBindingOrder)
{
    ASSERT_EQ(taldb::createSchema(db_), std::nullopt);
    for (const QString& table : taldb::tableNames())
        EXPECT_FALSE(columnsOf(db_, table).isEmpty()) << table.toStdString();
    for (const auto& [table, columns] : kExpectedColumns) {
        const QStringList expected = columns.split(u' ');
        // Only the leading columns are compared. Columns after the listed ones are allowed, but
        // the listed order is binding.
        EXPECT_EQ(columnsOf(db_, table).mid(0, expected.size()), expected) << table.toStdString();
    }
    // The expected tb_printsetup list names 33 columns: the literals ending nprinttickt and
    // starting nox join into one name. So this count makes the list the whole table.
    EXPECT_EQ(columnsOf(db_, QStringLiteral("tb_printsetup")).size(), 33);
    // The default print setup table must have the same columns in the same order.
    EXPECT_EQ(columnsOf(db_, QStringLiteral("tb_defaultprintsetup")), columnsOf(db_, QStringLiteral("tb_printsetup")));
    EXPECT_EQ(columnsOf(db_, QStringLiteral("tb_printsetup")).last(), QStringLiteral("weitiao"));
}

TEST_P(SchemaTest, PositionalInsertsLandInTheirColumnsAndStatusNamesExist)
{
    ASSERT_EQ(taldb::createSchema(db_), std::nullopt);
    QSqlQuery q(db_);
    ASSERT_TRUE(
        q.exec(QStringLiteral("insert into tb_bill values('00000001',29,'零元贰角玖分','2007-01-05 10:00',"
                              "'张三','现金',1,' ',' ','000000',1,'12345678901234567890','1234','123456789012')")));
    ASSERT_TRUE(q.exec(QStringLiteral("insert into tb_billtemp select * from tb_bill")));
    ASSERT_TRUE(q.exec(QStringLiteral("select netprice, invcode, substr(opentime,1,10) from tb_billtemp")));
    ASSERT_TRUE(q.next());
    // The amount comes back as the integer number of fen.
    EXPECT_EQ(q.value(0).toLongLong(), 29) << "amounts are stored in fen";
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("12345678901234567890"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("2007-01-05"));
    ASSERT_TRUE(q.exec(QStringLiteral("select billstatusname from td_billstatus order by billstatusno")));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    // Status names are read in status-number order.
    EXPECT_EQ(names, (QStringList{"全部发票", "正常票", "退票", "废票"}));
}

// The daily summary of an older PostgreSQL database, whose trigger functions did not take turns on it, may hold a
// day's row twice from counters that stored at once: it is not trusted until it is made again.
TEST_P(SchemaTest, APostgresSummaryWhoseTriggersDoNotTakeTurnsIsNotTrustedUntilMadeAgain)
{
    // The check only applies to PostgreSQL.
    if (GetParam() != taldb::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite has one writer at a time";
    ASSERT_EQ(taldb::createSchema(db_), std::nullopt);
    EXPECT_TRUE(taldb::salesSummaryReady(db_));
    QSqlQuery q(db_);
    // `pg_get_functiondef` returns the function as a create-or-replace statement.
    ASSERT_TRUE(q.exec(QStringLiteral("select pg_get_functiondef(to_regproc('tf_sales_day_line'))")) && q.next());
    QString older = q.value(0).toString();
    ASSERT_TRUE(older.contains(QStringLiteral("LOCK TABLE tb_sales_day IN SHARE ROW EXCLUSIVE MODE;")));
    older.remove(QStringLiteral("LOCK TABLE tb_sales_day IN SHARE ROW EXCLUSIVE MODE;"));
    // Running that text with the lock statement removed replaces the function with the form that
    // does not take turns.
    ASSERT_TRUE(q.exec(older)) << q.lastError().text().toStdString();
    EXPECT_FALSE(taldb::salesSummaryReady(db_));
    // Rebuilding the summary makes it ready again.
    ASSERT_EQ(taldb::rebuildSalesSummary(db_), std::nullopt);
    EXPECT_TRUE(taldb::salesSummaryReady(db_));
}

TEST_P(SchemaTest, OperatorPasswordIsStoredOnlyAsSaltedHashAndSecondCreationIsRefused)
{
    ASSERT_EQ(taldb::createSchema(db_), std::nullopt);
    ASSERT_EQ(taldb::addOperator(db_, 1, QStringLiteral("管理员"), QStringLiteral("pw1"), 1), std::nullopt);
    // Both operators get the same password.
    ASSERT_EQ(taldb::addOperator(db_, 2, QStringLiteral("李四"), QStringLiteral("pw1"), 0), std::nullopt);
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec(QStringLiteral("select password from tb_userpassword order by UserNo")));
    QStringList hashes;
    while (q.next())
        hashes << q.value(0).toString();
    ASSERT_EQ(hashes.size(), 2);
    EXPECT_NE(hashes[0], hashes[1]) << "same password, different salt";
    EXPECT_FALSE(hashes[0].contains(QStringLiteral("pw1")));
    EXPECT_TRUE(taldb::verifyPassword(hashes[0].toStdString(), "pw1"));
    EXPECT_FALSE(taldb::verifyPassword(hashes[0].toStdString(), "pw2"));
    // Running `createSchema` a second time on the same database returns an error instead of
    // succeeding.
    EXPECT_TRUE(taldb::createSchema(db_).has_value());
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaTest, ::testing::Values(taldb::Engine::SQLite, taldb::Engine::PostgreSQL),
                         [](const auto& paramInfo) {
                             return paramInfo.param == taldb::Engine::SQLite ? std::string("SQLite")
                                                                             : std::string("PostgreSQL");
                         });

TEST(ConnectionString, KeepsTheShapeThatBackupReadsThePathFrom)
{
    taldb::ConnectionSpec spec;
    // The path contains a semicolon and an equals sign, the separators of the string itself. It
    // still comes back whole from both readers.
    spec.dataSource = QStringLiteral("/data/税控;x=1.db");
    const QString text = taldb::buildConnectionString(spec);
    // The exact text, including the trailing `Mode = ReadWrite;`.
    EXPECT_EQ(text, QStringLiteral("Provider = SQLite;Persist Security Info = False;Data Source=/data/税控;x=1.db;"
                                   "Mode = ReadWrite;"));
    EXPECT_EQ(taldb::databasePathOf(text), spec.dataSource);
    ASSERT_TRUE(taldb::parseConnectionString(text));
    EXPECT_EQ(taldb::parseConnectionString(text)->dataSource, spec.dataSource);

    // The positional fields are, in order: engine, database, host, port, user and options.
    taldb::ConnectionSpec pg{taldb::Engine::PostgreSQL,  QStringLiteral("talvane"),
                             QStringLiteral("10.0.0.2"), 5433,
                             QStringLiteral("clerk"),    QStringLiteral("sslmode=require connect_timeout='5'")};
    const QString pgText = taldb::buildConnectionString(pg);
    EXPECT_TRUE(pgText.startsWith(QStringLiteral("Provider = PostgreSQL;")));
    // The built text holds no password key in any letter case of its first letter.
    EXPECT_FALSE(pgText.contains(QStringLiteral("assword")));
    const auto parsed = taldb::parseConnectionString(pgText);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host, pg.host);
    EXPECT_EQ(parsed->port, 5433);
    EXPECT_EQ(parsed->user, pg.user);
    EXPECT_EQ(parsed->options, pg.options);
    // For PostgreSQL, `databasePathOf` returns the database name.
    EXPECT_EQ(taldb::databasePathOf(pgText), QStringLiteral("talvane"));

    // Without the mode the string still names its file, but no path can be recovered for backup.
    const QString noMode = QStringLiteral("Provider = SQLite;Data Source=/a/b.db;");
    EXPECT_EQ(taldb::parseConnectionString(noMode)->dataSource, QStringLiteral("/a/b.db"));
    EXPECT_EQ(taldb::databasePathOf(noMode), QString());
    // A provider other than SQLite or PostgreSQL does not parse.
    EXPECT_FALSE(taldb::parseConnectionString(QStringLiteral("Provider = Microsoft.Jet.OLEDB.4.0;Data Source=x")));
}

TEST(DataModule, OpensOnlyAnExistingTalvaneDatabase)
{
    QTemporaryDir dir;
    const QString good = fixtures::createSqliteDatabase(dir);
    Tdata data(dir.path());
    // A missing file is an error, and opening does not create the file.
    EXPECT_TRUE(data.open(fixtures::sqliteConnectionString(dir.filePath(QStringLiteral("missing.db")))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.db")))) << "opening must not create a file";

    QFile corrupt(dir.filePath(QStringLiteral("corrupt.db")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not a SQLite database. Opening such a file returns an error and leaves
    // the module closed.
    corrupt.write(QByteArray(4096, 'x'));
    corrupt.close();
    EXPECT_TRUE(data.open(fixtures::sqliteConnectionString(corrupt.fileName())));
    EXPECT_FALSE(data.isOpen());

    // Text that is not a connection string gives an error.
    EXPECT_FALSE(data.open(QStringLiteral("garbage")) == std::nullopt);
    EXPECT_EQ(data.open(fixtures::sqliteConnectionString(good)), std::nullopt);
    EXPECT_TRUE(data.isOpen());

    // A write-ahead log synchronised at every commit: a commit that returned survives a power cut.
    QSqlQuery pragma(data.database());
    ASSERT_TRUE(pragma.exec(QStringLiteral("PRAGMA journal_mode")) && pragma.next());
    // After a good open the connection uses write-ahead logging.
    EXPECT_EQ(pragma.value(0).toString(), QStringLiteral("wal"));
    ASSERT_TRUE(pragma.exec(QStringLiteral("PRAGMA synchronous")) && pragma.next());
    EXPECT_EQ(pragma.value(0).toInt(), 2) << "FULL";
}

} // namespace
