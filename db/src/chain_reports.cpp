// SPDX-License-Identifier: MIT
#include "chain_reports.h"

namespace taldb::chain {

namespace {

// Formats a day as four-digit year, month and day joined by dashes, so comparing the text orders
// it like the days; the statements compare it with saleday and with the first 10 characters of
// opentime.
QString dayText(QDate day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace

ReportStatement salesPerShopDay(QDate first, QDate last)
{
    // Both bounds are inclusive; rows of one shop and day that differ in name or unit are summed
    // into one row.
    return {QStringLiteral("select shop, saleday, sum(nlines) as nlines, sum(shopamount) as shopamount from "
                           "tb_chain_sales_day where saleday >= ? and saleday <= ? group by shop, saleday order by "
                           "shop, saleday"),
            {dayText(first), dayText(last)}};
}

ReportStatement salesPerTaxItem(QDate first, QDate last)
{
    // The join to tb_bill filters goods lines by their invoice's opening day; the left join keeps
    // lines of machines no shop is recorded for, grouped under a null shop.
    return {QStringLiteral("select m.shop, a.shoptaxno, count(*) as nlines, coalesce(sum(a.shopamount), 0) as "
                           "shopamount from tb_bill_shop a join tb_bill b on b.machineno = a.machineno and b.invcode = "
                           "a.invcode and b.invno = a.invno left join tb_chain_machine m on m.machineno = a.machineno "
                           "where substr(b.opentime, 1, 10) >= ? and substr(b.opentime, 1, 10) <= ? group by m.shop, "
                           "a.shoptaxno order by m.shop, a.shoptaxno"),
            {dayText(first), dayText(last)}};
}

ReportStatement invoicesAcrossShops(QDate first, QDate last, const QString& shop)
{
    // The shop is bound twice: the first copy makes the filter pass when it is null or empty, the
    // second compares it with m.shop; status falls back to the number as text when td_billstatus
    // has no name for it.
    return {
        QStringLiteral("select m.shop, b.machineno, b.invcode, b.invno, b.opentime, coalesce(s.billstatusname, "
                       "cast(b.status as varchar(10))) as status, b.guestname, b.netprice from tb_bill b left join "
                       "tb_chain_machine m on m.machineno = b.machineno left join td_billstatus s on s.billstatusno = "
                       "b.status where "
                       "substr(b.opentime, 1, 10) >= ? and substr(b.opentime, 1, 10) <= ? and (coalesce(?, '') = '' or "
                       "m.shop = ?) order by m.shop, b.machineno, b.invcode, b.invno"),
        {dayText(first), dayText(last), shop, shop}};
}

} // namespace taldb::chain
