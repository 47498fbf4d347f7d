// SPDX-License-Identifier: MIT
#include "commands/command_kit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace varnox {

int longCommand(std::uint8_t code, const std::uint8_t* data, std::size_t n, char* msg, int timeoutMs)
{
    return exchangeLong(deviceContext(), code, data, n, timeoutMs, msg);
}

int singleCommand(std::uint8_t code, const std::uint8_t* data, std::size_t n, char* msg)
{
    return exchange(deviceContext(), code, data, n, kDefaultTimeoutMs, msg);
}

int resultFor(int exchangeResult, std::initializer_list<StatusResult> statusResults)
{
    // Success is 1 whatever the status list holds.
    if (exchangeResult == 1)
        return 1;
    const DeviceContext& ctx = deviceContext();
    // With no answer there is no device status to map, so the list is not consulted.
    if (!ctx.answered)
        return 0;
    // The first entry whose status matches wins; an unlisted status gives 0.
    for (const StatusResult& s : statusResults)
        if (s.status == ctx.status)
            return s.result;
    return 0;
}

RecordTable recordTable(std::size_t stride)
{
    const DeviceContext& ctx = deviceContext();
    // Records start right after the count byte; count stays 0 for an empty answer.
    RecordTable table{ctx.respData + 1, stride, 0};
    if (ctx.dataLen < 1)
        return table;
    // Example: stride 20, dataLen 45 and a count byte of 5 give (45 - 1) / 20 = 2 complete
    // records, so count is 2.
    std::size_t complete = (static_cast<std::size_t>(ctx.dataLen) - 1) / stride;
    table.count = std::min<std::size_t>(ctx.respData[0], complete);
    return table;
}

std::string numbered(std::string_view field, std::size_t i)
{
    std::string key(field);
    key += std::to_string(i);
    return key;
}

std::string numbered(std::string_view field, std::size_t i, std::size_t j)
{
    // Example: field "date", i 3 and j 2 give "date3_2".
    std::string key = numbered(field, i);
    key += '_';
    key += std::to_string(j);
    return key;
}

std::string formatted(const char* format, ...)
{
    char buf[64];
    va_list args;
    va_start(args, format);
    // Text past 63 characters is cut, and the buffer stays terminated.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

std::string gbk(std::string_view utf8) { return utf8ToGbk(utf8); }

void storePacketFlag(std::string_view key)
{
    DeviceContext& ctx = deviceContext();
    ctx.store.set(key, formatted("%u", unsigned{ctx.moreFlag}));
}

} // namespace varnox
