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

// Replaces the configured database by the backup in `source`, after checking that it is a sound database of this
// program; the shared connection is closed for the swap and opened again. Returns an error text on failure, after
// which the database is as it was and the connection is open again.
std::optional<QString> restoreDatabase(Tdata& data, const QString& source, const IdleCallback& idle = {});

} // namespace talvane
