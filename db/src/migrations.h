// SPDX-License-Identifier: MIT
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace taldb {

// The version of the schema that createSchema makes and that the program works with. Version 1 is every database
// made before the schema had a version (its invoices carry no machine number and have no key).
inline constexpr int kSchemaVersion = 4;

// The oldest version whose tables hold a counter's rows as kSchemaVersion's do: the versions since changed derived
// data (the daily sales summary) and the tax items, which are the device's list and which a restore of a counter's
// rows leaves as they are, so the rows it restores from such a database fit this version's tables as they stand.
inline constexpr int kOldestVersionOfTheseRows = 2;

// The version of an open database: 0 when it holds no talvane tables, 1 for one made before versions were kept,
// otherwise the number in tb_schema_version. An error text when the database cannot be read.
struct VersionRead {
    int version = 0;
    std::optional<QString> error;
};
VersionRead schemaVersion(const QSqlDatabase& db);

// Called with the number of the migration about to run, so that a caller can show progress.
using MigrationStep = std::function<void(int toVersion)>;

// Brings a database of an earlier version up to kSchemaVersion, one numbered migration after the other, each in a
// transaction of its own: a failed migration leaves the database at the version before it. A database of a later
// version than this program knows is refused, as is an empty one. Returns an error text, or nothing on success.
// `toVersion` stops earlier, at a version this program once shipped (to make such a database for a test).
std::optional<QString> upgradeSchema(QSqlDatabase& db, const MigrationStep& step = {}, int toVersion = kSchemaVersion);

// Every object of the database's own schema with its definition, one text per object, in a fixed order: tables and
// their columns, constraints, indexes, triggers, views, rules, policies and functions (whatever the engine has).
// Two databases with equal descriptions have the same schema; a database differs from what this program makes when
// its description differs from that of a new one. An error text when the catalogue cannot be read.
struct SchemaDescription {
    QStringList objects;
    std::optional<QString> error;
};
SchemaDescription describeSchema(const QSqlDatabase& db);

} // namespace taldb
