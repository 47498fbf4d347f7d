#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace taldb {

enum class Engine { SQLite, PostgreSQL };

// Tables of one talvane database, in creation order.
QStringList tableNames();

// The DDL script, the same for both engines, split into single statements.
QStringList schemaStatements();

// Creates every table, index and fixed row in an empty database. Returns an error text, or nothing on success.
// Refuses a database that already holds the operator table, so that no data is ever overwritten.
std::optional<QString> createSchema(QSqlDatabase& db);

// Adds an operator account with a freshly salted password hash.
std::optional<QString> addOperator(QSqlDatabase& db, int userNo, const QString& name, const QString& password,
                                   int privilege);

} // namespace taldb
