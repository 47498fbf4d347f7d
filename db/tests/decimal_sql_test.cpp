// SPDX-License-Identifier: MIT
#include "connection_string.h"
#include "decimal_sql.h"
#include "demo_invoices.h"
#include "scaled_columns.h"
#include "schema.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

using taldb::Engine;
using taldb::Money;
using taldb::Quantity;

namespace {

// The largest 64-bit count. Storing it and then one more minor unit pushes a sum past 64 bits, and
// its negation is the most negative text that minorUnitsOf still accepts.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The optional is dereferenced without a check, so only literals that parse may be passed here,
// such as "0.29".
Money money(const char* text) { return *Money::parse(text); }
Quantity quantity(const char* text) { return *Quantity::parse(text); }

// A fresh database with the whole schema: an SQLite file, or on PostgreSQL a database of this process's own, so
// that tests running side by side never see each other's rows.
class MoneyDatabase : public ::testing::TestWithParam<Engine> {
  protected:
    // An ASSERT or GTEST_SKIP inside openSqlite or openPostgres only leaves that helper. The check
    // below is what stops createSchema from running on a connection that was never opened.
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

    // db_ is closed and its handle released before removeDatabase, because Qt warns and keeps the
    // connection while a QSqlDatabase still refers to it. The test database is dropped only after
    // that, since PostgreSQL refuses to drop a database that has open sessions. On SQLite admin_
    // is never opened, and dir_ removes the file.
    void TearDown() override
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("money"));
        if (admin_.isOpen())
            QSqlQuery(admin_).exec(QStringLiteral("drop database if exists %1").arg(databaseName_));
        admin_.close();
        admin_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("money_admin"));
    }

    // The file lives in dir_, so each test starts from an empty database that goes away with the
    // fixture.
    void openSqlite()
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("money"));
        db_.setDatabaseName(dir_.filePath(QStringLiteral("money.db")));
        ASSERT_TRUE(db_.open());
    }

    // The admin connection opens the database named by the connection string. From there the
    // per-process database is dropped and created again, so a run that crashed earlier leaves
    // nothing behind. Lowering client_min_messages keeps the notice of "drop if exists" on a
    // missing database out of the output.
    void openPostgres()
    {
        const QString conninfo = qEnvironmentVariable("TALVANE_PG_TEST");
        if (conninfo.isEmpty())
            GTEST_SKIP() << "TALVANE_PG_TEST not set";
        const auto spec = taldb::specFromConninfo(conninfo);
        ASSERT_TRUE(spec);
        admin_ = connect(QStringLiteral("money_admin"), *spec, spec->dataSource);
        ASSERT_TRUE(admin_.open()) << admin_.lastError().text().toStdString();
        databaseName_ = QStringLiteral("taldb_money_%1").arg(QCoreApplication::applicationPid());
        QSqlQuery create(admin_);
        create.exec(QStringLiteral("set client_min_messages = warning"));
        create.exec(QStringLiteral("drop database if exists %1").arg(databaseName_));
        ASSERT_TRUE(create.exec(QStringLiteral("create database %1 template template0").arg(databaseName_)))
            << create.lastError().text().toStdString();
        db_ = connect(QStringLiteral("money"), *spec, databaseName_);
        ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
    }

    // Sets only host, port, user and database name, and returns the connection unopened. Each
    // caller opens it and reports the driver's error.
    static QSqlDatabase connect(const QString& name, const taldb::ConnectionSpec& spec, const QString& database)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(spec.host);
        db.setPort(spec.port);
        db.setUserName(spec.user);
        db.setDatabaseName(database);
        return db;
    }

    // Binds the values positionally in list order. The error text is kept in lastError_ so
    // assertions can print why an insert was refused.
    bool exec(const QString& statement, const QVariantList& values)
    {
        QSqlQuery query(db_);
        query.prepare(statement);
        for (const QVariant& value : values)
            query.addBindValue(value);
        const bool ok = query.exec();
        lastError_ = query.lastError().text();
        return ok;
    }

    // Each call takes the next invoice number, padded to eight digits, so the third call stores
    // "00000003". The time is fixed in January 2024 so the January range filter matches every row.
    // netprice is a bare QVariant so a test can bind raw text as well as a scaled integer.
    bool insertBill(const QVariant& netprice, int status)
    {
        ++invoiceNo_;
        return exec(QStringLiteral("insert into tb_bill (invno, netprice, capprice, opentime, oprator, paymode, "
                                   "status, ordinvno, reserve, guestname, itemcount, invcode, watercode) "
                                   "values(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                    {QStringLiteral("%1").arg(invoiceNo_, 8, 10, QLatin1Char('0')), netprice, QStringLiteral("零"),
                     QStringLiteral("2024-01-05 10:00"), QStringLiteral("张三"), QStringLiteral("现金"), status,
                     QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("000000"), 1,
                     QStringLiteral("12345678901234567890"), QStringLiteral("1234")});
    }

    // Every line belongs to invoice "00000001" with the same invcode. lineNo_ is pre-incremented
    // inside the list, so the first line gets 1 and each later line a new number.
    bool insertShopLine(Quantity count, Money price, Money amount)
    {
        return exec(QStringLiteral("insert into tb_bill_shop (invno, shopno, shopnum, shopunint, shopprice, "
                                   "shopamount, shoptaxno, shopname, invcode, lineno) values(?,?,?,?,?,?,?,?,?,?)"),
                    {QStringLiteral("00000001"), QStringLiteral("1"), taldb::toSqlValue(count), QStringLiteral("个"),
                     taldb::toSqlValue(price), taldb::toSqlValue(amount), QStringLiteral("1"), QStringLiteral("茶叶"),
                     QStringLiteral("12345678901234567890"), ++lineNo_});
    }

    // Sums at scale 2, the scale recorded for tb_bill.netprice. An error fails the test through
    // EXPECT but still returns the empty value, so callers must check it.
    std::optional<Money> billSum(const QString& statement, const QVariantList& values = {})
    {
        const auto sum = taldb::selectSum<2>(db_, u"tb_bill", u"netprice", statement, values);
        EXPECT_TRUE(sum.error.isEmpty()) << sum.error.toStdString();
        return sum.value;
    }

    // Only used on SQLite. It owns the directory holding money.db.
    QTemporaryDir dir_;
    QSqlDatabase db_;
    // Only opened on PostgreSQL, where it creates and drops databaseName_.
    QSqlDatabase admin_;
    QString databaseName_;
    QString lastError_;
    int invoiceNo_ = 0;
    int lineNo_ = 0;
};

