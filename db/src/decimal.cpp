// SPDX-License-Identifier: MIT
#include "decimal.h"

#include <limits>

namespace taldb::decimal_detail {

namespace {

__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 UWide;

// Magnitudes are capped at the largest int64, so the most negative int64, whose magnitude is one
// larger, can never be parsed.
constexpr std::uint64_t kMaxMagnitude = std::numeric_limits<std::int64_t>::max();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Appends one digit to a magnitude; false once it would pass the largest int64.
bool pushDigit(std::uint64_t& magnitude, char digit)
{
    const auto value = static_cast<std::uint64_t>(digit - '0');
    // magnitude * 10 + value stays within the cap exactly when magnitude <= (cap - value) / 10
    // with integer division: 922337203685477580 takes a 7 (giving the cap itself) but refuses an
    // 8.
    if (magnitude > (kMaxMagnitude - value) / 10)
        return false;
    magnitude = magnitude * 10 + value;
    return true;
}

// The digits beyond the scale: whether any is non-zero, and whether the first of them rounds half up.
struct Excess {
    bool inexact = false;
    bool roundsUp = false;
};

Excess inspectExcess(std::string_view digits)
{
    Excess excess;
    for (char c : digits)
        excess.inexact = excess.inexact || c != '0';
    // Only the first surplus digit decides half-up rounding: "0.125" at scale 2 leaves "5" and
    // rounds up, "0.1249" leaves "49" and does not.
    excess.roundsUp = !digits.empty() && digits.front() >= '5';
    return excess;
}

std::optional<std::int64_t> withSign(std::uint64_t magnitude, bool negative)
{
    // Together with the cap in pushDigit, this refuses a magnitude that RoundHalfUp pushed one
    // past the cap.
    if (magnitude > kMaxMagnitude)
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

std::optional<std::int64_t> fitting(Wide value)
{
    // Results are computed in 128 bits and refused here when they do not fit back into int64,
    // rather than wrapping.
    if (value > std::numeric_limits<std::int64_t>::max() || value < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// value / divisor with the remainder rounded as asked; divisor > 0.
Wide divideRounded(Wide value, Wide divisor, Rounding rounding)
{
    // Integer division truncates towards zero and the remainder takes the sign of value, so
    // Truncate needs no more work; for HalfUp, twice the remainder's magnitude is compared with
    // divisor: -125 / 10 gives -12 remainder -5, twice 10 >= 10, so -13.
    Wide quotient = value / divisor;
    const Wide remainder = value % divisor;
    if (rounding == Rounding::HalfUp) {
        const Wide twice = remainder < 0 ? -remainder * 2 : remainder * 2;
        if (twice >= divisor)
            quotient += value < 0 ? -1 : 1;
    }
    return quotient;
}

} // namespace

// Text is split at its first point; a second point lands in the fraction and fails the digit
// check, and "", "-" and "." leave whole and fraction both empty and are refused.
std::optional<std::int64_t> parse(std::string_view text, int scale, ExcessDecimals excessMode)
{
    text = trimmed(text);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : whole) {
        if (!isDigit(c) || !pushDigit(magnitude, c))
            return std::nullopt;
    }
    for (char c : fraction) {
        if (!isDigit(c))
            return std::nullopt;
    }
    // Fraction digits up to the scale are appended and missing ones padded with zeros: "3.5" at
    // scale 2 builds 3, 35, 350.
    const auto kept = fraction.substr(0, static_cast<std::size_t>(scale));
    for (std::size_t i = 0; i < static_cast<std::size_t>(scale); ++i) {
        if (!pushDigit(magnitude, i < kept.size() ? kept[i] : '0'))
            return std::nullopt;
    }
    const Excess excess = inspectExcess(fraction.substr(kept.size()));
    if (excess.inexact && excessMode == ExcessDecimals::Refuse)
        return std::nullopt;
    // Truncate mode simply drops the surplus digits; only RoundHalfUp adds the one unit.
    if (excess.roundsUp && excessMode == ExcessDecimals::RoundHalfUp)
        ++magnitude;
    return withSign(magnitude, negative);
}

std::string format(std::int64_t units, int scale, int decimals, Rounding rounding)
{
    // A negative count of decimals is shown as none.
    if (decimals < 0)
        decimals = 0;
    Wide value = units;
    // Dropped digits are rounded away before any text is built: 12345 units at scale 2 shown with
    // 1 decimal becomes 1235, then "123.5".
    if (decimals < scale)
        value = divideRounded(value, pow10(scale - decimals), rounding);
    const bool negative = value < 0;
    // Negating in 128 bits keeps the most negative int64 representable.
    auto magnitude = static_cast<UWide>(negative ? -value : value);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude > 0);
    const auto shown = static_cast<std::size_t>(decimals < scale ? decimals : scale);
    // Leading zeros give at least one whole digit: 5 units at scale 2 becomes "005", shown as
    // "0.05".
    if (digits.size() <= shown)
        digits.insert(0, shown + 1 - digits.size(), '0');
    std::string text = negative ? "-" : "";
    text += digits.substr(0, digits.size() - shown);
    if (decimals > 0)
        text +=
            '.' + digits.substr(digits.size() - shown) + std::string(static_cast<std::size_t>(decimals) - shown, '0');
    return text;
}

std::int64_t narrow(std::int64_t units, int dropDigits, Rounding rounding)
{
    // Dividing by a power of ten never grows the magnitude, so the result always fits int64
    // without a check.
    return static_cast<std::int64_t>(divideRounded(units, pow10(dropDigits), rounding));
}

std::optional<std::int64_t> widen(std::int64_t units, int addDigits)
{
    return fitting(static_cast<Wide>(units) * pow10(addDigits));
}

std::optional<std::int64_t> multiply(std::int64_t a, std::int64_t b, int dropDigits, Rounding rounding)
{
    // The full product fits in 128 bits and is rounded before the range check, so an intermediate
    // beyond int64 is fine: 123456 (12.3456) times 2500000 (2.5) dropping 4 + 6 - 2 = 8 digits
    // gives 3086, i.e. 30.86.
    return fitting(divideRounded(static_cast<Wide>(a) * b, pow10(dropDigits), rounding));
}

std::optional<std::int64_t> add(std::int64_t a, std::int64_t b) { return fitting(static_cast<Wide>(a) + b); }

std::optional<std::int64_t> subtract(std::int64_t a, std::int64_t b) { return fitting(static_cast<Wide>(a) - b); }

} // namespace taldb::decimal_detail
