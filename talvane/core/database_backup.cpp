// SPDX-License-Identifier: MIT
#include "database_backup.h"

#include "connection_string.h"
#include "core/data_module.h"
#include "migrations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace talvane {

namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------------------------
// Files

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Flushes a file or a folder entry to the disk, so that a rename that follows cannot survive a power cut without
// the data it points to.
std::optional<QString> syncPath(const QString& path, bool folder)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return systemError();
    const int rc = ::fsync(fd);
    const QString error = rc == 0 ? QString() : systemError();
    ::close(fd);
    return rc == 0 ? std::nullopt : std::optional<QString>(error);
}

// Puts the finished file in place of the target in one step: a reader sees the old file or the new one, never
// a part of either.
std::optional<QString> replaceFile(const QString& finished, const QString& target)
{
    if (auto error = syncPath(finished, false))
        return error;
    if (::rename(nativePath(finished).constData(), nativePath(target).constData()) != 0)
        return systemError();
    return syncPath(QFileInfo(target).absolutePath(), true);
}

bool sameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    return first.exists() && second.exists() && first.canonicalFilePath() == second.canonicalFilePath();
}

// A new file with a unique name in the folder of `target`, where the work is written before it replaces the
// target; removed again unless it was kept.
class FileBeside {
  public:
    explicit FileBeside(const QString& target) : target_(target) {}
    ~FileBeside()
    {
        if (!path_.isEmpty() && !kept_) {
            QFile::remove(path_);
            for (const char* companion : {"-journal", "-wal", "-shm"})
                QFile::remove(path_ + QLatin1String(companion));
        }
    }
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;

    std::optional<QString> create()
    {
        const QFileInfo info(target_);
        QTemporaryFile file(
            info.absoluteDir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".XXXXXX")));
        file.setAutoRemove(false);
        if (!file.open())
            return QStringLiteral("不能在文件夹 %1 中写入文件：%2").arg(info.absolutePath(), file.errorString());
        path_ = file.fileName();
        return std::nullopt;
    }
    std::optional<QString> moveToTarget()
    {
        auto error = replaceFile(path_, target_);
        kept_ = !error;
        return error;
    }
    const QString& path() const { return path_; }

  private:
    QString target_;
    QString path_;
    bool kept_ = false;
};

std::optional<QString> copyFile(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("不能读取文件 %1：%2").arg(source, in.errorString());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("不能写入文件 %1：%2").arg(target, out.errorString());
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            return QStringLiteral("不能读取文件 %1：%2").arg(source, in.errorString());
        if (out.write(block) != block.size())
            return QStringLiteral("不能写入文件 %1：%2").arg(target, out.errorString());
    }
    if (!out.flush())
        return QStringLiteral("不能写入文件 %1：%2").arg(target, out.errorString());
    return std::nullopt;
}

// The file of an automatic backup: in the folder "自动备份" of the program folder, named after the occasion and the
// time. Empty with `error` set when the folder cannot be made.
QString automaticBackupFile(const Tdata& data, const QString& occasion, const QString& suffix,
                            std::optional<QString>& error)
{
    const QDir folder(QDir(data.programFolder()).filePath(QStringLiteral("自动备份")));
    if (!QDir().mkpath(folder.path())) {
        error = QStringLiteral("不能建立文件夹 %1").arg(folder.path());
        return {};
    }
    return folder.filePath(QStringLiteral("%1-%2%3").arg(
        occasion, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")), suffix));
}

// Runs the work on a thread of its own and calls `idle` about every 20 ms until it is done.
template <typename Work> auto offThread(Work work, const IdleCallback& idle)
{
    auto done = std::async(std::launch::async, std::move(work));
    while (done.wait_for(20ms) != std::future_status::ready) {
        if (idle)
            idle();
    }
    return done.get();
}

// ---------------------------------------------------------------------------------------------------------------
// SQLite connections of our own, beside Qt's

class SqliteHandle {
  public:
    SqliteHandle() = default;
    ~SqliteHandle() { sqlite3_close_v2(db_); }
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;

    // A file of that name must exist: nothing is created by opening it.
    std::optional<QString> open(const QString& path, int flags)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK)
            return error();
        sqlite3_busy_timeout(db_, 5000);
        return std::nullopt;
    }
    sqlite3* get() const { return db_; }
    QString error() const { return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory"); }

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(sqlite3* db, const char* text) { rc_ = sqlite3_prepare_v2(db, text, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return rc_; }
    sqlite3_stmt* get() const { return statement_; }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)));
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

