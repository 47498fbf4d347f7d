// SPDX-License-Identifier: MIT
#include "migrations.h"

#include "schema.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <iterator>

namespace taldb {

namespace {

bool isSqlite(const QSqlDatabase& db) { return engineOf(db) == Engine::SQLite; }

std::optional<QString> run(QSqlDatabase& db, const QString& statement, const QVariantList& values = {})
{
    QSqlQuery query(db);
    // PostgreSQL prepares no DDL: a statement without values runs as it stands.
    const bool ok = values.isEmpty() ? query.exec(statement) : [&] {
        if (!query.prepare(statement))
            return false;
        for (const QVariant& value : values)
            query.addBindValue(value);
        return query.exec();
    }();
    if (!ok)
        return query.lastError().text() + QStringLiteral(" (") + statement.left(120) + u')';
    return std::nullopt;
}

// The catalogue is asked rather than the table itself: a failed probe would end a PostgreSQL transaction.
bool hasTable(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery query(db);
    query.prepare(isSqlite(db) ? QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ?")
                               : QStringLiteral("select 1 from information_schema.tables where table_schema = "
                                                "current_schema() and table_name = ?"));
    query.addBindValue(table);
    return query.exec() && query.next();
}

bool hasColumn(const QSqlDatabase& db, const QString& table, const QString& column)
{
    QSqlQuery query(db);
    query.prepare(isSqlite(db) ? QStringLiteral("select 1 from pragma_table_info(?) where lower(name) = ?")
                               : QStringLiteral("select 1 from information_schema.columns where table_schema = "
                                                "current_schema() and table_name = ? and column_name = ?"));
    query.addBindValue(table);
    query.addBindValue(column);
    return query.exec() && query.next();
}

// ---------------------------------------------------------------------------------------------------------------
// Version 2: every invoice row carries its counter's machine number, lines their number within the invoice, and
// keys refuse a second copy; training invoices get tables of their own; one taxpayer row per machine.
// The statements are written out here as they stood for this version, so that later changes of the schema script
// do not change what this migration does.

struct AddedColumn {
    const char* table;
    const char* column;
    const char* type;
};

const AddedColumn kVersion2Columns[] = {
    // Staging tables of databases made before several counters shared one.
    {"tb_billtemp", "machineno", "VARCHAR(16)"},
    {"tb_bill_itemtemp", "machineno", "VARCHAR(16)"},
    {"tb_bill_shoptemp", "machineno", "VARCHAR(16)"},
    {"tb_bill", "machineno", "VARCHAR(16) NOT NULL DEFAULT ''"},
    {"tb_bill_item", "machineno", "VARCHAR(16) NOT NULL DEFAULT ''"},
    {"tb_bill_item", "lineno", "INTEGER NOT NULL DEFAULT 0"},
    {"tb_bill_shop", "machineno", "VARCHAR(16) NOT NULL DEFAULT ''"},
    {"tb_bill_shop", "lineno", "INTEGER NOT NULL DEFAULT 0"},
    {"tb_bill_itemtemp", "lineno", "INTEGER"},
    {"tb_bill_shoptemp", "lineno", "INTEGER"},
    {"tb_invinfoup", "machineno", "VARCHAR(16) NOT NULL DEFAULT ''"},
};

const char* const kVersion2Statements[] = {
    "CREATE TABLE tb_billtrain (invno VARCHAR(8), netprice BIGINT CHECK (netprice = CAST(netprice AS BIGINT)), "
    "capprice VARCHAR(100), opentime VARCHAR(16), oprator VARCHAR(20), paymode VARCHAR(40), status INTEGER, "
    "ordinvno VARCHAR(20), reserve VARCHAR(20), guestname VARCHAR(40), itemcount INTEGER, invcode VARCHAR(20), "
    "watercode VARCHAR(40), machineno VARCHAR(16) NOT NULL DEFAULT '')",
    "CREATE TABLE tb_bill_itemtrain (invno VARCHAR(8), shopno VARCHAR(20), shopnum VARCHAR(20), shopunint "
    "VARCHAR(8), shopprice BIGINT CHECK (shopprice = CAST(shopprice AS BIGINT)), shopamount BIGINT CHECK "
    "(shopamount = CAST(shopamount AS BIGINT)), shoptaxno VARCHAR(10), shopname VARCHAR(20), invcode VARCHAR(20), "
    "machineno VARCHAR(16) NOT NULL DEFAULT '', lineno INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE tb_bill_shoptrain (invno VARCHAR(8), shopno VARCHAR(20), shopnum BIGINT CHECK (shopnum = "
    "CAST(shopnum AS BIGINT)), shopunint VARCHAR(8), shopprice BIGINT CHECK (shopprice = CAST(shopprice AS "
    "BIGINT)), shopamount BIGINT CHECK (shopamount = CAST(shopamount AS BIGINT)), shoptaxno VARCHAR(10), shopname "
    "VARCHAR(20), invcode VARCHAR(20), machineno VARCHAR(16) NOT NULL DEFAULT '', lineno INTEGER NOT NULL DEFAULT "
    "0)",
    "CREATE UNIQUE INDEX ux_bill_key ON tb_bill (machineno, invcode, invno)",
    "CREATE UNIQUE INDEX ux_bill_item_key ON tb_bill_item (machineno, invcode, invno, lineno)",
    "CREATE UNIQUE INDEX ux_bill_shop_key ON tb_bill_shop (machineno, invcode, invno, lineno)",
    "CREATE UNIQUE INDEX ux_billtrain_key ON tb_billtrain (machineno, invcode, invno)",
    "CREATE UNIQUE INDEX ux_bill_itemtrain_key ON tb_bill_itemtrain (machineno, invcode, invno, lineno)",
    "CREATE UNIQUE INDEX ux_bill_shoptrain_key ON tb_bill_shoptrain (machineno, invcode, invno, lineno)",
    "CREATE UNIQUE INDEX ux_identinfo_machine ON tb_identinfo (machineno)",
    "CREATE TABLE tb_schema_version (version INTEGER NOT NULL)",
    "INSERT INTO tb_schema_version VALUES (2)",
};

const char* const kBillColumnList = "invno, netprice, capprice, opentime, oprator, paymode, status, ordinvno, reserve, "
                                    "guestname, itemcount, invcode, watercode";

// The database held one taxpayer: its machine number is the counter that issued the stored invoices. Without one
// (or with several, which no earlier version wrote) the invoices keep the empty machine number.
std::optional<QString> ownerMachine(QSqlDatabase& db, QString& owner)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select distinct machineno from tb_identinfo where machineno is not null and "
                                   "machineno <> ''")))
        return query.lastError().text();
    QStringList machines;
    while (query.next())
        machines << query.value(0).toString();
    owner = machines.size() == 1 ? machines.first() : QStringLiteral("");
    return std::nullopt;
}

