// SPDX-License-Identifier: MIT
#include "invoice_search.h"

#include <QStringList>

namespace talvane {

// An empty condition is skipped, so adding an empty SqlCondition changes nothing. Values are
// appended in order, keeping them lined up with the "?" marks: "a.invcode = ?" then "a.oprator =
// ?" gives "a.invcode = ? and a.oprator = ?" with the code before the name.
void SqlCondition::add(const QString& condition, const QVariantList& conditionValues)
{
    if (condition.isEmpty())
        return;
    text = text.isEmpty() ? condition : text + QStringLiteral(" and ") + condition;
    values += conditionValues;
}

QString dayText(QDate day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

// When last equals first the range covers that one day.
SqlCondition openedOnDays(const QString& column, QDate first, QDate last)
{
    // Every stored time of a day sorts at or after the day's own ten characters and before the next day's.
    return {column + QStringLiteral(" >= ? and ") + column + QStringLiteral(" < ?"),
            {dayText(first), dayText(last.addDays(1))}};
}

// Any other name, the empty one included, gives all four statuses.
QVariantList statusesOf(const QString& statusName)
{
    if (statusName == QStringLiteral("正常票"))
        return {1, 4};
    if (statusName == QStringLiteral("废票"))
        return {3};
    if (statusName == QStringLiteral("退票"))
        return {2};
    return {1, 2, 3, 4};
}

namespace {

// One "?" per status: {1, 4} gives "a.status in (?,?)" bound to 1 and 4.
SqlCondition statusCondition(const QVariantList& statuses)
{
    QStringList marks;
    for (qsizetype i = 0; i < statuses.size(); ++i)
        marks << QStringLiteral("?");
    return {QStringLiteral("a.status in (") + marks.join(u',') + u')', statuses};
}

bool isStatusOfItsOwn(const QString& statusName)
{
    return statusName == QStringLiteral("正常票") || statusName == QStringLiteral("废票") ||
           statusName == QStringLiteral("退票");
}

taldb::SumResult<2> sumOf(const QSqlDatabase& db, const SqlCondition& where)
{
    return taldb::selectSum<2>(db, u"tb_bill", u"netprice",
                               QStringLiteral("select sum(a.netprice) from tb_bill a where ") + where.text,
                               where.values);
}

} // namespace

// The status condition goes only into the listing; the code, number, operator and day conditions
// go into both the listing and withoutStatus, after the status.
InvoiceConditions invoiceConditions(const InvoiceSearch& search)
{
    InvoiceConditions c;
    const QString status = search.status.trimmed();
    if (!status.isEmpty())
        c.listing.add(statusCondition(statusesOf(status)));
    // True for any name but the three with a status of their own, the empty name included.
    c.allInvoices = !isStatusOfItsOwn(status);

    SqlCondition filters;
    if (const QString code = search.invcode.trimmed(); !code.isEmpty())
        filters.add(QStringLiteral("a.invcode = ?"), {code});
    // The number field takes digits only, so the pattern holds no wildcard of the operator's.
    if (const QString number = search.invno.trimmed(); !number.isEmpty())
        filters.add(QStringLiteral("a.invno like ?"), {u'%' + number + u'%'});
    if (const QString name = search.oprator.trimmed(); !name.isEmpty())
        filters.add(QStringLiteral("a.oprator = ?"), {name});
    // The day range is always added, so listing and withoutStatus are never empty.
    filters.add(openedOnDays(QStringLiteral("a.opentime"), search.start, search.end));

    c.listing.add(filters);
    c.withoutStatus = filters;
    return c;
}

// For all invoices the total is the sum over statuses 1 and 4 less the sum over status 2, both
// under the same filters; voided invoices (status 3) count in neither.
taldb::SumResult<2> invoiceTotal(const QSqlDatabase& db, const InvoiceConditions& conditions)
{
    if (!conditions.allInvoices)
        return sumOf(db, conditions.listing);
    SqlCondition normal = statusCondition(statusesOf(QStringLiteral("正常票")));
    normal.add(conditions.withoutStatus);
    SqlCondition returns = statusCondition(statusesOf(QStringLiteral("退票")));
    returns.add(conditions.withoutStatus);
    const taldb::SumResult<2> sold = sumOf(db, normal);
    // A failed sum is passed back as it is, with its own error.
    if (!sold.value)
        return sold;
    const taldb::SumResult<2> returned = sumOf(db, returns);
    if (!returned.value)
        return returned;
    const auto net = sold.value->minus(*returned.value);
    // An empty result from minus is reported as overflow.
    if (!net)
        return {std::nullopt, QStringLiteral("the invoice total overflows")};
    return {net, QString()};
}

} // namespace talvane
