// SPDX-License-Identifier: MIT
// Initialisation, machine and taxpayer data, tax items, the clock, the device state and the PIN.
#include "model/card_writes.h"
#include "model/commands.h"
#include "model/stock.h"

namespace devsim::model {
namespace {

// Fixed-width fields keep the record's length the same whatever the version strings hold.
Bytes machineRecord(const DeviceState& s)
{
    Bytes b;
    putHexField(b, s.machineNo, 8);
    putBcdDate(b, s.manufactureDate);
    putField(b, s.hardwareVersion, 18);
    putField(b, s.softwareVersion, 18);
    return b;
}

Bytes taxpayerRecord(const Taxpayer& t)
{
    Bytes b;
    putHexField(b, t.cardSerial, 8);
    // The PIN goes out here as its 8-character text, not as the 4 bytes verify_pinCmd sends.
    putField(b, t.pin, 8);
    putBcdDate(b, t.startUse);
    putBcdDate(b, t.endUse);
    putGbkField(b, t.name, 40);
    putHexField(b, t.userCode, 8);
    putField(b, t.taxNumber, 20);
    putBe(b, t.managerCode, 4);
    b.push_back(static_cast<std::uint8_t>(t.declareMode));
    putBcdDate(b, t.lastIssueDate);
    // The limits are cut to 32 bits.
    putBe(b, static_cast<std::uint32_t>(t.singleLimit), 4);
    putBe(b, static_cast<std::uint32_t>(t.issueLimit), 4);
    putBe(b, static_cast<std::uint32_t>(t.returnLimit), 4);
    return b;
}

Bytes taxItemList(const std::vector<TaxItem>& items)
{
    Bytes b;
    // At most six items are sent, matching the six slots of the totals records. Each item takes 47
    // bytes: number 1, code 4, rate 2 and two 20-byte names.
    std::size_t n = std::min<std::size_t>(items.size(), 6);
    b.push_back(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        b.push_back(static_cast<std::uint8_t>(items[i].no));
        putHexField(b, items[i].code, 4);
        putBe(b, static_cast<std::uint32_t>(items[i].rate), 2);
        putGbkField(b, items[i].chineseName, 20);
        putField(b, items[i].englishName, 20);
    }
    return b;
}

// The cards an initialisation takes its data from: 0 or the status.
std::uint8_t initCards(const DeviceState& s)
{
    // The checks run in order: already initialised, tax card, user card, machine number on the tax
    // card, and the tax card's taxpayer name against the user card's. The first failure decides
    // the status.
    if (s.initialised)
        return st::kAlreadyInitialised;
    if (std::uint8_t e = checkTaxCard(s))
        return e;
    if (std::uint8_t e = checkUserCard(s))
        return e;
    if (s.taxCard.content.value("machineNo", "") != s.machineNo)
        return st::kMachineMismatch;
    auto cardPayer = s.userCard.content.value("taxpayer", nlohmann::json::object()).get<Taxpayer>();
    if (s.taxCard.content.value("taxpayerName", "") != cardPayer.name)
        return st::kTaxpayerMismatch;
    return 0;
}

Reply beginInit(Device& d, Model& m, Data)
{
    // Checks the cards now, and initialise checks them again, since cards may change between the
    // two commands.
    if (std::uint8_t e = initCards(d.state()))
        return Reply::error(e);
    m.initAnnounced = true;
    return Reply::ok();
}

Reply initialise(Device& d, Model& m, Data)
{
    DeviceState& s = d.state();
    // A refusal here leaves initAnnounced as it was. Only a successful initialisation clears it.
    if (std::uint8_t e = initCards(s))
        return refuse(d, e, ev::kInit, e == st::kAlreadyInitialised ? 20 : 14);
    if (!m.initAnnounced)
        return Reply::error(48); // "注册失败": the initialisation was not announced
    // Copies the taxpayer from the user card and the tax items from the tax card into the device.
    // The first declaration period opens on the device's today.
    auto& x = extra(s);
    x["taxpayer"] = s.userCard.content["taxpayer"];
    x["taxItems"] = s.taxCard.content.value("taxItems", nlohmann::json::array());
    x["declareStart"] = deviceToday(d).text();
    s.taxCard.content["registered"] = true;
    s.initialised = true;
    m.initAnnounced = false;
    logEvent(d, m, ev::kInit);
    return okCommitted(d);
}

Reply machineInfo(Device& d, Model&, Data) { return Reply::ok(machineRecord(d.state())); }

// Once initialised, it answers with the stored taxpayer. Before that, it answers with the one on
// an inserted user card.
Reply userInfo(Device& d, Model&, Data)
{
    const DeviceState& s = d.state();
    if (s.initialised)
        return Reply::ok(taxpayerRecord(taxpayer(s)));
    if (std::uint8_t e = checkUserCard(s))
        return Reply::error(e);
    return Reply::ok(taxpayerRecord(s.userCard.content.value("taxpayer", nlohmann::json::object()).get<Taxpayer>()));
}

Reply taxInfo(Device& d, Model&, Data)
{
    const DeviceState& s = d.state();
    if (s.initialised)
        return Reply::ok(taxItemList(taxItems(s)));
    if (std::uint8_t e = checkTaxCard(s))
        return Reply::error(e);
    return Reply::ok(taxItemList(listOf<TaxItem>(s.taxCard.content.value("taxItems", nlohmann::json::array()))));
}

Reply clock(Device& d, Model&, Data)
{
    // The reply holds the BCD date, hour and minute, with no seconds.
    DateTime t = deviceNow(d);
    Bytes b;
    putBcdDate(b, t.date);
    b.push_back(toBcd(t.hour));
    b.push_back(toBcd(t.minute));
    return Reply::ok(b);
}

Reply setClock(Device& d, Model& m, Data data)
{
    if (data.size() < 6)
        return Reply::error(st::kCommandLength);
    if (d.state().initialised)
        return Reply::error(st::kAdjustTime); // after initialisation only an inspection adjusts the clock
    // Plain binary bytes, not BCD: 24, 1, 15, 9, 30 set 2024-01-15 09:30. Six bytes are required
    // but only the first five are read.
    Date date{2000 + data[0], data[1], data[2]};
    if (!date.valid() || data[3] > 23 || data[4] > 59)
        return Reply::error(st::kIllegalDate);
    setDeviceTime(d, date, data[3], data[4]);
    logEvent(d, m, ev::kClock);
    return okCommitted(d);
}

Reply deviceStateCommand(Device& d, Model& m, Data)
{
    const DeviceState& s = d.state();
    // Once the device is initialised, its state is given only to a logged-in operator.
    if (s.initialised && !m.login)
        return Reply::error(st::kNoOperator);
    return Reply::ok(Bytes{static_cast<std::uint8_t>(deviceStateNumber(s))});
}

// A user card keeps its PIN inside the taxpayer object, and other cards keep it at the top level.
// The stored text is lowercased before it is compared with the hex of the sent bytes. An empty
// stored PIN never matches.
bool pinMatches(const CardSlot& c, const std::string& pin)
{
    if (!c.inserted || !c.content.is_object())
        return false;
    std::string stored = cardKind(c) == "user" ? c.content.value("taxpayer", nlohmann::json::object()).value("pin", "")
                                               : c.content.value("pin", "");
    auto lower = [](std::string t) {
        for (auto& ch : t)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return t;
    };
    return !stored.empty() && lower(stored) == pin;
}

// Takes the ModelPtr itself because continueWrite needs it. Either card may hold the matching PIN.
// A failure clears pinVerified and is refused and logged through refuse.
Reply verifyPin(Device& d, const ModelPtr& m, Data data)
{
    if (data.size() != 4)
        return Reply::error(st::kCommandLength);
    const DeviceState& s = d.state();
    if (!s.userCard.inserted && !s.adminCard.inserted)
        return Reply::error(st::kNoUserCard);
    std::string pin = hexText(data);
    if (!pinMatches(s.userCard, pin) && !pinMatches(s.adminCard, pin)) {
        m->pinVerified = false;
        return refuse(d, st::kPinFailed, ev::kLogin, ev::kPinError, m.get());
    }
    m->pinVerified = true;
    // A write that waited for the PIN goes on now.
    if (m->write)
        return continueWrite(d, m);
    return Reply::ok();
}

} // namespace

// Stores only an offset from host local time, so the clock keeps running. Wanted seconds are zero:
// a host at 10:00:30 set to 10:05 gives an offset of 270.
void setDeviceTime(Device& d, const Date& date, int hour, int minute)
{
    auto host = std::chrono::system_clock::now();
    DateTime h = localDateTime(host);
    std::int64_t hostSeconds = h.date.dayNumber() * 86400 + h.hour * 3600 + h.minute * 60 + h.second;
    std::int64_t wanted = date.dayNumber() * 86400 + hour * 3600 + minute * 60;
    d.state().clockOffsetSeconds = wanted - hostSeconds;
}

void registerSetupCommands(CommandTable& t, const ModelPtr& m)
{
    auto bind = [m](Reply (*fn)(Device&, Model&, Data)) {
        return [m, fn](Device& d, Data data) { return fn(d, *m, data); };
    };
    t.add(0x6E, "Begin_Init", bind(beginInit));
    t.add(0x30, "device_initCmd", bind(initialise));
    t.add(0x37, "get_machine_infCmd", bind(machineInfo));
    t.add(0x38, "get_user_infCmd", bind(userInfo));
    t.add(0x39, "get_tax_infCmd", bind(taxInfo));
    t.add(0x3A, "get_timeCmd", bind(clock));
    t.add(0x51, "set_timeCmd", bind(setClock));
    t.add(0x41, "get_device_stateCmd", bind(deviceStateCommand));
    t.add(0x52, "verify_pinCmd", [m](Device& d, Data data) { return verifyPin(d, m, data); });
}

std::uint8_t needInitialised(const DeviceState& s) { return s.initialised ? 0 : st::kNotInitialised; }

// Not initialised is reported before not logged in.
std::uint8_t needOperator(const DeviceState& s, const Model& m)
{
    if (!s.initialised)
        return st::kNotInitialised;
    return m.login ? 0 : st::kNotLoggedIn;
}

// Always makes at least one packet, each opening with its record count. An empty list gives the
// single packet [0], and 20 records at 9 a packet give packets of 9, 9 and 2.
std::vector<Bytes> recordPackets(const std::vector<Bytes>& records, std::size_t perPacket)
{
    std::vector<Bytes> packets;
    for (std::size_t at = 0; at < records.size() || packets.empty(); at += perPacket) {
        // The inner min keeps the subtraction from wrapping on the pass made for an empty list.
        std::size_t n = std::min(perPacket, records.size() - std::min(at, records.size()));
        Bytes p{static_cast<std::uint8_t>(n)};
        for (std::size_t i = 0; i < n; ++i)
            p.insert(p.end(), records[at + i].begin(), records[at + i].end());
        packets.push_back(std::move(p));
        if (records.empty())
            break;
    }
    return packets;
}

} // namespace devsim::model
