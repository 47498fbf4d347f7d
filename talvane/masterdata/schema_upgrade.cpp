// SPDX-License-Identifier: MIT
#include "schema_upgrade.h"

#include "connection_string.h"
#include "core/app_services.h"
#include "core/data_module.h"
#include "core/database_backup.h"
#include "core/prompt_service.h"
#include "migrations.h"

#include <QSqlQuery>

namespace talvane {

namespace {

// The role that owns the invoice table, and whether the connection's role may act as it. Only the owner may change
// a table; a counter's role of a shared database reads and writes rows only.
struct TableOwner {
    // The owner's role name as pg_tables reports it; it stays empty when the database is not
    // PostgreSQL or the owner could not be read.
    QString name;
    // Defaults to true, so on SQLite, or when the query finds nothing, the upgrade is attempted
    // rather than refused for want of rights.
    bool isUs = true;
};

// Reads the owner of the tb_bill table in the current schema. pg_has_role with 'USAGE' is true
// when the current user is that role or may use its privileges without SET ROLE.
TableOwner ownerOfTables(const QSqlDatabase& db)
{
    if (taldb::engineOf(db) != taldb::Engine::PostgreSQL)
        return {};
    QSqlQuery query(db);
    // A failed query or a missing row gives the default, an unnamed owner that counts as us.
    if (!query.exec(QStringLiteral("select tableowner, pg_has_role(current_user, tableowner, 'USAGE') from pg_tables "
                                   "where schemaname = current_schema() and tablename = 'tb_bill'")) ||
        !query.next())
        return {};
    return {query.value(0).toString(), query.value(1).toBool()};
}

// Shell quoting of one argument, so that the command can be copied as it stands. Double quotes keep the single
// quotes of a libpq connection string as they are.
QString quoted(QString argument)
{
    // Backslash comes first, so the backslashes added for the other characters are not escaped a
    // second time; for example, a$b becomes "a\$b" and stays one argument inside the double
    // quotes.
    for (const char* special : {"\\", "\"", "$", "`"})
        argument.replace(QLatin1String(special), QStringLiteral("\\") + QLatin1String(special));
    return QLatin1Char('"') + argument + QLatin1Char('"');
}

} // namespace

// A stored PostgreSQL connection string is kept whole so that its extra settings survive;
// otherwise the spec is rebuilt from what the open connection shows. Either way, the user becomes
// the tables' owner when it is known.
QString upgradeCommand(const QSqlDatabase& db, const QString& connectionString)
{
    const QString command = QStringLiteral("talvane-createdb --upgrade ");
    if (taldb::engineOf(db) == taldb::Engine::SQLite)
        return command + QStringLiteral("--sqlite ") + quoted(db.databaseName());
    taldb::ConnectionSpec spec;
    if (auto stored = taldb::parseConnectionString(connectionString);
        stored && stored->engine == taldb::Engine::PostgreSQL)
        spec = *stored;
    else {
        spec.engine = taldb::Engine::PostgreSQL;
        spec.dataSource = db.databaseName();
        spec.host = db.hostName();
        // Qt reports a port that was never set as -1; it is passed on as 0.
        spec.port = db.port() > 0 ? db.port() : 0;
    }
    const TableOwner owner = ownerOfTables(db);
    if (!owner.name.isEmpty())
        spec.user = owner.name;
    return command + QStringLiteral("--postgres ") + quoted(taldb::libpqConninfo(spec));
}

// The order of the checks matters. A newer database quits at once, then a role without rights
// quits before any backup is made, and the migrations run only once the backup exists.
bool upgradeDatabaseAtStart(AppServices& services, QWidget* parent)
{
    if (!services.data.isOpen())
        return true;
    QSqlDatabase db = services.data.database();
    const taldb::VersionRead version = taldb::schemaVersion(db);
    // A version that cannot be read lets the program start unchanged, and so do the current
    // version and version 0.
    if (version.error || version.version == taldb::kSchemaVersion || version.version == 0)
        return true;
    if (version.version > taldb::kSchemaVersion) {
        services.prompt.error(parent, QStringLiteral("数据库由较新版本的程序建立（结构版本 %1，本程序为版本 %2），"
                                                     "请使用新版本的程序。本程序将退出。")
                                          .arg(version.version)
                                          .arg(taldb::kSchemaVersion));
        return false;
    }
    const QString command = upgradeCommand(db, services.data.storedConnectionString());
    const QString older =
        QStringLiteral("数据库的结构版本为 %1，本程序需要版本 %2。").arg(version.version).arg(taldb::kSchemaVersion);
    const QString byHand =
        QStringLiteral("\n请数据库管理员先备份数据库，再运行：\n%1\n升级完成之前本程序不能使用，将退出。").arg(command);
    // This check comes before the backup, so a counter whose role could not run the migrations
    // leaves no backup file behind.
    if (const TableOwner owner = ownerOfTables(db); !owner.isUs) {
        services.prompt.error(parent,
                              older +
                                  QStringLiteral("本机的数据库账号（%1）无权升级数据库，只有表的所有者（%2）可以升级。")
                                      .arg(db.userName(), owner.name) +
                                  byHand);
        return false;
    }
    // The backup's file is named in the failure message too, so the operator knows where the data
    // was saved before the attempt.
    const AutomaticBackup backup = automaticBackup(services.data, QStringLiteral("升级前"));
    if (backup.error) {
        services.prompt.error(parent,
                              older + QStringLiteral("升级前的备份失败，数据库未升级：\n") + *backup.error + byHand);
        return false;
    }
    if (auto error = taldb::upgradeSchema(db)) {
        services.prompt.error(parent, older + QStringLiteral("升级失败，数据库保持原样：\n") + *error +
                                          QStringLiteral("\n升级前的备份：") + backup.file + byHand);
        return false;
    }
    services.prompt.information(
        parent,
        QStringLiteral("数据库已升级到结构版本 %1。\n升级前的备份：%2").arg(taldb::kSchemaVersion).arg(backup.file));
    return true;
}

} // namespace talvane
