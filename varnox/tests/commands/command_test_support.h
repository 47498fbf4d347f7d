// SPDX-License-Identifier: MIT
#pragma once

// Building blocks for the command tables: answer payloads, expected request frames computed independently
// of the library's frame builder, and reading values back through the element getters.
#include "fake_transport.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace varnox::testing {

using Getter = int (*)(const char*, char*);

Bytes cat(std::initializer_list<Bytes> parts);
Bytes text(std::string_view bytesText, std::size_t n); // the bytes, zero-padded to n
Bytes gbkText(std::string_view utf8, std::size_t n);   // GBK of a UTF-8 text, zero-padded to n
Bytes be(std::uint32_t value, std::size_t n);
Bytes fill(std::uint8_t value, std::size_t n);

// The request frame 1B 10 cmd 00 len data crc as hex, with its own bitwise CRC-16/UMTS.
std::string frame(std::uint8_t cmd, const std::string& dataHex = "");
std::string frame(std::uint8_t cmd, const Bytes& data);
extern const char* const kContinuation; // "4E 50 00 00 05 DC D5"

std::string utf8(const char* gbk);
// A getter's value as UTF-8, or "<none>" when it returns 0.
std::string element(Getter getter, const char* name);

// Zero-filled caller buffers.
struct Buffers {
    char msg[64] = {};
    char out[1024] = {};
};

} // namespace varnox::testing
