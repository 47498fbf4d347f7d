// SPDX-License-Identifier: MIT
#include "counter_rows.h"

#include <QStringList>

namespace talvane {

namespace {

std::optional<qint64> count(const Sql& sql, const QString& statement, const QString& machineNo)
{
    // The machine number is the only bound value. No value from the query gives none.
    const auto value = sql.scalar(statement, {machineNo});
    if (!value)
        return std::nullopt;
    return value->toLongLong();
}

} // namespace

std::optional<CounterRows> CountCounterRows(const Sql& sql, const QString& machineNo)
{
    const auto invoices = count(sql, QStringLiteral("select count(*) from tb_bill where machineno = ?"), machineNo);
    const auto training =
        count(sql, QStringLiteral("select count(*) from tb_billtrain where machineno = ?"), machineNo);
    const auto taxpayer =
        count(sql, QStringLiteral("select count(*) from tb_identinfo where machineno = ?"), machineNo);
    // One failed count gives none for the whole result, never partial counts.
    if (!invoices || !training || !taxpayer)
        return std::nullopt;
    // Only whether a taxpayer row exists is kept, not how many.
    return CounterRows{*invoices, *training, *taxpayer > 0};
}

// Lines go first, while their invoice still says which of them the condition picks.
bool DeleteCounterInvoices(const Sql& sql, const QString& machineNo, const QString& where, const QVariantList& values)
{
    // The condition is bracketed so that an "or" inside it stays within the machine-number filter:
    // "invno < ?" becomes " and (invno < ?)".
    const QString picked = where.isEmpty() ? QString() : QStringLiteral(" and (") + where + u')';
    // The machine number goes first, then the condition's values, in the order of the '?' marks.
    // Both kinds of statement have that order, so one list serves all three deletes.
    QVariantList bound{machineNo};
    bound += values;
    for (const char* lines : {"tb_bill_item", "tb_bill_shop"}) {
        if (!sql.execute(QStringLiteral("delete from %1 where machineno = ? and exists (select 1 from tb_bill where "
                                        "tb_bill.machineno = %1.machineno and tb_bill.invcode = %1.invcode and "
                                        "tb_bill.invno = %1.invno%2)")
                             .arg(QLatin1String(lines), picked),
                         bound))
            return false;
    }
    // Each step stops at the first failure; the rows already deleted are left to the caller's
    // transaction.
    return sql.execute(QStringLiteral("delete from tb_bill where machineno = ?") + picked, bound);
}

bool DeleteCounterTraining(const Sql& sql, const QString& machineNo)
{
    for (const char* table : {"tb_bill_itemtrain", "tb_bill_shoptrain", "tb_billtrain"}) {
        if (!sql.execute(QStringLiteral("delete from %1 where machineno = ?").arg(QLatin1String(table)), {machineNo}))
            return false;
    }
    return true;
}

bool DeleteCounterTaxpayer(const Sql& sql, const QString& machineNo)
{
    return sql.execute(QStringLiteral("delete from tb_identinfo where machineno = ?"), {machineNo});
}

QString DescribeCounterRows(const QString& machineNo, const CounterRows& rows)
{
    QStringList parts;
    // Each part appears only when there is something of it. With nothing at all, the text ends
    // right after "的".
    if (rows.invoices > 0)
        parts << QStringLiteral("发票 %1 张及其明细").arg(rows.invoices);
    if (rows.trainingInvoices > 0)
        parts << QStringLiteral("训练发票 %1 张").arg(rows.trainingInvoices);
    if (rows.taxpayer)
        parts << QStringLiteral("纳税人信息");
    return QStringLiteral("本机（税控器 %1）的").arg(machineNo) + parts.join(QStringLiteral("、"));
}

} // namespace talvane
