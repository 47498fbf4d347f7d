// SPDX-License-Identifier: MIT
#include "schema_upgrade.h"

#include "core/app_services.h"
#include "core/data_module.h"
#include "core/database_backup.h"
#include "core/prompt_service.h"
#include "migrations.h"

namespace talvane {

void upgradeDatabaseAtStart(AppServices& services, QWidget* parent)
{
    if (!services.data.isOpen())
        return;
    QSqlDatabase db = services.data.database();
    const taldb::VersionRead version = taldb::schemaVersion(db);
    if (version.error || version.version == taldb::kSchemaVersion || version.version == 0)
        return;
    if (version.version > taldb::kSchemaVersion) {
        services.prompt.error(
            parent,
            QStringLiteral("数据库由较新版本的程序建立（结构版本 %1），请使用新版本的程序").arg(version.version));
        return;
    }
    const AutomaticBackup backup = automaticBackup(services.data, QStringLiteral("升级前"));
    if (backup.error) {
        services.prompt.error(parent,
                              QStringLiteral("数据库需要升级，但升级前的备份失败，数据库未升级：\n") + *backup.error);
        return;
    }
    if (auto error = taldb::upgradeSchema(db)) {
        services.prompt.error(parent, QStringLiteral("数据库升级失败，数据库保持原样：\n") + *error +
                                          QStringLiteral("\n升级前的备份：") + backup.file);
        return;
    }
    services.prompt.information(
        parent,
        QStringLiteral("数据库已升级到结构版本 %1。\n升级前的备份：%2").arg(taldb::kSchemaVersion).arg(backup.file));
}

} // namespace talvane
