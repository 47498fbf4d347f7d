#pragma once

#include "schema.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace taldb {

// Where the shared database lives. For SQLite the data source is the database file; for PostgreSQL it is the
// database name, reached at host/port as user. A PostgreSQL password never appears here: libpq takes it from its
// password file (~/.pgpass or PGPASSFILE).
struct ConnectionSpec {
    Engine engine = Engine::SQLite;
    QString dataSource;
    QString host;
    int port = 0;
    QString user;
};

// "Provider = SQLite;Persist Security Info = False;Data Source=<file>;Mode = ReadWrite;" and the PostgreSQL form
// with "Provider = PostgreSQL" and host, port and user after the mode.
QString buildConnectionString(const ConnectionSpec& spec);
std::optional<ConnectionSpec> parseConnectionString(const QString& text);

// The text between "Data Source=" and ";Mode = ReadWrite"; empty when either marker is missing.
QString databasePathOf(const QString& connectionString);

// Reads a libpq keyword/value string such as "host=127.0.0.1 port=5432 user=u dbname=d".
std::optional<ConnectionSpec> specFromConninfo(const QString& conninfo);

// Adds (or replaces) the named Qt connection and opens it. A database counts as usable only when it exists and
// holds the operator table; an SQLite file is never created by opening it. Returns an error text on failure.
std::optional<QString> openConnection(const QString& connectionName, const ConnectionSpec& spec);

} // namespace taldb