// 1000 × 29 fen = 29000 plus 1010 = 30010 minor units, exactly 300.10. The thousand rows are
// committed as one transaction.
TEST_P(MoneyDatabase, AThousandTimesTwentyNineFenAndTenYuanTenSumToExactly300Yuan10)
{
    ASSERT_TRUE(db_.transaction());
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(insertBill(taldb::toSqlValue(money("0.29")), 1)) << lastError_.toStdString();
    ASSERT_TRUE(insertBill(taldb::toSqlValue(money("10.10")), 1)) << lastError_.toStdString();
    ASSERT_TRUE(db_.commit());

    const auto total = billSum(QStringLiteral("select sum(a.netprice) as totalprice from tb_bill a where a.status in "
                                              "(?) and substr(a.opentime,1,10) between ? and ?"),
                               {1, QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31")});
    ASSERT_TRUE(total);
    EXPECT_EQ(total->toString(), "300.10");
    EXPECT_EQ(total->minorUnits(), 30010);
}

// Normal invoices, statuses 1 and 4, hold 100.00 + 0.29 = 100.29, and the return holds 30.10, so
// the net is 70.19. The zero-priced status 3 invoice takes part in neither sum.
TEST_P(MoneyDatabase, ReturnedAmountsSubtractExactly)
{
    ASSERT_TRUE(insertBill(taldb::toSqlValue(money("100.00")), 1));
    ASSERT_TRUE(insertBill(taldb::toSqlValue(money("0.29")), 4));
    ASSERT_TRUE(insertBill(taldb::toSqlValue(money("30.10")), 2)) << "a return invoice keeps its total positive";
    ASSERT_TRUE(insertBill(taldb::toSqlValue(Money()), 3));
    const QString sumByStatus =
        QStringLiteral("select sum(a.netprice) as totalprice from tb_bill a where a.status in (?, ?)");
    const auto normal = billSum(sumByStatus, {1, 4});
    // Status 2 is bound twice because the statement has two placeholders.
    const auto returned = billSum(sumByStatus, {2, 2});
    ASSERT_TRUE(normal && returned);
    EXPECT_EQ(normal->minus(*returned), money("70.19"));

    // The sales table stores a return negated, so that its plain sums are net sales.
    ASSERT_TRUE(insertShopLine(quantity("2.5"), money("40.00"), money("100.00")));
    ASSERT_TRUE(insertShopLine(quantity("1"), money("0.29"), money("0.29")));
    ASSERT_TRUE(insertShopLine(quantity("-1.000001"), money("-30.10"), money("-30.10")));
    const auto amount = taldb::selectSum<2>(db_, u"tb_bill_shop", u"shopamount",
                                            QStringLiteral("select sum(shopamount) from tb_bill_shop where shopname=?"),
                                            {QStringLiteral("茶叶")});
    const auto count =
        taldb::selectSum<6>(db_, u"tb_bill_shop", u"shopnum", QStringLiteral("select sum(shopnum) from tb_bill_shop"));
    EXPECT_EQ(amount.value, money("70.19")) << amount.error.toStdString();
    EXPECT_EQ(count.value, quantity("2.499999")) << count.error.toStdString();
}

// 99999999999.99 is 9999999999999 minor units. The shop line uses the largest quantity and price
// that the test expects to round-trip.
TEST_P(MoneyDatabase, TheLargestAmountsRoundTripAndCompareExactly)
{
    const Money largest = money("99999999999.99");
    ASSERT_TRUE(insertBill(taldb::toSqlValue(largest), 1));
    // The negative total goes in through sqlValueFromText rather than toSqlValue, so both
    // conversions are covered.
    ASSERT_TRUE(insertBill(*taldb::sqlValueFromText(u"-99999999999.99", u"tb_bill", u"netprice"), 2));
    ASSERT_TRUE(insertShopLine(quantity("999999.999999"), money("9999999.99"), money("9999999.99")));

    QSqlQuery query(db_);
    query.prepare(QStringLiteral("select netprice from tb_bill where netprice = ?"));
    query.addBindValue(taldb::toSqlValue(largest));
    ASSERT_TRUE(query.exec());
    ASSERT_TRUE(query.next());
    EXPECT_EQ(taldb::decimalFromSql<2>(query.value(0), u"tb_bill", u"netprice"), largest);
    EXPECT_EQ(taldb::textFromSqlValue(query.value(0), u"tb_bill", u"netprice"), QStringLiteral("99999999999.99"));
    EXPECT_FALSE(query.next());

    ASSERT_TRUE(query.exec(QStringLiteral("select shopnum, shopprice from tb_bill_shop")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(taldb::textFromSqlValue(query.value(0), u"tb_bill_shop", u"shopnum"), QStringLiteral("999999.999999"));
    EXPECT_EQ(taldb::textFromSqlValue(query.value(1), u"tb_bill_shop", u"shopprice"), QStringLiteral("9999999.99"));
    // With two decimals asked for, 999999.999999 rounds up through every digit to 1000000.00.
    EXPECT_EQ(taldb::textFromSqlValue(query.value(0), u"tb_bill_shop", u"shopnum", 2), QStringLiteral("1000000.00"));

    // Only the positive invoice has status 1. Over all rows the two totals cancel to zero.
    EXPECT_EQ(billSum(QStringLiteral("select sum(netprice) from tb_bill where status = ?"), {1}), largest);
    EXPECT_EQ(billSum(QStringLiteral("select sum(netprice) from tb_bill")), Money());
}

// Stored as integers, the amounts order numerically. As text, "10.00" would sort before "9.99" and
// "-5.00" would not come first.
TEST_P(MoneyDatabase, OrdersAndFiltersByAmountNumerically)
{
    for (const char* text : {"10.00", "9.99", "100.00", "-5.00", "0.29"})
        ASSERT_TRUE(insertBill(taldb::toSqlValue(money(text)), 1));
    QSqlQuery query(db_);
    ASSERT_TRUE(query.exec(QStringLiteral("select netprice from tb_bill order by netprice")));
    QStringList ordered;
    while (query.next())
        ordered << *taldb::textFromSqlValue(query.value(0), u"tb_bill", u"netprice");
    EXPECT_EQ(ordered, (QStringList{"-5.00", "0.29", "9.99", "10.00", "100.00"}));

    // Only 10.00 and 100.00 exceed 9.99, which gives 110.00. max and min are read back through
    // selectSum too.
    EXPECT_EQ(billSum(QStringLiteral("select sum(netprice) from tb_bill where netprice > ?"),
                      {taldb::toSqlValue(money("9.99"))}),
              money("110.00"));
    EXPECT_EQ(billSum(QStringLiteral("select max(netprice) from tb_bill")), money("100.00"));
    EXPECT_EQ(billSum(QStringLiteral("select min(netprice) from tb_bill")), money("-5.00"));
}

// SUM over no rows is NULL, and a grouped query over no rows returns no row at all. selectSum
// reads both as zero.
TEST_P(MoneyDatabase, AnEmptySumIsZeroAndASumBeyond64BitsIsAnError)
{
    EXPECT_EQ(billSum(QStringLiteral("select sum(netprice) from tb_bill")), Money());
    EXPECT_EQ(billSum(QStringLiteral("select sum(netprice) from tb_bill group by status")), Money());

    // kMax + 1 does not fit in 64 bits. SQLite's sum raises an integer overflow and PostgreSQL's
    // sum of bigint yields a wider numeric, so either way selectSum must report an error and no
    // value.
    ASSERT_TRUE(insertBill(taldb::toSqlValue(Money::fromMinorUnits(kMax)), 1));
    ASSERT_TRUE(insertBill(taldb::toSqlValue(Money::fromMinorUnits(1)), 1));
    const auto overflow =
        taldb::selectSum<2>(db_, u"tb_bill", u"netprice", QStringLiteral("select sum(netprice) from tb_bill"));
    EXPECT_FALSE(overflow.value);
    EXPECT_FALSE(overflow.error.isEmpty());
}

// Three ways to fail: scale 6 asked of a scale-2 column, capprice which has no recorded scale, and
// a table that does not exist.
TEST_P(MoneyDatabase, AnAggregateOverTheWrongColumnOrWithBadSqlIsAnError)
{
    const QString statement = QStringLiteral("select sum(netprice) from tb_bill");
    const auto wrongScale = taldb::selectSum<6>(db_, u"tb_bill", u"netprice", statement);
    const auto notScaled = taldb::selectSum<2>(db_, u"tb_bill", u"capprice", statement);
    const auto badSql =
        taldb::selectSum<2>(db_, u"tb_bill", u"netprice", QStringLiteral("select sum(netprice) from tb_nothing"));
    EXPECT_TRUE(!wrongScale.value && !wrongScale.error.isEmpty());
    EXPECT_TRUE(!notScaled.value && !notScaled.error.isEmpty());
    EXPECT_TRUE(!badSql.value && !badSql.error.isEmpty());
}

// Text with a fraction is refused and whole-number text is accepted on both engines. Only SQLite
// goes on to check every scaled column with a double, fractional text and an integer.
TEST_P(MoneyDatabase, AFractionCannotSlipIntoAScaledColumn)
{
    EXPECT_FALSE(insertBill(QStringLiteral("0.29"), 1));
    EXPECT_TRUE(insertBill(QStringLiteral("29"), 1)) << lastError_.toStdString();
    if (GetParam() != Engine::SQLite)
        return; // PostgreSQL's BIGINT refuses text fractions itself and rounds a bound double: bind Decimals only.
    for (const taldb::ScaledColumn& column : taldb::scaledColumns()) {
        const QLatin1String table(column.table.data(), qsizetype(column.table.size()));
        // A tax item needs its number, which is part of its key.
        const bool numbered = table == QLatin1String("tb_slxx");
        // For tb_slxx this builds "insert into tb_slxx (<column>, slbh) values (?, 1)". For other
        // tables it inserts the one column alone.
        const QString insert =
            QStringLiteral("insert into %1 (%2%3) values (?%4)")
                .arg(table, QLatin1String(column.column.data(), qsizetype(column.column.size())),
                     numbered ? QStringLiteral(", slbh") : QString(), numbered ? QStringLiteral(", 1") : QString());
        EXPECT_FALSE(exec(insert, {0.29})) << insert.toStdString();
        EXPECT_FALSE(exec(insert, {QStringLiteral("0.29")})) << insert.toStdString();
        EXPECT_TRUE(exec(insert, {qlonglong(29)})) << insert.toStdString() << lastError_.toStdString();
    }
}

std::set<std::string> bigintColumns(const QSqlDatabase& db, Engine engine)
{
    std::set<std::string> columns;
    QSqlQuery query(db);
    for (const QString& table : taldb::tableNames()) {
        query.prepare(engine == Engine::SQLite
                          ? QStringLiteral("select name from pragma_table_info(?) where upper(type) = 'BIGINT'")
                          : QStringLiteral("select column_name from information_schema.columns "
                                           "where table_name = ? and data_type = 'bigint'"));
        query.addBindValue(table);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        while (query.next())
            columns.insert((table + u'.' + query.value(0).toString().toLower()).toStdString());
    }
    return columns;
}

// A column recorded twice collapses in the set, so the size check catches it. Comparing the sets
// both ways fails on a BIGINT column with no scale and on a scale recorded for a column that is
// not BIGINT.
TEST_P(MoneyDatabase, EveryBigintColumnHasItsScaleRecordedAndNoOther)
{
    std::set<std::string> recorded;
    for (const taldb::ScaledColumn& column : taldb::scaledColumns())
        recorded.insert(
            std::string(column.table) + '.' +
            QString::fromLatin1(column.column.data(), qsizetype(column.column.size())).toLower().toStdString());
    EXPECT_EQ(recorded.size(), taldb::scaledColumns().size()) << "a column recorded twice";
    EXPECT_EQ(bigintColumns(db_, GetParam()), recorded);
    EXPECT_EQ(taldb::columnScale(u"TB_INVINFOUP", u"netprice"), 2);
    EXPECT_EQ(taldb::columnScale(u"tb_bill_shop", u"shopnum"), 6);
    EXPECT_EQ(taldb::columnScale(u"tb_bill_item", u"shopnum"), std::nullopt) << "typed quantities stay text";
    EXPECT_EQ(taldb::columnScale(u"tb_item", u"out_price"), 4);
}

// Status numbers 0 to 3 come back in order with their display names. The second 张三 must be refused
// by a uniqueness rule on tb_guest.
TEST_P(MoneyDatabase, StatusChoicesStartWithAllInvoicesAndCustomerNamesAreUnique)
{
    QSqlQuery query(db_);
    ASSERT_TRUE(query.exec(QStringLiteral("select billstatusno, billstatusname from td_billstatus order by 1")));
    QStringList names;
    QList<int> numbers;
    while (query.next()) {
        numbers << query.value(0).toInt();
        names << query.value(1).toString();
    }
    EXPECT_EQ(names, (QStringList{"全部发票", "正常票", "退票", "废票"}));
    EXPECT_EQ(numbers, (QList<int>{0, 1, 2, 3}));

    const QString insert = QStringLiteral("insert into tb_guest values(?)");
    EXPECT_TRUE(exec(insert, {QStringLiteral("张三")}));
    EXPECT_TRUE(exec(insert, {QStringLiteral("李四")}));
    EXPECT_FALSE(exec(insert, {QStringLiteral("张三")}));
}

// The demo shop that benchmarks and demos fill: its rows hang together as a real shop's would.
TEST_P(MoneyDatabase, ADemoShopHoldsConsistentInvoicesOverItsWholePeriod)
{
    // 3000 invoices spread over two calendar years. The progress callback's last value must equal
    // the invoice count.
    taldb::DemoShop shop;
    shop.invoices = 3000;
    shop.first = QDate(2024, 1, 1);
    shop.last = QDate(2025, 12, 31);
    std::vector<int64_t> progress;
    ASSERT_EQ(taldb::fillDemoShop(db_, shop, [&](int64_t n) { progress.push_back(n); }), std::nullopt);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 3000);

    // On a failed query this marks the test failed and still returns 0 from the invalid value.
    const auto scalar = [&](const QString& statement) {
        QSqlQuery query(db_);
        EXPECT_TRUE(query.exec(statement) && query.next()) << statement.toStdString();
        return query.value(0).toLongLong();
    };
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tb_bill")), 3000);
    // Counting distinct (invno, invcode) pairs proves that no invoice key repeats.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from (select distinct invno, invcode from tb_bill) t")), 3000);
    EXPECT_GT(scalar(QStringLiteral("select count(*) from tb_bill where status = 3")), 0);
    // Every return, status 2, has a status 4 invoice whose invno is its ordinvno. The two counts
    // being equal means no status 4 invoice stands without a return.
    const auto returns = scalar(QStringLiteral("select count(*) from tb_bill where status = 2"));
    EXPECT_GT(returns, 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tb_bill where status = 4")), returns);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tb_bill r where r.status = 2 and not exists "
                                    "(select 1 from tb_bill s where s.status = 4 and s.invno = r.ordinvno)")),
              0);
    const auto text = [&](const QString& statement) {
        QSqlQuery query(db_);
        EXPECT_TRUE(query.exec(statement) && query.next()) << statement.toStdString();
        return query.value(0).toString();
    };
    EXPECT_EQ(text(QStringLiteral("select min(opentime) from tb_bill")), QStringLiteral("2024-01-01 08:00"));
    EXPECT_TRUE(text(QStringLiteral("select max(opentime) from tb_bill")).startsWith(QStringLiteral("2025-12-31 ")));
    // Characters 12 to 16 of opentime are "HH:MM". Comparing them as text keeps every invoice
    // within 08:00 to 20:00.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tb_bill where substr(opentime, 12, 5) < '08:00' "
                                    "or substr(opentime, 12, 5) >= '20:00'")),
              0);

    // Every sale's total is the sum of its goods lines, and its stock lines carry the sign of its kind.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tb_bill b where b.netprice <> (select coalesce(sum("
                                    "i.shopamount), 0) from tb_bill_item i where i.invno = b.invno and i.invcode = "
                                    "b.invcode)")),
              0);
    // coalesce makes an invoice with no item lines compare against 0 rather than NULL, which would
    // hide a mismatch.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tb_bill b where b.itemcount <> (select count(*) from "
                                    "tb_bill_shop s where s.invno = b.invno and s.invcode = b.invcode)")),
              0);
    // Status 3 stays out of the sales side. Sales minus returns must equal the plain sum of
    // tb_bill_shop, because returns are stored there negated.
    const auto sold = taldb::selectSum<2>(
        db_, u"tb_bill", u"netprice", QStringLiteral("select sum(netprice) from tb_bill where status in (1, 4)"), {});
    const auto returned = taldb::selectSum<2>(db_, u"tb_bill", u"netprice",
                                              QStringLiteral("select sum(netprice) from tb_bill where status = 2"), {});
    const auto stock = taldb::selectSum<2>(db_, u"tb_bill_shop", u"shopamount",
                                           QStringLiteral("select sum(shopamount) from tb_bill_shop"), {});
    ASSERT_TRUE(sold.value && returned.value && stock.value);
    EXPECT_EQ(sold.value->minus(*returned.value), stock.value);
}

