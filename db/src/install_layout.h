// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// Where the programs find their files. Run from a folder of their own (the build tree, an unpacked copy) they
// keep everything beside the executable. Installed under a prefix (<prefix>/bin/talvane), their read-only files
// live in <prefix>/share/talvane and each user's INI files in the user's configuration folder, since the
// executable's folder is shared by every user and, for them, not writable.
namespace taldb {

// <programFolder>/../share/talvane when it exists (the program runs installed), otherwise empty.
QString installedDataFolder(const QString& programFolder);

// A read-only file of the installation: <prefix>/share/talvane/<name> when installed, otherwise beside the
// program. The folder beside the program is also the answer when neither holds the file.
QString dataFilePath(const QString& programFolder, const QString& name);

// $XDG_CONFIG_HOME/<application> (by default ~/.config/<application>).
QString userSettingsFolder(const QString& application);

// The same settings file in the machine's settings folders ($XDG_CONFIG_DIRS, by default /etc/xdg), most
// important first, when settingsFile lies in the user's settings folder: what the user has not set is read there, so
// that a machine's port and database can be set once for every user. Empty for any other file.
QStringList systemSettingsFiles(const QString& settingsFile);

// The folder of the program's INI files: the program's own folder when the program is not installed and may
// write there, otherwise the user's settings folder of the application.
QString settingsFolder(const QString& programFolder, const QString& application);

} // namespace taldb
