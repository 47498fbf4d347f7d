// SPDX-License-Identifier: MIT
// Inspection and card work: inspection data to the inspection card, the clock under inspection, the
// self-check and its report, the full date-time, the taxpayer update and the device's event log.
#include "commands/command_kit.h"
#include "varnox.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace varnox;

constexpr std::uint8_t kCmdCheckData = 0x45;
constexpr std::uint8_t kCmdAdjustTime = 0x3B;
constexpr std::uint8_t kCmdMachineCheck = 0x63;
constexpr std::uint8_t kCmdAllTime = 0x64;
constexpr std::uint8_t kCmdUpdateUserInf = 0x56;
constexpr std::uint8_t kCmdAffairDate = 0x6A;

constexpr int kMachineCheckTimeoutMs = 1000;
constexpr int kCheckInfoTimeoutMs = 3000;
constexpr int kCheckInfoGapMs = 50;
constexpr std::size_t kCheckInfoCapacity = 100;
constexpr std::size_t kAffairStride = 20;

constexpr std::uint8_t kStatusCardFull = 40;
constexpr std::uint8_t kStatusPinRequested = 56;
constexpr std::uint8_t kStatusUserName = 59;
constexpr std::uint8_t kStatusNoCardSpace = 71;

// Class byte 1..12 indexes the system list and 32..42 the business list, so 34 gives the third
// business entry; any other code gives the empty text.
const char* affairClass(std::uint8_t code)
{
    static const char* const system[] = {"系统初始化", "系统时间更改", "用户登录",         "添加用户",
                                         "删除用户",   "用户密码修改", "用户权限更改",     "用户名称修改",
                                         "串口通讯",   "清除系统",     "应用软件程序更新", "存储器异常"};
    static const char* const business[] = {"开票",     "退票",     "废票",         "稽查",       "报税",    "监控回送",
                                           "分发发票", "录入发票", "修改税种税目", "缴销发票卷", "修改用户"};
    if (code >= 1 && code <= 12)
        return system[code - 1];
    if (code >= 32 && code <= 42)
        return business[code - 32];
    return "";
}

// Result byte 1..28 indexes the results list and 48..58 the registration list, so 48 gives the
// first registration entry; other codes give the empty text.
const char* affairResult(std::uint8_t code)
{
    static const char* const results[] = {
        "执行成功",     "SAM卡上电错误",  "TID卡上电错误", "稽查卡上电错误", "无SAM卡",        "无TID卡",
        "无稽查卡",     "读SAM卡错误",    "读TID卡错误",   "读稽查卡错误",   "写SAM卡错误",    "写TID卡错误",
        "写稽查卡错误", "非法SAM卡",      "非法TID卡",     "非法稽查卡",     "校验PIN错误",    "TID卡已锁",
        "SAM卡已锁",    "机器已经初始化", "校验位错误",    "发票存储器异常", "税控存储器异常", "SAM卡已注册",
        "非法授权卡",   "无授权卡",       "用户名称错误",  "用户密码错误"};
    static const char* const registration[] = {"注册失败", "用户代码错误", "无授权",        "开票错误",
                                               "金额超限", "机器代码错误", "SAM卡编号错误", "稽查卡编号错误",
                                               "回送错误", "申报错误",     "认证错误"};
    if (code >= 1 && code <= 28)
        return results[code - 1];
    if (code >= 48 && code <= 58)
        return registration[code - 48];
    return "";
}

void storeAffairs()
{
    DeviceContext& ctx = deviceContext();
    RecordTable t = recordTable(kAffairStride);
    constexpr std::string_view p = "affair_";
    // Stored before the records, so an answer with no complete record still leaves the flag and a
    // recordNumber of 0.
    storePacketFlag("affair_packetFlag");
    storeValue(ctx, p, "recordNumber", formatted("%zu", t.count));
    // Record numbers in the keys start at 1, as record(i) expects: the first record is class1,
    // date1 and so on.
    for (std::size_t i = 1; i <= t.count; ++i) {
        // Each 20-byte record: class at byte 0, date-time in bytes 1..6, a big-endian user code in
        // 7..10 printed with at least four digits, eight check bytes in 11..18 as hex, and the
        // result at byte 19.
        const std::uint8_t* r = t.record(i);
        storeValue(ctx, p, numbered("class", i), gbk(affairClass(r[0])));
        storeValue(ctx, p, numbered("date", i), wire::bcdDateTime(r + 1));
        storeValue(ctx, p, numbered("UserCode", i), formatted("%04u", wire::be32(r + 7)));
        storeValue(ctx, p, numbered("CheckCode", i), wire::hexText(r + 11, 8));
        storeValue(ctx, p, numbered("Result", i), gbk(affairResult(r[19])));
    }
}

