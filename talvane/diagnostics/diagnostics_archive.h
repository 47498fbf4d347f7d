// SPDX-License-Identifier: MIT
#pragma once

#include "tar_writer.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

// What a technician needs to see why a counter misbehaves, gathered into one archive: the versions, the log,
// the last device trace, the settings without their secrets, and the database's schema version and integrity.
namespace talvane {

struct DiagnosticsSources {
    QStringList settingsFiles; // the user's INI files; the machine's copies in /etc/xdg are added
    QString logFolder;
    QString traceFile; // empty: no trace is configured
    QSqlDatabase database;
};

inline constexpr qint64 kTraceTailBytes = 512 * 1024;

std::vector<TarEntry> collectDiagnostics(const DiagnosticsSources& sources);

// "talvane-诊断信息-YYYYMMDD-HHMMSS.tar" in folder.
QString defaultDiagnosticsPath(const QString& folder, const QDateTime& now);

} // namespace talvane
