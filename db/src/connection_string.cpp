// SPDX-License-Identifier: MIT
#include "connection_string.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace taldb {

namespace {

Q_LOGGING_CATEGORY(lcDatabase, "talvane.db")

const QString kDataSource = QStringLiteral("Data Source=");
const QString kMode = QStringLiteral(";Mode = ReadWrite");

QString providerName(Engine engine)
{
    return engine == Engine::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

// Key/value pairs of the string, keys trimmed and lower-cased; the data source is cut out first because a
// file path may itself hold '='.
QString valueOf(const QString& text, const QString& key)
{
    for (const QString& part : text.split(u';')) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq > 0 && part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return part.mid(eq + 1).trimmed();
    }
    return {};
}

QString dataSourceOf(const QString& text)
{
    const qsizetype start = text.indexOf(kDataSource);
    if (start < 0)
        return {};
    const qsizetype from = start + kDataSource.size();
    qsizetype end = text.indexOf(kMode, from);
    if (end < 0)
        end = text.indexOf(u';', from);
    return end < 0 ? text.mid(from) : text.mid(from, end - from);
}

std::optional<QString> checkTables(const QSqlDatabase& db)
{
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("select count(*) from tb_userpassword")))
        return probe.lastError().text();
    return std::nullopt;
}

// Write-ahead logging: a commit appends its pages to the log and syncs that one file, where the rollback journal
// syncs the journal, the database and the folder several times over (tens of milliseconds per commit on a plain
// disk). synchronous=FULL syncs the log at every commit, so that a commit that returned survives a power cut:
// NORMAL would sync only at checkpoints, and a power cut could then take back the staged copy of an invoice that
// the device has sealed since. A file whose mode cannot change (another program holds it exclusively) keeps its
// rollback journal and still works; the next opening tries again. The mode is kept in the file, so every program
// that opens it (the designer too) follows.
// libpq's keyword = value pairs: blanks around '=' allowed, a value either bare (up to a blank) or in single
// quotes, with backslash escaping a quote or a backslash in either. nullopt when the text is not of that form.
std::optional<QList<QPair<QString, QString>>> conninfoPairs(const QString& text)
{
    QList<QPair<QString, QString>> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text[i].isSpace())
            ++i;
    };
    for (skipBlanks(); i < n; skipBlanks()) {
        const qsizetype keyStart = i;
        while (i < n && !text[i].isSpace() && text[i] != u'=')
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        skipBlanks();
        if (key.isEmpty() || i >= n || text[i] != u'=')
            return std::nullopt;
        ++i;
        skipBlanks();
        QString value;
        const bool quoted = i < n && text[i] == u'\'';
        if (quoted)
            ++i;
        for (; i < n; ++i) {
            if (quoted && text[i] == u'\'')
                break;
            if (!quoted && text[i].isSpace())
                break;
            if (text[i] == u'\\' && i + 1 < n)
                ++i;
            value += text[i];
        }
        if (quoted) {
            if (i >= n)
                return std::nullopt; // the quote is never closed
            ++i;
        }
        pairs.append({key, value});
    }
    return pairs;
}

QString quotedValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

void useWriteAheadLog(const QSqlDatabase& db)
{
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
}

} // namespace

QString buildConnectionString(const ConnectionSpec& spec)
{
    QString text = QStringLiteral("Provider = %1;Persist Security Info = False;Data Source=%2;Mode = ReadWrite;")
                       .arg(providerName(spec.engine), spec.dataSource);
    if (spec.engine == Engine::PostgreSQL) {
        text += QStringLiteral("Host=%1;Port=%2;User ID=%3;").arg(spec.host).arg(spec.port).arg(spec.user);
        if (!spec.options.isEmpty())
            text += QStringLiteral("Options=%1;").arg(spec.options);
    }
    return text;
}

std::optional<ConnectionSpec> parseConnectionString(const QString& text)
{
    ConnectionSpec spec;
    const QString provider = valueOf(text, QStringLiteral("provider"));
    if (provider.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) == 0)
        spec.engine = Engine::SQLite;
    else if (provider.compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0)
        spec.engine = Engine::PostgreSQL;
    else
        return std::nullopt;
    spec.dataSource = dataSourceOf(text);
    if (spec.engine == Engine::PostgreSQL) {
        spec.host = valueOf(text, QStringLiteral("host"));
        spec.port = valueOf(text, QStringLiteral("port")).toInt();
        spec.user = valueOf(text, QStringLiteral("user id"));
        spec.options = valueOf(text, QStringLiteral("options"));
    }
    // A service file may name the database itself.
    const bool service = spec.options.contains(QStringLiteral("service="));
    if (spec.dataSource.isEmpty() && !service)
        return std::nullopt;
    return spec;
}