// An invoice stored twice with the same contents (a repeated recovery) keeps one copy; two different invoices
// under one machine, code and number cannot both be right, and the operator must settle them by hand.
std::optional<QString> removeRepeatedInvoices(QSqlDatabase& db)
{
    // Most databases hold no invoice twice: one grouping by the key says so, and the work below is skipped.
    QSqlQuery any(db);
    if (!any.exec(QStringLiteral("select 1 from tb_bill group by machineno, invcode, invno having count(*) > 1 "
                                 "limit 1")))
        return any.lastError().text();
    if (!any.next())
        return std::nullopt;
    const QString row = isSqlite(db) ? QStringLiteral("rowid") : QStringLiteral("ctid");
    const QString columns = QString::fromLatin1(kBillColumnList) + QStringLiteral(", machineno");
    // A repeated invoice had its lines appended once more with each copy, in the same order: the first share of
    // them is the invoice's own.
    for (const char* lines : {"tb_bill_item", "tb_bill_shop"}) {
        if (auto error = run(
                db, QStringLiteral("delete from %2 where %1 in (select r from (select l.%1 as r, row_number() "
                                   "over (partition by l.machineno, l.invcode, l.invno order by l.%1) as n, "
                                   "count(*) over (partition by l.machineno, l.invcode, l.invno) as total, "
                                   "c.copies from %2 l join (select invcode, invno, count(*) as "
                                   "copies from tb_bill group by invcode, invno having count(*) > 1) c on c.invcode = "
                                   "l.invcode and c.invno = l.invno) d where n > total / copies)")
                        .arg(row, QLatin1String(lines))))
            return error;
    }
    if (auto error = run(db, QStringLiteral("delete from tb_bill where %1 in (select r from (select %1 as r, "
                                            "row_number() over (partition by %2 order by %1) as n from tb_bill) d "
                                            "where n > 1)")
                                 .arg(row, columns)))
        return error;
    QSqlQuery clash(db);
    if (!clash.exec(QStringLiteral("select invcode, invno from tb_bill where invcode is not null and invno is not "
                                   "null group by machineno, invcode, invno having count(*) > 1 order by 1, 2")))
        return clash.lastError().text();
    QStringList invoices;
    while (clash.next() && invoices.size() < 5)
        invoices << QStringLiteral("代码 %1 号码 %2").arg(clash.value(0).toString(), clash.value(1).toString());
    if (!invoices.isEmpty())
        return QStringLiteral("以下发票在数据库中存有内容不同的两份，请先核对后删除多余的一份：") +
               invoices.join(QStringLiteral("；"));
    return std::nullopt;
}

