// SPDX-License-Identifier: MIT
#include "connection_string.h"
#include "core/data_module.h"
#include "core/gbk.h"
#include "core/gbk_validator.h"
#include "core/query_grid_model.h"
#include "core/readout_model.h"
#include "core/sql.h"
#include "core/transaction.h"
#include "support/fakes.h"
#include "support/temp_database.h"
#include "support/window_driver.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSqlError>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace talvane;
using talvane::fixtures::ScriptedPrompt;

namespace {

// Opens a fresh SQLite database per test, then builds the `Sql` helper over that connection with
// the scripted prompt receiving its error messages.
class SqliteFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(data_.open(fixtures::sqliteConnectionString(fixtures::createSqliteDatabase(dir_))), std::nullopt);
        // `sql_` is optional so it can be built only after the database is open.
        sql_.emplace(data_.database(), prompt_);
    }

    QTemporaryDir dir_;
    Tdata data_{dir_.path()};
    ScriptedPrompt prompt_;
    std::optional<Sql> sql_;
};

using SqlHelper = SqliteFixture;

TEST_F(SqlHelper, BindsEveryValueAndReadsRowsBack)
{
    // The value holds quotes, a statement terminator and a comment marker. Because it is bound, it
    // is stored and read back verbatim, and the table keeps both rows.
    const QString hostile = QStringLiteral("O'Brien'); delete from tb_guest; --");
    EXPECT_TRUE(sql_->execute(QStringLiteral("insert into tb_guest values(?)"), {hostile}));
    EXPECT_TRUE(sql_->execute(QStringLiteral("insert into tb_guest values(?)"), {QStringLiteral("张三")}));

    auto rows = sql_->select(QStringLiteral("select guest_name from tb_guest where guest_name <> ? order by 1"),
                             {QStringLiteral("张三")});
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->value(0).toString(), hostile);
    // The bound `<>` filter leaves exactly one row.
    EXPECT_FALSE(rows->next());

    // A select keeps its rows whatever its text starts with, leading blanks included.
    rows = sql_->select(QStringLiteral("  select count(*) from tb_guest"));
    ASSERT_TRUE(rows && rows->next());
    // Both inserted rows are counted.
    EXPECT_EQ(rows->value(0).toInt(), 2);

    // `scalar` returns an empty optional on failure, and otherwise the first column of the first
    // row.
    const auto count = sql_->scalar(QStringLiteral("select count(*) from tb_guest where guest_name = ?"), {hostile});
    ASSERT_TRUE(count);
    EXPECT_EQ(count->toInt(), 1);
    const auto none = sql_->scalar(QStringLiteral("select guest_name from tb_guest where guest_name = ?"), {"李四"});
    ASSERT_TRUE(none);
    // A query that finds no row gives a present optional holding an invalid QVariant.
    EXPECT_FALSE(none->isValid()) << "no row";
    const auto null = sql_->scalar(QStringLiteral("select max(guest_name) from tb_guest where 1 = 0"));
    ASSERT_TRUE(null);
    // A row whose value is NULL gives a valid QVariant that is null. Callers can therefore tell
    // apart failure, no row and NULL.
    EXPECT_TRUE(null->isValid() && null->isNull()) << "a row holding NULL";
    EXPECT_TRUE(prompt_.messages.isEmpty());
}

