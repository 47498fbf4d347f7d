// SPDX-License-Identifier: MIT
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace talvane {

// The data module: the one shared database connection of the program.
class Tdata {
  public:
    explicit Tdata(QString programFolder);
    ~Tdata();
    Tdata(const Tdata&) = delete;
    Tdata& operator=(const Tdata&) = delete;

    // Closes the live connection, applies the connection string and opens it. Returns an error text on failure,
    // after which the program has no open database.
    std::optional<QString> open(const QString& connectionString);
    // The same with the string stored in "config.ini".
    std::optional<QString> openFromConfig();
    void close();
    bool isOpen() const;
    QSqlDatabase database() const;

    // The stored connection string; unreadable (optional) reports a config file that exists but cannot be read.
    QString storedConnectionString(bool* unreadable = nullptr) const;
    bool storeConnectionString(const QString& connectionString) const;

    const QString& programFolder() const { return programFolder_; }

  private:
    QString programFolder_;
    QString connectionName_;
};

} // namespace talvane
