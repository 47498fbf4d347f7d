// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace taldb {

// What a generated shop looks like: how many invoices over which days. The same seed gives the same rows.
struct DemoShop {
    int64_t invoices = 1000;
    QDate first = QDate(2023, 1, 1);
    QDate last = QDate(2026, 12, 31);
    uint64_t seed = 20261213;
    // The counter whose device issued the invoices.
    QString machineNo = QStringLiteral("660000000001");
};

// Fills a database made by createSchema with a shop's invoices: a product list with its tax items, and invoices
// spread evenly over the days in opening hours, each with three goods lines, by several operators, with void
// invoices and returns of earlier invoices (which turn the returned invoice's status to 4) among them. Rows go
// in through bound multi-row inserts in a few large transactions; `progress` hears the invoices written so far.
// Returns an error text, or nothing.
std::optional<QString> fillDemoShop(QSqlDatabase& db, const DemoShop& shop,
                                    const std::function<void(int64_t written)>& progress = {});

} // namespace taldb
