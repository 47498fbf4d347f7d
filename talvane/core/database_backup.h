// SPDX-License-Identifier: MIT
#pragma once

#include "schema.h"

#include <QString>
#include <functional>
#include <optional>

namespace talvane {

class Tdata;

// Called now and then while a backup or restore waits for its work, so that the caller keeps its windows painted.
using IdleCallback = std::function<void()>;

// The engine of the database that "config.ini" names; none when its connection string names no database.
std::optional<taldb::Engine> configuredEngine(const Tdata& data);

// The file suffix and chooser filter of a backup: an SQLite backup is itself a database file, a PostgreSQL backup
// is an archive of pg_dump's custom format.
QString backupSuffix(taldb::Engine engine);
QString backupFilter(taldb::Engine engine);

// Writes a consistent copy of the configured database to `target`, replacing a file of that name only once the
// copy is complete; the program keeps working on its connection meanwhile. Returns an error text on failure, after
// which an existing file at `target` is as it was.
std::optional<QString> backupDatabase(const Tdata& data, const QString& target, const IdleCallback& idle = {});

// A backup made before the program removes an invoice or changes the schema: written into the folder "自动备份" of
// the program folder, named after the occasion and the time. Returns the file written, or an error text.
struct AutomaticBackup {
    QString file;
    std::optional<QString> error;
};
AutomaticBackup automaticBackup(const Tdata& data, const QString& occasion, const IdleCallback& idle = {});

// Brings back the backup in `source`, after checking that it is a sound database whose schema is this version's
// (an SQLite backup of an earlier version is upgraded on the way). An SQLite database, a counter's own file, is
// replaced as a whole; the shared connection is closed for the swap and opened again. On PostgreSQL, which the
// counters of a shop share, only the rows of the counter `machineNo` are replaced by the backup's, in one
// transaction of the program's own connection. Returns an error text on failure, after which the database is as
// it was and the connection is open again.
std::optional<QString> restoreDatabase(Tdata& data, const QString& machineNo, const QString& source,
                                       const IdleCallback& idle = {});

} // namespace talvane
