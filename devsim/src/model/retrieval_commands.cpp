// SPDX-License-Identifier: MIT
// Read-outs: declaration records, invoice records by number and by date, daily totals and the raw detail
// data for the removable disk. Every answer goes out in packets of whole records with the more flag; the PC
// fetches each further packet with the continuation frame.
#include "model/card_writes.h"
#include "model/commands.h"
#include "model/sealing.h"

#include <map>

namespace devsim::model {
namespace {

// Nine 27-byte invoice records plus the count byte that recordPackets puts first; a tenth record
// would make the packet 271 bytes.
constexpr std::size_t kInvoicesPerPacket = 9; // 1 + 9 x 27 = 244 bytes
// dailyTotals pads every day record to 192 bytes, so only one fits beside the count byte.
constexpr std::size_t kDaysPerPacket = 1;     // 1 + 192 bytes
// diskDetails builds its own packets, and only the first carries the 2-byte record count. Later
// packets hold five records, 240 bytes.
constexpr std::size_t kDetailsPerPacket = 5;  // 2 + 5 x 48 = 242 bytes
// The length detailRecord produces: code 10, number 4, kind 1, date 4, hour and minute 2, total 4,
// both code halves 8, former 4, operator 4, three single bytes and a 4-byte MAC.
constexpr std::size_t kDetailRecord = 48;

// Writes six fixed slots for each list: 6 item-number bytes, 6 four-byte amounts and 6 four-byte
// returned amounts, 54 bytes in all. Slots past a vector's end are zero, entries past the sixth
// are dropped, and amounts are cut to 32 bits.
void putTotals(Bytes& b, const Totals& t)
{
    for (std::size_t k = 0; k < 6; ++k)
        b.push_back(k < t.itemNos.size() ? static_cast<std::uint8_t>(t.itemNos[k]) : 0);
    for (std::size_t k = 0; k < 6; ++k)
        putBe(b, k < t.amounts.size() ? static_cast<std::uint32_t>(t.amounts[k]) : 0, 4);
    for (std::size_t k = 0; k < 6; ++k)
        putBe(b, k < t.returned.size() ? static_cast<std::uint32_t>(t.returned[k]) : 0, 4);
}

// The device key signs every byte before the 4-byte MAC, so reordering or resizing any field
// changes the MAC. With a 4-byte BCD date the record is 87 bytes plus the MAC.
Bytes declarationRecord(const DeviceState& s, const Declaration& decl)
{
    Bytes b;
    putHexField(b, s.machineNo, 8);
    putBcdDate(b, decl.start);
    putBcdDate(b, decl.end);
    putBe(b, decl.totals.issued, 4);
    putBe(b, decl.totals.returns, 2);
    putBe(b, decl.totals.voids, 2);
    putTotals(b, decl.totals);
    putBe(b, static_cast<std::uint32_t>(decl.totals.amount), 4);
    putBe(b, static_cast<std::uint32_t>(decl.totals.returnedAmount), 4);
    b.push_back(static_cast<std::uint8_t>(decl.state));
    Bytes m = mac(deviceKey(s), b, 4);
    b.insert(b.end(), m.begin(), m.end());
    return b;
}

// Carries no MAC, no invoice code and only the first item's tax item number. Its 27 bytes are what
// kInvoicesPerPacket is sized for.
Bytes invoiceRecord(const Invoice& inv)
{
    Bytes b;
    putBcdDate(b, inv.date);
    putBe(b, inv.no, 4);
    b.push_back(static_cast<std::uint8_t>(inv.kind));
    putBe(b, static_cast<std::uint32_t>(inv.total), 4);
    putBe(b, inv.waterHigh, 4);
    putBe(b, inv.waterLow, 4);
    putBe(b, inv.former, 4);
    b.push_back(static_cast<std::uint8_t>(inv.items.size()));
    b.push_back(inv.items.empty() ? 0 : static_cast<std::uint8_t>(inv.items[0].taxItem));
    return b;
}

// Unlike invoiceRecord, it adds the invoice code, the time of day and the operator, then a zero
// byte and a 4-byte MAC over everything before.
Bytes detailRecord(const DeviceState& s, const Invoice& inv)
{
    Bytes b;
    putHexField(b, inv.code, 10);
    putBe(b, inv.no, 4);
    b.push_back(static_cast<std::uint8_t>(inv.kind));
    putBcdDate(b, inv.date);
    b.push_back(toBcd(inv.hour));
    b.push_back(toBcd(inv.minute));
    putBe(b, static_cast<std::uint32_t>(inv.total), 4);
    putBe(b, inv.waterHigh, 4);
    putBe(b, inv.waterLow, 4);
    putBe(b, inv.former, 4);
    putBe(b, inv.operatorCode, 4);
    b.push_back(static_cast<std::uint8_t>(inv.items.size()));
    b.push_back(inv.items.empty() ? 0 : static_cast<std::uint8_t>(inv.items[0].taxItem));
    b.push_back(0);
    Bytes m = mac(deviceKey(s), b, 4);
    b.insert(b.end(), m.begin(), m.end());
    return b; // kDetailRecord bytes
}

// An empty list is refused with kNotFound. recordPackets would otherwise send a single packet
// whose count is zero.
Reply recordAnswer(const std::vector<Bytes>& records, std::size_t perPacket)
{
    if (records.empty())
        return Reply::error(st::kNotFound);
    return Reply::okPackets(recordPackets(records, perPacket));
}

// Expects exactly two 4-byte BCD dates, from and to. It gives nullopt on any other length or on an
// unreadable date, and it does not require from to come before to.
std::optional<std::pair<Date, Date>> dateRange(Data data)
{
    if (data.size() != 8)
        return std::nullopt;
    auto from = bcdDate(data, 0), to = bcdDate(data, 4);
    if (!from || !to)
        return std::nullopt;
    return std::make_pair(*from, *to);
}

// The period of a read-out by date, or the status that refuses the request.
struct Period {
    std::optional<std::pair<Date, Date>> range;
    std::uint8_t refusal = 0;
};

// The initialisation check comes first. After that, an 8-byte request with a bad date gets
// kIllegalDate and any other length gets kCommandLength. refusal is read only when range is empty.
Period readoutPeriod(const DeviceState& s, Data data)
{
    if (std::uint8_t e = needInitialised(s))
        return {std::nullopt, e};
    auto range = dateRange(data);
    if (!range)
        return {std::nullopt, data.size() == 8 ? st::kIllegalDate : st::kCommandLength};
    return {range, 0};
}

// Selects declarations by comparing date texts, which order like dates in yyyy-mm-dd form. With
// periods starting 2024-01-01 and 2024-02-01, a request for 2024-01-15 returns only the first.
// Each declaration gets its own packet, with no count byte.
Reply declarationData(Device& d, Model&, Data data)
{
    const DeviceState& s = d.state();
    if (std::uint8_t e = needInitialised(s))
        return Reply::error(e);
    auto date = data.size() == 4 ? bcdDate(data, 0) : std::nullopt;
    if (!date)
        return Reply::error(data.size() == 4 ? st::kIllegalDate : st::kCommandLength);
    // One declaration per packet: those declared for periods begun by that date, oldest first.
    std::vector<Bytes> packets;
    for (const auto& decl : listOf<Declaration>(s.declarations))
        if (decl.start <= date->text())
            packets.push_back(declarationRecord(s, decl));
    if (packets.empty())
        return Reply::error(st::kNotFound);
    return Reply::okPackets(std::move(packets));
}

Reply invoicesByNumber(Device& d, Model&, Data data)
{
    const DeviceState& s = d.state();
    if (std::uint8_t e = needInitialised(s))
        return Reply::error(e);
    if (data.size() != 8)
        return Reply::error(st::kCommandLength);
    // Both ends are inclusive. If from is greater than to, nothing matches and the answer is
    // kNotFound.
    std::uint32_t from = be32(data, 0), to = be32(data, 4);
    std::vector<Invoice> found;
    for (auto& inv : invoices(s))
        if (inv.no >= from && inv.no <= to)
            found.push_back(std::move(inv));
    // Numbers are compared across every roll code. Equal numbers from different rolls both appear,
    // kept in state-file order by the stable sort.
    std::stable_sort(found.begin(), found.end(), [](const Invoice& a, const Invoice& b) { return a.no < b.no; });
    std::vector<Bytes> records;
    records.reserve(found.size());
    for (const auto& inv : found)
        records.push_back(invoiceRecord(inv));
    return recordAnswer(records, kInvoicesPerPacket);
}

// Both dates are inclusive. Records keep the order of invoices(s) and are not sorted. Two command
// codes share this handler.
Reply invoicesByDate(Device& d, Model&, Data data)
{
    const DeviceState& s = d.state();
    Period period = readoutPeriod(s, data);
    if (!period.range)
        return Reply::error(period.refusal);
    const auto& range = period.range;
    std::vector<Bytes> records;
    const std::string lo = range->first.text(), hi = range->second.text();
    for (const auto& inv : invoices(s))
        if (inv.date >= lo && inv.date <= hi)
            records.push_back(invoiceRecord(inv));
    return recordAnswer(records, kInvoicesPerPacket);
}

Reply dailyTotals(Device& d, Model&, Data data)
{
    const DeviceState& s = d.state();
    Period period = readoutPeriod(s, data);
    if (!period.range)
        return Reply::error(period.refusal);
    const auto& range = period.range;
    std::vector<Invoice> all = invoices(s);
    // The map is ordered by the yyyy-mm-dd text, so days go out oldest first. Each value is the
    // lowest and highest invoice number seen that day: invoices 12, 15 and 13 give 12 and 15.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> days; // day -> first and last number
    for (const auto& inv : all) {
        if (inv.date < range->first.text() || inv.date > range->second.text())
            continue;
        // The first invoice of a day seeds both ends of its range with its own number.
        auto [it, fresh] = days.try_emplace(inv.date, inv.no, inv.no);
        if (!fresh) {
            it->second.first = std::min(it->second.first, inv.no);
            it->second.second = std::max(it->second.second, inv.no);
        }
    }
    std::vector<TaxItem> items = taxItems(s);
    std::vector<Bytes> records;
    for (const auto& [day, numbers] : days) {
        Date date = *Date::parse(day);
        // Totals are taken again over all invoices for the one-day period, so a day's counts
        // include every invoice that totalsOf places on that date.
        Totals t = totalsOf(all, items, date, date);
        Bytes b;
        putBcdDate(b, date);
        putBe(b, t.issued, 2);
        putBe(b, t.returns, 2);
        putBe(b, t.voids, 2);
        putTotals(b, t);
        // The device's own part of the day record: the day's number range and its MAC.
        putBe(b, numbers.first, 4);
        putBe(b, numbers.second, 4);
        putBe(b, static_cast<std::uint32_t>(t.amount), 4);
        putBe(b, static_cast<std::uint32_t>(t.returnedAmount), 4);
        // The 8-byte MAC covers the date, counts, slots, number range and amounts. That comes to
        // 88 bytes, and the 104 zero bytes added to reach 192 lie outside the MAC.
        Bytes m = mac(deviceKey(s), b, 8);
        b.insert(b.end(), m.begin(), m.end());
        b.resize(192, 0);
        records.push_back(std::move(b));
    }
    return recordAnswer(records, kDaysPerPacket);
}

Reply diskDetails(Device& d, Model&, Data data)
{
    const DeviceState& s = d.state();
    if (std::uint8_t e = needInitialised(s))
        return Reply::error(e);
    auto date = data.size() == 4 ? bcdDate(data, 0) : std::nullopt;
    if (!date)
        return Reply::error(data.size() == 4 ? st::kIllegalDate : st::kCommandLength);
    // Only the open declaration can be read out, and only when the requested date is its end date.
    // The detail covers its start through that date.
    auto p = pendingDeclaration(s);
    if (!p)
        return Reply::error(st::kNotFound);
    Declaration decl = s.declarations[*p].get<Declaration>();
    if (decl.end != date->text())
        return Reply::error(st::kDeclareEndDate);
    std::vector<Invoice> found = invoicesBetween(s, *Date::parse(decl.start), *date);
    if (found.empty())
        return Reply::error(st::kNoDetailData);
    // The first packet opens with the record count; every packet holds whole records.
    std::vector<Bytes> packets;
    // With 12 invoices, the loop makes packets of 5, 5 and 2 records: 242, 240 and 96 bytes.
    for (std::size_t at = 0; at < found.size(); at += kDetailsPerPacket) {
        Bytes packet;
        if (at == 0)
            putBe(packet, found.size(), 2);
        for (std::size_t i = at; i < found.size() && i < at + kDetailsPerPacket; ++i) {
            Bytes r = detailRecord(s, found[i]);
            packet.insert(packet.end(), r.begin(), r.end());
        }
        packets.push_back(std::move(packet));
    }
    return Reply::okPackets(std::move(packets));
}

} // namespace

void registerRetrievalCommands(CommandTable& t, const ModelPtr& m)
{
    // Each handler keeps a copy of the shared ModelPtr, so all commands registered here act on the
    // same Model.
    auto bind = [m](Reply (*fn)(Device&, Model&, Data)) {
        return [m, fn](Device& d, Data data) { return fn(d, *m, data); };
    };
    t.add(0x3E, "get_declare_dataCmd", bind(declarationData));
    t.add(0x42, "get_invdata_numberCmd", bind(invoicesByNumber));
    t.add(0x43, "get_invdata_timeCmd", bind(invoicesByDate));
    // Answers exactly like 0x43.
    t.add(0x7A, "get_invdata_timeCmd_ceshi", bind(invoicesByDate));
    t.add(0x44, "get_diary_dataCmd", bind(dailyTotals));
    t.add(0x6C, "getUsbinvInfo", bind(diskDetails));
}

} // namespace devsim::model