// The names become test suffixes, for example
// Engines/MoneyDatabase.ReturnedAmountsSubtractExactly/SQLite. The PostgreSQL cases skip unless
// TALVANE_PG_TEST is set.
INSTANTIATE_TEST_SUITE_P(Engines, MoneyDatabase, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& paramInfo) {
                             return paramInfo.param == Engine::SQLite ? std::string("SQLite")
                                                                      : std::string("PostgreSQL");
                         });

// Only integers and whole-number text within the signed 64-bit range are counts. Doubles are
// refused even when whole, like 29.0, and so is text with a space, an empty string, a lone sign or
// 2^63. The unsigned 2^63 is refused too.
TEST(DecimalFromSql, AcceptsOnlyWholeCounts)
{
    EXPECT_EQ(taldb::minorUnitsOf(QVariant(qlonglong(-30010))), -30010);
    EXPECT_EQ(taldb::minorUnitsOf(QVariant(29)), 29);
    EXPECT_EQ(taldb::minorUnitsOf(QVariant()), 0) << "the SUM of no rows";
    EXPECT_EQ(taldb::minorUnitsOf(QVariant(QStringLiteral("-9223372036854775807"))), -kMax);
    for (const QVariant& bad :
         {QVariant(0.29), QVariant(29.0), QVariant(QStringLiteral("0.29")),
          QVariant(QStringLiteral("9223372036854775808")), QVariant(QStringLiteral(" 29")),
          QVariant(QStringLiteral("")), QVariant(QStringLiteral("-")), QVariant(qulonglong(9223372036854775808ULL))})
        EXPECT_FALSE(taldb::minorUnitsOf(bad)) << bad.toString().toStdString();

    // Rates hold four decimals, so 500 minor units is 0.0500. Read at scale 2 the same column is
    // refused.
    EXPECT_EQ(taldb::decimalFromSql<4>(QVariant(qlonglong(500)), u"tb_slxx", u"taxrate"),
              taldb::Rate::fromMinorUnits(500));
    EXPECT_FALSE(taldb::decimalFromSql<2>(QVariant(qlonglong(500)), u"tb_slxx", u"taxrate")) << "rates hold 4";
    EXPECT_EQ(taldb::sqlValueFromText(u"0.05", u"tb_slxx", u"taxrate"), QVariant(qlonglong(500)));
    EXPECT_FALSE(taldb::sqlValueFromText(u"0.05", u"tb_bill", u"capprice"));
    // 0.005 has one decimal more than netprice holds and is refused by default. With RoundHalfUp
    // the half fen rounds up to 1.
    EXPECT_FALSE(taldb::sqlValueFromText(u"0.005", u"tb_bill", u"netprice"));
    EXPECT_EQ(taldb::sqlValueFromText(u"0.005", u"tb_bill", u"netprice", taldb::ExcessDecimals::RoundHalfUp),
              QVariant(qlonglong(1)));
}

} // namespace
