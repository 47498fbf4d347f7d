// SPDX-License-Identifier: MIT
#include "data_module.h"

#include "connection_string.h"
#include "ini_file.h"

namespace talvane {

Tdata::Tdata(QString programFolder)
    : programFolder_(std::move(programFolder)),
      connectionName_(QStringLiteral("Acon-%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
{
}

Tdata::~Tdata()
{
    close();
    // The connection is closed first and then removed from Qt's list.
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::removeDatabase(connectionName_);
}

std::optional<QString> Tdata::open(const QString& connectionString)
{
    // Closing comes first, so an unparsable string also leaves no open database.
    close();
    const auto spec = taldb::parseConnectionString(connectionString);
    if (!spec)
        return QStringLiteral("不能识别的数据库连接字符串");
    return taldb::openConnection(connectionName_, *spec);
}

std::optional<QString> Tdata::openFromConfig() { return open(storedConnectionString()); }

void Tdata::close()
{
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::database(connectionName_, false).close();
}

bool Tdata::isOpen() const
{
    return QSqlDatabase::contains(connectionName_) && QSqlDatabase::database(connectionName_, false).isOpen();
}

// Returns an invalid database while no connection of this name has been added.
QSqlDatabase Tdata::database() const { return QSqlDatabase::database(connectionName_, false); }

QString Tdata::storedConnectionString(bool* unreadable) const
{
    return IniFile(configIniPath(programFolder_))
        .read(QString::fromUtf8(kConfigSection), QString::fromUtf8(kConfigKey), {}, unreadable);
}

bool Tdata::storeConnectionString(const QString& connectionString) const
{
    return IniFile(configIniPath(programFolder_))
        .write(QString::fromUtf8(kConfigSection), QString::fromUtf8(kConfigKey), connectionString);
}

} // namespace talvane
