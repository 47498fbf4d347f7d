// SPDX-License-Identifier: MIT
#pragma once

// Byte layouts the device speaks: big-endian numbers, BCD dates, fixed GBK text fields, and the calendar
// arithmetic the device does on its dates.
#include "protocol/bytes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace devsim::model {

// A calendar date; "yyyy-mm-dd" is its text form everywhere in the state file.
struct Date {
    int year = 2000;
    int month = 1;
    int day = 1;

    auto operator<=>(const Date&) const = default;
    std::string text() const;
    std::int64_t dayNumber() const; // days since 1970-01-01
    Date plusDays(std::int64_t days) const;

    static std::optional<Date> parse(std::string_view text);
    static Date fromDayNumber(std::int64_t days);
    bool valid() const;
};

// The device's reading of its clock, in local time.
struct DateTime {
    Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

DateTime localDateTime(std::chrono::system_clock::time_point t);

void putBe(Bytes& out, std::uint64_t value, int bytes);
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at);
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at);

std::uint8_t toBcd(int v);
// A BCD byte; nullopt for a nibble above 9.
std::optional<int> fromBcd(std::uint8_t b);
void putBcdDate(Bytes& out, const Date& d);
void putBcdDate(Bytes& out, std::string_view dateText); // an unparsable text gives four zero bytes
std::optional<Date> bcdDate(std::span<const std::uint8_t> b, std::size_t at);

// Fixed-size field: the bytes, cut or padded with zeros.
void putField(Bytes& out, std::string_view bytes, std::size_t size);
// A text field of the request up to its first zero byte.
std::string fieldText(std::span<const std::uint8_t> b, std::size_t at, std::size_t size);
// UTF-8 state text as a GBK field.
void putGbkField(Bytes& out, std::string_view utf8, std::size_t size);

std::string hexText(std::span<const std::uint8_t> b);
// Hex digits (upper or lower case) to bytes; nullopt for an odd length or a non-hex character.
std::optional<Bytes> hexBytes(std::string_view hex);
// The hex text as exactly n bytes (zero-padded / cut); used for identifiers the state keeps as hex.
void putHexField(Bytes& out, std::string_view hex, std::size_t n);

} // namespace devsim::model
