// SPDX-License-Identifier: MIT
#include "diagnostics_archive.h"

#include "core/app_log.h"
#include "install_layout.h"
#include "migrations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

namespace talvane {

namespace {

// Gathers the contents of a diagnostics archive as named tar entries: program, Qt and system
// versions, each log generation, the tail of the device trace, the user and machine settings
// files, and a database report. collectDiagnostics runs the collectors in that order into one
// list, each appending its own entries. Missing files are skipped or replaced by a note, so
// collecting goes on over an incomplete installation. Settings, logs and the database report pass
// through the line-by-line secret filter before they are stored.
QByteArray versions()
{
    QString text;
    text += QStringLiteral("talvane %1\n").arg(QStringLiteral(TALVANE_VERSION));
    text +=
        QStringLiteral("Qt %1 (built with %2)\n").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    text += QStringLiteral("system: %1, kernel %2 %3\n")
                .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
    return text.toUtf8();
}

QByteArray withoutSecrets(const QByteArray& bytes)
{
    // Each line is filtered on its own, and the lines are joined again with the same separator.
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (QString& line : lines)
        line = talvane::withoutSecrets(line);
    return lines.join(u'\n').toUtf8();
}

QByteArray readAll(const QString& path, qint64 tail = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A 5000-byte file with tail 1000 is read from offset 4000; a tail of -1, or a file no longer
    // than the tail, is read whole. A file that does not open gives empty bytes.
    if (tail >= 0 && file.size() > tail)
        file.seek(file.size() - tail);
    return file.readAll();
}

void addSettings(std::vector<TarEntry>& entries, const QStringList& files)
{
    for (const QString& file : files) {
        QStringList copies{file};
        copies << taldb::systemSettingsFiles(file);
        for (int i = 0; i < copies.size(); ++i) {
            if (!QFileInfo(copies[i]).isFile())
                continue;
            // The first copy is the user's file; system copies go to settings/machine1/,
            // settings/machine2/ and on, so files of the same name do not overwrite each other.
            const QString folder =
                i == 0 ? QStringLiteral("settings/user/") : QStringLiteral("settings/machine%1/").arg(i);
            entries.push_back({folder + QFileInfo(copies[i]).fileName(), withoutSecrets(readAll(copies[i]))});
        }
    }
}

void addLog(std::vector<TarEntry>& entries, const QString& folder)
{
    const QString current = logFilePath(folder);
    // Oldest generation first: with two generations, the current path with ".2", then with ".1",
    // then the current file itself.
    for (int n = kLogGenerations; n >= 0; --n) {
        const QString path = n == 0 ? current : QStringLiteral("%1.%2").arg(current).arg(n);
        if (QFileInfo(path).isFile())
            entries.push_back({QStringLiteral("log/") + QFileInfo(path).fileName(), withoutSecrets(readAll(path))});
    }
}

void addTrace(std::vector<TarEntry>& entries, const QString& traceFile)
{
    // Exactly one device-trace.txt is added in every branch, holding a note instead of the trace
    // when no file is set or it is absent.
    if (traceFile.isEmpty()) {
        entries.push_back({QStringLiteral("device-trace.txt"),
                           "No device trace is kept: set [trace] file=device.trace in delcare.ini to keep one.\n"});
    } else if (!QFileInfo(traceFile).isFile()) {
        entries.push_back({QStringLiteral("device-trace.txt"),
                           QStringLiteral("The trace file %1 does not exist (yet).\n").arg(traceFile).toUtf8()});
    } else {
        entries.push_back({QStringLiteral("device-trace.txt"), readAll(traceFile, kTraceTailBytes)});
    }
}

QStringList rowsOf(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        return {QStringLiteral("(failed: %1)").arg(query.lastError().text())};
    QStringList rows;
    while (query.next())
        rows << query.value(0).toString();
    return rows;
}

QByteArray databaseReport(const QSqlDatabase& db)
{
    // A closed or invalid connection gives a one-line report.
    if (!db.isValid() || !db.isOpen())
        return "No database is open.\n";
    QString text = QStringLiteral("driver: %1\n").arg(db.driverName());
    const taldb::VersionRead schema = taldb::schemaVersion(db);
    text +=
        schema.error
            ? QStringLiteral("schema version: (failed: %1)\n").arg(*schema.error)
            : QStringLiteral("schema version: %1 (this program: %2)\n").arg(schema.version).arg(taldb::kSchemaVersion);
    // SQLite reports its file and the rows of its own integrity check, each further row indented
    // under the first.
    if (db.driverName() == QLatin1String("QSQLITE")) {
        text += QStringLiteral("database: %1\n").arg(db.databaseName());
        text += QStringLiteral("integrity check: %1\n")
                    .arg(rowsOf(db, QStringLiteral("PRAGMA integrity_check")).join(QStringLiteral("\n  ")));
    } else {
        text += QStringLiteral("database: %1 on %2, user %3\n").arg(db.databaseName(), db.hostName(), db.userName());
        text += QStringLiteral("server: %1\n").arg(rowsOf(db, QStringLiteral("select version()")).join(u' '));
        // PostgreSQL checks its pages itself; what is checked here is that every table of the program reads.
        QStringList unreadable;
        for (const QString& table : db.tables()) {
            QSqlQuery probe(db);
            // The driver escapes the table name, so a name with special characters still forms a
            // statement.
            if (!probe.exec(QStringLiteral("select count(*) from %1")
                                .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName))))
                unreadable << QStringLiteral("%1: %2").arg(table, probe.lastError().text());
        }
        text += QStringLiteral("integrity check: %1\n")
                    .arg(unreadable.isEmpty() ? QStringLiteral("ok (every table reads)") : unreadable.join(u'\n'));
    }
    text += QStringLiteral("tables: %1\n").arg(db.tables().join(u' '));
    // The whole report, host and user name included, goes through the secret filter.
    return withoutSecrets(text.toUtf8());
}

} // namespace

std::vector<TarEntry> collectDiagnostics(const DiagnosticsSources& sources)
{
    std::vector<TarEntry> entries;
    entries.push_back({QStringLiteral("versions.txt"), versions()});
    addLog(entries, sources.logFolder);
    addTrace(entries, sources.traceFile);
    addSettings(entries, sources.settingsFiles);
    entries.push_back({QStringLiteral("database.txt"), databaseReport(sources.database)});
    return entries;
}

QString defaultDiagnosticsPath(const QString& folder, const QDateTime& now)
{
    // The local time down to the second goes into the name, so archives in one folder sort by time
    // and differ unless made within the same second.
    return QDir(folder).filePath(
        QStringLiteral("talvane-诊断信息-%1.tar").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

} // namespace talvane
