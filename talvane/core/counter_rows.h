// SPDX-License-Identifier: MIT
#pragma once

#include "core/sql.h"

#include <QString>
#include <optional>

namespace talvane {

// What one counter keeps in the tables that the counters of a shop share: each row of them carries the machine
// number of the counter's device, and whatever removes a counter's data removes those rows only.
struct CounterRows {
    qint64 invoices = 0;         // tb_bill (each with its lines in tb_bill_item and tb_bill_shop)
    qint64 trainingInvoices = 0; // tb_billtrain
    bool taxpayer = false;       // its row of tb_identinfo
};

// None after a database error, which `sql` has shown.
std::optional<CounterRows> CountCounterRows(const Sql& sql, const QString& machineNo);

// The invoices of the counter that `where` (a condition on tb_bill, its values in `values`) picks, with their
// lines; inside the caller's transaction.
bool DeleteCounterInvoices(const Sql& sql, const QString& machineNo, const QString& where = {},
                           const QVariantList& values = {});
bool DeleteCounterTraining(const Sql& sql, const QString& machineNo);
bool DeleteCounterTaxpayer(const Sql& sql, const QString& machineNo);

// The operator's words for what a removal takes: "本机（税控器 M）的发票 3 张及其明细、纳税人信息".
QString DescribeCounterRows(const QString& machineNo, const CounterRows& rows);

} // namespace talvane
