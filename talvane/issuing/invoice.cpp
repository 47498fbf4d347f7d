// SPDX-License-Identifier: MIT
#include "invoice.h"

#include "capital_amount.h"
#include "entry_limits.h"

#include <QRegularExpression>

namespace talvane {

namespace {

// Caps the fraction part in parse.
constexpr int kMaxQuantityDecimals = 8;

} // namespace

std::optional<InvoiceQuantity> InvoiceQuantity::parse(const QString& typed)
{
    // Both parts may be empty, so "5", "5.", ".5" and "." all match; the next check refuses "" and
    // ".".
    static const QRegularExpression pattern(QStringLiteral("^(\\d*)(?:\\.(\\d*))?$"));
    const auto match = pattern.match(typed.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString whole = match.captured(1);
    const QString fraction = match.captured(2);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    if (fraction.size() > kMaxQuantityDecimals)
        return std::nullopt;
    QString digits = whole + fraction;
    // Leading zeros are dropped but the decimal count is kept: "0.05" gives digits 5 with two
    // decimals, and "1.50" gives 150 with two.
    while (digits.size() > 1 && digits.front() == u'0')
        digits.remove(0, 1);
    // The length is checked before toLongLong to avoid overflow.
    if (digits.size() > 8)
        return std::nullopt;
    const qlonglong value = digits.toLongLong();
    if (value > kMaxQuantityDigits)
        return std::nullopt;
    return InvoiceQuantity{value, static_cast<int>(fraction.size())};
}

QString InvoiceQuantity::text() const
{
    QString digitsText = QString::number(digits);
    if (decimals == 0)
        return digitsText;
    // Pads with zeros so at least one digit precedes the point: 5 with two decimals becomes "005",
    // then "0.05".
    if (digitsText.size() <= decimals)
        digitsText = QString(decimals + 1 - digitsText.size(), u'0') + digitsText;
    return digitsText.left(digitsText.size() - decimals) + u'.' + digitsText.right(decimals);
}

taldb::Quantity InvoiceQuantity::exact() const
{
    // A text taldb::Quantity cannot parse gives zero.
    return taldb::Quantity::parse(text().toStdString(), taldb::ExcessDecimals::RoundHalfUp).value_or(taldb::Quantity{});
}

QString PriceText(const taldb::Currency4& price)
{
    QString text = QString::fromStdString(price.toString());
    // Four decimals held; the zeros beyond the fen are not shown.
    while (text.endsWith(u'0') && text.size() - text.indexOf(u'.') > 3)
        text.chop(1);
    return text;
}

QString InvoiceLine::priceText() const { return price ? PriceText(*price) : QString(); }

QString InvoiceLine::amountText() const { return QString::fromStdString(amount.toString()); }

std::optional<taldb::Money> Invoice::total() const
{
    taldb::Money sum;
    for (const InvoiceLine& line : lines) {
        const auto next = sum.plus(line.amount);
        // One overflowing addition makes the whole total empty, and so totalText and capitals are
        // empty too.
        if (!next)
            return std::nullopt;
        sum = *next;
    }
    return sum;
}

QString Invoice::totalText() const
{
    const auto sum = total();
    return sum ? QString::fromStdString(sum->toString()) : QString();
}

QString Invoice::capitals() const
{
    const auto sum = total();
    if (!sum)
        return {};
    return form == InvoiceForm::Itemized ? ItemizedCapitalAmount(*sum) : CapitalAmount(*sum);
}

std::optional<taldb::Currency4> ParseTypedPrice(const QString& typed)
{
    const QString text = typed.trimmed();
    // Same plain-number pattern as the entry checks, so signs and exponents are refused before
    // parsing.
    static const QRegularExpression plain(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!plain.match(text).hasMatch())
        return std::nullopt;
    return taldb::Currency4::parse(text.toStdString(), taldb::ExcessDecimals::RoundHalfUp);
}

std::optional<taldb::Money> ParseTypedAmount(const QString& typed)
{
    const auto held = ParseTypedPrice(typed);
    if (!held)
        return std::nullopt;
    // Rounds half up to the fen: "1.005" gives 1.01.
    return held->rescaled<2>(taldb::Rounding::HalfUp);
}

std::optional<taldb::Money> LineAmount(const std::optional<InvoiceQuantity>& quantity,
                                       const std::optional<taldb::Currency4>& price)
{
    // A line without a quantity or price is worth 0, not "no value".
    if (!quantity || !price)
        return taldb::Money{};
    // Only a failed multiplication gives no amount; 3 × 0.3333 is held as 0.9999 and rounds to
    // 1.00.
    const auto amount = taldb::multiply<4>(quantity->exact(), *price);
    if (!amount)
        return std::nullopt;
    return amount->rescaled<2>(taldb::Rounding::HalfUp);
}

} // namespace talvane
