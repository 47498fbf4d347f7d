// SPDX-License-Identifier: MIT
#pragma once

#include "connection_string.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

// A chain of shops on PostgreSQL's logical replication. Each shop's database publishes its invoices, their lines,
// the daily sales summary and the taxpayer of each machine; head office's database subscribes to every shop.
//
// Head office tells the shops apart by machine number: a device belongs to one shop, and every invoice and line row
// carries its machine number. A head-office trigger, run by the subscription's own worker, looks up which
// subscription is applying the row and records machine -> shop in tb_chain_machine the first time it sees a
// machine. Extra columns on the replicated tables would be simpler to query, but a shop column that the shop does
// not send breaks the row matching of updates on tables without a key (the summary), so the tables stay as the
// shops have them. The summary has no machine number; its changes are added up per shop in tb_chain_sales_day by
// the same kind of trigger.
namespace taldb::chain {

inline constexpr const char* kPublication = "talvane_chain";
inline constexpr const char* kReplicationRole = "talvane_chain";
inline constexpr const char* kReaderRole = "talvane_chain_reader";
inline constexpr const char* kSubscriptionPrefix = "talvane_shop_";

// What the setting-up said, line by line, and whether the server must be restarted for a setting to take effect.
struct Report {
    QStringList lines;
    bool restartNeeded = false;
};

// The tables a shop publishes, in the order head office's reports join them.
const QStringList& publishedTables();

// A shop's name names its subscription and its replication slot on the shop's server: lower-case letters, digits
// and "_", starting with a letter, at most 40 characters.
bool isValidShopName(const QString& name);
QString subscriptionOf(const QString& shop);

// A SCRAM-SHA-256 verifier of the password, made by libpq on this side of the open PostgreSQL connection, so that the
// password itself never reaches the server (nor its statement log). Empty on failure.
QString passwordVerifier(const QSqlDatabase& db, const QString& role, const QString& password);

// Makes a shop's database a publishing one: logical WAL, a limit on the WAL kept for a head office that is away
// (walKeep, e.g. "20GB"), the replication role with the password's verifier, replica identities and the
// publication. Idempotent: run again after a schema upgrade, it publishes the tables anew.
std::optional<QString> preparePublishing(QSqlDatabase& shop, const QString& passwordVerifier, const QString& walKeep,
                                         Report& report);

// Makes a talvane database head office's: the shop tables, triggers and keys that the subscriptions need, and a
// role that can only read (readerVerifier empty: the role is left as it is). Idempotent.
std::optional<QString> prepareHeadOffice(QSqlDatabase& headOffice, const QString& readerVerifier, Report& report);

// Subscribes head office to a shop whose publishing database shopSpec names (its user the replication role; the
// password comes from the password file of head office's server). Creates the slot on the shop's server.
std::optional<QString> addShop(QSqlDatabase& headOffice, const QString& shop, const ConnectionSpec& shopSpec,
                               Report& report);

} // namespace taldb::chain
