// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <QString>

// The program's log: every qDebug/qInfo/qWarning/qCritical, by category, goes to standard error (which the
// journal keeps when the desktop starts the program) and to a file in the user's state folder that is rotated
// before it grows large. Connection passwords are blanked out of every line before it is written anywhere.
namespace talvane {

Q_DECLARE_LOGGING_CATEGORY(lcApp)      // "talvane.app": start, end, settings
Q_DECLARE_LOGGING_CATEGORY(lcDatabase) // "talvane.db": connections and their failures
Q_DECLARE_LOGGING_CATEGORY(lcDevice)   // "talvane.device": the tax-control device and its port

// $XDG_STATE_HOME/talvane (by default ~/.local/state/talvane).
QString logFolder();
// The current log file in that folder, and its older generations (talvane.log.1 is the newest of them).
QString logFilePath(const QString& folder);
inline constexpr int kLogGenerations = 3;
inline constexpr qint64 kLogFileLimit = 1024 * 1024;

// Sends Qt's messages to standard error and to the log file in folder. Returns false (and still logs to
// standard error) when the file cannot be opened.
bool installApplicationLog(const QString& folder, qint64 fileLimit = kLogFileLimit);
void removeApplicationLog();

// The line with the values of password keys ("password=…", "Password=…;") replaced by "***".
QString withoutSecrets(const QString& line);

} // namespace talvane