// Lines are numbered 1, 2, ... within their invoice in the order they were stored, and the rows of the permanent
// tables take the owner's machine number in the same pass (each row is written once: a large database upgrades
// in one rewrite of its lines). SQLite joins an UPDATE's FROM without an index, so there the numbers go through a
// temporary table keyed by row id.
std::optional<QString> numberLines(QSqlDatabase& db, const QString& table, const QString& owner)
{
    const bool setOwner = !owner.isEmpty() && !table.endsWith(QLatin1String("temp"));
    const QString machine = setOwner ? QStringLiteral("machineno = ?, ") : QString();
    const QVariantList values = setOwner ? QVariantList{owner} : QVariantList{};
    if (!isSqlite(db))
        return run(db,
                   QStringLiteral("update %1 set %2lineno = n.n from (select ctid as r, row_number() over (partition "
                                  "by machineno, invcode, invno order by ctid) as n from %1) n where n.r = %1.ctid")
                       .arg(table, machine),
                   values);
    if (auto error = run(db, QStringLiteral("create temp table migration_lineno (r INTEGER PRIMARY KEY, n INTEGER)")))
        return error;
    if (auto error = run(db, QStringLiteral("insert into migration_lineno select rowid, row_number() over (partition "
                                            "by machineno, invcode, invno order by rowid) from %1")
                                 .arg(table)))
        return error;
    if (auto error = run(db,
                         QStringLiteral("update %1 set %2lineno = (select n from migration_lineno where r = %1.rowid)")
                             .arg(table, machine),
                         values))
        return error;
    return run(db, QStringLiteral("drop table migration_lineno"));
}

// PostgreSQL gives the rows a table holds already a new column's default without writing them: the owner's
// machine number goes in as the default of the added column, which then becomes the empty text of a new
// database. The value comes from the database; it is quoted as a literal by the driver.
std::optional<QString> addOwnedMachineColumn(QSqlDatabase& db, const QString& table, const QString& owner)
{
    QSqlField value(QStringLiteral("owner"), QMetaType(QMetaType::QString));
    value.setValue(owner);
    const QString literal = db.driver()->formatValue(value);
    if (auto error = run(
            db,
            QStringLiteral("alter table %1 add column machineno VARCHAR(16) NOT NULL DEFAULT %2").arg(table, literal)))
        return error;
    return run(db, QStringLiteral("alter table %1 alter column machineno set default ''").arg(table));
}

const char* const kOwnedTables[] = {"tb_bill", "tb_bill_item", "tb_bill_shop", "tb_invinfoup"};

