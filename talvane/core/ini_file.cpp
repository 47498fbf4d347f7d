// SPDX-License-Identifier: MIT
#include "ini_file.h"

#include "install_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <SimpleIni.h>
#include <list>
#include <string>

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

// The whole file goes to a temporary file beside it, synced, then renamed over it: a crash or a full disk
// leaves the old file as it was instead of a truncated one.
bool saveAtomically(const CSimpleIniA& ini, const QString& path)
{
    std::string text;
    if (ini.Save(text, false) < 0)
        return false;
    QSaveFile file(path);
    // Unbuffered, so that a full disk fails the write itself: an error met while commit() flushes a buffer is
    // lost again when it closes the file, and the short file would replace the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)), systemFiles_(taldb::systemSettingsFiles(path_)) {}

QString IniFile::read(const QString& section, const QString& key, const QString& defaultValue, bool* unreadable) const
{
    if (unreadable)
        *unreadable = false;
    const QByteArray sectionName = section.toUtf8();
    const QByteArray keyName = key.toUtf8();
    // The user's own file first, then the machine's copies for what the user has not set.
    QStringList files{path_};
    files << systemFiles_;
    for (const QString& file : files) {
        CSimpleIniA ini(true);
        const Load load = loadInto(ini, file);
        if (load == Load::Failed && file == path_) {
            if (unreadable)
                *unreadable = true;
            return defaultValue;
        }
        if (load != Load::Ok)
            continue;
        if (const char* value = ini.GetValue(sectionName.constData(), keyName.constData(), nullptr))
            return QString::fromUtf8(value);
    }
    return defaultValue;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList names;
    QStringList files{path_};
    files << systemFiles_;
    for (const QString& file : files) {
        CSimpleIniA ini(true);
        if (loadInto(ini, file) != Load::Ok)
            continue;
        std::list<CSimpleIniA::Entry> entries;
        ini.GetAllKeys(section.toUtf8().constData(), entries);
        entries.sort(CSimpleIniA::Entry::LoadOrder());
        for (const auto& entry : entries) {
            const QString name = QString::fromUtf8(entry.pItem);
            if (!names.contains(name))
                names << name;
        }
    }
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
    return saveAtomically(ini, path_);
}

QString saveFailureText(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    // Less room than a settings file takes counts as full.
    if (disk.isValid() && disk.bytesAvailable() < 64 * 1024)
        return QStringLiteral("磁盘已满，无法写入配置文件 %1（%2）。\n请腾出磁盘空间后再保存。")
            .arg(name, disk.rootPath());
    return QStringLiteral("无法写入配置文件 %1").arg(name);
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
