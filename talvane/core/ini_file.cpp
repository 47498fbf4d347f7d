#include "ini_file.h"

#include "install_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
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
    if (!file.open(QIODevice::WriteOnly))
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
