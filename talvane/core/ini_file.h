// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace talvane {

// One INI file read and written at each use, like the private-profile functions: a missing file, section or
// key reads as the default, and a write keeps every other entry of the file. A file in the user's settings folder
// is backed by the machine's copy in /etc/xdg (see taldb::systemSettingsFiles): a key the user's file lacks is
// read there. Writes go to the user's file only, and replace it whole or not at all.
class IniFile {
  public:
    explicit IniFile(QString path);

    // unreadable (optional) is set when the file exists but cannot be read; the default is returned then.
    QString read(const QString& section, const QString& key, const QString& defaultValue = {},
                 bool* unreadable = nullptr) const;
    QStringList keys(const QString& section) const;
    // Fails without touching the file when the existing file cannot be read, so that no entry is lost, and when
    // the new file cannot be written whole (a full disk): the old file stays as it was.
    bool write(const QString& section, const QString& key, const QString& value) const;

    const QString& path() const { return path_; }

  private:
    QString path_;
    QStringList systemFiles_;
};

// What to tell the user when saving path failed: "无法写入配置文件 <name>", and when its disk is full, that
// it is full and what to do.
QString saveFailureText(const QString& path);

// The two INI files of the program, beside the executable; in the user's settings folder ($XDG_CONFIG_HOME/talvane)
// when the program is installed or its folder cannot be written.
QString configIniPath(const QString& programFolder);
QString declareIniPath(const QString& programFolder);

inline const char* const kConfigSection = "库房管理系统";
inline const char* const kConfigKey = "系统配置";

} // namespace talvane