const QString kNotOurs = QStringLiteral("所选文件不是本系统的数据库：");

// ---------------------------------------------------------------------------------------------------------------
// SQLite

QString sqliteFailure(int code, const QString& detail)
{
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        return QStringLiteral("所选文件不是数据库文件");
    case SQLITE_CORRUPT:
        return QStringLiteral("所选文件已损坏：") + detail;
    default:
        return QStringLiteral("不能读取所选文件：") + detail;
    }
}

// What differs between two schema descriptions, in a few words: the objects one has and the other lacks.
QString schemaDifference(const QStringList& found, const QStringList& expected)
{
    const auto name = [](const QString& object) {
        const QStringList parts = object.split(QStringLiteral(" | "));
        return parts.mid(1, 3).join(u' ');
    };
    QStringList extra;
    QStringList missing;
    for (const QString& object : found) {
        if (!expected.contains(object))
            extra << name(object);
    }
    for (const QString& object : expected) {
        if (!found.contains(object))
            missing << name(object);
    }
    QStringList parts;
    if (!extra.isEmpty())
        parts << QStringLiteral("多出或不同：") + extra.mid(0, 3).join(QStringLiteral("，"));
    if (!missing.isEmpty())
        parts << QStringLiteral("缺少：") + missing.mid(0, 3).join(QStringLiteral("，"));
    return parts.join(QStringLiteral("；"));
}

// The schema of the database compared with that of a new one of this program, after the database was brought up
// from an earlier version: every table, column, constraint, index, trigger and view must be the same, so that a
// trigger or view planted in a backup cannot come back with it.
std::optional<QString> compareWithNewSchema(QSqlDatabase& db, QSqlDatabase& reference)
{
    const taldb::VersionRead version = taldb::schemaVersion(db);
    if (version.error)
        return kNotOurs + *version.error;
    if (version.version == 0)
        return kNotOurs + QStringLiteral("缺少表 tb_userpassword");
    if (version.version > taldb::kSchemaVersion)
        return QStringLiteral("所选备份由较新版本的程序制作（结构版本 %1）").arg(version.version);
    if (version.version < taldb::kSchemaVersion) {
        if (auto error = taldb::upgradeSchema(db))
            return QStringLiteral("所选备份不能升级到本程序的结构：") + *error;
    }
    if (auto error = taldb::createSchema(reference))
        return QStringLiteral("数据库结构脚本无法执行：") + *error;
    const taldb::SchemaDescription found = taldb::describeSchema(db);
    const taldb::SchemaDescription expected = taldb::describeSchema(reference);
    if (found.error || expected.error)
        return kNotOurs + found.error.value_or(expected.error.value_or(QString()));
    if (found.objects != expected.objects)
        return kNotOurs + QStringLiteral("结构与本程序的不符，") + schemaDifference(found.objects, expected.objects);
    return std::nullopt;
}

// Runs on the worker thread, with connections of its own made and removed there.
std::optional<QString> checkSqliteSchema(const QString& path)
{
    const QString name = QStringLiteral("restore-check-%1").arg(reinterpret_cast<quintptr>(&path), 0, 16);
    std::optional<QString> result;
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        QSqlDatabase reference = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name + QStringLiteral("-new"));
        copy.setDatabaseName(path);
        reference.setDatabaseName(QStringLiteral(":memory:"));
        if (!copy.open() || !reference.open())
            result = QStringLiteral("不能读取所选文件：") + copy.lastError().text();
        else
            result = compareWithNewSchema(copy, reference);
        copy.close();
        reference.close();
    }
    QSqlDatabase::removeDatabase(name);
    QSqlDatabase::removeDatabase(name + QStringLiteral("-new"));
    return result;
}

