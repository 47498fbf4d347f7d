// SPDX-License-Identifier: MIT
#include "core/wire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varnox::wire {

std::uint32_t be32(const std::uint8_t* p)
{
    // Each byte is widened to 32 bits before shifting, so a first byte of 0x80 or more cannot
    // shift into an int's sign bit. For example, 12 34 56 78 gives 0x12345678.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

void putBe(std::uint8_t* out, std::uint32_t value, std::size_t bytes)
{
    // Only the low `bytes` bytes are written, most significant first: 0x01020304 with bytes 2
    // gives 03 04.
    for (std::size_t i = 0; i < bytes; ++i)
        out[bytes - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string hexText(const std::uint8_t* p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 0x0f]);
    }
    return s;
}

std::string bcdDate(const std::uint8_t* p)
{
    char buf[16];
    // BCD bytes printed as hex show their decimal digits directly, so 20 06 11 27 becomes
    // "2006-11-27". No check is made here.
    std::snprintf(buf, sizeof buf, "%02x%02x-%02x-%02x", p[0], p[1], p[2], p[3]);
    return buf;
}

bool isBcdDigits(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if ((p[i] >> 4) > 9 || (p[i] & 0x0F) > 9)
            return false;
    return true;
}

namespace {

int bcdValue(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

} // namespace

bool isRealDate(int year, int month, int day)
{
    // February allows 29 in this table; the leap test below cuts it to 28 in common years. 1900 is
    // not a leap year (divisible by 100), but 2000 is (divisible by 400).
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1900 || year > 2099 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

bool isBcdDate(const std::uint8_t* p)
{
    return isBcdDigits(p, 4) && isRealDate(bcdValue(p[0]) * 100 + bcdValue(p[1]), bcdValue(p[2]), bcdValue(p[3]));
}

bool isBcdDateTime(const std::uint8_t* p)
{
    // The hour byte must be below 24 and the minute byte below 60 once read as decimal.
    return isBcdDate(p) && isBcdDigits(p + 4, 2) && bcdValue(p[4]) < 24 && bcdValue(p[5]) < 60;
}

std::string bcdDateTime(const std::uint8_t* p)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02x%02x-%02x-%02x %02x:%02x", p[0], p[1], p[2], p[3], p[4], p[5]);
    return buf;
}

// Integer formatting gives exactly the text of "%.2f" over value * 0.01 without binary rounding.
std::string moneyText(std::uint32_t fen)
{
    char buf[24];
    // 5 fen gives "0.05" and 1234 gives "12.34".
    std::snprintf(buf, sizeof buf, "%u.%02u", fen / 100, fen % 100);
    return buf;
}

std::string rateText(std::uint16_t hundredths) { return moneyText(hundredths); }

std::string fieldText(const std::uint8_t* p, std::size_t n)
{
    // Without a NUL, all n bytes are kept; no bytes are re-encoded.
    const void* nul = std::memchr(p, 0, n);
    std::size_t len = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : n;
    return std::string(reinterpret_cast<const char*>(p), len);
}

std::string invoiceNumberText(std::uint32_t number)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08u", number);
    return buf;
}

std::string waterCodeText(std::uint32_t high, std::uint32_t low)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%010u%010u", high, low);
    return buf;
}

void dateToBcd(const char* text, std::uint8_t out[4])
{
    unsigned f[4] = {0, 0, 0, 0};
    if (text)
        std::sscanf(text, "%2x%2x-%2x-%2x", &f[0], &f[1], &f[2], &f[3]);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(f[i]);
}

// strtol stops at the first non-digit, so "12.34" gives 12 and "abc" gives 0.
long decimalValue(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

std::uint32_t toCents(const char* text)
{
    if (!text)
        return 0;
    std::uint32_t value = static_cast<std::uint32_t>(decimalValue(text));
    const char* point = std::strchr(text, '.');
    if (!point)
        return value * 100;
    // At most two fraction digits are appended, and reaching the end after one digit multiplies by
    // 10. "12.3" goes 12, 123, then ends at i = 2 as 1230. "12." ends at i = 1 as 120 × 10 = 1200.
    // "12.345" stops after two digits at 1234.
    for (int i = 1; i <= 2; ++i) {
        char c = point[i];
        bool digit = c >= '0' && c <= '9';
        value = value * 10 + (digit ? static_cast<std::uint32_t>(c - '0') : 0);
        if (!c)
            return value * (i == 1 ? 10 : 1);
    }
    return value;
}

} // namespace varnox::wire
