// SPDX-License-Identifier: MIT
// Inspection: data onto the inspection card, the clock under inspection, the self-check and its text report,
// the full date-time, the taxpayer update and the event log.
#include "core/gbk.h"
#include "model/card_writes.h"
#include "model/commands.h"
#include "model/sealing.h"
#include "model/stock.h"

#include <cstdio>
#include <cstdlib>

namespace devsim::model {
namespace {

constexpr int kReportLineGapMs = 200; // each line of the self-check report arrives on its own
// Records per packet handed to recordPackets for the event log.
constexpr std::size_t kEventsPerPacket = 12;

// check_dataCmd only delegates. Length, initialisation and date-range checks happen in
// startPeriodWrite.
Reply inspectionData(Device& d, const ModelPtr& m, Data data)
{
    return startPeriodWrite(d, m, data, PendingWrite::Kind::Inspection);
}

// Sets only hour and minute and keeps the device's current date. It needs an admin card and, when
// that card has askPin, a verified PIN. Bytes 0x23 0x59 give 23:59. A byte of 0x24 is refused with
// kAdjustTime, as is a byte fromBcd cannot read.
Reply adjustClock(Device& d, Model& m, Data data)
{
    if (data.size() != 2)
        return Reply::error(st::kCommandLength);
    const DeviceState& s = d.state();
    if (std::uint8_t e = needInitialised(s))
        return Reply::error(e);
    if (std::uint8_t e = checkAdminCard(s))
        return Reply::error(e);
    if (cardFlag(s.adminCard, "askPin") && !m.pinVerified)
        return Reply::error(st::kPinRequested);
    auto hour = fromBcd(data[0]), minute = fromBcd(data[1]);
    if (!hour || !minute || *hour > 23 || *minute > 59)
        return Reply::error(st::kAdjustTime);
    setDeviceTime(d, deviceToday(d), *hour, *minute);
    logEvent(d, m, ev::kClock);
    return okCommitted(d);
}

// Converts to GBK, cuts to 99 bytes and adds a terminating NUL, so no line exceeds 100 bytes.
Bytes reportLine(const std::string& utf8)
{
    std::string gbk = varnox::utf8ToGbk(utf8);
    Bytes b(gbk.begin(), gbk.end());
    if (b.size() > 99)
        b.resize(99);
    b.push_back(0);
    return b;
}

// A detail card in the user slot counts as the right kind. Otherwise a mismatch is reported before
// the locked flag is looked at.
std::string cardLine(const char* label, const CardSlot& c, const char* kind)
{
    if (!c.inserted)
        return std::string(label) + ": 未插卡";
    if (cardKind(c) != kind && !(std::string(kind) == "user" && cardKind(c) == "detail"))
        return std::string(label) + ": 卡类型错误";
    return std::string(label) + (cardFlag(c, "locked") ? ": 已锁" : ": 正常");
}

// The reply itself is an empty ok. The nine report lines follow as trailers, each spaced by
// kReportLineGapMs.
Reply selfCheck(Device& d, Model&, Data)
{
    const DeviceState& s = d.state();
    DateTime t = deviceNow(d);
    char clock[64];
    std::snprintf(clock, sizeof clock, "时钟: %s %02d:%02d:%02d 正常", t.date.text().c_str(), t.hour, t.minute,
                  t.second);
    std::vector<std::string> lines{
        "税控器自检开始",
        "机器编号: " + s.machineNo,
        clock,
        "税控存储器: 正常, 已存发票 " + std::to_string(s.invoices.size()) + " 张",
        "发票存储器: 正常, 事件记录 " + std::to_string(s.eventLog.size()) + " 条",
        cardLine("税控卡", s.taxCard, "tax"),
        cardLine("用户卡", s.userCard, "user"),
        cardLine("税务管理卡", s.adminCard, "admin"),
        "自检完成",
    };
    Reply r = Reply::ok();
    for (const auto& line : lines)
        r.trailers.push_back(Reply::Trailer{kReportLineGapMs, reportLine(line)});
    return r;
}

// Six plain binary bytes, not BCD, with the year taken modulo 100. A year ending in 31 is sent as
// 0x1F, not 0x31.
Reply fullTime(Device& d, Model&, Data)
{
    DateTime t = deviceNow(d);
    Bytes b{static_cast<std::uint8_t>(t.date.year % 100), static_cast<std::uint8_t>(t.date.month),
            static_cast<std::uint8_t>(t.date.day),        static_cast<std::uint8_t>(t.hour),
            static_cast<std::uint8_t>(t.minute),          static_cast<std::uint8_t>(t.second)};
    return Reply::ok(b);
}

// Copies the taxpayer record from the inserted user card into the device, but only when its user
// code matches the device's taxpayer. A mismatch is refused and logged.
Reply updateTaxpayer(Device& d, Model& m, Data)
{
    DeviceState& s = d.state();
    if (std::uint8_t e = needInitialised(s))
        return Reply::error(e);
    if (std::uint8_t e = checkUserCard(s))
        return Reply::error(e);
    Taxpayer fromCard = s.userCard.content.value("taxpayer", nlohmann::json::object()).get<Taxpayer>();
    if (fromCard.userCode != taxpayer(s).userCode)
        return refuse(d, st::kBadUserCard, ev::kTaxpayerUpdate, 15, &m);
    extra(s)["taxpayer"] = fromCard;
    logEvent(d, m, ev::kTaxpayerUpdate);
    return okCommitted(d);
}

// "yyyy-mm-dd hh:mm:ss" as six BCD bytes (century, year, month, day, hour, minute).
void putLogTime(Bytes& b, const std::string& time)
{
    // Hour and minute are read only from a string of at least 16 characters, else 0. For "...
    // 09:05:00" the positions 11 and 14 give bytes 0x09 and 0x05.
    putBcdDate(b, time.substr(0, 10));
    int hour = time.size() >= 16 ? std::atoi(time.substr(11, 2).c_str()) : 0;
    int minute = time.size() >= 16 ? std::atoi(time.substr(14, 2).c_str()) : 0;
    b.push_back(toBcd(hour));
    b.push_back(toBcd(minute));
}

} // namespace

// Takes two BCD dates of 4 bytes each. Events are kept when their day text lies within both
// bounds, inclusive; the text comparison orders correctly for yyyy-mm-dd. Each record is 20 bytes:
// class, six time bytes, 4-byte operator, 8-byte MAC and result.
Reply eventLogCommand(Device& d, Model&, Data data)
{
    const DeviceState& s = d.state();
    auto from = bcdDate(data, 0), to = bcdDate(data, 4);
    if (!from || !to)
        return Reply::error(st::kIllegalDate);
    std::vector<Bytes> records;
    for (const auto& e : s.eventLog) {
        std::string time = e.value("time", "");
        std::string day = time.substr(0, 10);
        if (day < from->text() || day > to->text())
            continue;
        Bytes b{static_cast<std::uint8_t>(e.value("class", 0))};
        putLogTime(b, time);
        putBe(b, e.value("operator", 0u), 4);
        // The MAC also covers the result and the full time text, seconds included, although
        // neither the seconds nor the MAC input layout are sent as such.
        Bytes check = b;
        check.push_back(static_cast<std::uint8_t>(e.value("result", 0)));
        check.insert(check.end(), time.begin(), time.end());
        Bytes m = mac(deviceKey(s), check, 8);
        b.insert(b.end(), m.begin(), m.end());
        b.push_back(static_cast<std::uint8_t>(e.value("result", 0)));
        records.push_back(std::move(b));
    }
    // With no matching event the command answers kNotFound rather than an empty packet.
    if (records.empty())
        return Reply::error(st::kNotFound);
    return Reply::okPackets(recordPackets(records, kEventsPerPacket));
}

void registerInspectionCommands(CommandTable& t, const ModelPtr& m)
{
    // Adapts a handler taking Model& by capturing the shared pointer. check_dataCmd is bound
    // separately because startPeriodWrite needs the pointer itself.
    auto bind = [m](Reply (*fn)(Device&, Model&, Data)) {
        return [m, fn](Device& d, Data data) { return fn(d, *m, data); };
    };
    t.add(0x45, "check_dataCmd", [m](Device& d, Data data) { return inspectionData(d, m, data); });
    t.add(0x3B, "adjust_timeCmd", bind(adjustClock));
    t.add(0x63, "Machine_Check", bind(selfCheck));
    t.add(0x64, "Get_AllTime", bind(fullTime));
    t.add(0x56, "update_user_infCmd", bind(updateTaxpayer));
}

} // namespace devsim::model
