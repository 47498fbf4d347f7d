// SPDX-License-Identifier: MIT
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

// The daily sales summary: per machine number, day (the first ten characters of tb_bill.opentime), goods name and
// unit, the number of goods lines of tb_bill_shop joined to their invoice of the same machine in tb_bill and their
// quantity and amount sums, in the columns' own minor units. Triggers on both tables keep it equal to that join
// grouped by machine, day, name and unit after every write, so a report over many days reads a few rows per day
// instead of every goods line. Invoice statuses are not part of it: the sales reports count every stored invoice
// whatever its status.
// The statements that make the table, its index and triggers for the engine (part of createSchema).
QStringList salesSummaryStatements(Engine engine);

// The engine of an open connection.
Engine engineOf(const QSqlDatabase& db);

// True when the summary table and all its triggers are there, so that its rows can be trusted. A database made
// before the summary existed, or a restored archive of one, has not all of them.
bool salesSummaryReady(const QSqlDatabase& db);

// Drops whatever part of the summary is there, makes it again and fills it from the invoices, in one transaction.
// For a database made before the summary existed; it reads every goods line once.
std::optional<QString> rebuildSalesSummary(QSqlDatabase& db);
// The same statements, for a caller that runs them inside a transaction of its own.
QStringList salesSummaryRebuildStatements(Engine engine);

// The staging tables, which hold what a counter has staged before its device call; a row of them belongs to the
// counter whose machine number is in its machineno column.
QStringList stagingTableNames();

// Makes an older database's staging keyed by machine number: appends the machineno column to each staging table
// that lacks it (the positional order of the other columns stays), then gives the staged rows that have no machine
// number, left there by a program that knew of one counter only, to `machineNo`. Safe to run by several programs
// at once and on every start. Returns an error text, or nothing on success.
std::optional<QString> keyStagingByMachine(QSqlDatabase& db, const QString& machineNo);

// Adds an operator account with a freshly salted password hash.
std::optional<QString> addOperator(QSqlDatabase& db, int userNo, const QString& name, const QString& password,
                                   int privilege);

} // namespace taldb
