// SPDX-License-Identifier: MIT
#include "connection_string.h"
#include "layout/layout_store.h"
#include "schema.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace invlayout;
using taldb::Engine;

namespace {

// A layout whose every number differs from the others, so that a value in the wrong column shows.
PrintLayout sampleLayout(const QString& name, int base)
{
    PrintLayout layout;
    layout.SInvoiceName = name;
    int n = base;
    // Gives each number column the next value from base on, in the order layoutNumberColumns lists
    // them, through a pointer to member; with base 10 the first column gets 10, the second 11, and
    // so on.
    for (const LayoutNumberColumn& column : layoutNumberColumns())
        layout.*column.member = n++;
    // Set after the loop, so weitiao ends at -3 even if the loop gave it a value; the negative
    // number checks that a sign survives the write and the read.
    layout.weitiao = -3;
    return layout;
}

// Takes the layout by value and clears only its key, so a layout read back can be compared with
// one from sampleLayout, which never sets UPrintNo.
PrintLayout withoutKey(PrintLayout layout)
{
    layout.UPrintNo.clear();
    return layout;
}

// A fresh database with the whole schema: an SQLite file, or a PostgreSQL database of this process's own.
class LayoutStoreTest : public ::testing::TestWithParam<Engine> {
  protected:
    // A failed ASSERT or GTEST_SKIP inside the open helpers only returns from that helper, so the
    // fatal-failure and skip checks are needed before the schema is created on a connection that
    // may not exist.
    void SetUp() override
    {
        if (GetParam() == Engine::PostgreSQL)
            openPostgres();
        else
            openSqlite();
        if (!HasFatalFailure() && !IsSkipped()) {
            ASSERT_EQ(taldb::createSchema(db_), std::nullopt);
        }
    }

    // The QSqlDatabase handles are reset before removeDatabase, because Qt warns when a connection
    // name is removed while a handle still refers to it; db_ is closed before the PostgreSQL test
    // database is dropped through the admin connection.
    void TearDown() override
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("layouts"));
        // admin_ is open only on the PostgreSQL run; on SQLite the database file goes away with
        // dir_.
        if (admin_.isOpen())
            QSqlQuery(admin_).exec(QStringLiteral("drop database if exists %1").arg(databaseName_));
        admin_.close();
        admin_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("layouts_admin"));
    }

    // Each test gets a new database file in its own temporary directory, so no rows carry over
    // between tests.
    void openSqlite()
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("layouts"));
        db_.setDatabaseName(dir_.filePath(QStringLiteral("layouts.db")));
        ASSERT_TRUE(db_.open());
    }

    // With TALVANE_PG_TEST unset the PostgreSQL run is skipped rather than failed. The admin
    // connection uses the database named in the conninfo. A database named after the process id is
    // dropped and created again from template0, so rows left by an earlier run with the same name
    // never show up.
    void openPostgres()
    {
        const QString conninfo = qEnvironmentVariable("TALVANE_PG_TEST");
        if (conninfo.isEmpty())
            GTEST_SKIP() << "TALVANE_PG_TEST not set";
        const auto spec = taldb::specFromConninfo(conninfo);
        ASSERT_TRUE(spec);
        admin_ = connect(QStringLiteral("layouts_admin"), *spec, spec->dataSource);
        ASSERT_TRUE(admin_.open()) << admin_.lastError().text().toStdString();
        databaseName_ = QStringLiteral("layout_store_%1").arg(QCoreApplication::applicationPid());
        QSqlQuery create(admin_);
        // Keeps PostgreSQL from sending a notice when drop database if exists finds nothing to
        // drop.
        create.exec(QStringLiteral("set client_min_messages = warning"));
        create.exec(QStringLiteral("drop database if exists %1").arg(databaseName_));
        ASSERT_TRUE(create.exec(QStringLiteral("create database %1 template template0").arg(databaseName_)))
            << create.lastError().text().toStdString();
        db_ = connect(QStringLiteral("layouts"), *spec, databaseName_);
        ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
    }

    // Builds a QPSQL connection from the host, port and user of the spec and the given database
    // name; it does not open the connection and sets no password.
    static QSqlDatabase connect(const QString& name, const taldb::ConnectionSpec& spec, const QString& database)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(spec.host);
        db.setPort(spec.port);
        db.setUserName(spec.user);
        db.setDatabaseName(database);
        return db;
    }

    // Runs a raw statement on the test database; if it fails, the test fails and the message shows
    // the statement and the driver error.
    void exec(const QString& statement)
    {
        QSqlQuery query(db_);
        ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // Counts the rows of the default table; -1 if the count query gave no row.
    int defaultRows()
    {
        QSqlQuery query(db_);
        EXPECT_TRUE(query.exec(QStringLiteral("select count(*) from tb_defaultprintsetup")));
        return query.next() ? query.value(0).toInt() : -1;
    }

    QTemporaryDir dir_;
    QSqlDatabase db_;
    QSqlDatabase admin_;
    QString databaseName_;
};

