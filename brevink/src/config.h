// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

namespace brevink {

// "Config.ini" beside the program (in $XDG_CONFIG_HOME/brevink when the program is installed or its folder cannot
// be written): section "库房管理系统", key "系统配置" holds the connection string of the database shared with
// talvane. Without one, the designer takes talvane's own setting (its config.ini in the user's folder, then the
// machine's in /etc/xdg/talvane), so that an installed designer opens the shop's database with nothing to set.
// A missing file or key reads as empty.
QString configIniPath(const QString& programFolder);
QString talvaneConfigIniPath(const QString& programFolder);
QString storedConnectionString(const QString& programFolder);

// The connection the designer works on.
inline constexpr const char* kConnectionName = "brevink";

// Opens the designer's connection from the stored connection string; the reason when it cannot.
std::optional<QString> openDesignerDatabase(const QString& connectionString);

} // namespace brevink