// Reads up to two characters from position at as one hex number; strnlen stops at at + 2, and a
// short text leaves the pair shorter or empty, which gives 0. For example, "9" at 0 gives 9.
unsigned hexPair(const char* text, std::size_t at)
{
    std::size_t len = strnlen(text, at + 2);
    char pair[3] = {};
    for (std::size_t i = at; i < len && i < at + 2; ++i)
        pair[i - at] = text[i];
    unsigned value = 0;
    std::sscanf(pair, "%2x", &value);
    return value;
}

// The 8-byte request: start date in bytes 0..3 and end date in 4..7, each as BCD.
void setDateRange(std::uint8_t* request, const char* startDate, const char* endDate)
{
    wire::dateToBcd(startDate, request);
    wire::dateToBcd(endDate, request + 4);
}

} // namespace

extern "C" {

int32_t check_dataCmd(char* msg, const char* startDate, const char* endDate)
{
    std::uint8_t request[8];
    setDateRange(request, startDate, endDate);
    int r = longCommand(kCmdCheckData, request, sizeof request, msg);
    // Statuses 40, 56 and 71 become 2, 3 and 4.
    return resultFor(r, {{kStatusCardFull, 2}, {kStatusPinRequested, 3}, {kStatusNoCardSpace, 4}});
}

int32_t adjust_timeCmd(char* msg, const char* time)
{
    // "hh:mm" read as hex digit pairs around the colon: 11:20 goes out as 0x11 0x20.
    const char* t = textArg(time);
    // A null time reads as empty text and sends 0x00 0x00.
    std::uint8_t request[2] = {static_cast<std::uint8_t>(hexPair(t, 0)), static_cast<std::uint8_t>(hexPair(t, 3))};
    return resultFor(longCommand(kCmdAdjustTime, request, sizeof request, msg), {{kStatusPinRequested, 2}});
}

// Waits one second for the answer instead of the default 30 s.
int32_t Machine_Check(char* msg) { return longCommand(kCmdMachineCheck, nullptr, 0, msg, kMachineCheckTimeoutMs); }

int32_t Get_CheckInfo(void*, char* out)
{
    // The self-check report arrives as plain text lines without a request; a line longer than the 100-byte
    // buffer is cut there.
    std::uint8_t buf[kCheckInfoCapacity] = {};
    // Sends no request; whatever arrives within the wait fills at most 100 bytes.
    Received r =
        deviceContext().transport().receiveBytes(buf, sizeof buf, kCheckInfoGapMs, kCheckInfoTimeoutMs, nullptr);
    // Nothing received gives 0 and leaves out untouched.
    if (r.count == 0)
        return 0;
    copyOut(out, wire::fieldText(buf, r.count));
    return 1;
}

int32_t Get_AllTime(char* out, char* msg)
{
    if (longCommand(kCmdAllTime, nullptr, 0, msg) != 1)
        return 0;
    // Plain numbers here, not BCD: year in the century, month, day, hour, minute, second.
    auto a = exactAnswer<6>(msg, [](const auto& b) {
        // The year is 2000 plus byte 0 and is checked with month and day as a real calendar date;
        // hour, minute and second are range-checked.
        return wire::isRealDate(2000 + b[0], b[1], b[2]) && b[3] < 24 && b[4] < 60 && b[5] < 60;
    });
    if (!a)
        return 0;
    // The century is printed as a fixed 20: bytes 5 3 9 14 7 2 give "2005-03-09 14:07:02".
    copyOut(out, formatted("%02u%02u-%02u-%02u %02u:%02u:%02u", 20u, unsigned{(*a)[0]}, unsigned{(*a)[1]},
                           unsigned{(*a)[2]}, unsigned{(*a)[3]}, unsigned{(*a)[4]}, unsigned{(*a)[5]}));
    return 1;
}

int32_t In_TidCmd(char* msg) { return longCommand(kCmdAllTime, nullptr, 0, msg); }

// Reads only the last exchange's state without talking to the device: success gives 1, status 40
// gives 2, status 59 gives 3, and no answer or any other status gives 0.
int32_t get_AfterCheckstate(void)
{
    const DeviceContext& ctx = deviceContext();
    if (!ctx.answered)
        return 0;
    if (ctx.ok)
        return 1;
    if (ctx.status == kStatusCardFull)
        return 2;
    if (ctx.status == kStatusUserName)
        return 3;
    return 0;
}

int32_t update_user_infCmd(char* msg) { return longCommand(kCmdUpdateUserInf, nullptr, 0, msg); }

int32_t Get_Affair_Date(const char* startDate, const char* endDate, char* msg)
{
    std::uint8_t request[8];
    setDateRange(request, startDate, endDate);
    // Further packets are read by Get_Affair_Date_Np through exchangeNext, and both store their
    // records with storeAffairs.
    if (singleCommand(kCmdAffairDate, request, sizeof request, msg) != 1)
        return 0;
    storeAffairs();
    return 1;
}

int32_t Get_Affair_Date_Np(char* msg)
{
    // Continues from the exchange before it and is parsed like the first packet.
    if (exchangeNext(deviceContext(), msg) != 1)
        return 0;
    storeAffairs();
    return 1;
}

} // extern "C"