// The keys that insertLayout and setDefaultLayout hand back must match this: braced, upper-case
// hex groups of 8-4-4-4-12.
const QRegularExpression kGuid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));

// Names are compared without letter case, because PostgreSQL folds unquoted names to lower case.
// Both tables must list the same 33 columns in the order layoutColumnNames gives.
TEST_P(LayoutStoreTest, BothTablesHaveTheThirtyThreeColumnsInOrder)
{
    for (const QString& table : {layoutTableName(LayoutTable::Named), layoutTableName(LayoutTable::Default)}) {
        const QSqlRecord record = db_.record(table);
        ASSERT_EQ(record.count(), 33) << table.toStdString();
        const QStringList expected = layoutColumnNames();
        for (int i = 0; i < record.count(); ++i)
            EXPECT_EQ(record.fieldName(i).toLower(), expected.at(i).toLower())
                << table.toStdString() << " column " << i;
    }
}

// B is inserted before A, so the listing proves it sorts by name. The near misses show that lookup
// is exact: another letter case, a prefix, a leading or trailing blank and a LIKE wildcard must
// all find nothing, without an error.
TEST_P(LayoutStoreTest, InsertedLayoutsAreListedByNameAndFoundOnlyByTheirExactName)
{
    const PrintLayout b = sampleLayout(QStringLiteral("B 卷式发票"), 10);
    const PrintLayout a = sampleLayout(QStringLiteral("A 平推发票"), 100);
    const LayoutWrite wb = insertLayout(db_, b);
    const LayoutWrite wa = insertLayout(db_, a);
    ASSERT_TRUE(wb.ok()) << wb.error.toStdString();
    ASSERT_TRUE(wa.ok()) << wa.error.toStdString();
    EXPECT_TRUE(kGuid.match(wa.uPrintNo).hasMatch()) << wa.uPrintNo.toStdString();
    EXPECT_NE(wa.uPrintNo, wb.uPrintNo);

    const LayoutListing listing = listLayouts(db_);
    ASSERT_FALSE(listing.failed()) << listing.error.toStdString();
    ASSERT_EQ(listing.layouts.size(), 2);
    EXPECT_EQ(listing.layouts[0].SInvoiceName, a.SInvoiceName);
    EXPECT_EQ(listing.layouts[1].SInvoiceName, b.SInvoiceName);

    const LayoutLookup found = findLayout(db_, a.SInvoiceName);
    ASSERT_FALSE(found.failed()) << found.error.toStdString();
    ASSERT_TRUE(found.layout);
    EXPECT_EQ(found.layout->UPrintNo, wa.uPrintNo);
    // Apart from its key, the found layout equals the one inserted, column for column.
    EXPECT_EQ(withoutKey(*found.layout), a);

    for (const QString& near : {QStringLiteral("a 平推发票"), QStringLiteral("A 平推"), QStringLiteral(" A 平推发票"),
                                QStringLiteral("A 平推发票 "), QStringLiteral("%")}) {
        const LayoutLookup miss = findLayout(db_, near);
        EXPECT_FALSE(miss.failed());
        EXPECT_FALSE(miss.layout) << near.toStdString();
    }
}

// The update finds its row by name. The key carried by the changed layout is ignored, so the row
// keeps keyA, and the row of 乙 is left as it was.
TEST_P(LayoutStoreTest, UpdateRewritesTheNumbersOfTheNamedRowOnly)
{
    const PrintLayout a = sampleLayout(QStringLiteral("甲"), 1);
    const PrintLayout b = sampleLayout(QStringLiteral("乙"), 50);
    const QString keyA = insertLayout(db_, a).uPrintNo;
    ASSERT_TRUE(insertLayout(db_, b).ok());

    PrintLayout changed = sampleLayout(QStringLiteral("甲"), 200);
    changed.UPrintNo = QStringLiteral("{00000000-0000-0000-0000-000000000000}"); // never written by an update
    changed.weitiao = 4;
    const LayoutWrite write = updateLayout(db_, changed);
    ASSERT_TRUE(write.ok()) << write.error.toStdString();

    const LayoutLookup foundA = findLayout(db_, QStringLiteral("甲"));
    ASSERT_TRUE(foundA.layout);
    EXPECT_EQ(foundA.layout->UPrintNo, keyA);
    EXPECT_EQ(withoutKey(*foundA.layout), withoutKey(changed));
    EXPECT_EQ(withoutKey(*findLayout(db_, QStringLiteral("乙")).layout), b);

    // 丙 was never inserted, so there is no row to update, and the write must not report success.
    EXPECT_FALSE(updateLayout(db_, sampleLayout(QStringLiteral("丙"), 1)).ok());
}

