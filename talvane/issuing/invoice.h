// SPDX-License-Identifier: MIT
#pragma once

#include "decimal.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace talvane {

// A quantity as the device takes it: its digits with the point removed, and how many of them are decimals.
// "1.50" is 150 with two decimals and stays "1.50" on the record, the stored line and the paper; an empty field is
// no quantity at all.
struct InvoiceQuantity {
    std::int64_t digits = 0;
    int decimals = 0;

    // Digits with at most one point; nothing beyond six decimals or the device's 24-bit count.
    static std::optional<InvoiceQuantity> parse(const QString& typed);
    QString text() const;
    taldb::Quantity exact() const;
    friend bool operator==(const InvoiceQuantity&, const InvoiceQuantity&) = default;
};

// One item line. Unit prices keep four decimals (a price may be a fraction of a fen; the line amount is
// computed from it and the stored price is rounded to the fen); amounts are fen.
struct InvoiceLine {
    QString name;
    std::optional<InvoiceQuantity> quantity;
    QString unit;
    std::optional<taldb::Currency4> price;
    taldb::Money amount;
    QString taxItem;
    QString productNo; // empty: "1"

    QString quantityText() const { return quantity ? quantity->text() : QString(); }
    QString priceText() const;
    QString amountText() const;
};

// The two issuing forms print the same job with a few differences in the item lines and the totals.
enum class InvoiceForm { Normal, Itemized };
enum class InvoiceKind { Normal, Return };

// One invoice from the clerk's entry to the paper. The forms build it through the issuing presenter; the commit
// fills in what the device sealed (time, tax-control code, machine number, the payee the device names); the
// recovery rebuilds it from the stored rows. Money is exact: amounts in fen, prices to four decimals.
struct Invoice {
    InvoiceForm form = InvoiceForm::Normal;
    InvoiceKind kind = InvoiceKind::Normal;
    QString code;         // the roll's invoice code, 20 characters
    QString number;       // the machine-printed number
    QString returnedNo;   // a return: the number of the invoice it reverses
    QString returnedCode; // its invoice code; empty when that invoice is not in the local database
    QString payer;
    QString payee;     // the seller's name: the taxpayer row's until the device names it in its sealing answer
    QString taxNumber; // the seller's tax number, likewise
    QString machineNo;
    QString issueTime;
    QString waterCode; // the tax-control code
    QString operatorName;
    QString paymode; // empty: "现金"
    std::vector<InvoiceLine> lines;

    bool isReturn() const { return kind == InvoiceKind::Return; }
    // The sum of the line amounts; empty on overflow.
    std::optional<taldb::Money> total() const;
    QString totalText() const;
    // The total in capital numerals, as each form writes it.
    QString capitals() const;
};

// Typed money in yuan: an amount or unit price. Empty text is no value; more than four decimals round half up.
std::optional<taldb::Currency4> ParseTypedPrice(const QString& typed);
// A typed amount, to the fen (half up).
std::optional<taldb::Money> ParseTypedAmount(const QString& typed);
// Quantity x price, held to four decimals and rounded half up to the fen; no quantity or no price is 0.
std::optional<taldb::Money> LineAmount(const std::optional<InvoiceQuantity>& quantity,
                                       const std::optional<taldb::Currency4>& price);
// A price as the forms show it: two decimals, more only where the price has them.
QString PriceText(const taldb::Currency4& price);

} // namespace talvane
