#include "connection_string.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace taldb {

namespace {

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
    if (spec.dataSource.isEmpty())
        return std::nullopt;
    if (spec.engine == Engine::PostgreSQL) {
        spec.host = valueOf(text, QStringLiteral("host"));
        spec.port = valueOf(text, QStringLiteral("port")).toInt();
        spec.user = valueOf(text, QStringLiteral("user id"));
    }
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

std::optional<ConnectionSpec> specFromConninfo(const QString& conninfo)
{
    ConnectionSpec spec;
    spec.engine = Engine::PostgreSQL;
    for (const QString& word : conninfo.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = word.indexOf(u'=');
        if (eq <= 0)
            return std::nullopt;
        const QString key = word.left(eq);
        const QString value = word.mid(eq + 1);
        if (key == QLatin1String("host"))
            spec.host = value;
        else if (key == QLatin1String("port"))
            spec.port = value.toInt();
        else if (key == QLatin1String("user"))
            spec.user = value;
        else if (key == QLatin1String("dbname"))
            spec.dataSource = value;
    }
    if (spec.dataSource.isEmpty())
        return std::nullopt;
    return spec;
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
    db.setDatabaseName(spec.dataSource);
    if (sqlite) {
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db.setHostName(spec.host);
        if (spec.port > 0)
            db.setPort(spec.port);
        db.setUserName(spec.user);
    }
    if (!db.open())
        return db.lastError().text();
    if (auto error = checkTables(db)) {
        db.close();
        return error;
    }
    if (sqlite)
        useWriteAheadLog(db);
    return std::nullopt;
}

} // namespace taldb