std::optional<QString> toVersion2(QSqlDatabase& db)
{
    QString owner;
    if (auto error = ownerMachine(db, owner))
        return error;
    const bool sqlite = isSqlite(db);
    for (const AddedColumn& added : kVersion2Columns) {
        const QString table = QString::fromLatin1(added.table);
        const QString column = QString::fromLatin1(added.column);
        if (hasColumn(db, table, column))
            continue;
        const bool owned = !sqlite && column == QLatin1String("machineno") &&
                           std::find_if(std::begin(kOwnedTables), std::end(kOwnedTables), [&](const char* t) {
                               return table == QLatin1String(t);
                           }) != std::end(kOwnedTables);
        if (auto error = owned ? addOwnedMachineColumn(db, table, owner)
                               : run(db, QStringLiteral("alter table %1 add column %2 %3")
                                             .arg(table, column, QLatin1String(added.type))))
            return error;
    }
    // SQLite cannot change a column's default afterwards: there the rows are given the owner's number.
    const QString rewriteOwner = sqlite ? owner : QStringLiteral("");
    if (!rewriteOwner.isEmpty()) {
        for (const char* table : {"tb_bill", "tb_invinfoup"}) {
            if (auto error =
                    run(db, QStringLiteral("update %1 set machineno = ?").arg(QLatin1String(table)), {rewriteOwner}))
                return error;
        }
    }
    // All invoices of a version-1 database belong to one machine: its code and number identify an invoice.
    if (auto error = removeRepeatedInvoices(db))
        return error;
    for (const char* table : {"tb_bill_item", "tb_bill_shop", "tb_bill_itemtemp", "tb_bill_shoptemp"}) {
        if (auto error = numberLines(db, QString::fromLatin1(table), rewriteOwner))
            return error;
    }
    for (const char* statement : kVersion2Statements) {
        if (auto error = run(db, QString::fromLatin1(statement)))
            return error;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// Version 3: the daily sales summary is kept per machine. It is derived from the invoices alone, so it is made
// again as the program makes it now and filled from the stored invoices.
std::optional<QString> toVersion3(QSqlDatabase& db)
{
    for (const QString& statement : salesSummaryRebuildStatements(engineOf(db))) {
        if (auto error = run(db, statement))
            return error;
    }
    return run(db, QStringLiteral("update tb_schema_version set version = 3"));
}

// ---------------------------------------------------------------------------------------------------------------
// Version 4: tax items are kept per machine, keyed by machine number and item number. A database shared by several
// counters held one list, the one last saved by any of them: each counter known to the database (by its taxpayer
// row or its stored invoices) gets a copy of it, and a one-counter database keeps its list under that counter's
// number. Without a known counter the list keeps the empty machine number, which no counter reads: the tax item
// window loads the device's list again.

const char* const kTaxItemColumns = "slbh, taxitem_code, taxitem_name, taxitem_cname, taxrate, ischange";

const char* const kVersion4TaxItems =
    "CREATE TABLE tb_slxx (slbh INTEGER NOT NULL, taxitem_code VARCHAR(20), taxitem_name VARCHAR(40), taxitem_cname "
    "VARCHAR(40), taxrate BIGINT CHECK (taxrate = CAST(taxrate AS BIGINT)), ischange INTEGER, machineno VARCHAR(16) "
    "NOT NULL DEFAULT '', PRIMARY KEY (machineno, slbh))";

std::optional<QString> knownCounters(QSqlDatabase& db, QStringList& machines)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select machineno from tb_identinfo where machineno <> '' union select machineno "
                                   "from tb_bill where machineno <> '' order by 1")))
        return query.lastError().text();
    while (query.next())
        machines << query.value(0).toString();
    return std::nullopt;
}

