// SPDX-License-Identifier: MIT
#pragma once

#include <QStringView>
#include <optional>
#include <span>
#include <string_view>

namespace taldb {

// A column that stores a decimal as a whole count of 1/10^scale units in a BIGINT: 2 for fen, 4 for prices and
// rates held to four decimals, 6 for quantities. The schema declares exactly these columns BIGINT.
struct ScaledColumn {
    std::string_view table;
    std::string_view column;
    int scale;
};

// Every scaled column of the database, the one record of how many decimals each of them holds.
std::span<const ScaledColumn> scaledColumns();

// The scale of a column (names compared without regard to case, as both engines do); empty for a column that does
// not hold a scaled decimal.
std::optional<int> columnScale(QStringView table, QStringView column);

} // namespace taldb
