// SPDX-License-Identifier: MIT
#pragma once

// Conversions between device bytes and the texts of the result store and the command arguments.
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnox::wire {

std::uint32_t be32(const std::uint8_t* p);
std::uint16_t be16(const std::uint8_t* p);
void putBe(std::uint8_t* out, std::uint32_t value, std::size_t bytes); // low `bytes` bytes, big-endian

std::string hexText(const std::uint8_t* p, std::size_t n);        // "%02x" per byte
std::string bcdDate(const std::uint8_t* p);                       // 4 bytes -> yyyy-mm-dd
std::string bcdDateTime(const std::uint8_t* p);                   // 6 bytes -> yyyy-mm-dd hh:mm
std::string moneyText(std::uint32_t fen);                         // 1234 -> "12.34"
std::string rateText(std::uint16_t hundredths);                   // 1700 -> "17.00"
std::string fieldText(const std::uint8_t* p, std::size_t n);      // n raw bytes, ends at the first NUL
std::string invoiceNumberText(std::uint32_t number);              // "%08u"
std::string waterCodeText(std::uint32_t high, std::uint32_t low); // "%010u%010u"

// Field forms of answers. A BCD byte holds two decimal digits; a date is a real calendar day; a time a real
// hour and minute.
bool isBcdDigits(const std::uint8_t* p, std::size_t n);
bool isBcdDate(const std::uint8_t* p);     // 4 bytes
bool isBcdDateTime(const std::uint8_t* p); // 6 bytes
bool isRealDate(int year, int month, int day);

// "yyyy-mm-dd" read as four two-digit hex fields: 2006-11-27 -> 20 06 11 27. Unparsed fields stay 0.
void dateToBcd(const char* text, std::uint8_t out[4]);
// Leading decimal digits of a text; not a number -> 0.
long decimalValue(const char* text);
// Amount text to fen: "12" -> 1200, "12.3" -> 1230, "12.345" -> 1234.
std::uint32_t toCents(const char* text);

} // namespace varnox::wire
