// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by the command families: running an exchange, mapping device statuses to a command's own
// result values, reading answer layouts without ever looking past the received data, and the record tables
// of the repeated-record answers.
#include "codec/frame.h"
#include "commands/command_support.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace varnox {

int longCommand(std::uint8_t code, const std::uint8_t* data, std::size_t n, char* msg,
                int timeoutMs = kDefaultTimeoutMs);
int singleCommand(std::uint8_t code, const std::uint8_t* data, std::size_t n, char* msg);

// A device status that a command reports with a result value of its own.
struct StatusResult {
    std::uint8_t status;
    int result;
};

// 1 for a successful exchange; after a failed one, the result listed for the device's status, else 0.
int resultFor(int exchangeResult, std::initializer_list<StatusResult> statusResults);

// The answer of the last exchange when it is exactly N bytes long and `fits` accepts its fields. Otherwise the
// command fails: the answer is rejected (the line is drained and fenced before the next request), msg gets
// the library's "misshapen answer" text, or stays empty when `silently` (commands whose contract says so).
template <std::size_t N, typename Fits>
std::optional<std::array<std::uint8_t, N>> exactAnswer(char* msg, Fits fits, bool silently = false)
{
    DeviceContext& ctx = deviceContext();
    std::array<std::uint8_t, N> layout{};
    if (ctx.dataLen != static_cast<std::int32_t>(N)) {
        rejectAnswer(ctx, msg, silently);
        return std::nullopt;
    }
    std::memcpy(layout.data(), ctx.respData, N);
    if (!fits(layout)) {
        rejectAnswer(ctx, msg, silently);
        return std::nullopt;
    }
    return layout;
}

template <std::size_t N> std::optional<std::array<std::uint8_t, N>> exactAnswer(char* msg, bool silently = false)
{
    return exactAnswer<N>(
        msg, [](const std::array<std::uint8_t, N>&) { return true; }, silently);
}

// Byte 0 of an answer counts the records that follow it. Only records the answer holds completely count,
// so a count byte that promises more than arrived never makes a parser read past the received data.
struct RecordTable {
    const std::uint8_t* first = nullptr;
    std::size_t stride = 0;
    std::size_t count = 0;

    const std::uint8_t* record(std::size_t i) const { return first + stride * (i - 1); } // i from 1
};

RecordTable recordTable(std::size_t stride);

// Keys of repeated fields: field + record number, and field + record number + "_" + item position.
std::string numbered(std::string_view field, std::size_t i);
std::string numbered(std::string_view field, std::size_t i, std::size_t j);

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A caller's text argument; a null pointer reads as the empty text.
inline const char* textArg(const char* text) { return text ? text : ""; }

// The GBK bytes of a fixed text of this library (the sources are UTF-8).
std::string gbk(std::string_view utf8);

// The packet flag of the last answer ("%u" of the more flag), stored by every packet-by-packet parser.
void storePacketFlag(std::string_view key);

} // namespace varnox
