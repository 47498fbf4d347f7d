// SPDX-License-Identifier: MIT
#include "scaled_columns.h"

#include <QString>
#include <array>

namespace taldb {

namespace {

// A value is stored as value × 10^scale, so 12.34 in a kFen column is the whole number 1234.
constexpr int kFen = 2;
constexpr int kTenThousandths = 4;
// With kMillionths, a quantity of 1.5 is stored as 1500000.
constexpr int kMillionths = 6;

// Names are kept as the schema spells them, case included (tb_invinfoup's netPrice). Each table
// and column pair appears once, so the first match columnScale finds is the only one.
constexpr std::array kColumns{
    ScaledColumn{"tb_bill", "netprice", kFen},
    ScaledColumn{"tb_billtemp", "netprice", kFen},
    ScaledColumn{"tb_billtrain", "netprice", kFen},
    ScaledColumn{"tb_bill_item", "shopprice", kFen},
    ScaledColumn{"tb_bill_item", "shopamount", kFen},
    ScaledColumn{"tb_bill_itemtemp", "shopprice", kFen},
    ScaledColumn{"tb_bill_itemtemp", "shopamount", kFen},
    ScaledColumn{"tb_bill_itemtrain", "shopprice", kFen},
    ScaledColumn{"tb_bill_itemtrain", "shopamount", kFen},
    ScaledColumn{"tb_bill_shop", "shopnum", kMillionths},
    ScaledColumn{"tb_bill_shop", "shopprice", kFen},
    ScaledColumn{"tb_bill_shop", "shopamount", kFen},
    ScaledColumn{"tb_bill_shoptemp", "shopnum", kMillionths},
    ScaledColumn{"tb_bill_shoptemp", "shopprice", kFen},
    ScaledColumn{"tb_bill_shoptemp", "shopamount", kFen},
    ScaledColumn{"tb_bill_shoptrain", "shopnum", kMillionths},
    ScaledColumn{"tb_bill_shoptrain", "shopprice", kFen},
    ScaledColumn{"tb_bill_shoptrain", "shopamount", kFen},
    ScaledColumn{"tb_identinfo", "invmaxmoney", kFen},
    ScaledColumn{"tb_identinfo", "invmonthmoney", kFen},
    ScaledColumn{"tb_identinfo", "invretmoney", kFen},
    ScaledColumn{"tb_slxx", "taxrate", kTenThousandths},
    ScaledColumn{"tb_item", "in_price", kTenThousandths},
    ScaledColumn{"tb_item", "out_price", kTenThousandths},
    ScaledColumn{"tb_declare", "amount", kFen},
    ScaledColumn{"tb_declare", "reamount", kFen},
    ScaledColumn{"tb_declare", "amount1", kFen},
    ScaledColumn{"tb_declare", "reamount1", kFen},
    ScaledColumn{"tb_declare", "amount2", kFen},
    ScaledColumn{"tb_declare", "reamount2", kFen},
    ScaledColumn{"tb_declare", "amount3", kFen},
    ScaledColumn{"tb_declare", "reamount3", kFen},
    ScaledColumn{"tb_declare", "amount4", kFen},
    ScaledColumn{"tb_declare", "reamount4", kFen},
    ScaledColumn{"tb_declare", "amount5", kFen},
    ScaledColumn{"tb_declare", "reamount5", kFen},
    ScaledColumn{"tb_declare", "amount6", kFen},
    ScaledColumn{"tb_declare", "reamount6", kFen},
    ScaledColumn{"tb_invinfoup", "netPrice", kFen},
};

// Both the table and the column name must match in full, so "tb_bill" does not match
// "tb_bill_item". Case is ignored, so "NETPRICE" matches "netprice".
bool sameName(std::string_view stored, QStringView asked)
{
    return QLatin1String(stored.data(), static_cast<qsizetype>(stored.size())).compare(asked, Qt::CaseInsensitive) == 0;
}

} // namespace

// The span views the static array, so it stays valid for as long as the program runs.
std::span<const ScaledColumn> scaledColumns() { return kColumns; }

std::optional<int> columnScale(QStringView table, QStringView column)
{
    // A linear scan over the 39 entries, which is short enough that no index is needed.
    for (const ScaledColumn& entry : kColumns) {
        if (sameName(entry.table, table) && sameName(entry.column, column))
            return entry.scale;
    }
    // Empty both for a plain column and for an unknown table, so callers cannot tell the two
    // apart.
    return std::nullopt;
}

} // namespace taldb
