// SPDX-License-Identifier: MIT
#include "schema.h"

#include "password_hash.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <iterator>

static void initSchemaResources() { Q_INIT_RESOURCE(taldb_schema); }

namespace taldb {

namespace {

// One script serves both engines: it uses only types and statements that both understand.
QString readScript()
{
    initSchemaResources();
    QFile file(QStringLiteral(":/taldb/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString withoutComments(const QString& script)
{
    QStringList kept;
    for (const QString& line : script.split(u'\n')) {
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            kept << line;
    }
    return kept.join(u'\n');
}

// The daily sales summary, per machine. Each trigger applies the change of one row of tb_bill or tb_bill_shop to the
// join of the two: a goods line counts once for every invoice row of its machine with its number and code, on that
// invoice's day. Counters sharing a database may use the same codes and numbers, so the machine number is part of
// every join and of every summary row. Keys may be
// NULL, so rows are matched with the engine's null-safe equality (%EQ%); %R% is the row (NEW or OLD) and %S% the
// sign of the change.
const char* const kSummaryTable = "CREATE TABLE tb_sales_day (machineno VARCHAR(16), saleday VARCHAR(10), shopname "
                                  "VARCHAR(20), shopunint VARCHAR(8), nlines BIGINT, "
                                  "numlines BIGINT, shopnum BIGINT, amountlines BIGINT, shopamount BIGINT)";
const char* const kSummaryIndex = "CREATE INDEX ix_sales_day ON tb_sales_day (machineno, saleday, shopname, shopunint)";
const char* const kSummaryColumns =
    "(machineno, saleday, shopname, shopunint, nlines, numlines, shopnum, amountlines, shopamount)";

// A goods line %R% joins its machine's invoices with its number and code.
const char* const kLineAdd =
    "INSERT INTO tb_sales_day %COLS% SELECT DISTINCT %R%.machineno, substr(b.opentime, 1, 10), %R%.shopname, "
    "%R%.shopunint, 0, 0, 0, 0, 0 FROM tb_bill b WHERE b.machineno = %R%.machineno AND b.invno = %R%.invno AND "
    "b.invcode = %R%.invcode AND b.opentime IS NOT NULL AND NOT EXISTS (SELECT 1 FROM tb_sales_day s WHERE "
    "s.machineno = %R%.machineno AND s.saleday = substr(b.opentime, 1, 10) AND s.shopname %EQ% %R%.shopname AND "
    "s.shopunint %EQ% %R%.shopunint)";
const char* const kLineApply =
    "UPDATE tb_sales_day SET (nlines, numlines, shopnum, amountlines, shopamount) = (SELECT tb_sales_day.nlines %S% "
    "count(*), tb_sales_day.numlines %S% count(*) * (CASE WHEN %R%.shopnum IS NULL THEN 0 ELSE 1 END), "
    "tb_sales_day.shopnum %S% count(*) * coalesce(%R%.shopnum, 0), tb_sales_day.amountlines %S% count(*) * (CASE "
    "WHEN %R%.shopamount IS NULL THEN 0 ELSE 1 END), tb_sales_day.shopamount %S% count(*) * coalesce(%R%.shopamount, "
    "0) FROM tb_bill b WHERE b.machineno = %R%.machineno AND b.invno = %R%.invno AND b.invcode = %R%.invcode AND "
    "substr(b.opentime, 1, 10) = tb_sales_day.saleday) WHERE tb_sales_day.machineno = %R%.machineno AND "
    "tb_sales_day.shopname %EQ% %R%.shopname AND tb_sales_day.shopunint %EQ% %R%.shopunint AND tb_sales_day.saleday "
    "IN (SELECT substr(b.opentime, 1, 10) FROM tb_bill b WHERE b.machineno = %R%.machineno AND b.invno = %R%.invno "
    "AND b.invcode = %R%.invcode)";
const char* const kLineTidy =
    "DELETE FROM tb_sales_day WHERE nlines = 0 AND machineno = %R%.machineno AND shopname %EQ% %R%.shopname AND "
    "shopunint %EQ% %R%.shopunint AND saleday IN (SELECT substr(b.opentime, 1, 10) FROM tb_bill b WHERE b.machineno "
    "= %R%.machineno AND b.invno = %R%.invno AND b.invcode = %R%.invcode)";

// An invoice %R% joins its machine's goods lines with its number and code, all on its day.
const char* const kBillAdd =
    "INSERT INTO tb_sales_day %COLS% SELECT DISTINCT %R%.machineno, substr(%R%.opentime, 1, 10), l.shopname, "
    "l.shopunint, 0, 0, 0, 0, 0 FROM tb_bill_shop l WHERE l.machineno = %R%.machineno AND l.invno = %R%.invno AND "
    "l.invcode = %R%.invcode AND %R%.opentime IS NOT NULL AND NOT EXISTS (SELECT 1 FROM tb_sales_day s WHERE "
    "s.machineno = %R%.machineno AND s.saleday = substr(%R%.opentime, 1, 10) AND s.shopname %EQ% l.shopname AND "
    "s.shopunint %EQ% l.shopunint)";
const char* const kBillApply =
    "UPDATE tb_sales_day SET (nlines, numlines, shopnum, amountlines, shopamount) = (SELECT tb_sales_day.nlines %S% "
    "count(*), tb_sales_day.numlines %S% count(l.shopnum), tb_sales_day.shopnum %S% coalesce(sum(l.shopnum), 0), "
    "tb_sales_day.amountlines %S% count(l.shopamount), tb_sales_day.shopamount %S% coalesce(sum(l.shopamount), 0) "
    "FROM tb_bill_shop l WHERE l.machineno = %R%.machineno AND l.invno = %R%.invno AND l.invcode = %R%.invcode AND "
    "l.shopname %EQ% tb_sales_day.shopname AND l.shopunint %EQ% tb_sales_day.shopunint) WHERE tb_sales_day.machineno "
    "= %R%.machineno AND tb_sales_day.saleday = substr(%R%.opentime, 1, 10)";
const char* const kBillTidy = "DELETE FROM tb_sales_day WHERE nlines = 0 AND machineno = %R%.machineno AND saleday = "
                              "substr(%R%.opentime, 1, 10)";

// Whether an invoice row has goods lines at all: the issuing commit writes the invoice before its lines, so the
// invoice's own trigger has nothing to do and skips the day's rows.
const char* const kBillHasLines = "EXISTS (SELECT 1 FROM tb_bill_shop l WHERE l.machineno = %R%.machineno AND "
                                  "l.invno = %R%.invno AND l.invcode = %R%.invcode)";

const char* const kBillKeys[] = {"machineno", "opentime", "invno", "invcode"};
const char* const kLineKeys[] = {"machineno", "invno", "invcode", "shopname", "shopunint", "shopnum", "shopamount"};

const char* const kSummaryTriggers[] = {"tr_sales_day_bill_ins", "tr_sales_day_bill_del", "tr_sales_day_bill_upd",
                                        "tr_sales_day_line_ins", "tr_sales_day_line_del", "tr_sales_day_line_upd"};

QString nullSafeEqual(Engine engine)
{
    return engine == Engine::SQLite ? QStringLiteral("IS") : QStringLiteral("IS NOT DISTINCT FROM");
}

QString fill(const char* text, Engine engine, const char* row, char sign)
{
    QString s = QString::fromLatin1(text);
    s.replace(QStringLiteral("%COLS%"), QString::fromLatin1(kSummaryColumns));
    s.replace(QStringLiteral("%EQ%"), nullSafeEqual(engine));
    s.replace(QStringLiteral("%R%"), QString::fromLatin1(row));
    s.replace(QStringLiteral("%S%"), QString(QLatin1Char(sign)));
    return s;
}

// The statements that add (+) or take away (-) one row's share of the join.
QStringList billChange(Engine engine, const char* row, char sign)
{
    QStringList s;
    if (sign == '+')
        s << fill(kBillAdd, engine, row, sign);
    s << fill(kBillApply, engine, row, sign);
    if (sign == '-')
        s << fill(kBillTidy, engine, row, sign);
    return s;
}

QStringList lineChange(Engine engine, const char* row, char sign)
{
    QStringList s;
    if (sign == '+')
        s << fill(kLineAdd, engine, row, sign);
    s << fill(kLineApply, engine, row, sign);
    if (sign == '-')
        s << fill(kLineTidy, engine, row, sign);
    return s;
}

// OLD.a IS NOT NEW.a OR ...: an update that rewrites a key with its own value changes nothing.
QString changedKeys(Engine engine, const auto& keys)
{
    const QString differs = engine == Engine::SQLite ? QStringLiteral("IS NOT") : QStringLiteral("IS DISTINCT FROM");
    QStringList parts;
    for (const char* key : keys)
        parts << QStringLiteral("OLD.%1 %2 NEW.%1").arg(QLatin1String(key), differs);
    return parts.join(QStringLiteral(" OR "));
}

QString keyList(const auto& keys)
{
    QStringList parts;
    for (const char* key : keys)
        parts << QString::fromLatin1(key);
    return parts.join(QStringLiteral(", "));
}

QString body(const QStringList& statements) { return statements.join(QStringLiteral("; ")) + QStringLiteral(";"); }

QStringList sqliteTriggers()
{
    const Engine e = Engine::SQLite;
    auto trigger = [](const char* name, const QString& when, const QString& guard, const QStringList& statements) {
        return QStringLiteral("CREATE TRIGGER %1 AFTER %2%3 BEGIN %4 END")
            .arg(QLatin1String(name), when, guard.isEmpty() ? QString() : QStringLiteral(" WHEN ") + guard,
                 body(statements));
    };
    const QString bill = QStringLiteral(" ON tb_bill FOR EACH ROW");
    const QString line = QStringLiteral(" ON tb_bill_shop FOR EACH ROW");
    return {trigger(kSummaryTriggers[0], QStringLiteral("INSERT") + bill, fill(kBillHasLines, e, "NEW", '+'),
                    billChange(e, "NEW", '+')),
            trigger(kSummaryTriggers[1], QStringLiteral("DELETE") + bill, fill(kBillHasLines, e, "OLD", '+'),
                    billChange(e, "OLD", '-')),
            trigger(kSummaryTriggers[2], QStringLiteral("UPDATE OF ") + keyList(kBillKeys) + bill,
                    changedKeys(e, kBillKeys), billChange(e, "OLD", '-') + billChange(e, "NEW", '+')),
            trigger(kSummaryTriggers[3], QStringLiteral("INSERT") + line, {}, lineChange(e, "NEW", '+')),
            trigger(kSummaryTriggers[4], QStringLiteral("DELETE") + line, {}, lineChange(e, "OLD", '-')),
            trigger(kSummaryTriggers[5], QStringLiteral("UPDATE OF ") + keyList(kLineKeys) + line,
                    changedKeys(e, kLineKeys), lineChange(e, "OLD", '-') + lineChange(e, "NEW", '+'))};
}

QStringList postgresTriggers()
{
    const Engine e = Engine::PostgreSQL;
    auto function = [](const char* name, const QString& guardOld, const QString& guardNew, const QStringList& minus,
                       const QStringList& plus) {
        // Counters sharing the database store invoices at the same time. Under READ COMMITTED two transactions
        // would each miss the other's new summary row and insert one of their own, and every later change would
        // then count twice; the lock makes them take turns, and each statement after it sees the rows committed
        // before. SQLite has one writer at a time by itself.
        return QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $body$ BEGIN "
                              "LOCK TABLE tb_sales_day IN SHARE ROW EXCLUSIVE MODE; "
                              "IF TG_OP <> 'INSERT' AND %2 THEN %3 END IF; "
                              "IF TG_OP <> 'DELETE' AND %4 THEN %5 END IF; "
                              "RETURN NULL; END $body$")
            .arg(QLatin1String(name), guardOld, body(minus), guardNew, body(plus));
    };
    auto trigger = [](const char* name, const QString& event, const char* table, const QString& guard,
                      const char* procedure) {
        return QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 FOR EACH ROW%4 EXECUTE FUNCTION %5()")
            .arg(QLatin1String(name), event, QLatin1String(table),
                 guard.isEmpty() ? QString() : QStringLiteral(" WHEN (") + guard + u')', QLatin1String(procedure));
    };
    return {function("tf_sales_day_bill", fill(kBillHasLines, e, "OLD", '+'), fill(kBillHasLines, e, "NEW", '+'),
                     billChange(e, "OLD", '-'), billChange(e, "NEW", '+')),
            function("tf_sales_day_line", QStringLiteral("true"), QStringLiteral("true"), lineChange(e, "OLD", '-'),
                     lineChange(e, "NEW", '+')),
            trigger(kSummaryTriggers[0], QStringLiteral("INSERT"), "tb_bill", {}, "tf_sales_day_bill"),
            trigger(kSummaryTriggers[1], QStringLiteral("DELETE"), "tb_bill", {}, "tf_sales_day_bill"),
            trigger(kSummaryTriggers[2], QStringLiteral("UPDATE OF ") + keyList(kBillKeys), "tb_bill",
                    changedKeys(e, kBillKeys), "tf_sales_day_bill"),
            trigger(kSummaryTriggers[3], QStringLiteral("INSERT"), "tb_bill_shop", {}, "tf_sales_day_line"),
            trigger(kSummaryTriggers[4], QStringLiteral("DELETE"), "tb_bill_shop", {}, "tf_sales_day_line"),
            trigger(kSummaryTriggers[5], QStringLiteral("UPDATE OF ") + keyList(kLineKeys), "tb_bill_shop",
                    changedKeys(e, kLineKeys), "tf_sales_day_line")};
}

// The summary of the invoices already stored.
const char* const kSummaryFill =
    "INSERT INTO tb_sales_day (machineno, saleday, shopname, shopunint, nlines, numlines, shopnum, amountlines, "
    "shopamount) SELECT b.machineno, substr(b.opentime, 1, 10), a.shopname, a.shopunint, count(*), count(a.shopnum), "
    "coalesce(sum(a.shopnum), 0), count(a.shopamount), coalesce(sum(a.shopamount), 0) FROM tb_bill_shop a, tb_bill b "
    "WHERE a.machineno = b.machineno AND a.invno = b.invno AND a.invcode = b.invcode AND b.opentime IS NOT NULL "
    "GROUP BY b.machineno, substr(b.opentime, 1, 10), a.shopname, a.shopunint";

QStringList dropSalesSummary(Engine engine)
{
    QStringList s;
    for (const char* trigger : kSummaryTriggers) {
        const bool onBill = QLatin1String(trigger).contains(QLatin1String("_bill_"));
        s << (engine == Engine::SQLite ? QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger))
                                       : QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2")
                                             .arg(QLatin1String(trigger),
                                                  onBill ? QStringLiteral("tb_bill") : QStringLiteral("tb_bill_shop")));
    }
    if (engine == Engine::PostgreSQL)
        s << QStringLiteral("DROP FUNCTION IF EXISTS tf_sales_day_bill()")
          << QStringLiteral("DROP FUNCTION IF EXISTS tf_sales_day_line()");
    s << QStringLiteral("DROP TABLE IF EXISTS tb_sales_day");
    return s;
}

std::optional<QString> execAll(QSqlDatabase& db, const QStringList& statements)
{
    QSqlQuery query(db);
    for (const QString& statement : statements) {
        if (!query.exec(statement))
            return query.lastError().text();
    }
    return std::nullopt;
}

} // namespace

QStringList salesSummaryStatements(Engine engine)
{
    QStringList s{QString::fromLatin1(kSummaryTable), QString::fromLatin1(kSummaryIndex)};
    return s + (engine == Engine::SQLite ? sqliteTriggers() : postgresTriggers());
}

Engine engineOf(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL") ? Engine::PostgreSQL : Engine::SQLite;
}

bool salesSummaryReady(const QSqlDatabase& db)
{
    // The triggers are looked up with the tables they belong to: a restore that made the invoice tables again
    // without them leaves the summary table behind, stale. On PostgreSQL the trigger functions must also take
    // their turns on the summary (an older database's do not): otherwise counters storing at once may have
    // counted a day's row twice. A summary without the machine number lumps the counters of a shared database
    // together and counts an invoice once for every counter that used its code and number.
    const bool sqlite = engineOf(db) == Engine::SQLite;
    QSqlQuery query(db);
    const QString statement =
        sqlite ? QStringLiteral("select count(*) from sqlite_master where type = 'trigger' and name like "
                                "'tr_sales_day_%' and tbl_name in ('tb_bill', 'tb_bill_shop') and exists (select 1 "
                                "from pragma_table_info('tb_sales_day') where name = 'machineno')")
               : QStringLiteral("select count(*) from pg_trigger t join pg_class c on c.oid = t.tgrelid where "
                                "t.tgname like 'tr_sales_day_%' and c.oid in (to_regclass('tb_bill'), "
                                "to_regclass('tb_bill_shop')) and exists (select 1 from pg_attribute where attrelid "
                                "= to_regclass('tb_sales_day') and attname = 'machineno' and not attisdropped) and "
                                "(select count(*) from pg_proc p where p.oid in (to_regproc('tf_sales_day_bill'), "
                                "to_regproc('tf_sales_day_line')) and p.prosrc like '%LOCK TABLE tb_sales_day%') = 2");
    if (!query.exec(statement) || !query.next())
        return false;
    return query.value(0).toInt() == static_cast<int>(std::size(kSummaryTriggers));
}

QStringList salesSummaryRebuildStatements(Engine engine)
{
    return dropSalesSummary(engine) + salesSummaryStatements(engine) + QStringList{QString::fromLatin1(kSummaryFill)};
}

std::optional<QString> rebuildSalesSummary(QSqlDatabase& db)
{
    const Engine engine = engineOf(db);
    if (!db.transaction())
        return db.lastError().text();
    auto error = execAll(db, salesSummaryRebuildStatements(engine));
    if (error) {
        db.rollback();
        return error;
    }
    if (!db.commit())
        return db.lastError().text();
    return std::nullopt;
}

QStringList tableNames()
{
    return {QStringLiteral("tb_bill"),           QStringLiteral("tb_bill_item"),
            QStringLiteral("tb_bill_shop"),      QStringLiteral("tb_billtemp"),
            QStringLiteral("tb_bill_itemtemp"),  QStringLiteral("tb_bill_shoptemp"),
            QStringLiteral("tb_billtrain"),      QStringLiteral("tb_bill_itemtrain"),
            QStringLiteral("tb_bill_shoptrain"), QStringLiteral("tb_userpassword"),
            QStringLiteral("tb_identinfo"),      QStringLiteral("tb_slxx"),
            QStringLiteral("tb_taxinfo"),        QStringLiteral("td_billstatus"),
            QStringLiteral("tb_item"),           QStringLiteral("tb_class"),
            QStringLiteral("tb_guest"),          QStringLiteral("tb_paymode"),
            QStringLiteral("tb_declare"),        QStringLiteral("tb_invinfoup"),
            QStringLiteral("tb_printsetup"),     QStringLiteral("tb_defaultprintsetup"),
            QStringLiteral("tb_schema_version")};
}

QStringList schemaStatements()
{
    QStringList statements;
    // No statement of the script contains a semicolon inside a literal.
    for (const QString& part : withoutComments(readScript()).split(u';')) {
        const QString statement = part.trimmed();
        if (!statement.isEmpty())
            statements << statement;
    }
    return statements;
}

std::optional<QString> createSchema(QSqlDatabase& db)
{
    if (db.tables().contains(QStringLiteral("tb_userpassword"), Qt::CaseInsensitive))
        return QStringLiteral("the database already holds talvane tables");
    const QStringList statements = schemaStatements();
    if (statements.isEmpty())
        return QStringLiteral("the schema script is missing");
    if (!db.transaction())
        return db.lastError().text();
    // A summary left behind by invoice tables dropped before is derived data of no table here: it goes first.
    const Engine engine = engineOf(db);
    if (auto error = execAll(db, statements + dropSalesSummary(engine) + salesSummaryStatements(engine))) {
        db.rollback();
        return error;
    }
    if (!db.commit())
        return db.lastError().text();
    return std::nullopt;
}

QStringList stagingTableNames()
{
    return {QStringLiteral("tb_billtemp"), QStringLiteral("tb_bill_itemtemp"), QStringLiteral("tb_bill_shoptemp")};
}

std::optional<QString> keyStagingByMachine(QSqlDatabase& db, const QString& machineNo)
{
    // A select of the column asks the engine itself, in the schema the connection searches; a failed probe outside
    // a transaction leaves the connection usable on both engines.
    auto hasColumn = [&db](const QString& table) {
        return QSqlQuery(db).exec(QStringLiteral("select machineno from %1 where 1=0").arg(table));
    };
    for (const QString& table : stagingTableNames()) {
        if (hasColumn(table))
            continue;
        QSqlQuery alter(db);
        // Another program may have added it meanwhile: only a column still missing is an error.
        if (!alter.exec(QStringLiteral("alter table %1 add column machineno VARCHAR(16)").arg(table)) &&
            !hasColumn(table))
            return alter.lastError().text();
    }
    if (!db.transaction())
        return db.lastError().text();
    QSqlQuery adopt(db);
    for (const QString& table : stagingTableNames()) {
        adopt.prepare(QStringLiteral("update %1 set machineno=? where machineno is null").arg(table));
        adopt.addBindValue(machineNo.isNull() ? QStringLiteral("") : machineNo);
        if (!adopt.exec()) {
            const QString error = adopt.lastError().text();
            db.rollback();
            return error;
        }
    }
    if (!db.commit())
        return db.lastError().text();
    return std::nullopt;
}

std::optional<QString> addOperator(QSqlDatabase& db, int userNo, const QString& name, const QString& password,
                                   int privilege)
{
    if (name.trimmed().isEmpty() || password.isEmpty())
        return QStringLiteral("operator name and password must not be empty");
    const auto hash = hashPassword(password.toStdString());
    if (!hash)
        return QStringLiteral("password hashing failed");
    QSqlQuery query(db);
    query.prepare(QStringLiteral("insert into tb_userpassword values(?,?,?,?)"));
    query.addBindValue(userNo);
    query.addBindValue(name.trimmed());
    query.addBindValue(QString::fromStdString(*hash));
    query.addBindValue(privilege);
    if (!query.exec())
        return query.lastError().text();
    return std::nullopt;
}

} // namespace taldb
