#include "database_backup.h"

#include "connection_string.h"
#include "core/data_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>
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
// The tables and columns of a database of this program

struct Column {
    QString name;
    QString type;
    bool operator==(const Column&) const = default;
};
using Columns = QList<Column>;
using TableColumns = std::map<QString, Columns>;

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

// Column names compare without regard to case, as both engines treat them; types as SQLite declares them, which
// is how PostgreSQL's are written below too.
Columns sqliteColumns(sqlite3* db, const QString& table)
{
    Columns columns;
    Statement statement(db, "select name, type from pragma_table_info(?1)");
    if (statement.prepared() != SQLITE_OK)
        return columns;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(statement.get(), 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        columns << Column{statement.text(0).toLower(), statement.text(1).toLower()};
    return columns;
}

// The tables of a new database, read from one made in memory by the schema script.
std::optional<TableColumns> referenceColumns()
{
    SqliteHandle db;
    if (db.open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE))
        return std::nullopt;
    for (const QString& statement : taldb::schemaStatements()) {
        if (sqlite3_exec(db.get(), statement.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::nullopt;
    }
    TableColumns tables;
    for (const QString& table : taldb::tableNames())
        tables[table] = sqliteColumns(db.get(), table);
    return tables;
}

const QString kNotOurs = QStringLiteral("所选文件不是本系统的数据库：");

// A backup made before the staging was keyed by machine number lacks that last column of the staging tables. It is
// still a database of this program: the commit appends the column on the next invoice (taldb::keyStagingByMachine).
bool matchesOlderStaging(const QString& table, const Columns& found, const Columns& expected)
{
    return taldb::stagingTableNames().contains(table) && !expected.isEmpty() &&
           expected.last().name == QLatin1String("machineno") && found == expected.first(expected.size() - 1);
}

std::optional<QString> compareTables(const TableColumns& found)
{
    const auto expected = referenceColumns();
    if (!expected)
        return QStringLiteral("数据库结构脚本无法读取");
    for (const auto& [table, columns] : *expected) {
        const auto it = found.find(table);
        if (it == found.end() || it->second.isEmpty())
            return kNotOurs + QStringLiteral("缺少表 %1").arg(table);
        if (it->second != columns && !matchesOlderStaging(table, it->second, columns))
            return kNotOurs + QStringLiteral("表 %1 的列与本程序的不符").arg(table);
    }
    return std::nullopt;
}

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

// A sound database of this program: SQLite finds every page in order, and every table has its columns.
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
    TableColumns found;
    for (const QString& table : taldb::tableNames())
        found[table] = sqliteColumns(db.get(), table);
    return compareTables(found);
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
    std::optional<QString> swapped =
        sqliteJournalPresent(database) ? std::optional<QString>(QStringLiteral("数据库正被其他程序写入，请稍后再还原"))
                                       : copy.moveToTarget();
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

// The tables and columns of the CREATE TABLE statements of a schema script, as pg_restore writes them:
//     CREATE TABLE public.tb_bill (
//         invno character varying(8),
//         ...
//         CONSTRAINT tb_bill_netprice_check CHECK ((netprice = netprice))
//     );
TableColumns tablesOfScript(const QString& script)
{
    TableColumns tables;
    Columns* current = nullptr;
    static const QString kCreate = QStringLiteral("CREATE TABLE ");
    for (const QString& rawLine : script.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(kCreate) && line.endsWith(QLatin1Char('('))) {
            QString name = line.mid(kCreate.size()).chopped(1).trimmed();
            name = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).remove(QLatin1Char('"')).toLower();
            current = &tables[name];
        } else if (current && line.startsWith(QLatin1Char(')'))) {
            current = nullptr;
        } else if (current && !line.isEmpty() && !line.startsWith(QStringLiteral("CONSTRAINT "))) {
            QString column = line.endsWith(QLatin1Char(',')) ? line.chopped(1) : line;
            column.replace(QStringLiteral(" NOT NULL"), QString());
            const qsizetype space = column.indexOf(QLatin1Char(' '));
            QString type = column.mid(space + 1).toLower();
            type.replace(QStringLiteral("character varying"), QStringLiteral("varchar"));
            *current << Column{column.left(space).remove(QLatin1Char('"')).toLower(), type};
        }
    }
    return tables;
}

// A custom-format archive of this program's database: pg_restore reads its table of contents and its tables have
// the program's columns. Nothing touches the database before this holds.
std::optional<QString> checkPostgresArchive(const QString& source, const IdleCallback& idle)
{
    const ToolRun list = runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), source}, {}, idle);
    if (list.error)
        return QStringLiteral("所选文件不是 PostgreSQL 的备份文件\n") + *list.error;
    const ToolRun script = runTool(QStringLiteral("pg_restore"),
                                   {QStringLiteral("--schema-only"), QStringLiteral("--file=-"), source}, {}, idle);
    if (script.error)
        return QStringLiteral("所选文件不是 PostgreSQL 的备份文件\n") + *script.error;
    return compareTables(tablesOfScript(QString::fromUtf8(script.output)));
}

std::optional<QString> restorePostgres(Tdata& data, const taldb::ConnectionSpec& spec, const QString& source,
                                       const IdleCallback& idle)
{
    if (!QFileInfo(source).isFile())
        return QStringLiteral("找不到备份文件 %1").arg(source);
    if (auto error = checkPostgresArchive(source, idle))
        return error;
    const QString password = data.database().password();
    data.close();
    // One transaction: the tables are dropped and made again from the archive together, or not at all.
    const ToolRun restore =
        runTool(QStringLiteral("pg_restore"),
                {QStringLiteral("--clean"), QStringLiteral("--if-exists"), QStringLiteral("--single-transaction"),
                 QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                 QStringLiteral("--dbname=") + conninfoOf(spec), source},
                password, idle);
    const auto reopened = data.openFromConfig();
    if (restore.error)
        return reopened ? *restore.error + QLatin1Char('\n') + *reopened : restore.error;
    if (reopened)
        return QStringLiteral("数据库已还原，但不能打开：") + *reopened;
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

std::optional<QString> restoreDatabase(Tdata& data, const QString& source, const IdleCallback& idle)
{
    if (source.trimmed().isEmpty())
        return QStringLiteral("没有选择备份文件");
    const auto spec = configuredDatabase(data);
    if (!spec)
        return kNoDatabase;
    const QString file = QFileInfo(source).absoluteFilePath();
    if (spec->engine == taldb::Engine::SQLite)
        return restoreSqlite(data, spec->dataSource, file, idle);
    return restorePostgres(data, *spec, file, idle);
}

} // namespace talvane
