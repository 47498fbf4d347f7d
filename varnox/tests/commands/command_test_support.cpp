// SPDX-License-Identifier: MIT
#include "command_test_support.h"

#include "core/gbk.h"

#include <cstring>

namespace varnox::testing {

const char* const kContinuation = "4E 50 00 00 05 DC D5";

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes text(std::string_view bytesText, std::size_t n)
{
    Bytes b(bytesText.begin(), bytesText.end());
    // Pads with zero bytes up to n, or cuts the text down to n bytes if it is longer.
    b.resize(n, 0);
    return b;
}

Bytes gbkText(std::string_view utf8Text, std::size_t n) { return text(utf8ToGbk(utf8Text), n); }

// Writes the low n bytes of value, high byte first; be(0x1234, 3) gives 00 12 34.
Bytes be(std::uint32_t value, std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[n - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
}

Bytes fill(std::uint8_t value, std::size_t n) { return Bytes(n, value); }

namespace {

// MSB-first CRC-16 with polynomial 0x8005, start 0 and no final xor. Frames built with it are
// compared byte for byte with what the library sends, so it must agree with crc16.
std::uint16_t umts(const Bytes& b)
{
    std::uint16_t reg = 0;
    for (std::uint8_t byte : b) {
        reg = static_cast<std::uint16_t>(reg ^ (byte << 8));
        for (int k = 0; k < 8; ++k)
            reg = static_cast<std::uint16_t>(reg & 0x8000 ? (reg << 1) ^ 0x8005 : reg << 1);
    }
    return reg;
}

} // namespace

std::string frame(std::uint8_t cmd, const Bytes& data)
{
    // The length byte counts the 5 header bytes plus the data but not the CRC, and byte 3 is
    // always 00. For example, frame(0x37, {}) gives the 1B 10 37 00 05 frame checked in
    // codec_test.
    Bytes f = cat({bytes({0x1B, 0x10, cmd, 0x00, static_cast<int>(data.size() + 5)}), data});
    std::uint16_t crc = umts(f);
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(static_cast<std::uint8_t>(crc));
    return hexOf(f);
}

std::string frame(std::uint8_t cmd, const std::string& dataHex) { return frame(cmd, hexBytes(dataHex)); }

std::string utf8(const char* gbk) { return gbkToUtf8(gbk); }

std::string element(Getter getter, const char* name)
{
    char value[1024] = {};
    if (!getter(name, value))
        return "<none>";
    return utf8(value);
}

} // namespace varnox::testing
