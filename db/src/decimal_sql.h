// SPDX-License-Identifier: MIT
#pragma once

// Scaled decimals in and out of the database. Every scaled column stores a whole count of minor units (see
// scaled_columns.h), so a bound value is that count and every value read back is checked to be one.

#include "decimal.h"
#include "scaled_columns.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace taldb {

// A decimal as a bound parameter.
template <int Scale> QVariant toSqlValue(Decimal<Scale> value)
{
    return QVariant::fromValue(static_cast<qlonglong>(value.minorUnits()));
}

// The whole count that a scaled column, or an aggregate over one, yields: an integer, or the integer text that
// PostgreSQL gives for a numeric result read at high precision. NULL (the SUM of no rows, an unset column) is zero.
// Empty for anything else, a double included: a double means the value took a lossy path.
std::optional<qint64> minorUnitsOf(const QVariant& value);

// A scaled column's value as a Decimal of that column's scale. Empty when the column does not hold Scale decimals
// or the value is not a whole count.
template <int Scale>
std::optional<Decimal<Scale>> decimalFromSql(const QVariant& value, QStringView table, QStringView column)
{
    if (columnScale(table, column) != Scale)
        return std::nullopt;
    const auto units = minorUnitsOf(value);
    if (!units)
        return std::nullopt;
    return Decimal<Scale>::fromMinorUnits(*units);
}

// For windows that hold a decimal as text ("0.29", "-3.5"): the bound value for a scaled column. Empty when the
// column is not scaled or the text is not a decimal that fits it.
std::optional<QVariant> sqlValueFromText(QStringView text, QStringView table, QStringView column,
                                         ExcessDecimals excess = ExcessDecimals::Refuse);

// A scaled column's value as text with the column's own number of decimals, or with `decimals` (rounded half up).
std::optional<QString> textFromSqlValue(const QVariant& value, QStringView table, QStringView column,
                                        std::optional<int> decimals = std::nullopt);

// The outcome of an aggregate: the exact value, or why there is none.
template <int Scale> struct SumResult {
    std::optional<Decimal<Scale>> value;
    QString error;
};

struct UnitsResult {
    std::optional<qint64> units;
    QString error;
};

// Runs a statement such as "select sum(a.netprice) from tb_bill a where a.status in (?)" with bound values and
// reads the first column of its first row as an exact count of the scale of table.column, the column summed.
// No row reads as zero.
UnitsResult selectUnits(const QSqlDatabase& db, int scale, QStringView table, QStringView column,
                        const QString& statement, const QVariantList& values);

// The program's aggregate path for sums, minima and maxima of scaled columns: exact on both engines.
template <int Scale>
SumResult<Scale> selectSum(const QSqlDatabase& db, QStringView table, QStringView column, const QString& statement,
                           const QVariantList& values = {})
{
    UnitsResult result = selectUnits(db, Scale, table, column, statement, values);
    if (!result.units)
        return {std::nullopt, std::move(result.error)};
    return {Decimal<Scale>::fromMinorUnits(*result.units), QString()};
}

} // namespace taldb