// The default table holds a single row. Setting 甲 twice and then 乙 leaves one row, which holds 乙.
// Its key is new and differs from the key of 甲 in the named table.
TEST_P(LayoutStoreTest, SettingTheDefaultLeavesExactlyThatLayoutUnderAKeyOfItsOwn)
{
    EXPECT_FALSE(readDefaultLayout(db_).layout);
    const PrintLayout a = sampleLayout(QStringLiteral("甲"), 1);
    const PrintLayout b = sampleLayout(QStringLiteral("乙"), 50);
    const QString keyA = insertLayout(db_, a).uPrintNo;

    const LayoutWrite first = setDefaultLayout(db_, a);
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    EXPECT_TRUE(kGuid.match(first.uPrintNo).hasMatch());
    EXPECT_NE(first.uPrintNo, keyA);
    ASSERT_TRUE(setDefaultLayout(db_, a).ok());
    ASSERT_TRUE(setDefaultLayout(db_, b).ok());
    EXPECT_EQ(defaultRows(), 1);
    const LayoutLookup current = readDefaultLayout(db_);
    ASSERT_TRUE(current.layout);
    EXPECT_EQ(withoutKey(*current.layout), b);
    // The named table is not touched.
    EXPECT_EQ(listLayouts(db_).layouts.size(), 1);
}

// Each engine refuses the insert in its own way: SQLite through a trigger that aborts, PostgreSQL
// through a name too long for its column. The old default must still be the one row afterwards.
TEST_P(LayoutStoreTest, AFailedDefaultInsertKeepsTheOldDefault)
{
    const PrintLayout a = sampleLayout(QStringLiteral("甲"), 1);
    ASSERT_TRUE(setDefaultLayout(db_, a).ok());
    PrintLayout refused = sampleLayout(QStringLiteral("乙"), 50);
    if (GetParam() == Engine::SQLite) {
        exec(QStringLiteral("create trigger refuse_default before insert on tb_defaultprintsetup "
                            "begin select raise(abort, 'refused'); end"));
    } else {
        refused.SInvoiceName = QString(200, u'长'); // longer than the column holds
    }
    EXPECT_FALSE(setDefaultLayout(db_, refused).ok());
    EXPECT_EQ(defaultRows(), 1);
    ASSERT_TRUE(readDefaultLayout(db_).layout);
    EXPECT_EQ(withoutKey(*readDefaultLayout(db_).layout), a);
}

// An empty name and a name of blanks are both refused, by insertLayout and by setDefaultLayout.
// The named table stays empty and the default stays 甲.
TEST_P(LayoutStoreTest, ABlankNameIsRefusedAndNothingIsWritten)
{
    ASSERT_TRUE(setDefaultLayout(db_, sampleLayout(QStringLiteral("甲"), 1)).ok());
    for (const QString& blank : {QString(), QStringLiteral("   ")}) {
        EXPECT_FALSE(insertLayout(db_, sampleLayout(blank, 1)).ok());
        EXPECT_FALSE(setDefaultLayout(db_, sampleLayout(blank, 1)).ok());
    }
    EXPECT_TRUE(listLayouts(db_).layouts.isEmpty());
    EXPECT_EQ(readDefaultLayout(db_).layout->SInvoiceName, QStringLiteral("甲"));
}

// Quotes, a semicolon and a comment marker in the name must pass through insert, update and find
// unchanged.
TEST_P(LayoutStoreTest, NamesWithQuotesAreStoredAndFoundAsTyped)
{
    const QString name = QStringLiteral("O'Brien \"票\"; drop table tb_printsetup; --");
    ASSERT_TRUE(insertLayout(db_, sampleLayout(name, 7)).ok());
    ASSERT_TRUE(updateLayout(db_, sampleLayout(name, 9)).ok());
    const LayoutLookup found = findLayout(db_, name);
    ASSERT_TRUE(found.layout);
    EXPECT_EQ(withoutKey(*found.layout), sampleLayout(name, 9));
}