// A sound database of this program: SQLite finds every page in order, and its schema is this version's (a backup
// of an earlier version is upgraded on the copy that is swapped in).
std::optional<QString> checkSqliteDatabase(const QString& path)
{
    SqliteHandle db;
    if (auto error = db.open(path, SQLITE_OPEN_READWRITE))
        return sqliteFailure(sqlite3_errcode(db.get()), *error);
    {
        Statement check(db.get(), "PRAGMA integrity_check");
        if (check.prepared() != SQLITE_OK)
            return sqliteFailure(check.prepared(), db.error());
        QStringList report;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(check.get())) == SQLITE_ROW)
            report << check.text(0);
        if (rc != SQLITE_DONE)
            return sqliteFailure(rc, db.error());
        if (report != QStringList{QStringLiteral("ok")})
            return QStringLiteral("所选文件已损坏：") + report.value(0);
    }
    return checkSqliteSchema(path);
}

// Copies the whole database in one step of SQLite's backup, which reads it under one read lock: the copy is the
// database as one committed state, whatever other connections write meanwhile.
std::optional<QString> copySqliteDatabase(sqlite3* source, sqlite3* target)
{
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup)
        return QString::fromUtf8(sqlite3_errmsg(target));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(backup, -1);
        const bool waiting = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
        if (!waiting || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(20ms);
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return QStringLiteral("数据库一直被占用，无法读取");
    if (rc != SQLITE_DONE)
        return QString::fromUtf8(sqlite3_errstr(rc));
    if (finished != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(target));
    return std::nullopt;
}

std::optional<QString> backupSqlite(const QString& database, const QString& target, const IdleCallback& idle)
{
    if (!QFileInfo(database).isFile())
        return QStringLiteral("找不到数据库文件 %1").arg(database);
    if (sameFile(database, target))
        return QStringLiteral("备份文件不能是数据库文件本身");
    FileBeside copy(target);
    if (auto error = copy.create())
        return error;
    const auto error = offThread(
        [&]() -> std::optional<QString> {
            SqliteHandle source;
            SqliteHandle written;
            if (auto e = source.open(database, SQLITE_OPEN_READONLY))
                return e;
            if (auto e = written.open(copy.path(), SQLITE_OPEN_READWRITE))
                return e;
            return copySqliteDatabase(source.get(), written.get());
        },
        idle);
    if (error)
        return error;
    return copy.moveToTarget();
}

// A journal beside the database belongs to a writer that is still at work or that stopped half way; SQLite would
// play it back into whatever file has the database's name, so no file is swapped in under it. The write-ahead log
// stays beside the database as long as any connection has it open (the designer, a second counter program):
// swapped in under that log, the new file would get the old file's pages at the next checkpoint. Once the last
// connection closes, SQLite folds the log into the file and removes it, so the check follows closing our own.
bool sqliteJournalPresent(const QString& database)
{
    return QFile::exists(database + QStringLiteral("-journal")) || QFile::exists(database + QStringLiteral("-wal"));
}

