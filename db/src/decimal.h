// SPDX-License-Identifier: MIT
#pragma once

// Exact decimal amounts: a 64-bit count of 1/10^Scale units. Money, prices, quantities and rates live in this type
// from the text the operator typed to the integer the database stores, so that no binary fraction ever rounds a fen.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace taldb {

// How a value that has more decimals than its target keeps the ones it can hold.
enum class Rounding {
    HalfUp,  // 0.125 -> 0.13, -0.125 -> -0.13 (half away from zero)
    Truncate // 0.129 -> 0.12, -0.129 -> -0.12 (towards zero)
};

// What parsing does with decimals beyond the scale. Surplus zeros ("0.290" at two decimals) are always accepted.
enum class ExcessDecimals { Refuse, RoundHalfUp, Truncate };

namespace decimal_detail {

constexpr std::int64_t pow10(int exponent)
{
    std::int64_t value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// The scale-independent work behind Decimal; every function reports overflow or bad text as an empty result.
std::optional<std::int64_t> parse(std::string_view text, int scale, ExcessDecimals excess);
std::string format(std::int64_t units, int scale, int decimals, Rounding rounding);
std::int64_t narrow(std::int64_t units, int dropDigits, Rounding rounding);
std::optional<std::int64_t> widen(std::int64_t units, int addDigits);
std::optional<std::int64_t> multiply(std::int64_t a, std::int64_t b, int dropDigits, Rounding rounding);
std::optional<std::int64_t> add(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> subtract(std::int64_t a, std::int64_t b);

} // namespace decimal_detail

template <int Scale> class Decimal {
    static_assert(Scale >= 0 && Scale <= 9, "a scale beyond nine decimals leaves too few whole digits");

  public:
    static constexpr int scale = Scale;
    static constexpr std::int64_t unitsPerWhole = decimal_detail::pow10(Scale);

    constexpr Decimal() = default;

    static constexpr Decimal fromMinorUnits(std::int64_t units) { return Decimal(units); }
    constexpr std::int64_t minorUnits() const { return units_; }

    // Plain decimal text: blanks around it, an optional sign, digits with at most one point ("12", "-0.5", ".5",
    // "3."). No exponent, no grouping, no blank inside. Empty on bad text and on overflow.
    static std::optional<Decimal> parse(std::string_view text, ExcessDecimals excess = ExcessDecimals::Refuse)
    {
        const auto units = decimal_detail::parse(text, Scale, excess);
        if (!units)
            return std::nullopt;
        return Decimal(*units);
    }

    // Exactly Scale decimals: "-12.35", "0.00".
    std::string toString() const { return decimal_detail::format(units_, Scale, Scale, Rounding::HalfUp); }
    // A given number of decimals; fewer than Scale rounds (the last decimal shown), more pads with zeros.
    std::string toString(int decimals, Rounding rounding = Rounding::HalfUp) const
    {
        return decimal_detail::format(units_, Scale, decimals, rounding);
    }

    // To fewer decimals: always representable.
    template <int To> Decimal<To> rescaled(Rounding rounding) const requires(To <= Scale)
    {
        return Decimal<To>::fromMinorUnits(decimal_detail::narrow(units_, Scale - To, rounding));
    }
    // To more decimals: exact, but the whole part may no longer fit.
    template <int To> std::optional<Decimal<To>> widened() const requires(To >= Scale)
    {
        const auto units = decimal_detail::widen(units_, To - Scale);
        if (!units)
            return std::nullopt;
        return Decimal<To>::fromMinorUnits(*units);
    }

    std::optional<Decimal> plus(Decimal other) const { return wrap(decimal_detail::add(units_, other.units_)); }
    std::optional<Decimal> minus(Decimal other) const { return wrap(decimal_detail::subtract(units_, other.units_)); }
    std::optional<Decimal> negated() const { return wrap(decimal_detail::subtract(0, units_)); }

    // This value times a factor of any scale (a quantity, a rate), rounded back to this scale.
    template <int FactorScale>
    std::optional<Decimal> times(Decimal<FactorScale> factor, Rounding rounding = Rounding::HalfUp) const
    {
        return wrap(decimal_detail::multiply(units_, factor.minorUnits(), FactorScale, rounding));
    }

    friend constexpr auto operator<=>(Decimal, Decimal) = default;

  private:
    constexpr explicit Decimal(std::int64_t units) : units_(units) {}
    static std::optional<Decimal> wrap(std::optional<std::int64_t> units)
    {
        if (!units)
            return std::nullopt;
        return Decimal(*units);
    }

    std::int64_t units_ = 0;
};

// The product of two values at the scale the result needs, e.g. a fen amount from a price and a quantity.
template <int To, int A, int B>
std::optional<Decimal<To>> multiply(Decimal<A> a, Decimal<B> b,
                                    Rounding rounding = Rounding::HalfUp) requires(To <= A + B)
{
    const auto units = decimal_detail::multiply(a.minorUnits(), b.minorUnits(), A + B - To, rounding);
    if (!units)
        return std::nullopt;
    return Decimal<To>::fromMinorUnits(*units);
}

using Money = Decimal<2>;     // fen
using Currency4 = Decimal<4>; // 1/10000, unit prices held to four decimals
using Rate = Decimal<4>;      // tax rates as a fraction, 0.0500
using Quantity = Decimal<6>;  // millionths

} // namespace taldb
