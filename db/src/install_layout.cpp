// SPDX-License-Identifier: MIT
#include "install_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace taldb {

QString installedDataFolder(const QString& programFolder)
{
    // The path is resolved from the program's folder, not the working folder: /usr/bin gives
    // /usr/share/talvane. The result is empty when that folder does not exist.
    const QString folder = QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/talvane")));
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString dataFilePath(const QString& programFolder, const QString& name)
{
    const QString installed = installedDataFolder(programFolder);
    if (!installed.isEmpty()) {
        const QString path = QDir(installed).filePath(name);
        // An installed program whose shared folder lacks the file still looks for it beside
        // itself.
        if (QFileInfo::exists(path))
            return path;
    }
    return QDir(programFolder).filePath(name);
}

QString userSettingsFolder(const QString& application)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(application);
}

QStringList systemSettingsFiles(const QString& settingsFile)
{
    const QString user = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    const QString file = QDir::cleanPath(QFileInfo(settingsFile).absoluteFilePath());
    // The trailing slash keeps a folder that merely starts with the same name, such as a sibling
    // ~/.config2, from counting as inside the user's folder.
    if (!file.startsWith(user + u'/'))
        return {};
    const QString relative = file.mid(user.size() + 1);
    QStringList files;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        // The user's own folder is among the standard locations. It is skipped, leaving the
        // machine's folders in the order Qt lists them.
        if (QDir::cleanPath(folder) != user)
            files << QDir(folder).filePath(relative);
    }
    return files;
}

QString settingsFolder(const QString& programFolder, const QString& application)
{
    // An installed program keeps out of <prefix>/bin even when it could write there (run by root), so that no
    // user's settings end up in the shared folder or outlive the package.
    if (installedDataFolder(programFolder).isEmpty() && QFileInfo(programFolder).isWritable())
        return programFolder;
    return userSettingsFolder(application);
}

} // namespace taldb