std::optional<QString> restoreSqlite(Tdata& data, const QString& database, const QString& source,
                                     const IdleCallback& idle)
{
    if (!QFileInfo(source).isFile())
        return QStringLiteral("找不到备份文件 %1").arg(source);
    // The copy beside the database is what is checked and what is swapped in: a change of the chosen file after
    // the check cannot reach the database.
    FileBeside copy(database);
    if (auto error = copy.create())
        return error;
    const auto error = offThread(
        [&]() -> std::optional<QString> {
            if (auto e = copyFile(source, copy.path()))
                return e;
            return checkSqliteDatabase(copy.path());
        },
        idle);
    if (error)
        return error;
    if (QFileInfo(database).exists())
        QFile::setPermissions(copy.path(), QFile::permissions(database));
    data.close();
    // With no connection open and no journal beside it the file is one committed state: a plain copy of it is the
    // automatic backup of the database as it was before the restore. (A read-only connection of our own, as the
    // online backup uses, would be the last one on the file and leave its write-ahead log behind.)
    std::optional<QString> swapped;
    if (sqliteJournalPresent(database)) {
        swapped = QStringLiteral("数据库正被其他程序写入，请稍后再还原");
    } else {
        const QString kept = automaticBackupFile(data, QStringLiteral("还原前"), QStringLiteral(".db"), swapped);
        if (!swapped && QFileInfo(database).exists()) {
            swapped = copyFile(database, kept);
            if (!swapped)
                swapped = syncPath(kept, false);
            if (swapped)
                swapped = QStringLiteral("自动备份失败：") + *swapped;
        }
        if (!swapped)
            swapped = copy.moveToTarget();
    }
    const auto reopened = data.openFromConfig();
    if (swapped)
        return reopened ? *swapped + QLatin1Char('\n') + *reopened : *swapped;
    if (reopened)
        return QStringLiteral("数据库已还原，但不能打开：") + *reopened;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// PostgreSQL

// A libpq connection text with every value quoted, so that no value can add a setting of its own.
QString conninfoOf(const taldb::ConnectionSpec& spec)
{
    const auto quoted = [](QString value) {
        value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    };
    QStringList parts;
    if (!spec.dataSource.isEmpty()) // a service may name the database itself
        parts << QStringLiteral("dbname=") + quoted(spec.dataSource);
    if (!spec.host.isEmpty())
        parts << QStringLiteral("host=") + quoted(spec.host);
    if (spec.port > 0)
        parts << QStringLiteral("port=%1").arg(spec.port);
    if (!spec.user.isEmpty())
        parts << QStringLiteral("user=") + quoted(spec.user);
    // service=, sslmode= and the like, kept quoted as the settings hold them
    if (!spec.options.isEmpty())
        parts << spec.options;
    return parts.join(QLatin1Char(' '));
}

struct ToolRun {
    std::optional<QString> error;
    QByteArray output;
};

// Runs a PostgreSQL client program with its arguments as a list (no shell). The password, when the connection has
// one, goes to the program in its environment only; without one libpq's password file applies. The programs never
// ask for a password, which would wait on a terminal nobody sees.
ToolRun runTool(const QString& program, QStringList arguments, const QString& password, const IdleCallback& idle)
{
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        return {QStringLiteral("找不到 PostgreSQL 的程序 %1").arg(program), {}};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), password);
    QProcess process;
    process.setProcessEnvironment(environment);
    arguments.prepend(QStringLiteral("--no-password"));
    process.start(executable, arguments);
    if (!process.waitForStarted())
        return {QStringLiteral("%1 不能启动：%2").arg(program, process.errorString()), {}};
    while (process.state() != QProcess::NotRunning) {
        if (!process.waitForFinished(20) && idle)
            idle();
    }
    ToolRun run{std::nullopt, process.readAllStandardOutput()};
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString detail = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        run.error = QStringLiteral("%1 失败：%2").arg(program, detail.isEmpty() ? process.errorString() : detail);
    }
    return run;
}

std::optional<QString> backupPostgres(const taldb::ConnectionSpec& spec, const QString& password, const QString& target,
                                      const IdleCallback& idle)
{
    FileBeside copy(target);
    if (auto error = copy.create())
        return error;
    const ToolRun dump = runTool(QStringLiteral("pg_dump"),
                                 {QStringLiteral("--format=custom"), QStringLiteral("--file=") + copy.path(),
                                  QStringLiteral("--dbname=") + conninfoOf(spec)},
                                 password, idle);
    if (dump.error)
        return dump.error;
    return copy.moveToTarget();
}

// The statements of a schema script without what differs between two dumps of one schema: comments, the dump's
// own settings and its one-off restriction key. olderArchive also leaves out the objects (pg_dump heads each with a
// "-- Name:" comment) that earlier versions made differently and that a restore takes no rows from: the daily sales
// summary, derived from the invoices and kept by the live database's triggers as the restored rows arrive, and the
// tax items, which an earlier version kept for all counters at once and which stay as the live database has them.
QStringList schemaStatementsOf(const QByteArray& script, bool olderArchive = false)
{
    QStringList kept;
    bool skippedObject = false;
    for (const QString& raw : QString::fromUtf8(script).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QStringLiteral("-- Name: "))) {
            const QString name = line.section(u';', 0, 0);
            skippedObject = olderArchive &&
                            (name.contains(QStringLiteral("sales_day")) || name.contains(QStringLiteral("tb_slxx")));
        }
        if (skippedObject)
            continue;
        if (line.isEmpty() || line.startsWith(QStringLiteral("--")) || line.startsWith(QStringLiteral("SET ")) ||
            line.startsWith(QStringLiteral("SELECT pg_catalog.set_config(")) || line.startsWith(QLatin1Char('\\')))
            continue;
        kept << line;
    }
    return kept;
}