TEST_F(SqlHelper, ReportsErrorsByKindUnlessQuiet)
{
    EXPECT_FALSE(sql_->select(QStringLiteral("select * from no_table")));
    EXPECT_FALSE(sql_->scalar(QStringLiteral("select count(*) from no_table")));
    EXPECT_FALSE(sql_->execute(QStringLiteral("delete from no_table")));
    EXPECT_FALSE(sql_->execute(QStringLiteral("insert into tb_guest values(?)"), {}))
        << "a placeholder without its value fails instead of inserting NULL";
    // Each failure prompts once. `select` and `scalar` use the message with the full-width
    // exclamation mark, and `execute` uses the one without.
    EXPECT_EQ(prompt_.messages,
              (QStringList{"数据库连接错误！", "数据库连接错误！", "数据库连接错误", "数据库连接错误"}));

    prompt_.messages.clear();
    // `quiet()` still returns the failure but shows no prompt.
    EXPECT_FALSE(sql_->quiet().execute(QStringLiteral("delete from no_table")));
    EXPECT_FALSE(sql_->quiet().select(QStringLiteral("select * from no_table")));
    EXPECT_TRUE(prompt_.messages.isEmpty());
}

// Transactions on both engines: SQLite always, PostgreSQL when TALVANE_PG_TEST names a server.
class TransactionTest : public ::testing::TestWithParam<taldb::Engine> {
  protected:
    void SetUp() override
    {
        // The PostgreSQL case is skipped unless the environment variable holds connection info
        // that `specFromConninfo` can parse.
        if (GetParam() == taldb::Engine::PostgreSQL) {
            const QString conninfo = qEnvironmentVariable("TALVANE_PG_TEST");
            if (conninfo.isEmpty())
                GTEST_SKIP() << "TALVANE_PG_TEST not set";
            const auto spec = taldb::specFromConninfo(conninfo);
            ASSERT_TRUE(spec);
            // Both engines use the named connection `kConnection`, kept apart from the one the
            // data module opens.
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kConnection);
            db_.setHostName(spec->host);
            db_.setPort(spec->port);
            db_.setUserName(spec->user);
            db_.setDatabaseName(spec->dataSource);
        } else {
            ASSERT_TRUE(dir_.isValid());
            db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
            db_.setDatabaseName(dir_.filePath(QStringLiteral("t.db")));
        }
        ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
        sql_.emplace(db_, prompt_);
        // Any leftover table is dropped and the result ignored. The primary key on `n` lets a
        // repeated value make an insert fail.
        QSqlQuery(db_).exec(QStringLiteral("drop table if exists tx_probe"));
        ASSERT_TRUE(QSqlQuery(db_).exec(QStringLiteral("create table tx_probe (n integer primary key)")));
    }
    void TearDown() override
    {
        // The drop runs only on an open connection.
        if (db_.isOpen())
            QSqlQuery(db_).exec(QStringLiteral("drop table if exists tx_probe"));
        db_.close();
        // `db_` is reset before `removeDatabase` so that no QSqlDatabase still refers to the
        // connection being removed.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }

    // Inserts go through `sql_`, so a failed insert also shows its prompt.
    bool insert(int n) { return sql_->execute(QStringLiteral("insert into tx_probe values(?)"), {n}); }
    // Reads the table directly rather than through `sql_`, sorted by `n`.
    QList<int> stored()
    {
        QList<int> values;
        QSqlQuery query(db_);
        query.exec(QStringLiteral("select n from tx_probe order by n"));
        while (query.next())
            values << query.value(0).toInt();
        return values;
    }

    static inline const QString kConnection = QStringLiteral("transaction_test");
    QTemporaryDir dir_;
    QSqlDatabase db_;
    ScriptedPrompt prompt_;
    std::optional<Sql> sql_;
};

TEST_P(TransactionTest, AFailingThirdStatementLeavesTheFirstTwoUndone)
{
    // The third insert repeats key 1 and fails, so the first two are rolled back too. Only the
    // failing execute prompts.
    const bool committed = RunTransaction(db_, [&] { return insert(1) && insert(2) && insert(1); });
    EXPECT_FALSE(committed);
    EXPECT_EQ(stored(), QList<int>{});
    EXPECT_EQ(prompt_.messages, QStringList{"数据库连接错误"});

    EXPECT_TRUE(RunTransaction(db_, [&] { return insert(1) && insert(2); }));
    EXPECT_EQ(stored(), (QList<int>{1, 2}));

    // Both inserts succeeded, yet the block returning false rolls the transaction back.
    EXPECT_FALSE(RunTransaction(db_, [&] { return insert(3) && false; })) << "the block's own no rolls back";
    EXPECT_EQ(stored(), (QList<int>{1, 2}));
}

