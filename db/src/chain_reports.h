// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QString>
#include <QVariantList>

// Head office's reports across the shops of a chain, read from head office's copies of the shops' tables. Every
// statement only reads.
namespace taldb::chain {

struct ReportStatement {
    QString text;
    QVariantList values;
};

// Sales per shop and day from the shops' daily summaries: shop, saleday, nlines, shopamount (fen).
ReportStatement salesPerShopDay(QDate first, QDate last);

// Sales per shop and tax item from the goods lines: shop, shoptaxno, nlines, shopamount (fen).
ReportStatement salesPerTaxItem(QDate first, QDate last);

// The invoices of all shops (shop empty) or of one: shop, machineno, invcode, invno, opentime, status (its name),
// guestname, netprice (fen), in shop, machine, code and number order. A machine no subscription has named yet shows no
// shop.
ReportStatement invoicesAcrossShops(QDate first, QDate last, const QString& shop);

} // namespace taldb::chain