// The schema version of the program that made an archive, read from its tb_schema_version rows (data only, never
// run); 1 when it has no such table.
std::optional<int> archiveVersion(const QString& source, QString& error, const IdleCallback& idle)
{
    const ToolRun run = runTool(QStringLiteral("pg_restore"),
                                {QStringLiteral("--data-only"), QStringLiteral("--table=tb_schema_version"),
                                 QStringLiteral("--file=-"), source},
                                {}, idle);
    if (run.error) {
        error = *run.error;
        return std::nullopt;
    }
    bool inBlock = false;
    int version = 1;
    for (const QByteArray& line : run.output.split('\n')) {
        if (!inBlock) {
            inBlock = line.startsWith("COPY ");
            continue;
        }
        if (line == "\\.")
            break;
        bool number = false;
        version = std::max(version, line.trimmed().toInt(&number));
        if (!number) {
            error = QStringLiteral("备份文件中的结构版本无法读取");
            return std::nullopt;
        }
    }
    return version;
}

// A custom-format archive of this program's database whose schema is the one this version makes: the schema
// script pg_restore writes from it is the one pg_dump writes from the live database, which this version made or
// upgraded. A trigger, view, function or rule planted in the archive, or a missing column, makes them differ.
// Nothing of the archive runs and nothing touches the database before this holds.
std::optional<QString> checkPostgresArchive(const Tdata& data, const taldb::ConnectionSpec& spec,
                                            const QString& password, const QString& source, const IdleCallback& idle)
{
    const ToolRun list = runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), source}, {}, idle);
    if (list.error)
        return QStringLiteral("所选文件不是 PostgreSQL 的备份文件\n") + *list.error;
    const ToolRun script = runTool(QStringLiteral("pg_restore"),
                                   {QStringLiteral("--schema-only"), QStringLiteral("--file=-"), source}, {}, idle);
    if (script.error)
        return QStringLiteral("所选文件不是 PostgreSQL 的备份文件\n") + *script.error;
    const taldb::VersionRead live = taldb::schemaVersion(data.database());
    if (live.error || live.version != taldb::kSchemaVersion)
        return QStringLiteral("数据库的结构版本不是本程序的，请先升级数据库");
    QString versionError;
    const auto version = archiveVersion(source, versionError, idle);
    if (!version)
        return QStringLiteral("所选文件不是 PostgreSQL 的备份文件\n") + versionError;
    if (*version > taldb::kSchemaVersion)
        return QStringLiteral("所选备份由较新版本的程序制作（结构版本 %1，本程序为版本 %2），不能还原")
            .arg(*version)
            .arg(taldb::kSchemaVersion);
    // Only the counter's rows are taken from an archive, and nothing of it runs: an archive of an earlier version
    // whose tables hold the rows as this version's do is checked against this version's schema without the
    // summary and the tax items. The tables of older versions differ (their invoices carry no machine number), and
    // checking such an archive for planted objects would take restoring it somewhere, which the counter's role may not
    // do. An archive without this program's tables is not one of an earlier version: the comparison below says so.
    const bool ours = list.output.contains(" tb_userpassword ");
    if (ours && *version < taldb::kOldestVersionOfTheseRows)
        return QStringLiteral("所选备份由结构版本 %1 的程序制作（本程序为版本 %2），其中的发票没有机器编号，不能只还原"
                              "本机的数据。请数据库管理员把该备份用 pg_restore 还原到一个单独的数据库，用 "
                              "talvane-createdb --upgrade 升级后重新备份，再还原新的备份。")
            .arg(*version)
            .arg(taldb::kSchemaVersion);
    const bool older = *version < taldb::kSchemaVersion;
    const ToolRun own =
        runTool(QStringLiteral("pg_dump"),
                {QStringLiteral("--schema-only"), QStringLiteral("--dbname=") + conninfoOf(spec)}, password, idle);
    if (own.error)
        return own.error;
    const QStringList found = schemaStatementsOf(script.output, older);
    const QStringList expected = schemaStatementsOf(own.output, older);
    if (found != expected) {
        qsizetype i = 0;
        while (i < found.size() && i < expected.size() && found[i] == expected[i])
            ++i;
        return kNotOurs + QStringLiteral("结构与本程序的不符：") + found.value(i, expected.value(i)).left(120);
    }
    return std::nullopt;
}