// The row is written with raw SQL. weitiao is null, NPaperLength is absent, and only two number
// columns hold values.
TEST_P(LayoutStoreTest, AnEmptyOrBrokenFineAdjustmentReadsAsZero)
{
    // A row written by another program: the fine adjustment left empty.
    exec(QStringLiteral("insert into tb_defaultprintsetup (UPrintNo, SInvoiceName, NPaperWidtch, NnameY, weitiao) "
                        "values ('{K}', '甲', 101, 77, null)"));
    const LayoutLookup read = readDefaultLayout(db_);
    ASSERT_FALSE(read.failed()) << read.error.toStdString();
    ASSERT_TRUE(read.layout);
    // Stored numbers read back as stored; the absent column and the null both read as 0.
    EXPECT_EQ(read.layout->NPaperWidtch, 101);
    EXPECT_EQ(read.layout->NnameY, 77);
    EXPECT_EQ(read.layout->NPaperLength, 0);
    EXPECT_EQ(read.layout->weitiao, 0);
    if (GetParam() == Engine::SQLite) {
        // SQLite keeps a text that is no number as text, even in an INTEGER column.
        exec(QStringLiteral("update tb_defaultprintsetup set weitiao = 'x'"));
        // A text that is not a number also reads as 0, and the read of the row still succeeds.
        EXPECT_EQ(readDefaultLayout(db_).layout->weitiao, 0);
    }
}

// Runs every LayoutStoreTest once per engine; the lambda gives the runs the names SQLite and
// PostgreSQL in the test output.
INSTANTIATE_TEST_SUITE_P(Engines, LayoutStoreTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& paramInfo) {
                             return paramInfo.param == Engine::SQLite ? std::string("SQLite")
                                                                      : std::string("PostgreSQL");
                         });

// Builds a record by hand, with names in mixed letter case and values of several types. Int, long
// long, double and numeric text with blanks all become ints. Empty text and a missing column both
// give 0.
TEST(LayoutRecord, ColumnsAreFoundWhateverTheirLetterCase)
{
    QSqlRecord record;
    const auto add = [&](const char* name, const QVariant& value) {
        QSqlField field(QString::fromLatin1(name), value.metaType());
        field.setValue(value);
        record.append(field);
    };
    add("sinvoicename", QStringLiteral("甲"));
    add("Ndatey", 12);
    add("NTaxplayerNoy", QStringLiteral("13"));
    add("NWATERMARKNOY", 14.0);
    add("Nnamex", QStringLiteral(" 15 "));
    add("Nnamey", 16LL);
    add("weitiao", QStringLiteral(""));
    const PrintLayout layout = layoutFromRecord(record);
    EXPECT_EQ(layout.SInvoiceName, QStringLiteral("甲"));
    EXPECT_EQ(layout.NdateY, 12);
    EXPECT_EQ(layout.NTaxplayerNoY, 13);
    EXPECT_EQ(layout.NWaterMarkNoY, 14);
    EXPECT_EQ(layout.NnameX, 15);
    EXPECT_EQ(layout.NnameY, 16);
    EXPECT_EQ(layout.weitiao, 0);
    EXPECT_EQ(layout.NMachineRegNoY, 0); // missing
}

TEST(LayoutRecord, OnlyWholeNumbersAreNumbers)
{
    // wholeNumber accepts ints, numeric text with surrounding blanks, and values without a
    // fraction, such as 2.0. It gives nullopt for 2.5, text that is not a number, empty text,
    // 99999999999 (which is beyond int range), and null variants, typed or untyped.
    const struct {
        QVariant value;
        std::optional<int> expected;
    } cases[] = {
        {QVariant(5), 5},
        {QVariant(-2), -2},
        {QVariant(QStringLiteral("7")), 7},
        {QVariant(QStringLiteral(" -3 ")), -3},
        {QVariant(QStringLiteral("2.0")), 2},
        {QVariant(2.0), 2},
        {QVariant(2.5), std::nullopt},
        {QVariant(QStringLiteral("2.5")), std::nullopt},
        {QVariant(QStringLiteral("abc")), std::nullopt},
        {QVariant(QStringLiteral("")), std::nullopt},
        {QVariant(QStringLiteral("99999999999")), std::nullopt},
        {QVariant(QMetaType(QMetaType::Int)), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wholeNumber(c.value), c.expected) << c.value.toString().toStdString();
}

} // namespace
