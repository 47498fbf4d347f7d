// SPDX-License-Identifier: MIT
#include "model/wire.h"

#include "core/gbk.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace devsim::model {

std::string Date::text() const
{
    char buf[16];
    // "yyyy-mm-dd" needs 11 bytes with its terminator, so 16 leaves room for wider out-of-range
    // fields.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

// Counts days through sys_days, so 1970-01-02 gives 1 and dates before 1970 give negative numbers.
// fromDayNumber is its inverse, which is what lets plusDays add across month and year ends.
std::int64_t Date::dayNumber() const
{
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                    std::chrono::day(static_cast<unsigned>(day)))
        .time_since_epoch()
        .count();
}

Date Date::fromDayNumber(std::int64_t days)
{
    using namespace std::chrono;
    year_month_day ymd{sys_days(std::chrono::days(days))};
    return Date{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

Date Date::plusDays(std::int64_t days) const { return fromDayNumber(dayNumber() + days); }

bool Date::valid() const
{
    using namespace std::chrono;
    // A date must exist in the calendar and fall in 1900–2099, so 2023-02-29 and 2100-01-01 are
    // both invalid.
    return year >= 1900 && year <= 2099 &&
           year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                          std::chrono::day(static_cast<unsigned>(day)))
               .ok();
}

// Only the first 10 characters are read, so trailing text after the date is accepted. Each field
// must parse completely; otherwise num gives −1. A sign that from_chars accepts, as in "-1", also
// yields a negative value. The negative checks come before valid() so that no negative value
// reaches its unsigned casts.
std::optional<Date> Date::parse(std::string_view text)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto num = [&](std::size_t at, std::size_t n) {
        int v = -1;
        auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + n, v);
        return ec == std::errc() && p == text.data() + at + n ? v : -1;
    };
    Date d{num(0, 4), num(5, 2), num(8, 2)};
    if (d.year < 0 || d.month < 0 || d.day < 0 || !d.valid())
        return std::nullopt;
    return d;
}

DateTime localDateTime(std::chrono::system_clock::time_point t)
{
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    // localtime_r fills years since 1900 and months from 0, which the next line shifts to calendar
    // values.
    std::tm tm{};
    ::localtime_r(&tt, &tm);
    return DateTime{Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Writes the low `bytes` bytes of value, most significant first, and drops any higher bits: 0x1234
// with 4 gives 00 00 12 34.
void putBe(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// There is no bounds check, so the caller must guarantee 4 bytes at `at`. be16 has the same rule
// for 2 bytes.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// Keeps only the last two decimal digits: 2024 gives 0x24, and 7 gives 0x07.
std::uint8_t toBcd(int v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

std::optional<int> fromBcd(std::uint8_t b)
{
    // 0x47 reads as 47, while 0x4A is rejected for its low nibble.
    if ((b >> 4) > 9 || (b & 0x0F) > 9)
        return std::nullopt;
    return (b >> 4) * 10 + (b & 0x0F);
}

void putBcdDate(Bytes& out, const Date& d)
{
    // The year is split into a century byte and a year byte: 2024 becomes 20 24, followed by month
    // and day.
    out.push_back(toBcd(d.year / 100));
    out.push_back(toBcd(d.year % 100));
    out.push_back(toBcd(d.month));
    out.push_back(toBcd(d.day));
}

void putBcdDate(Bytes& out, std::string_view dateText)
{
    if (auto d = Date::parse(dateText))
        putBcdDate(out, *d);
    else
        out.insert(out.end(), 4, 0);
}

// Reads the four bytes putBcdDate writes, so 20 24 05 06 gives 2024-05-06. Short input, a
// non-decimal nibble or an impossible date each give nullopt.
std::optional<Date> bcdDate(std::span<const std::uint8_t> b, std::size_t at)
{
    if (b.size() < at + 4)
        return std::nullopt;
    auto c = fromBcd(b[at]), y = fromBcd(b[at + 1]), m = fromBcd(b[at + 2]), d = fromBcd(b[at + 3]);
    if (!c || !y || !m || !d)
        return std::nullopt;
    Date date{*c * 100 + *y, *m, *d};
    if (!date.valid())
        return std::nullopt;
    return date;
}

void putField(Bytes& out, std::string_view bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out.push_back(i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0);
}

std::string fieldText(std::span<const std::uint8_t> b, std::size_t at, std::size_t size)
{
    std::string s;
    // Reading stops at the first zero, at the end of the field or at the end of the buffer,
    // whichever comes first.
    for (std::size_t i = at; i < at + size && i < b.size() && b[i] != 0; ++i)
        s.push_back(static_cast<char>(b[i]));
    return s;
}

void putGbkField(Bytes& out, std::string_view utf8, std::size_t size) { putField(out, varnox::utf8ToGbk(utf8), size); }

std::string hexText(std::span<const std::uint8_t> b)
{
    std::string s;
    char buf[3];
    for (std::uint8_t c : b) {
        // Each byte becomes two lowercase digits, so the text is always twice the input length.
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
    }
    return s;
}

std::optional<Bytes> hexBytes(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        // Exactly two characters are parsed per byte in base 16, and both must be consumed, so
        // "0g" fails the whole string.
        auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        if (ec != std::errc() || p != hex.data() + i + 2)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

void putHexField(Bytes& out, std::string_view hex, std::size_t n)
{
    // Invalid hex is treated as empty, giving n zero bytes. For example, "0a1b" with n 10 gives 0a
    // 1b followed by eight zeros.
    Bytes b = hexBytes(hex).value_or(Bytes{});
    b.resize(n, 0);
    out.insert(out.end(), b.begin(), b.end());
}

} // namespace devsim::model
