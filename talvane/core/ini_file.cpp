#include "ini_file.h"

#include "install_layout.h"

#include <QDir>
#include <QFileInfo>
#include <SimpleIni.h>
#include <list>

namespace talvane {

namespace {

enum class Load { Ok, Missing, Failed };

Load loadInto(CSimpleIniA& ini, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Load::Missing;
    if (!info.isFile())
        return Load::Failed;
    return ini.LoadFile(QFile::encodeName(path).constData()) < 0 ? Load::Failed : Load::Ok;
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::read(const QString& section, const QString& key, const QString& defaultValue, bool* unreadable) const
{
    CSimpleIniA ini(true);
    const Load load = loadInto(ini, path_);
    if (unreadable)
        *unreadable = load == Load::Failed;
    if (load != Load::Ok)
        return defaultValue;
    const char* value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    return value ? QString::fromUtf8(value) : defaultValue;
}

QStringList IniFile::keys(const QString& section) const
{
    CSimpleIniA ini(true);
    if (loadInto(ini, path_) != Load::Ok)
        return {};
    std::list<CSimpleIniA::Entry> entries;
    ini.GetAllKeys(section.toUtf8().constData(), entries);
    entries.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList names;
    for (const auto& entry : entries)
        names << QString::fromUtf8(entry.pItem);
    return names;
}

bool IniFile::write(const QString& section, const QString& key, const QString& value) const
{
    CSimpleIniA ini(true);
    if (loadInto(ini, path_) == Load::Failed)
        return false;
    ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(), value.toUtf8().constData());
    // The user's settings folder does not exist before the first setting is saved.
    if (!QDir().mkpath(QFileInfo(path_).absolutePath()))
        return false;
    return ini.SaveFile(QFile::encodeName(path_).constData(), false) >= 0;
}

QString configIniPath(const QString& programFolder)
{
    return QDir(taldb::settingsFolder(programFolder, QStringLiteral("talvane"))).filePath(QStringLiteral("config.ini"));
}

QString declareIniPath(const QString& programFolder)
{
    return QDir(taldb::settingsFolder(programFolder, QStringLiteral("talvane")))
        .filePath(QStringLiteral("delcare.ini"));
}

} // namespace talvane