TEST_P(TransactionTest, RollsBackATransactionLeftOpenBeforeBeginning)
{
    // A transaction is opened directly on `db_` and left open holding row 7.
    ASSERT_TRUE(db_.transaction());
    ASSERT_TRUE(insert(7)) << "an earlier writer's row, never committed";
    // RunTransaction first rolls back the open transaction, so only 8 is stored.
    EXPECT_TRUE(RunTransaction(db_, [&] { return insert(8); }));
    EXPECT_EQ(stored(), QList<int>{8});
}

TEST_P(TransactionTest, ANestedBlockIsRefusedAndAThrowingBlockRollsBack)
{
    bool innerRan = false;
    bool inner = true;
    EXPECT_TRUE(RunTransaction(db_, [&] {
        // A RunTransaction on a connection already inside one returns false without running its
        // block.
        inner = RunTransaction(db_, [&] { return innerRan = true; });
        return insert(1);
    }));
    EXPECT_FALSE(inner);
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(stored(), QList<int>{1}) << "the outer transaction goes on after the refused inner one";

    // The exception passes out of RunTransaction after the rollback, so row 2 is not stored.
    EXPECT_THROW(RunTransaction(db_,
                                [&]() -> bool {
                                    insert(2);
                                    throw std::runtime_error("block failed");
                                }),
                 std::runtime_error);
    EXPECT_EQ(stored(), QList<int>{1});
    // A later transaction still succeeds, so the failed one did not leave the connection inside a
    // transaction.
    EXPECT_TRUE(RunTransaction(db_, [&] { return insert(3); })) << "the connection is free again";
    EXPECT_EQ(stored(), (QList<int>{1, 3}));
}

INSTANTIATE_TEST_SUITE_P(Engines, TransactionTest, ::testing::Values(taldb::Engine::SQLite, taldb::Engine::PostgreSQL),
                         [](const auto& paramInfo) {
                             // Names the instances SQLite and PostgreSQL in the test names.
                             return paramInfo.param == taldb::Engine::SQLite ? std::string("SQLite")
                                                                             : std::string("PostgreSQL");
                         });

using QueryGrid = SqliteFixture;

// The text of n fen, worked out independently of the decimal type.
QString fen(qint64 n) { return QStringLiteral("%1.%2").arg(n / 100).arg(n % 100, 2, 10, QLatin1Char('0')); }

// The first column is text with a caption. The second is a decimal tied to tb_bill.netprice. A
// third query column has no entry, so its header falls back to the field name.
const QList<GridColumn> kInvoiceColumns = {
    GridColumn::text(QStringLiteral("发票号码")),
    GridColumn::decimal(QStringLiteral("发票额"), QStringLiteral("tb_bill"), QStringLiteral("netprice"))};

