// SPDX-License-Identifier: MIT
#pragma once

// Scaled decimals to and from the texts of edit fields and grids.

#include "decimal.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

namespace taldb {

// Only ASCII digits count: a full-width digit or any other character makes the text no decimal.
template <int Scale>
std::optional<Decimal<Scale>> parseDecimal(QStringView text, ExcessDecimals excess = ExcessDecimals::Refuse)
{
    const QByteArray bytes = text.toUtf8();
    return Decimal<Scale>::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), excess);
}

template <int Scale> QString toQString(Decimal<Scale> value) { return QString::fromStdString(value.toString()); }

template <int Scale> QString toQString(Decimal<Scale> value, int decimals, Rounding rounding = Rounding::HalfUp)
{
    return QString::fromStdString(value.toString(decimals, rounding));
}

} // namespace taldb