// The tables whose rows belong to one counter, each marked by its machineno column.
const char* const kCounterTables[] = {"tb_bill",           "tb_bill_item",     "tb_bill_shop", "tb_billtemp",
                                      "tb_bill_itemtemp",  "tb_bill_shoptemp", "tb_billtrain", "tb_bill_itemtrain",
                                      "tb_bill_shoptrain", "tb_identinfo",     "tb_declare",   "tb_invinfoup"};

// One field of COPY's text format: \N is NULL, a backslash escapes the next character.
QVariant copyField(const QByteArray& field)
{
    if (field == "\\N")
        return QVariant(QMetaType::fromType<QString>());
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const char e = field[++i];
        static const std::map<char, char> kEscapes{{'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                   {'r', '\r'}, {'t', '\t'}, {'v', '\v'}};
        if (const auto it = kEscapes.find(e); it != kEscapes.end()) {
            out += it->second;
        } else if (e >= '0' && e <= '7') {
            int value = e - '0';
            for (int k = 0; k < 2 && i + 1 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7'; ++k)
                value = value * 8 + (field[++i] - '0');
            out += static_cast<char>(value);
        } else if (e == 'x' && i + 1 < field.size() && std::isxdigit(static_cast<unsigned char>(field[i + 1]))) {
            const qsizetype digits =
                i + 2 < field.size() && std::isxdigit(static_cast<unsigned char>(field[i + 2])) ? 2 : 1;
            out += static_cast<char>(field.mid(i + 1, digits).toInt(nullptr, 16));
            i += digits;
        } else {
            out += e;
        }
    }
    return QString::fromUtf8(out);
}

struct CopyRows {
    QStringList columns;
    QList<QVariantList> rows;
};

// The rows of one table of the archive whose machine number is `machineNo`, read from the COPY block pg_restore
// writes for it: data only, as text, never run.
std::optional<QString> readCounterRows(const QString& source, const QString& table, const QString& machineNo,
                                       CopyRows& out, const IdleCallback& idle)
{
    const ToolRun run =
        runTool(QStringLiteral("pg_restore"),
                {QStringLiteral("--data-only"), QStringLiteral("--table=") + table, QStringLiteral("--file=-"), source},
                {}, idle);
    if (run.error)
        return run.error;
    bool inBlock = false;
    qsizetype machineColumn = -1;
    for (const QByteArray& line : run.output.split('\n')) {
        if (!inBlock) {
            if (!line.startsWith("COPY "))
                continue;
            const qsizetype open = line.indexOf('(');
            const qsizetype close = line.indexOf(')');
            if (open < 0 || close < open)
                return QStringLiteral("备份文件中表 %1 的数据无法读取").arg(table);
            for (const QByteArray& column : line.mid(open + 1, close - open - 1).split(','))
                out.columns << QString::fromUtf8(column.trimmed()).remove(QLatin1Char('"')).toLower();
            machineColumn = out.columns.indexOf(QStringLiteral("machineno"));
            if (machineColumn < 0)
                return QStringLiteral("备份文件中表 %1 没有机器编号").arg(table);
            inBlock = true;
            continue;
        }
        if (line == "\\.")
            return std::nullopt;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != out.columns.size())
            return QStringLiteral("备份文件中表 %1 的数据无法读取").arg(table);
        QVariantList row;
        for (const QByteArray& field : fields)
            row << copyField(field);
        if (row[machineColumn].toString() == machineNo)
            out.rows << row;
    }
    return inBlock ? std::optional<QString>(QStringLiteral("备份文件中表 %1 的数据不完整").arg(table)) : std::nullopt;
}

// The counter's rows of every counter table are replaced by the archive's, in one transaction on the program's
// own connection: the other counters' rows and the shop's common tables stay as they are, nothing of the archive
// runs, and no right beyond the program's own is needed.
std::optional<QString> restorePostgres(Tdata& data, const taldb::ConnectionSpec& spec, const QString& machineNo,
                                       const QString& source, const IdleCallback& idle)
{
    if (!QFileInfo(source).isFile())
        return QStringLiteral("找不到备份文件 %1").arg(source);
    if (machineNo.isEmpty())
        return QStringLiteral("请先连接税控器：还原只还原本机的数据");
    const QString password = data.database().password();
    if (auto error = checkPostgresArchive(data, spec, password, source, idle))
        return error;
    if (const AutomaticBackup before = automaticBackup(data, QStringLiteral("还原前"), idle); before.error)
        return before.error;
    std::map<QString, CopyRows> archived;
    for (const char* table : kCounterTables) {
        if (auto error = readCounterRows(source, QString::fromLatin1(table), machineNo,
                                         archived[QString::fromLatin1(table)], idle))
            return error;
    }
    QSqlDatabase db = data.database();
    if (!db.transaction())
        return db.lastError().text();
    QSqlQuery query(db);
    const auto fail = [&]() -> std::optional<QString> {
        const QString error = query.lastError().text();
        db.rollback();
        return error;
    };
    for (const char* table : kCounterTables) {
        const CopyRows& rows = archived[QString::fromLatin1(table)];
        query.prepare(QStringLiteral("delete from %1 where machineno = ?").arg(QLatin1String(table)));
        query.addBindValue(machineNo);
        if (!query.exec())
            return fail();
        if (rows.rows.isEmpty())
            continue;
        QStringList marks(rows.columns.size(), QStringLiteral("?"));
        if (!query.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                               .arg(QLatin1String(table), rows.columns.join(QStringLiteral(", ")),
                                    marks.join(QStringLiteral(", ")))))
            return fail();
        for (const QVariantList& row : rows.rows) {
            for (qsizetype i = 0; i < row.size(); ++i)
                query.bindValue(static_cast<int>(i), row[i]);
            if (!query.exec())
                return fail();
        }
        if (idle)
            idle();
    }
    if (!db.commit())
        return db.lastError().text();
    return std::nullopt;
}