QString databasePathOf(const QString& connectionString)
{
    const qsizetype start = connectionString.indexOf(kDataSource);
    if (start < 0)
        return {};
    const qsizetype from = start + kDataSource.size();
    const qsizetype end = connectionString.indexOf(kMode, from);
    return end < 0 ? QString() : connectionString.mid(from, end - from);
}

std::optional<ConnectionSpec> specFromConninfo(const QString& conninfo, QString* problem)
{
    auto refuse = [problem](const QString& why) -> std::optional<ConnectionSpec> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const auto pairs = conninfoPairs(conninfo);
    if (!pairs)
        return refuse(QStringLiteral("not a libpq connection string of keyword=value pairs"));
    ConnectionSpec spec;
    spec.engine = Engine::PostgreSQL;
    QStringList options;
    bool service = false;
    for (const auto& [key, value] : *pairs) {
        if (key == QLatin1String("password"))
            return refuse(QStringLiteral("a password does not belong in the connection string, which is stored in "
                                         "the clear: put it in ~/.pgpass (see the README)"));
        if (value.contains(u';'))
            return refuse(QStringLiteral("the value of %1 holds a ';'").arg(key));
        if (key == QLatin1String("host"))
            spec.host = value;
        else if (key == QLatin1String("port"))
            spec.port = value.toInt();
        else if (key == QLatin1String("user"))
            spec.user = value;
        else if (key == QLatin1String("dbname"))
            spec.dataSource = value;
        else
            options << key + u'=' + quotedValue(value);
        service = service || key == QLatin1String("service");
    }
    if (spec.dataSource.isEmpty() && !service)
        return refuse(QStringLiteral("the connection string names no database (dbname= or service=)"));
    spec.options = options.join(u' ');
    return spec;
}

QString libpqConninfo(const ConnectionSpec& spec)
{
    QStringList parts;
    if (!spec.dataSource.isEmpty())
        parts << QStringLiteral("dbname=") + quotedValue(spec.dataSource);
    if (!spec.host.isEmpty())
        parts << QStringLiteral("host=") + quotedValue(spec.host);
    if (spec.port > 0)
        parts << QStringLiteral("port=%1").arg(spec.port);
    if (!spec.user.isEmpty())
        parts << QStringLiteral("user=") + quotedValue(spec.user);
    if (!spec.options.isEmpty())
        parts << spec.options;
    return parts.join(u' ');
}

void applyPostgresSpec(QSqlDatabase& db, const ConnectionSpec& spec)
{
    db.setDatabaseName(spec.dataSource);
    db.setHostName(spec.host);
    if (spec.port > 0)
        db.setPort(spec.port);
    db.setUserName(spec.user);
    // Qt's PostgreSQL driver appends its connect options to the libpq string it builds.
    QString options = spec.options;
    if (!options.contains(QStringLiteral("connect_timeout=")))
        options = (options + QStringLiteral(" connect_timeout=%1").arg(kDefaultConnectTimeout)).trimmed();
    db.setConnectOptions(options);
}

std::optional<QString> probeConnection(const ConnectionSpec& spec)
{
    static std::atomic<int> probes{0};
    const QString name = QStringLiteral("probe-%1").arg(probes.fetch_add(1));
    std::optional<QString> error = openConnection(name, spec);
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
    return error;
}

std::optional<QString> openConnection(const QString& connectionName, const ConnectionSpec& spec)
{
    const bool sqlite = spec.engine == Engine::SQLite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    // Queries of the program stay bound to the connection, so it is reused while the engine stays the same.
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase existing = QSqlDatabase::database(connectionName, false);
        existing.close();
        const bool sameDriver = existing.driverName() == driver;
        existing = QSqlDatabase();
        if (!sameDriver)
            QSqlDatabase::removeDatabase(connectionName);
    }
    if (sqlite && !QFileInfo(spec.dataSource).isFile())
        return QStringLiteral("no database file at %1").arg(spec.dataSource);
    QSqlDatabase db = QSqlDatabase::contains(connectionName) ? QSqlDatabase::database(connectionName, false)
                                                             : QSqlDatabase::addDatabase(driver, connectionName);
    if (sqlite) {
        db.setDatabaseName(spec.dataSource);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        applyPostgresSpec(db, spec);
    }
    if (!db.open()) {
        // The server's own reason (refused, unknown host, authentication, timeout) is what the user needs.
        const QString reason = db.lastError().text();
        qCWarning(lcDatabase).noquote() << "opening" << (sqlite ? spec.dataSource : libpqConninfo(spec))
                                        << "failed:" << reason;
        return reason;
    }
    if (auto error = checkTables(db)) {
        db.close();
        return error;
    }
    if (sqlite)
        useWriteAheadLog(db);
    return std::nullopt;
}

} // namespace taldb