TEST_F(QueryGrid, ShowsCaptionsAndMoneyRightAlignedInItsExactDigits)
{
    const QString insert = QStringLiteral("insert into tb_bill(invno, netprice, status) values(?, ?, 1)");
    // Amounts are in fen: 29 shows as 0.29, and -1250 as -12.50. The last value is 2^53 + 1, which
    // a double cannot hold exactly, yet it shows every digit.
    const qint64 amounts[] = {29, 123456710, -1250, 9007199254740993};
    for (qsizetype i = 0; i < 4; ++i)
        ASSERT_TRUE(sql_->execute(insert, {QString::number(i + 1), qlonglong(amounts[i])}));
    // The fifth row has a NULL amount, which shows as an empty cell.
    ASSERT_TRUE(sql_->execute(insert, {QStringLiteral("5"), QVariant()}));

    QueryGridModel model(*sql_, kInvoiceColumns);
    // The status value is bound rather than written into the text.
    ASSERT_TRUE(model.setStatement(
        QStringLiteral("select invno, netprice, status from tb_bill where status = ? order by invno"), {1}));
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("发票号码"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("发票额"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("status")) << "no caption given";
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.data(model.index(row, 1)).toString();
    EXPECT_EQ(shown, (QStringList{"0.29", "1234567.10", "-12.50", "90071992547409.93", ""}))
        << "beyond a double's 53 bits too; no amount shows an empty cell, not 0.00";
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
    const auto alignment = [&](int column) {
        return model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    EXPECT_TRUE(alignment(1) & Qt::AlignRight);
    EXPECT_FALSE(alignment(0) & Qt::AlignRight);
    EXPECT_TRUE(prompt_.messages.isEmpty());

    // Replaces the column descriptions on the loaded rows. The second column now has 0 decimals.
    model.setColumns({GridColumn::text(QString()),
                      GridColumn::decimal(QString(), QStringLiteral("tb_bill"), QStringLiteral("netprice"), 0)});
    // Row 2 holds -1250 fen, that is -12.50, which with 0 decimals shows as -13.
    EXPECT_EQ(model.data(model.index(2, 1)).toString(), QStringLiteral("-13")) << "fewer decimals round half up";

    EXPECT_FALSE(model.setStatement(QStringLiteral("select * from no_table")));
    // A failed statement leaves the model empty, with one prompt in the `select` wording.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(prompt_.messages, QStringList{"数据库连接错误！"});
}

TEST_F(QueryGrid, AMillionRowsAreReadOnlyAsFarAsTheViewScrolls)
{
    constexpr int kRows = 1000000;
    // Inserts a million rows. Row `i` gets invno `i` zero-padded to 8 digits, for example 42
    // becomes 00000042, and netprice `i` fen.
    ASSERT_TRUE(
        sql_->execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?)"
                                     " insert into tb_bill(invno, netprice, status) select substr('0000000' "
                                     "|| i, -8, 8), i, 1 from n"),
                      {kRows}));
    ASSERT_EQ(sql_->scalar(QStringLiteral("select count(*) from tb_bill"))->toInt(), kRows);

    QueryGridModel model(*sql_, kInvoiceColumns);
    QTableView view;
    view.setModel(&model);
    ASSERT_TRUE(model.setStatement(QStringLiteral("select invno, netprice from tb_bill where status = ?"), {1}));
    // Only a first batch is fetched, fewer than 1000 rows. With no order by, the test expects
    // insertion order, so row k (1-based) shows `fen(k)`.
    const int firstBatch = model.rowCount();
    EXPECT_GT(firstBatch, 0);
    EXPECT_LT(firstBatch, 1000);
    EXPECT_TRUE(model.canFetchMore());
    EXPECT_EQ(model.data(model.index(firstBatch - 1, 1)).toString(), fen(firstBatch));

    // Other windows write on the same connection while the grid still has rows to fetch.
    EXPECT_FALSE(RunTransaction(sql_->database(), [&] {
        return sql_->execute(QStringLiteral("insert into tb_guest values(?)"), {QStringLiteral("张三")}) &&
               sql_->execute(QStringLiteral("insert into no_table values(1)"));
    }));
    EXPECT_TRUE(RunTransaction(sql_->database(), [&] {
        return sql_->execute(QStringLiteral("insert into tb_guest values(?)"), {QStringLiteral("李四")});
    }));

    view.scrollToBottom();
    // Fetching resumes after those writes and stays in order. The model grows but never reads all
    // rows, and its last row still shows the amount for its position.
    model.fetchMore();
    EXPECT_GT(model.rowCount(), firstBatch);
    EXPECT_LT(model.rowCount(), kRows);
    EXPECT_EQ(model.data(model.index(model.rowCount() - 1, 1)).toString(), fen(model.rowCount()));
}