// Copies the list of `from` to every counter; `from` is then dropped (SQLite) or emptied of the unowned rows.
std::optional<QString> copyTaxItems(QSqlDatabase& db, const QString& from, const QString& where,
                                    const QStringList& machines)
{
    const QString columns = QString::fromLatin1(kTaxItemColumns);
    for (const QString& machine : machines.isEmpty() ? QStringList{QStringLiteral("")} : machines) {
        if (auto error = run(
                db,
                QStringLiteral("insert into tb_slxx (%1, machineno) select %1, ? from %2%3").arg(columns, from, where),
                {machine}))
            return error;
    }
    return std::nullopt;
}

std::optional<QString> toVersion4(QSqlDatabase& db)
{
    const QString done = QStringLiteral("update tb_schema_version set version = 4");
    // A table that has its machine numbers already keeps them: copying its rows again would mix the counters' lists.
    if (hasColumn(db, QStringLiteral("tb_slxx"), QStringLiteral("machineno")))
        return run(db, done);
    QStringList machines;
    if (auto error = knownCounters(db, machines))
        return error;
    if (isSqlite(db)) {
        // SQLite cannot change a table's key: the table is made anew under its own name, so that its definition
        // reads as a new database's, and the old one is renamed out of the way first.
        for (const QString& statement :
             {QStringLiteral("alter table tb_slxx rename to migration_slxx"), QString::fromLatin1(kVersion4TaxItems)}) {
            if (auto error = run(db, statement))
                return error;
        }
        if (auto error = copyTaxItems(db, QStringLiteral("migration_slxx"), {}, machines))
            return error;
        if (auto error = run(db, QStringLiteral("drop table migration_slxx")))
            return error;
    } else {
        QSqlQuery key(db);
        if (!key.exec(QStringLiteral("select conname from pg_constraint where conrelid = 'tb_slxx'::regclass and "
                                     "contype = 'p'")))
            return key.lastError().text();
        const QString keyName = key.next() ? key.value(0).toString() : QString();
        if (auto error = run(db, QStringLiteral("alter table tb_slxx add column machineno VARCHAR(16) NOT NULL "
                                                "DEFAULT ''")))
            return error;
        if (!keyName.isEmpty()) {
            const QString quoted = db.driver()->escapeIdentifier(keyName, QSqlDriver::TableName);
            if (auto error = run(db, QStringLiteral("alter table tb_slxx drop constraint %1").arg(quoted)))
                return error;
        }
        if (!machines.isEmpty()) {
            if (auto error =
                    copyTaxItems(db, QStringLiteral("tb_slxx"), QStringLiteral(" where machineno = ''"), machines))
                return error;
            if (auto error = run(db, QStringLiteral("delete from tb_slxx where machineno = ''")))
                return error;
        }
        for (const char* statement :
             {"alter table tb_slxx alter column slbh set not null", "alter table tb_slxx add primary key (machineno, "
                                                                    "slbh)"}) {
            if (auto error = run(db, QString::fromLatin1(statement)))
                return error;
        }
    }
    return run(db, done);
}

using Migration = std::optional<QString> (*)(QSqlDatabase&);

// kMigrations[n] brings version n + 1 to version n + 2.
const Migration kMigrations[] = {toVersion2, toVersion3, toVersion4};
static_assert(std::size(kMigrations) == kSchemaVersion - 1);

std::optional<QString> runMigration(QSqlDatabase& db, Migration migration)
{
    if (!db.transaction())
        return db.lastError().text();
    if (auto error = migration(db)) {
        db.rollback();
        return error;
    }
    if (!db.commit())
        return db.lastError().text();
    return std::nullopt;
}

// The definition as text with its spacing made uniform: a table's statement as SQLite keeps it after columns were
// appended reads the same as the one a new database was made with.
QString normalised(QString sql)
{
    sql = sql.simplified();
    for (const char* mark : {",", "(", ")"}) {
        const QString m = QString::fromLatin1(mark);
        sql.replace(u' ' + m, m).replace(m + u' ', m);
    }
    return sql;
}

