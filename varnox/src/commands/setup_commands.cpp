// SPDX-License-Identifier: MIT
// Device and setup: initialisation, the fixed information of machine, user card and tax items, the clock,
// the device state and the card PIN.
#include "commands/command_kit.h"
#include "varnox.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace varnox;

constexpr std::uint8_t kCmdBeginInit = 0x6E;
constexpr std::uint8_t kCmdDeviceInit = 0x30;
constexpr std::uint8_t kCmdMachineInfo = 0x37;
constexpr std::uint8_t kCmdUserInfo = 0x38;
constexpr std::uint8_t kCmdTaxInfo = 0x39;
constexpr std::uint8_t kCmdGetTime = 0x3A;
constexpr std::uint8_t kCmdSetTime = 0x51;
constexpr std::uint8_t kCmdDeviceState = 0x41;
constexpr std::uint8_t kCmdVerifyPin = 0x52;

// Device initialisation waits 60000 ms, passed as the last argument of longCommand; the other
// commands in this file leave that argument at its default.
constexpr int kDeviceInitTimeoutMs = 60000;
// Each length equals the bytes its store function reads: machine info ends at offset 30 + 18 = 48,
// user info at 109 + 4 = 113, a tax item at 27 + 20 = 47, and the clock is six bytes.
constexpr std::size_t kMachineInfoLength = 48;
constexpr std::size_t kUserInfoLength = 113;
constexpr int kTaxInfoMaxLength = 283;
constexpr std::size_t kTaxItemStride = 47;
constexpr std::size_t kClockLength = 6;
// These are device status values that resultFor turns into library results: 40 becomes 2 in
// verify_pinCmd, and 61 becomes 6 in get_device_stateCmd.
constexpr std::uint8_t kStatusPinWrong = 40;
constexpr std::uint8_t kStatusNoOperator = 61;

// The 48-byte machine answer is split into texts under keys prefixed machineInfo_: 8 bytes as hex,
// a 4-byte BCD date, then two 18-byte fields, each cut at its first NUL.
void storeMachineInfo(const std::uint8_t* a)
{
    DeviceContext& ctx = deviceContext();
    constexpr std::string_view p = "machineInfo_";
    storeValue(ctx, p, "machineNo", wire::hexText(a, 8));
    storeValue(ctx, p, "manufacture_Date", wire::bcdDate(a + 8));
    storeValue(ctx, p, "hard_Edition", wire::fieldText(a + 12, 18));
    storeValue(ctx, p, "soft_Edition", wire::fieldText(a + 30, 18));
}

// Multi-byte numbers are big-endian. managerCode prints as ten zero-padded digits, and the three
// limits are fen shown with two decimals, so 00 00 04 D2 becomes "12.34".
void storeUserInfo(const std::uint8_t* a)
{
    DeviceContext& ctx = deviceContext();
    constexpr std::string_view p = "userInfo_";
    storeValue(ctx, p, "cardSerial", wire::hexText(a, 8));
    storeValue(ctx, p, "userPin", wire::fieldText(a + 8, 8));
    storeValue(ctx, p, "startUse_Date", wire::bcdDate(a + 16));
    storeValue(ctx, p, "endUse_Date", wire::bcdDate(a + 20));
    storeValue(ctx, p, "userName", wire::fieldText(a + 24, 40));
    storeValue(ctx, p, "userCode", wire::hexText(a + 64, 8));
    storeValue(ctx, p, "taxNumber", wire::fieldText(a + 72, 20));
    storeValue(ctx, p, "managerCode", formatted("%010u", wire::be32(a + 92)));
    storeValue(ctx, p, "declareMode", formatted("%d", a[96]));
    storeValue(ctx, p, "endMakedate", wire::bcdDate(a + 97));
    storeValue(ctx, p, "invMaxMoney", wire::moneyText(wire::be32(a + 101)));
    storeValue(ctx, p, "maxInvTaxMoney", wire::moneyText(wire::be32(a + 105)));
    storeValue(ctx, p, "maxRetTaxMoney", wire::moneyText(wire::be32(a + 109)));
}

// The count is written first, then one numbered key set per item from 1 to count. A count of 0
// writes only taxitemRecordNumber.
void storeTaxItems(const RecordTable& items)
{
    DeviceContext& ctx = deviceContext();
    constexpr std::string_view p = "tax_inf_";
    storeValue(ctx, p, "taxitemRecordNumber", formatted("%zu", items.count));
    for (std::size_t i = 1; i <= items.count; ++i) {
        const std::uint8_t* r = items.record(i);
        storeValue(ctx, p, numbered("taxitemNumberNo", i), formatted("%d", r[0]));
        storeValue(ctx, p, numbered("taxitemCodeNo", i), wire::hexText(r + 1, 4));
        // The rate is a 16-bit value in hundredths, so 06 A4 (1700) is stored as "17.00".
        storeValue(ctx, p, numbered("taxRateNo", i), wire::rateText(wire::be16(r + 5)));
        storeValue(ctx, p, numbered("itemChineseNameNo", i), wire::fieldText(r + 7, 20));
        storeValue(ctx, p, numbered("itemEnglishNameNo", i), wire::fieldText(r + 27, 20));
    }
}

