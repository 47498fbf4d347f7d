// SPDX-License-Identifier: MIT
#pragma once

#include "schema.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace taldb {

// Where the shared database lives. For SQLite the data source is the database file; for PostgreSQL it is the
// database name, reached at host/port as user, with every other libpq setting (service=, sslmode=,
// connect_timeout=, …) kept as libpq writes it in options. A PostgreSQL password never appears here: libpq takes
// it from its password file (~/.pgpass or PGPASSFILE).
struct ConnectionSpec {
    Engine engine = Engine::SQLite;
    QString dataSource;
    QString host;
    int port = 0;
    QString user;
    QString options; // "sslmode=require connect_timeout=5": libpq keyword=value pairs, values quoted as libpq does
};

// How long opening a PostgreSQL connection may take when the settings name no connect_timeout, in seconds: an
// unreachable server then fails with its reason instead of holding the window.
inline constexpr int kDefaultConnectTimeout = 10;

// "Provider = SQLite;Persist Security Info = False;Data Source=<file>;Mode = ReadWrite;" and the PostgreSQL form
// with "Provider = PostgreSQL" and host, port and user after the mode.
QString buildConnectionString(const ConnectionSpec& spec);
std::optional<ConnectionSpec> parseConnectionString(const QString& text);

// The text between "Data Source=" and ";Mode = ReadWrite"; empty when either marker is missing.
QString databasePathOf(const QString& connectionString);

// Reads a libpq keyword/value string such as "host=127.0.0.1 port=5432 user=u dbname=d sslmode=require" (values
// may be quoted as libpq quotes them). It must name dbname= or service=. A password is refused, since the string
// is stored in the settings in the clear: libpq's password file holds it. problem (optional) says what is wrong.
std::optional<ConnectionSpec> specFromConninfo(const QString& conninfo, QString* problem = nullptr);

// The libpq string of a PostgreSQL spec, every value quoted, so that it can be handed to libpq or its tools.
QString libpqConninfo(const ConnectionSpec& spec);

// Applies a PostgreSQL spec to a QPSQL connection, with the default connect_timeout when it names none.
void applyPostgresSpec(QSqlDatabase& db, const ConnectionSpec& spec);

// Opens and closes a connection of its own to the database that the connection settings name, callable from any thread:
// whether the database can be reached, with the server's reason when it cannot, without touching the program's
// connection.
std::optional<QString> probeConnection(const ConnectionSpec& spec);

// Adds (or replaces) the named Qt connection and opens it. A database counts as usable only when it exists and
// holds the operator table; an SQLite file is never created by opening it. Returns an error text on failure.
std::optional<QString> openConnection(const QString& connectionName, const ConnectionSpec& spec);

} // namespace taldb