TEST(ReadoutModel, ShowsNamedTextsUnderTheirCaptionsReadOnly)
{
    // Each pair gives a key and its caption, and the columns follow the order of the pairs.
    ReadoutModel model(
        {{QStringLiteral("code"), QStringLiteral("发票代码")}, {QStringLiteral("no"), QStringLiteral("号码")}});
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("发票代码"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("号码"));

    // `appendReadout` returns the new row's index. The key with no column is dropped, so there are
    // still two columns.
    EXPECT_EQ(model.appendReadout({{"no", "00000001"}, {"unshown", "x"}}), 0);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.text(0, QStringLiteral("code")), QString()) << "a text the device did not give stays empty";
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("00000001"));
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    // A row beyond the end also gives empty text.
    EXPECT_EQ(model.text(5, QStringLiteral("no")), QString());

    model.clearRows();
    EXPECT_EQ(model.rowCount(), 0);
    // `clearRows` removes the rows but keeps the captions.
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("号码"));
}

// An input method hands over a whole word at once.
void commitWord(QLineEdit& edit, const QString& word)
{
    // The event carries only a commit string, sent straight to the edit, as an input method does
    // with a finished word.
    QInputMethodEvent event;
    event.setCommitString(word);
    QCoreApplication::sendEvent(&edit, &event);
}

TEST(GbkLengthValidator, CountsChineseAsTwoBytesAndRefusesWhatWouldNotFit)
{
    // Each case is a byte limit, the typed text and the text expected to remain.
    struct Case {
        int limit;
        QString typed;
        QString kept;
    };
    // With limit 6, 中国人 uses 6 bytes and 民 is refused. With limit 6, abc中 uses 5, 国 would make 7
    // and is refused, then d fits at 6. With limit 8, ก and ¥ are dropped although room remains,
    // so a character can be refused for its encoding, not only its length.
    const Case cases[] = {
        {20, QStringLiteral("abc"), QStringLiteral("abc")},
        {6, QStringLiteral("中国人民"), QStringLiteral("中国人")},
        {5, QStringLiteral("a中国人"), QStringLiteral("a中国")},
        {6, QStringLiteral("abc中国d"), QStringLiteral("abc中d")},
        {8, QStringLiteral("aกb¥c"), QStringLiteral("abc")},
        {4, QStringLiteral("aé·"), QStringLiteral("aé")},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* edit = new QLineEdit(&window);
        // The object name lets WindowDriver find the edit inside its window.
        edit->setObjectName(QStringLiteral("Edt_outUnit"));
        LimitGbkBytes(*edit, c.limit);
        fixtures::WindowDriver(window).type(QStringLiteral("Edt_outUnit"), c.typed);
        EXPECT_EQ(edit->text(), c.kept) << c.typed.toStdString() << " into " << c.limit << " bytes";
        // Whatever is kept never measures more than the limit.
        EXPECT_LE(gbkLength(edit->text()), c.limit);
    }

    QLineEdit payer;
    LimitGbkBytes(payer, 6);
    commitWord(payer, QStringLiteral("中国人民"));
    // 中国人民 needs 8 bytes against a limit of 6, so none of it is taken.
    EXPECT_EQ(payer.text(), QString()) << "a word that does not fit is refused whole";
    commitWord(payer, QStringLiteral("😀"));
    EXPECT_EQ(payer.text(), QString()) << "no GBK form";
    commitWord(payer, QStringLiteral("中国"));
    QTest::keyClicks(&payer, QStringLiteral("x"));
    EXPECT_EQ(payer.text(), QStringLiteral("中国x"));
    QTest::keyClick(&payer, Qt::Key_Backspace);
    commitWord(payer, QStringLiteral("人"));
    // 中国 takes 4 bytes and x makes 5. Backspace removes x, then 人 brings the text to exactly 6.
    EXPECT_EQ(payer.text(), QStringLiteral("中国人"));
}

} // namespace