std::optional<QString> collect(const QSqlDatabase& db, const char* statement, const QString& kind, QStringList& out)
{
    QSqlQuery query(db);
    if (!query.exec(QString::fromLatin1(statement)))
        return query.lastError().text();
    while (query.next()) {
        QStringList parts{kind};
        for (int i = 0; i < query.record().count(); ++i)
            parts << normalised(query.value(i).toString());
        out << parts.join(QStringLiteral(" | "));
    }
    return std::nullopt;
}

const char* const kSqliteCatalogue[][2] = {
    {"object", "select type, name, tbl_name, coalesce(sql, '') from sqlite_master where name not like 'sqlite_%' "
               "order by type, name"},
};

// PostgreSQL keeps each kind of object in a catalogue of its own; only the connection's own schema counts.
const char* const kPostgresCatalogue[][2] = {
    {"column", "select table_name, ordinal_position, column_name, data_type, coalesce(character_maximum_length, 0), "
               "is_nullable, coalesce(column_default, '') from information_schema.columns where table_schema = "
               "current_schema() order by table_name, ordinal_position"},
    {"relation", "select relname, relkind from pg_class where relnamespace = current_schema()::regnamespace order "
                 "by relname"},
    {"constraint", "select conrelid::regclass::text, contype, pg_get_constraintdef(oid) from pg_constraint where "
                   "connamespace = current_schema()::regnamespace order by 1, 3"},
    {"index", "select tablename, indexname, indexdef from pg_indexes where schemaname = current_schema() order by 2"},
    {"trigger", "select c.relname, t.tgname, pg_get_triggerdef(t.oid) from pg_trigger t join pg_class c on c.oid = "
                "t.tgrelid where not t.tgisinternal and c.relnamespace = current_schema()::regnamespace order by 2, 1"},
    {"rule", "select tablename, rulename, definition from pg_rules where schemaname = current_schema() order by 2"},
    {"policy", "select tablename, policyname, cmd, coalesce(qual, ''), coalesce(with_check, '') from pg_policies "
               "where schemaname = current_schema() order by 2"},
    {"function", "select proname, pg_get_function_identity_arguments(oid), md5(prosrc) from pg_proc where "
                 "pronamespace = current_schema()::regnamespace order by 1, 2"},
    {"event trigger", "select evtname, evtevent, evtfoid::regproc::text from pg_event_trigger order by 1"},
};

} // namespace

SchemaDescription describeSchema(const QSqlDatabase& db)
{
    SchemaDescription description;
    const auto add = [&](const auto& catalogue) {
        for (const auto& [kind, statement] : catalogue) {
            if (auto error = collect(db, statement, QString::fromLatin1(kind), description.objects)) {
                description.error = error;
                return;
            }
        }
    };
    if (isSqlite(db))
        add(kSqliteCatalogue);
    else
        add(kPostgresCatalogue);
    return description;
}

VersionRead schemaVersion(const QSqlDatabase& db)
{
    if (!hasTable(db, QStringLiteral("tb_userpassword")))
        return {0, std::nullopt};
    if (!hasTable(db, QStringLiteral("tb_schema_version")))
        return {1, std::nullopt};
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select max(version) from tb_schema_version")) || !query.next())
        return {0, query.lastError().text()};
    return {query.value(0).toInt(), std::nullopt};
}

std::optional<QString> upgradeSchema(QSqlDatabase& db, const MigrationStep& step, int toVersion)
{
    toVersion = std::min(toVersion, kSchemaVersion);
    const VersionRead read = schemaVersion(db);
    if (read.error)
        return read.error;
    if (read.version == 0)
        return QStringLiteral("数据库中没有本系统的表");
    if (read.version > kSchemaVersion)
        return QStringLiteral("数据库由较新版本的程序建立（结构版本 %1），本程序只认识到版本 %2")
            .arg(read.version)
            .arg(kSchemaVersion);
    for (int version = read.version; version < toVersion; ++version) {
        if (step)
            step(version + 1);
        if (auto error = runMigration(db, kMigrations[version - 1]))
            return QStringLiteral("升级到结构版本 %1 失败：%2").arg(version + 1).arg(*error);
    }
    return std::nullopt;
}

} // namespace taldb
