// SPDX-License-Identifier: MIT
#include "layout/print_layout.h"

#include <QMetaType>
#include <array>
#include <cmath>
#include <limits>

namespace invlayout {

namespace {

// The order of this table is the order of the insert columns, of the update assignments and of
// their bound values. The names must match the database columns. A new number field of PrintLayout
// needs an entry here and a larger array size.
constexpr std::array<LayoutNumberColumn, 31> kNumberColumns{{
    {"NPaperWidtch", &PrintLayout::NPaperWidtch},
    {"NPaperLength", &PrintLayout::NPaperLength},
    {"NPaperFont", &PrintLayout::NPaperFont},
    {"NCustomerNameX", &PrintLayout::NCustomerNameX},
    {"NCustomerNameY", &PrintLayout::NCustomerNameY},
    {"NdateX", &PrintLayout::NdateX},
    {"NdateY", &PrintLayout::NdateY},
    {"NTaxplayerNoX", &PrintLayout::NTaxplayerNoX},
    {"NTaxplayerNoY", &PrintLayout::NTaxplayerNoY},
    {"NWaterMarkNoX", &PrintLayout::NWaterMarkNoX},
    {"NWaterMarkNoY", &PrintLayout::NWaterMarkNoY},
    {"NMachineRegNoX", &PrintLayout::NMachineRegNoX},
    {"NMachineRegNoY", &PrintLayout::NMachineRegNoY},
    {"NPrintTicktNoX", &PrintLayout::NPrintTicktNoX},
    {"NPrintTicktNoY", &PrintLayout::NPrintTicktNoY},
    {"NCapitalizationSumX", &PrintLayout::NCapitalizationSumX},
    {"NCapitalizationSumY", &PrintLayout::NCapitalizationSumY},
    {"NTotalSumX", &PrintLayout::NTotalSumX},
    {"NTotalSumY", &PrintLayout::NTotalSumY},
    {"NVoiceHumanNameX", &PrintLayout::NVoiceHumanNameX},
    {"NVoiceHumanNameY", &PrintLayout::NVoiceHumanNameY},
    {"NGatheringHumanNameX", &PrintLayout::NGatheringHumanNameX},
    {"NGatheringHumanNameY", &PrintLayout::NGatheringHumanNameY},
    {"NProdServName1X", &PrintLayout::NProdServName1X},
    {"NProdServName1Y", &PrintLayout::NProdServName1Y},
    {"NPrintLines", &PrintLayout::NPrintLines},
    {"NPrintDetailWidth", &PrintLayout::NPrintDetailWidth},
    {"NPrintDetailHeight", &PrintLayout::NPrintDetailHeight},
    {"NnameX", &PrintLayout::NnameX},
    {"NnameY", &PrintLayout::NnameY},
    {"weitiao", &PrintLayout::weitiao},
}};

std::optional<int> inIntRange(long long value)
{
    // Rejects values that would change on conversion to int, rather than letting them wrap.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> wholeFromReal(double value)
{
    // Accepts only finite reals with no fractional part. 12.0 gives 12, while 12.5, NaN,
    // infinities and any magnitude above 2147483647 give nothing.
    if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > 2147483647.0)
        return std::nullopt;
    return static_cast<int>(value);
}

// The value of the record's column with this name, letter case ignored.
QVariant columnValue(const QSqlRecord& record, const QString& name)
{
    for (int i = 0; i < record.count(); ++i) {
        // Compared without regard to case, so column names that a driver reports in another case
        // are still found. An absent column gives an invalid QVariant.
        if (record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return record.value(i);
    }
    return {};
}

} // namespace

std::span<const LayoutNumberColumn> layoutNumberColumns() { return kNumberColumns; }

QStringList layoutColumnNames()
{
    // The two text columns come first, then the number columns in table order: 33 names.
    QStringList names{QStringLiteral("UPrintNo"), QStringLiteral("SInvoiceName")};
    for (const LayoutNumberColumn& column : kNumberColumns)
        names << QString::fromLatin1(column.name);
    return names;
}

std::optional<int> wholeNumber(const QVariant& value)
{
    // Invalid values and SQL NULL have no number.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
        // All signed and small unsigned types fit in a long long, so one range check against int
        // covers them all.
        return inIntRange(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // Unsigned 64-bit values can only be too large, so only the upper bound is checked.
        return v > static_cast<qulonglong>(std::numeric_limits<int>::max()) ? std::nullopt
                                                                            : std::optional<int>(static_cast<int>(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return wholeFromReal(value.toDouble());
    default:
        break;
    }
    // Every other type, text included, is read as its trimmed text: " 7 " gives 7, and an empty
    // text gives nothing.
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const long long whole = text.toLongLong(&ok, 10);
    if (ok)
        return inIntRange(whole);
    // A numeric column handed over as text ("12.0" from a NUMERIC column) still holds a whole number.
    const double real = text.toDouble(&ok);
    // So "12.0" gives 12, while "3.5" and "abc" give nothing.
    return ok ? wholeFromReal(real) : std::nullopt;
}

PrintLayout layoutFromRecord(const QSqlRecord& record)
{
    PrintLayout layout;
    layout.UPrintNo = columnValue(record, QStringLiteral("UPrintNo")).toString();
    layout.SInvoiceName = columnValue(record, QStringLiteral("SInvoiceName")).toString();
    for (const LayoutNumberColumn& column : kNumberColumns)
        layout.*column.member = wholeNumber(columnValue(record, QString::fromLatin1(column.name))).value_or(0);
    return layout;
}

} // namespace invlayout
