// SPDX-License-Identifier: MIT
#include "config.h"

#include "connection_string.h"
#include "install_layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SimpleIni.h>

namespace brevink {

namespace {

// Each of these yields an empty result: a path that is no file, an unreadable file, and a missing
// key. The value is trimmed, so a key holding only spaces also reads as empty.
QString connectionStringIn(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return {};
    // The argument makes SimpleIni treat the data as UTF-8, so the Chinese section and key names
    // match byte for byte.
    CSimpleIniA ini(true);
    // LoadFile returns a negative error code on failure.
    if (ini.LoadFile(QFile::encodeName(path).constData()) < 0)
        return {};
    const char* value = ini.GetValue("库房管理系统", "系统配置", nullptr);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

} // namespace

QString configIniPath(const QString& programFolder)
{
    return QDir(taldb::settingsFolder(programFolder, QStringLiteral("brevink"))).filePath(QStringLiteral("Config.ini"));
}

QString talvaneConfigIniPath(const QString& programFolder)
{
    return QDir(taldb::settingsFolder(programFolder, QStringLiteral("talvane"))).filePath(QStringLiteral("config.ini"));
}

QString storedConnectionString(const QString& programFolder)
{
    // A Config.ini of brevink's own still wins, so that a designer kept apart from the counters stays so.
    QStringList files{configIniPath(programFolder), talvaneConfigIniPath(programFolder)};
    files << taldb::systemSettingsFiles(files.back());
    for (const QString& file : files) {
        const QString value = connectionStringIn(file);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

std::optional<QString> openDesignerDatabase(const QString& connectionString)
{
    const std::optional<taldb::ConnectionSpec> spec = taldb::parseConnectionString(connectionString);
    // Any other case hands back taldb::openConnection's result unchanged, under kConnectionName.
    if (!spec)
        return QStringLiteral("no usable connection string: \"%1\"").arg(connectionString);
    return taldb::openConnection(QString::fromLatin1(kConnectionName), *spec);
}

} // namespace brevink
