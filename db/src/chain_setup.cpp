// SPDX-License-Identifier: MIT
#include "chain_setup.h"

#include "migrations.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <libpq-fe.h>

namespace taldb::chain {

namespace {

// Head office's tables of its own, its triggers and the keys its copies of the shop tables need. The subscription
// workers run with an empty search path, so every name in a function is qualified.
const char* const kHeadOfficeStatements[] = {
    "CREATE TABLE IF NOT EXISTS public.tb_chain_shop (shop VARCHAR(40) PRIMARY KEY, subscription VARCHAR(63) NOT "
    "NULL UNIQUE, conninfo TEXT NOT NULL, added TIMESTAMPTZ NOT NULL DEFAULT now())",
    "CREATE TABLE IF NOT EXISTS public.tb_chain_machine (machineno VARCHAR(16) PRIMARY KEY, shop VARCHAR(40) NOT NULL, "
    "first_seen TIMESTAMPTZ NOT NULL DEFAULT now())",
    "CREATE TABLE IF NOT EXISTS public.tb_chain_sales_day (shop VARCHAR(40) NOT NULL, saleday VARCHAR(10), shopname "
    "VARCHAR(20), shopunint VARCHAR(8), nlines BIGINT NOT NULL, numlines BIGINT NOT NULL, shopnum BIGINT NOT NULL, "
    "amountlines BIGINT NOT NULL, shopamount BIGINT NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS ux_chain_sales_day ON public.tb_chain_sales_day (shop, saleday, shopname, "
    "shopunint) NULLS NOT DISTINCT",
    // The shop of the subscription whose worker runs this; anything else writing a shop table is refused.
    "CREATE OR REPLACE FUNCTION public.tf_chain_worker_shop() RETURNS VARCHAR LANGUAGE plpgsql STABLE "
    "SET search_path = pg_catalog AS $body$ DECLARE sub TEXT; BEGIN "
    "SELECT s.subname INTO sub FROM pg_catalog.pg_stat_subscription s WHERE s.pid = pg_catalog.pg_backend_pid() "
    "LIMIT 1; "
    "IF sub IS NULL OR pg_catalog.left(sub, 13) <> 'talvane_shop_' THEN "
    "RAISE EXCEPTION 'head office keeps only the rows that the shops'' subscriptions bring'; END IF; "
    "RETURN pg_catalog.substr(sub, 14); END $body$",
    "CREATE OR REPLACE FUNCTION public.tf_chain_machine() RETURNS TRIGGER LANGUAGE plpgsql "
    "SET search_path = pg_catalog AS $body$ BEGIN "
    "INSERT INTO public.tb_chain_machine (machineno, shop) VALUES (NEW.machineno, public.tf_chain_worker_shop()) "
    "ON CONFLICT (machineno) DO NOTHING; RETURN NULL; END $body$",
    "CREATE OR REPLACE FUNCTION public.tf_chain_sales_day_add(p_shop VARCHAR, p_day VARCHAR, p_name VARCHAR, p_unit "
    "VARCHAR, d_nlines BIGINT, d_numlines BIGINT, d_shopnum BIGINT, d_amountlines BIGINT, d_shopamount BIGINT) "
    "RETURNS VOID LANGUAGE sql SET search_path = pg_catalog AS $body$ "
    "INSERT INTO public.tb_chain_sales_day AS t VALUES (p_shop, p_day, p_name, p_unit, d_nlines, d_numlines, "
    "d_shopnum, d_amountlines, d_shopamount) ON CONFLICT (shop, saleday, shopname, shopunint) DO UPDATE SET "
    "nlines = t.nlines + excluded.nlines, numlines = t.numlines + excluded.numlines, shopnum = t.shopnum + "
    "excluded.shopnum, amountlines = t.amountlines + excluded.amountlines, shopamount = t.shopamount + "
    "excluded.shopamount; "
    "DELETE FROM public.tb_chain_sales_day WHERE shop = p_shop AND saleday IS NOT DISTINCT FROM p_day AND shopname "
    "IS NOT DISTINCT FROM p_name AND shopunint IS NOT DISTINCT FROM p_unit AND nlines = 0 AND numlines = 0 AND "
    "shopnum = 0 AND amountlines = 0 AND shopamount = 0; $body$",
    // A change of a shop's summary row, added to that shop's own summary.
    "CREATE OR REPLACE FUNCTION public.tf_chain_sales_day() RETURNS TRIGGER LANGUAGE plpgsql "
    "SET search_path = pg_catalog AS $body$ DECLARE s VARCHAR := public.tf_chain_worker_shop(); BEGIN "
    "IF TG_OP <> 'INSERT' THEN PERFORM public.tf_chain_sales_day_add(s, OLD.saleday, OLD.shopname, OLD.shopunint, "
    "-coalesce(OLD.nlines, 0), -coalesce(OLD.numlines, 0), -coalesce(OLD.shopnum, 0), -coalesce(OLD.amountlines, 0), "
    "-coalesce(OLD.shopamount, 0)); END IF; "
    "IF TG_OP <> 'DELETE' THEN PERFORM public.tf_chain_sales_day_add(s, NEW.saleday, NEW.shopname, NEW.shopunint, "
    "coalesce(NEW.nlines, 0), coalesce(NEW.numlines, 0), coalesce(NEW.shopnum, 0), coalesce(NEW.amountlines, 0), "
    "coalesce(NEW.shopamount, 0)); END IF; RETURN NULL; END $body$",
    "DROP TRIGGER IF EXISTS tr_chain_machine_bill ON public.tb_bill",
    "CREATE TRIGGER tr_chain_machine_bill AFTER INSERT ON public.tb_bill FOR EACH ROW EXECUTE FUNCTION "
    "public.tf_chain_machine()",
    "ALTER TABLE public.tb_bill ENABLE ALWAYS TRIGGER tr_chain_machine_bill",
    "DROP TRIGGER IF EXISTS tr_chain_machine_ident ON public.tb_identinfo",
    "CREATE TRIGGER tr_chain_machine_ident AFTER INSERT ON public.tb_identinfo FOR EACH ROW EXECUTE FUNCTION "
    "public.tf_chain_machine()",
    "ALTER TABLE public.tb_identinfo ENABLE ALWAYS TRIGGER tr_chain_machine_ident",
    "DROP TRIGGER IF EXISTS tr_chain_sales_day ON public.tb_sales_day",
    "CREATE TRIGGER tr_chain_sales_day AFTER INSERT OR UPDATE OR DELETE ON public.tb_sales_day FOR EACH ROW EXECUTE "
    "FUNCTION public.tf_chain_sales_day()",
    "ALTER TABLE public.tb_sales_day ENABLE ALWAYS TRIGGER tr_chain_sales_day",
    // The rows of all shops meet in one table; the copies find a changed row by its key instead of reading the table.
    "ALTER TABLE public.tb_bill ALTER COLUMN invno SET NOT NULL, ALTER COLUMN invcode SET NOT NULL",
    "ALTER TABLE public.tb_bill REPLICA IDENTITY USING INDEX ux_bill_key",
    "ALTER TABLE public.tb_bill_item ALTER COLUMN invno SET NOT NULL, ALTER COLUMN invcode SET NOT NULL",
    "ALTER TABLE public.tb_bill_item REPLICA IDENTITY USING INDEX ux_bill_item_key",
    "ALTER TABLE public.tb_bill_shop ALTER COLUMN invno SET NOT NULL, ALTER COLUMN invcode SET NOT NULL",
    "ALTER TABLE public.tb_bill_shop REPLICA IDENTITY USING INDEX ux_bill_shop_key",
    "ALTER TABLE public.tb_identinfo ALTER COLUMN machineno SET NOT NULL",
    "ALTER TABLE public.tb_identinfo REPLICA IDENTITY USING INDEX ux_identinfo_machine",
};

// Always returns a message, the context followed by the driver's last error, so callers can return
// it directly as the failure.
std::optional<QString> failure(const QSqlQuery& query, const QString& what)
{
    return QStringLiteral("%1: %2").arg(what, query.lastError().text());
}

// Prepares the statement, binds the values in order and runs it.
std::optional<QString> runBound(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    // A failed prepare returns before anything is bound; values bind to the ? markers by position,
    // so the list must follow the statement's order.
    if (!query.prepare(statement))
        return failure(query, statement);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return failure(query, statement);
    return std::nullopt;
}

// Returns nullopt on success, otherwise the statement text with the driver's error.
std::optional<QString> exec(QSqlDatabase& db, const QString& statement, const QVariantList& values = {})
{
    QSqlQuery query(db);
    // The driver prepares through PREPARE, which takes no DDL: a statement without values runs as it is.
    if (values.isEmpty())
        return query.exec(statement) ? std::nullopt : failure(query, statement);
    // Only statements that PREPARE accepts, such as INSERT, DELETE or SELECT, may be given values
    // here; DDL with values goes through execFormatted.
    return runBound(query, statement, values);
}

// A statement that takes no parameters (DDL, ALTER SYSTEM) with values in it: the server's format() quotes the
// bound values as identifiers (%I) or literals (%L), and the text it makes is run.
std::optional<QString> execFormatted(QSqlDatabase& db, const QString& pattern, const QVariantList& values)
{
    // One ?::text per value, e.g. two values give "SELECT pg_catalog.format(?, ?::text,?::text)";
    // the cast hands every value to format() as text.
    QStringList placeholders;
    for (qsizetype i = 0; i < values.size(); ++i)
        placeholders << QStringLiteral("?::text");
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT pg_catalog.format(?, %1)").arg(placeholders.join(u','))))
        return failure(query, pattern);
    query.addBindValue(pattern);
    for (const QVariant& value : values)
        query.addBindValue(value);
    // A run that returns no row counts as a failure too, since the formatted text is read from
    // that row.
    if (!query.exec() || !query.next())
        return failure(query, pattern);
    // The built text runs unprepared, as DDL and ALTER SYSTEM cannot be prepared; a failure is
    // reported with the pattern, not the built text.
    const QString statement = query.value(0).toString();
    QSqlQuery run(db);
    if (!run.exec(statement))
        return failure(run, pattern);
    return std::nullopt;
}

// Puts the first column of the first row into out as text, or an empty string when there is no
// row; on failure out is left as it was.
std::optional<QString> scalar(QSqlDatabase& db, const QString& statement, QString& out, const QVariantList& values = {})
{
    QSqlQuery query(db);
    if (auto failed = runBound(query, statement, values))
        return failed;
    out = query.next() ? query.value(0).toString() : QString();
    return std::nullopt;
}

std::optional<QString> roleExists(QSqlDatabase& db, const QString& role, bool& exists)
{
    QString found;
    // Any row means the role exists; on a failed query found stays empty, so exists comes out
    // false next to the error.
    auto error = scalar(db, QStringLiteral("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = ?"), found, {role});
    exists = !found.isEmpty();
    return error;
}

// Creates the login role, or sets its password when it exists.
std::optional<QString> ensureRole(QSqlDatabase& db, const QString& role, const QString& attributes,
                                  const QString& verifier, Report& report)
{
    bool exists = false;
    if (auto error = roleExists(db, role, exists))
        return error;
    // An existing role gets ALTER ROLE, which sets LOGIN, the attributes and the password anew, so
    // running setup again replaces the password with the new verifier.
    const QString verb = exists ? QStringLiteral("ALTER") : QStringLiteral("CREATE");
    // attributes go in on this side through arg() before format() runs; the role is quoted with
    // %I, the verifier with %L, e.g. "REPLICATION" gives "CREATE ROLE %I WITH LOGIN REPLICATION
    // PASSWORD %L".
    if (auto error = execFormatted(db, verb + QStringLiteral(" ROLE %I WITH LOGIN %1 PASSWORD %L").arg(attributes),
                                   {role, verifier}))
        return error;
    report.lines << QStringLiteral("%1 role %2 (%3), password set from the file")
                        .arg(exists ? QStringLiteral("updated") : QStringLiteral("created"), role,
                             attributes.isEmpty() ? QStringLiteral("LOGIN") : QStringLiteral("LOGIN ") + attributes);
    return std::nullopt;
}

std::optional<QString> setting(QSqlDatabase& db, const char* name, QString& value)
{
    // current_setting returns the value as the server shows it, as text.
    return scalar(db, QStringLiteral("SELECT pg_catalog.current_setting(?)"), value, {QString::fromLatin1(name)});
}

std::optional<QString> ensureLogicalWal(QSqlDatabase& db, Report& report)
{
    QString level;
    if (auto error = setting(db, "wal_level", level))
        return error;
    if (level == QLatin1String("logical")) {
        report.lines << QStringLiteral("wal_level is logical");
        return std::nullopt;
    }
    // ALTER SYSTEM only writes the configuration; wal_level is read at server start, so no reload
    // is tried and restartNeeded is set instead.
    if (auto error = exec(db, QStringLiteral("ALTER SYSTEM SET wal_level = 'logical'")))
        return error;
    report.lines << QStringLiteral("wal_level was %1; set to logical with ALTER SYSTEM: restart the server for it to "
                                   "take effect")
                        .arg(level);
    report.restartNeeded = true;
    return std::nullopt;
}

std::optional<QString> ensureWalKeep(QSqlDatabase& db, const QString& walKeep, Report& report)
{
    // A number of 1 to 7 digits with no leading zero, followed by MB, GB or TB: "20GB" passes,
    // "020GB", "20gb" and "-1" are refused before the server is touched.
    static const QRegularExpression size(
        QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{0,6}(MB|GB|TB)")));
    if (!size.match(walKeep).hasMatch())
        return QStringLiteral("the limit on the kept WAL must be a size such as 512MB, 20GB or 1TB, not \"%1\"")
            .arg(walKeep);
    QString current;
    if (auto error = setting(db, "max_slot_wal_keep_size", current))
        return error;
    // The comparison is on text against the server's own display form; a value spelled any other
    // way is set again.
    if (current == walKeep) {
        report.lines << QStringLiteral("max_slot_wal_keep_size is %1").arg(walKeep);
        return std::nullopt;
    }
    // Unlike wal_level, this setting takes effect on a reload, so pg_reload_conf follows and no
    // restart is asked for.
    if (auto error = execFormatted(db, QStringLiteral("ALTER SYSTEM SET max_slot_wal_keep_size = %L"), {walKeep}))
        return error;
    if (auto error = exec(db, QStringLiteral("SELECT pg_catalog.pg_reload_conf()")))
        return error;
    // The server shows -1 when there is no limit.
    report.lines << QStringLiteral("max_slot_wal_keep_size was %1; set to %2 and the configuration reloaded (a head "
                                   "office away for longer loses its slot and must add the shop again)")
                        .arg(current == QLatin1String("-1") ? QStringLiteral("unlimited") : current, walKeep);
    return std::nullopt;
}

std::optional<QString> checkAtLeast(QSqlDatabase& db, const char* name, int needed, Report& report)
{
    QString value;
    if (auto error = setting(db, name, value))
        return error;
    // A value that is not a number converts to 0 and reads as too low; a low value is only
    // reported, never a failure, so setup goes on.
    if (value.toInt() >= needed)
        report.lines << QStringLiteral("%1 is %2").arg(QLatin1String(name), value);
    else
        report.lines << QStringLiteral("%1 is %2, less than the %3 this needs: raise it in postgresql.conf")
                            .arg(QLatin1String(name), value)
                            .arg(needed);
    return std::nullopt;
}

// Runs work between begin and commit; on work's error it rolls back, ignoring the rollback's own
// outcome, and returns work's error. Statements that refuse a transaction (ALTER SYSTEM, CREATE
// SUBSCRIPTION) must stay out of work.
std::optional<QString> inTransaction(QSqlDatabase& db, const std::function<std::optional<QString>()>& work)
{
    if (!db.transaction())
        return QStringLiteral("cannot begin a transaction: %1").arg(db.lastError().text());
    auto error = work();
    if (error) {
        db.rollback();
        return error;
    }
    if (!db.commit())
        return QStringLiteral("cannot commit: %1").arg(db.lastError().text());
    return std::nullopt;
}

std::optional<QString> requireTalvaneSchema(const QSqlDatabase& db)
{
    const VersionRead read = schemaVersion(db);
    if (read.error)
        return read.error;
    // Exact equality: a database below or above this program's schema version is refused before
    // anything is changed.
    if (read.version != kSchemaVersion)
        return QStringLiteral("the database is at schema version %1, this program's is %2: make it with "
                              "talvane-createdb (or bring it up with talvane-createdb --upgrade) first")
            .arg(read.version)
            .arg(kSchemaVersion);
    return std::nullopt;
}

} // namespace

const QStringList& publishedTables()
{
    // Built once on the first call; preparePublishing uses this order both for the replica
    // identities and grants and for the publication's table list.
    static const QStringList tables{QStringLiteral("tb_bill"), QStringLiteral("tb_bill_item"),
                                    QStringLiteral("tb_bill_shop"), QStringLiteral("tb_sales_day"),
                                    QStringLiteral("tb_identinfo")};
    return tables;
}

bool isValidShopName(const QString& name)
{
    // A letter followed by up to 39 letters, digits or _, so 1 to 40 characters: "north_1" passes,
    // "1north", "North" and "" do not. With the 13-character prefix a subscription name stays
    // within the 63 characters tb_chain_shop allows.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_]{0,39}")));
    return pattern.match(name).hasMatch();
}

// E.g. "north_1" gives "talvane_shop_north_1"; tf_chain_worker_shop on head office checks those 13
// prefix characters and takes the shop from character 14 on.
QString subscriptionOf(const QString& shop) { return QString::fromLatin1(kSubscriptionPrefix) + shop; }

QString passwordVerifier(const QSqlDatabase& db, const QString& role, const QString& password)
{
    // Only the QPSQL driver has a libpq connection to work with; any other gives an empty
    // verifier, which preparePublishing refuses.
    if (db.driverName() != QLatin1String("QPSQL"))
        return {};
    const QVariant handle = db.driver()->handle();
    // The driver names libpq's type by its struct tag.
    if (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return {};
    // The variant stores the connection pointer itself, so data() points at that pointer and is
    // dereferenced once.
    auto* conn = *static_cast<PGconn* const*>(handle.data());
    // libpq returns a string it allocated, or null on failure; it is copied into a QString and
    // then given back with PQfreemem.
    char* made = PQencryptPasswordConn(conn, password.toUtf8().constData(), role.toUtf8().constData(), "scram-sha-256");
    if (!made)
        return {};
    const QString verifier = QString::fromUtf8(made);
    PQfreemem(made);
    return verifier;
}

std::optional<QString> preparePublishing(QSqlDatabase& shop, const QString& verifier, const QString& walKeep,
                                         Report& report)
{
    // Every check that can refuse (schema version, missing verifier) runs before the first change
    // to the server.
    if (auto error = requireTalvaneSchema(shop))
        return error;
    if (verifier.isEmpty())
        return QStringLiteral("no password for the replication role");
    // ALTER SYSTEM cannot run inside a transaction.
    if (auto error = ensureLogicalWal(shop, report))
        return error;
    // Both settings are changed outside the transaction below, so a later failure leaves them
    // changed; running again finds them set and only reports them.
    if (auto error = ensureWalKeep(shop, walKeep, report))
        return error;
    // One slot and one WAL sender serve one head office; lower values are only reported.
    if (auto error = checkAtLeast(shop, "max_replication_slots", 1, report))
        return error;
    if (auto error = checkAtLeast(shop, "max_wal_senders", 1, report))
        return error;
    const QString role = QString::fromLatin1(kReplicationRole);
    // The role, grants, replica identities and publication commit together or not at all.
    return inTransaction(shop, [&]() -> std::optional<QString> {
        if (auto error = ensureRole(shop, role, QStringLiteral("REPLICATION"), verifier, report))
            return error;
        if (auto error = execFormatted(shop, QStringLiteral("GRANT USAGE ON SCHEMA public TO %I"), {role}))
            return error;
        // Without a key the shop could not update or delete a published row at all; the whole row identifies it.
        for (const QString& table : publishedTables()) {
            if (auto error =
                    execFormatted(shop, QStringLiteral("ALTER TABLE public.%I REPLICA IDENTITY FULL"), {table}))
                return error;
            // The SELECT grant lets the replication role read the tables for the subscription's
            // first copy of their rows.
            if (auto error = execFormatted(shop, QStringLiteral("GRANT SELECT ON public.%I TO %I"), {table, role}))
                return error;
        }
        QString exists;
        // exists becomes "1" when the publication is there and stays empty otherwise, which picks
        // CREATE or ALTER below.
        if (auto error = scalar(shop, QStringLiteral("SELECT 1 FROM pg_catalog.pg_publication WHERE pubname = ?"),
                                exists, {QString::fromLatin1(kPublication)}))
            return error;
        QStringList names;
        // The publication's name is the first value, filling the first %I; each table adds one
        // "public.%I" and one value, so five tables make six values.
        QVariantList values{QString::fromLatin1(kPublication)};
        for (const QString& table : publishedTables()) {
            names << QStringLiteral("public.%I");
            values << table;
        }
        // SET TABLE replaces the publication's list with exactly these tables, so a rerun after a
        // schema change adds and drops tables to match.
        const QString verb = exists.isEmpty() ? QStringLiteral("CREATE PUBLICATION %I FOR TABLE ")
                                              : QStringLiteral("ALTER PUBLICATION %I SET TABLE ");
        if (auto error = execFormatted(shop, verb + names.join(QStringLiteral(", ")), values))
            return error;
        report.lines << QStringLiteral("%1 publication %2 of %3")
                            .arg(exists.isEmpty() ? QStringLiteral("created") : QStringLiteral("renewed"),
                                 QString::fromLatin1(kPublication), publishedTables().join(QStringLiteral(", ")));
        report.lines << QStringLiteral("head office connects as %1: pg_hba.conf must let it in to this database "
                                       "(e.g. \"hostssl <database> %1 <head office's address>/32 scram-sha-256\")")
                            .arg(role);
        return std::nullopt;
    });
}

std::optional<QString> prepareHeadOffice(QSqlDatabase& headOffice, const QString& readerVerifier, Report& report)
{
    if (auto error = requireTalvaneSchema(headOffice))
        return error;
    // Each subscription needs an apply worker, and more are used while a shop's rows are first
    // copied; a lower value is only reported.
    if (auto error = checkAtLeast(headOffice, "max_logical_replication_workers", 2, report))
        return error;
    auto error = inTransaction(headOffice, [&]() -> std::optional<QString> {
        // The statements run in the array's order: functions before the triggers that call them,
        // triggers dropped before being made again so a rerun replaces them, and NOT NULL before
        // each replica identity that uses an index on those columns.
        for (const char* statement : kHeadOfficeStatements) {
            if (auto failed = exec(headOffice, QString::fromLatin1(statement)))
                return failed;
        }
        report.lines << QStringLiteral("head office's tables (tb_chain_shop, tb_chain_machine, tb_chain_sales_day), "
                                       "triggers and keys are in place");
        // With no verifier the tables, triggers and keys still commit and the reader role is not
        // touched.
        if (readerVerifier.isEmpty())
            return std::nullopt;
        const QString reader = QString::fromLatin1(kReaderRole);
        if (auto failed = ensureRole(headOffice, reader, QString(), readerVerifier, report))
            return failed;
        for (const QString& grant :
             {QStringLiteral("GRANT CONNECT ON DATABASE %I TO %I"),
              QStringLiteral("GRANT USAGE ON SCHEMA public TO %I"),
              QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %I"),
              QStringLiteral("ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT ON TABLES TO %I")}) {
            QVariantList values{reader};
            if (grant.contains(QLatin1String("DATABASE"))) {
                QString name;
                if (auto failed = scalar(headOffice, QStringLiteral("SELECT pg_catalog.current_database()"), name))
                    return failed;
                values.prepend(name);
            }
            // ALTER DEFAULT PRIVILEGES covers tables that the role running this setup creates
            // later, so the reader can read those too.
            if (auto failed = execFormatted(headOffice, grant, values))
                return failed;
        }
        report.lines << QStringLiteral("role %1 may read every table and write none").arg(reader);
        return std::nullopt;
    });
    return error;
}

std::optional<QString> addShop(QSqlDatabase& headOffice, const QString& shop, const ConnectionSpec& shopSpec,
                               Report& report)
{
    // The name is checked first because it ends up in the subscription's and the slot's names.
    if (!isValidShopName(shop))
        return QStringLiteral("a shop's name is 1 to 40 lower-case letters, digits and _, starting with a letter: "
                              "\"%1\" is not")
            .arg(shop);
    if (shopSpec.engine != Engine::PostgreSQL)
        return QStringLiteral("a shop's database is a PostgreSQL one");
    QString ready;
    // to_regclass is null when the table is missing; the boolean comes back as the text "true"
    // only when tb_chain_shop exists.
    if (auto error =
            scalar(headOffice, QStringLiteral("SELECT to_regclass('public.tb_chain_shop') IS NOT NULL"), ready))
        return error;
    if (ready != QLatin1String("true"))
        return QStringLiteral("this is not head office's database yet: run the head-office step first");
    const QString subscription = subscriptionOf(shop);
    const QString conninfo = libpqConninfo(shopSpec);
    // This insert runs on its own, outside any transaction; shop is the key and the subscription
    // is unique, so a shop already added fails here before any subscription is made.
    if (auto error = exec(headOffice,
                          QStringLiteral("INSERT INTO tb_chain_shop (shop, subscription, conninfo) VALUES (?, ?, ?)"),
                          {shop, subscription, conninfo}))
        return error;
    // CREATE SUBSCRIPTION makes the slot on the shop's server, which it cannot do inside a transaction.
    if (auto error = execFormatted(headOffice, QStringLiteral("CREATE SUBSCRIPTION %I CONNECTION %L PUBLICATION %I"),
                                   {subscription, conninfo, QString::fromLatin1(kPublication)})) {
        // Removes the row again so a later try with the same name does not meet its key; this
        // delete's own outcome is ignored and the subscription's error is returned.
        exec(headOffice, QStringLiteral("DELETE FROM tb_chain_shop WHERE shop = ?"), {shop});
        return error;
    }
    report.lines << QStringLiteral("shop %1 added: subscription %2 to %3, its slot %2 made on the shop's server; the "
                                   "shop's rows are being copied")
                        .arg(shop, subscription, conninfo);
    return std::nullopt;
}

} // namespace taldb::chain
