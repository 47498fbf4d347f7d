// SPDX-License-Identifier: MIT
#include "decimal_sql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <limits>

namespace taldb {

namespace {

// Integer text, as PostgreSQL writes a numeric of scale 0: an optional minus and digits.
std::optional<qint64> unitsFromText(QStringView text)
{
    // Only one leading minus is allowed; "+5", "-" and an empty text are refused, and so is any
    // point, since a scale-0 numeric is expected.
    const QStringView digits = text.startsWith(u'-') ? text.mid(1) : text;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    // Latin-1 is lossless here because every character was checked as a digit or minus; parsing at
    // scale 0 with Refuse then rejects anything beyond the int64 range.
    const QByteArray bytes = text.toLatin1();
    return decimal_detail::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0,
                                 ExcessDecimals::Refuse);
}

QString columnName(QStringView table, QStringView column) { return table.toString() + u'.' + column.toString(); }

} // namespace

std::optional<qint64> minorUnitsOf(const QVariant& value)
{
    // A NULL value counts as zero units, so a NULL column or an empty SUM reads as 0.
    if (value.isNull())
        return 0;
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        // These integer types always fit in qint64 and pass through unchanged.
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong units = value.toULongLong();
        // An unsigned value above the int64 maximum cannot be a stored count and is refused.
        if (units > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(units);
    }
    // Text and byte arrays are read as integer text, the form in which numeric results arrive
    // under high-precision mode.
    case QMetaType::QString:
        return unitsFromText(value.toString());
    case QMetaType::QByteArray:
        return unitsFromText(QString::fromLatin1(value.toByteArray()));
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> sqlValueFromText(QStringView text, QStringView table, QStringView column, ExcessDecimals excess)
{
    // A column with no known scale gives nullopt before any text is read.
    const auto scale = columnScale(table, column);
    if (!scale)
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    const auto units = decimal_detail::parse(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), *scale, excess);
    if (!units)
        return std::nullopt;
    // The value is stored as a whole count of minor units: "12.5" in a two-decimal column becomes
    // 1250.
    return QVariant::fromValue(static_cast<qlonglong>(*units));
}

std::optional<QString> textFromSqlValue(const QVariant& value, QStringView table, QStringView column,
                                        std::optional<int> decimals)
{
    const auto scale = columnScale(table, column);
    const auto units = minorUnitsOf(value);
    if (!scale || !units)
        return std::nullopt;
    // Without decimals the column's own scale is shown, rounding half up when fewer are asked.
    return QString::fromStdString(decimal_detail::format(*units, *scale, decimals.value_or(*scale), Rounding::HalfUp));
}

UnitsResult selectUnits(const QSqlDatabase& db, int scale, QStringView table, QStringView column,
                        const QString& statement, const QVariantList& values)
{
    const auto columnScaleFound = columnScale(table, column);
    // A column whose scale is unknown compares unequal as well, so the statement never runs
    // against a column whose units would be misread.
    if (columnScaleFound != scale)
        return {std::nullopt, QStringLiteral("%1 does not hold %2 decimals").arg(columnName(table, column)).arg(scale)};
    QSqlQuery query(db);
    // PostgreSQL sums a BIGINT into a numeric, which Qt would otherwise hand over as a double.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        return {std::nullopt, query.lastError().text()};
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return {std::nullopt, query.lastError().text()};
    if (!query.next()) {
        // SQLite reports an overflowing SUM only when it steps to the row.
        if (query.lastError().isValid())
            return {std::nullopt, query.lastError().text()};
        // A query that yields no row and no error counts as zero units.
        return {0, QString()};
    }
    // Only the first column of the first row is read; extra rows are ignored.
    const auto units = minorUnitsOf(query.value(0));
    if (!units)
        return {
            std::nullopt,
            QStringLiteral("%1 gave %2, not a whole count").arg(columnName(table, column), query.value(0).toString())};
    return {units, QString()};
}

} // namespace taldb
