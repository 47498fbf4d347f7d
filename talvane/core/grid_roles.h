// SPDX-License-Identifier: MIT
#pragma once

#include <Qt>
#include <optional>

namespace talvane {

// What a grid column holds, so that sorting, filtering and export treat money and dates as what they are rather than
// as text.
enum class GridKind {
    Text,
    Decimal, // exact decimal text; sorts by value, exports as a number
    Date,    // text beginning "yyyy-mm-dd"; sorts and exports as a date
};

// Roles every read-only grid model of the program answers, beside Qt's display role.
enum GridRole {
    // A value that orders the column correctly: the count of minor units of a decimal, a QDateTime for a date, the
    // text otherwise.
    GridSortRole = Qt::UserRole + 100,
    // The GridKind of the cell's column, as int.
    GridKindRole,
    // Decimals shown in a decimal column.
    GridDecimalsRole,
};

} // namespace talvane

#include <QDateTime>
#include <QString>

namespace talvane {

// The date and time at the start of a stored time text ("yyyy-mm-dd", optionally followed by " hh:mm" or
// " hh:mm:ss"); invalid when the text does not begin with a day.
QDateTime gridDateTime(const QString& text);

// The sort key of a decimal text of a grid ("-12.50"): its value as a count of 10^-decimals units; none when the text
// is no such decimal.
std::optional<qint64> gridDecimalKey(const QString& text, int decimals);

} // namespace talvane
