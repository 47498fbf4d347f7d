// SPDX-License-Identifier: MIT
#pragma once

#include "decimal_sql.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace talvane {

// A where clause with its bound values; the text holds only "?" where the values go.
struct SqlCondition {
    QString text;
    QVariantList values;

    bool isEmpty() const { return text.isEmpty(); }
    // Joins with " and ".
    void add(const QString& condition, const QVariantList& conditionValues = {});
    void add(const SqlCondition& other) { add(other.text, other.values); }
};

// The issuing times from the start of `first` to the end of `last` as a range on the stored text, so that an index
// on the column answers it. It finds exactly the rows whose first ten characters ("yyyy-mm-dd") lie between the two
// days, both included, and none when `last` precedes `first`.
SqlCondition openedOnDays(const QString& column, QDate first, QDate last);

// The day as the database stores it: "yyyy-mm-dd".
QString dayText(QDate day);

// What the operator asks the invoice query for; empty texts ask for nothing.
struct InvoiceSearch {
    QString status; // a status name of td_billstatus
    QString invcode;
    QString invno; // any part of the number
    QString oprator;
    QDate start;
    QDate end;
};

struct InvoiceConditions {
    // The listing and its count.
    SqlCondition listing;
    // Every condition but the status: the all-invoices total adds its own.
    SqlCondition withoutStatus;
    // No status of its own was chosen: the total is normal invoices less returns.
    bool allInvoices = true;
};

// The statuses of a status name: "正常票" normal invoices, reversed ones included; "废票" voided; "退票" returns;
// any other name every invoice.
QVariantList statusesOf(const QString& statusName);

InvoiceConditions invoiceConditions(const InvoiceSearch& search);

// The money total of the matching invoices, exact on every engine: in the all-invoices case normal and reversed
// invoices less returns, otherwise the sum over the listed invoices (a return search gives the returns' positive sum).
taldb::SumResult<2> invoiceTotal(const QSqlDatabase& db, const InvoiceConditions& conditions);

} // namespace talvane