// The database that "config.ini" names. Its place is the text between "Data Source=" and ";Mode = ReadWrite", so a
// string without the mode names none.
std::optional<taldb::ConnectionSpec> configuredDatabase(const Tdata& data)
{
    const QString text = data.storedConnectionString();
    const QString path = taldb::databasePathOf(text);
    auto spec = taldb::parseConnectionString(text);
    if (path.isEmpty() || !spec)
        return std::nullopt;
    spec->dataSource = path;
    return spec;
}

const QString kNoDatabase = QStringLiteral("配置文件 config.ini 中没有数据库的位置");

} // namespace

std::optional<taldb::Engine> configuredEngine(const Tdata& data)
{
    const auto spec = configuredDatabase(data);
    return spec ? std::optional<taldb::Engine>(spec->engine) : std::nullopt;
}

QString backupSuffix(taldb::Engine engine)
{
    return engine == taldb::Engine::SQLite ? QStringLiteral(".db") : QStringLiteral(".backup");
}

QString backupFilter(taldb::Engine engine)
{
    return QStringLiteral("数据库备份 (*%1);;所有文件 (*)").arg(backupSuffix(engine));
}

std::optional<QString> backupDatabase(const Tdata& data, const QString& target, const IdleCallback& idle)
{
    if (target.trimmed().isEmpty())
        return QStringLiteral("没有选择备份文件");
    const auto spec = configuredDatabase(data);
    if (!spec)
        return kNoDatabase;
    const QString file = QFileInfo(target).absoluteFilePath();
    if (spec->engine == taldb::Engine::SQLite)
        return backupSqlite(spec->dataSource, file, idle);
    return backupPostgres(*spec, data.database().password(), file, idle);
}

AutomaticBackup automaticBackup(const Tdata& data, const QString& occasion, const IdleCallback& idle)
{
    const auto spec = configuredDatabase(data);
    if (!spec)
        return {{}, kNoDatabase};
    std::optional<QString> folderError;
    const QString file = automaticBackupFile(data, occasion, backupSuffix(spec->engine), folderError);
    if (folderError)
        return {{}, folderError};
    if (auto error = backupDatabase(data, file, idle))
        return {{}, QStringLiteral("自动备份失败：") + *error};
    return {file, std::nullopt};
}

std::optional<QString> restoreDatabase(Tdata& data, const QString& machineNo, const QString& source,
                                       const IdleCallback& idle)
{
    if (source.trimmed().isEmpty())
        return QStringLiteral("没有选择备份文件");
    const auto spec = configuredDatabase(data);
    if (!spec)
        return kNoDatabase;
    const QString file = QFileInfo(source).absoluteFilePath();
    if (spec->engine == taldb::Engine::SQLite)
        return restoreSqlite(data, spec->dataSource, file, idle);
    return restorePostgres(data, *spec, machineNo, file, idle);
}

} // namespace talvane