struct StateText {
    int result;
    const char* text;
};

// Codes 1 to 4 return their own number as the result, and any other byte yields 5.
StateText deviceState(std::uint8_t code)
{
    switch (code) {
    case 1:
        return {1, "自检状态"};
    case 2:
        return {2, "发票用完状态"};
    case 3:
        return {3, "锁机状态"};
    case 4:
        return {4, "正常状态"};
    default:
        return {5, "未知状态"};
    }
}

} // namespace

extern "C" {

int32_t Begin_Init(char* msg) { return longCommand(kCmdBeginInit, nullptr, 0, msg); }

int32_t device_initCmd(char* msg) { return longCommand(kCmdDeviceInit, nullptr, 0, msg, kDeviceInitTimeoutMs); }

int32_t get_machine_infCmd(char* msg)
{
    if (longCommand(kCmdMachineInfo, nullptr, 0, msg) != 1)
        return 0;
    // When exactAnswer yields nothing, 0 is returned and the store is left untouched.
    auto a = exactAnswer<kMachineInfoLength>(msg, true);
    if (!a)
        return 0;
    storeMachineInfo(a->data());
    return 1;
}

int32_t get_user_infCmd(char* msg)
{
    if (longCommand(kCmdUserInfo, nullptr, 0, msg) != 1)
        return 0;
    auto a = exactAnswer<kUserInfoLength>(msg);
    if (!a)
        return 0;
    storeUserInfo(a->data());
    return 1;
}

int32_t get_tax_infCmd(char* msg)
{
    // An answer longer than 283 bytes is refused before recordTable reads it, so no item is
    // stored.
    if (longCommand(kCmdTaxInfo, nullptr, 0, msg) != 1 || deviceContext().dataLen > kTaxInfoMaxLength)
        return 0;
    storeTaxItems(recordTable(kTaxItemStride));
    return 1;
}

int32_t get_timeCmd(char* msg, char* out)
{
    DeviceContext& ctx = deviceContext();
    if (longCommand(kCmdGetTime, nullptr, 0, msg) != 1)
        return 0;
    // The six clock bytes must also pass isBcdDateTime: a real calendar date, an hour below 24 and
    // a minute below 60.
    auto a = exactAnswer<kClockLength>(
        msg, [](const auto& b) { return wire::isBcdDateTime(b.data()); }, true);
    if (!a)
        return 0;
    // Only the first four bytes, the BCD date, fit lastTimeRaw; the hour and minute are not kept
    // there.
    std::memcpy(ctx.lastTimeRaw, a->data(), sizeof ctx.lastTimeRaw);
    // The caller receives the six bytes as yyyy-mm-dd hh:mm text.
    copyOut(out, wire::bcdDateTime(a->data()));
    return 1;
}

int32_t set_timeCmd(char* msg, const char* date, const char* time)
{
    int century = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // The four-digit year is read as two two-digit numbers, and only the second is sent. Fields
    // that sscanf does not reach stay 0, so an empty or malformed text sends zeros.
    std::sscanf(textArg(date), "%02d%02d-%d-%d", &century, &year, &month, &day);
    std::sscanf(textArg(time), "%d:%d", &hour, &minute);
    // The clock travels as plain numbers (11 is 0x0B), the century left out; bytes 5 to 9 stay zero.
    std::uint8_t request[10] = {static_cast<std::uint8_t>(year), static_cast<std::uint8_t>(month),
                                static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(hour),
                                static_cast<std::uint8_t>(minute)};
    return longCommand(kCmdSetTime, request, sizeof request, msg);
}

int32_t get_device_stateCmd(char* msg, char* out)
{
    if (longCommand(kCmdDeviceState, nullptr, 0, msg) != 1) {
        // After a failed exchange, the no-operator text and result 6 are reported only when
        // resultFor maps status 61 to 6. Every other failure returns 0.
        if (resultFor(0, {{kStatusNoOperator, 6}}) != 6)
            return 0;
        copyOut(out, gbk("没有开票员"));
        return 6;
    }
    auto a = exactAnswer<1>(msg);
    if (!a)
        return 0;
    // The single answer byte picks both the returned result and the GBK text copied to out.
    StateText state = deviceState((*a)[0]);
    copyOut(out, gbk(state.text));
    return state.result;
}

int32_t verify_pinCmd(char* msg, const char* pin)
{
    unsigned field[4] = {0, 0, 0, 0};
    // The PIN text is read as four two-digit hex fields, so "1A2B3C4D" becomes 1A 2B 3C 4D. Any
    // field that fails to parse stays 0.
    std::sscanf(textArg(pin), "%2x%2x%2x%2x", &field[0], &field[1], &field[2], &field[3]);
    std::uint8_t request[4];
    for (int i = 0; i < 4; ++i)
        request[i] = static_cast<std::uint8_t>(field[i]);
    // A status of 40 (wrong PIN) is reported as 2; every other outcome is whatever resultFor gives
    // for the exchange.
    return resultFor(longCommand(kCmdVerifyPin, request, sizeof request, msg), {{kStatusPinWrong, 2}});
}

} // extern "C"
