// SPDX-License-Identifier: MIT
#pragma once

#include <QSqlDatabase>
#include <QString>

class QWidget;

namespace talvane {

struct AppServices;

// Brings the open database up to this program's schema version when it is older: first an automatic backup of it
// as it is, then the numbered migrations; the operator learns the outcome and where the backup lies. Returns false
// when the program must not go on: the database is of a later version, or it stays older because the upgrade failed
// or the connection's role may not change the tables (the message then names the command the database's
// administrator runs). True without an open database, or when it is current.
bool upgradeDatabaseAtStart(AppServices& services, QWidget* parent);

// The command that upgrades the database `db` is: `talvane-createdb --upgrade` with the SQLite file or the
// PostgreSQL connection of the role that owns the tables (`connectionString` is the program's stored one; it adds
// the settings such as sslmode that `db` does not show).
QString upgradeCommand(const QSqlDatabase& db, const QString& connectionString);

} // namespace talvane
