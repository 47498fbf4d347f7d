// SPDX-License-Identifier: MIT
#include "model/stock.h"

#include <algorithm>

namespace devsim::model {
namespace {

constexpr const char* kDistributed = "distributed";
constexpr const char* kEntered = "entered";
constexpr const char* kUsed = "used";

// Replaces the whole array. Callers change a copy from listOf and write it all back.
void saveRolls(DeviceState& s, const std::vector<Roll>& rolls)
{
    s.rolls = nlohmann::json::array();
    for (const auto& r : rolls)
        s.rolls.push_back(r);
}

// Ends are inclusive and codes must be equal: 1..100 and 100..200 of the same code overlap.
bool overlaps(const Roll& r, const std::string& code, std::uint32_t start, std::uint32_t end)
{
    return r.code == code && r.start <= end && start <= r.end;
}

} // namespace

// The first entered roll in state order whose next number is still within it. A used roll has next
// set past its end, so it is skipped. The index lets consumeCurrent update that same entry.
std::optional<CurrentInvoice> currentInvoice(const DeviceState& s)
{
    for (std::size_t i = 0; i < s.rolls.size(); ++i) {
        Roll r = s.rolls[i].get<Roll>();
        if (r.status == kEntered && r.next >= r.start && r.next <= r.end)
            return CurrentInvoice{i, r.code, r.next};
    }
    return std::nullopt;
}

// c.roll must still index the same roll, so no roll may be added or removed in between. At the
// last number, the roll becomes used with next one past its end.
void consumeCurrent(DeviceState& s, const CurrentInvoice& c)
{
    Roll r = s.rolls[c.roll].get<Roll>();
    if (r.next >= r.end) {
        r.status = kUsed;
        r.next = r.end + 1;
    } else {
        ++r.next;
    }
    s.rolls[c.roll] = r;
}

// One overlap between any card segment and any stored roll refuses the whole card. On success the
// card's segments are cleared, so a repeat call gets kNoRollsOnCard.
std::uint8_t distributeFromCard(DeviceState& s)
{
    if (std::uint8_t e = checkUserCard(s))
        return e;
    auto& card = s.userCard.content;
    std::vector<Segment> segments = listOf<Segment>(card.value("segments", nlohmann::json::array()));
    if (segments.empty())
        return st::kNoRollsOnCard;
    std::vector<Roll> rolls = listOf<Roll>(s.rolls);
    for (const auto& seg : segments)
        for (const auto& r : rolls)
            if (overlaps(r, seg.code, seg.start, seg.end))
                return st::kRollExists;
    for (const auto& seg : segments) {
        // Equal reels; an uneven remainder stays with the last one.
        std::uint32_t count = seg.end - seg.start + 1;
        // The reel count is kept between 1 and the segment size. Segment 1..100 with 3 reels gives
        // 1–33, 34–66 and 67–100. Zero or negative reels give one roll, and 500 reels give 100
        // rolls of one number.
        std::uint32_t reels = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::max(1, seg.reels)), 1, count);
        std::uint32_t size = count / reels;
        for (std::uint32_t k = 0; k < reels; ++k) {
            std::uint32_t first = seg.start + k * size;
            std::uint32_t last = k + 1 == reels ? seg.end : first + size - 1;
            rolls.push_back(Roll{seg.code, first, last, kDistributed, first});
        }
    }
    saveRolls(s, rolls);
    card["segments"] = nlohmann::json::array();
    return 0;
}

// The record is a 10-byte code, then start and end big-endian, and it must match a stored roll
// exactly. An entered or used roll gets kRollExists, and no match gets kNoDistributedRoll.
std::uint8_t enterRoll(DeviceState& s, std::span<const std::uint8_t> record)
{
    if (record.size() != 18)
        return st::kCommandLength;
    std::string code = hexText(record.subspan(0, 10));
    std::uint32_t start = be32(record, 10), end = be32(record, 14);
    std::vector<Roll> rolls = listOf<Roll>(s.rolls);
    for (auto& r : rolls) {
        if (r.code != code || r.start != start || r.end != end)
            continue;
        if (r.status != kDistributed)
            return st::kRollExists;
        r.status = kEntered;
        r.next = r.start;
        saveRolls(s, rolls);
        return 0;
    }
    return st::kNoDistributedRoll;
}

std::uint8_t deleteRoll(DeviceState& s, const std::string& code, std::uint32_t start, std::uint32_t end)
{
    std::vector<Roll> rolls = listOf<Roll>(s.rolls);
    for (auto it = rolls.begin(); it != rolls.end(); ++it) {
        // Only distributed rolls are removed from the device. An entered or used roll falls
        // through to the card search.
        if (it->code == code && it->start == start && it->end == end && it->status == kDistributed) {
            rolls.erase(it);
            saveRolls(s, rolls);
            return 0;
        }
    }
    // A segment still on an inserted user card, not yet distributed, can be deleted there instead.
    if (s.userCard.inserted && cardKind(s.userCard) == "user") {
        auto& segs = s.userCard.content["segments"];
        for (std::size_t i = 0; segs.is_array() && i < segs.size(); ++i) {
            Segment seg = segs[i].get<Segment>();
            if (seg.code == code && seg.start == start && seg.end == end) {
                segs.erase(i);
                return 0;
            }
        }
    }
    return st::kNotFound;
}

Bytes rollRecord(const Roll& r)
{
    Bytes b;
    putHexField(b, r.code, 10);
    putBe(b, r.start, 4);
    putBe(b, r.end, 4);
    return b;
}

std::optional<Bytes> rollSummary(const DeviceState& s, std::uint32_t number)
{
    std::optional<Roll> roll;
    for (const auto& j : s.rolls) {
        Roll r = j.get<Roll>();
        // The number is matched in any roll, whatever its code. The first match is taken, and any
        // later match not in distributed status replaces it.
        if (number >= r.start && number <= r.end && (!roll || r.status != kDistributed))
            roll = r;
    }
    if (!roll)
        return std::nullopt;
    unsigned issued = 0, returns = 0, voids = 0;
    std::int64_t amount = 0, returned = 0;
    std::string first, last;
    for (const auto& inv : invoices(s)) {
        if (inv.code != roll->code || inv.no < roll->start || inv.no > roll->end)
            continue;
        if (inv.kind == kind::kVoid) {
            ++voids;
        } else if (inv.kind == kind::kReturn) {
            ++returns;
            returned += inv.total;
        } else {
            ++issued;
            amount += inv.total;
        }
        if (first.empty() || inv.date < first)
            first = inv.date;
        if (last.empty() || inv.date > last)
            last = inv.date;
    }
    // Counts above 255 are sent as 255.
    auto count = [](unsigned n) { return static_cast<std::uint8_t>(std::min(n, 255u)); };
    Bytes b = rollRecord(*roll);
    b.push_back(count(issued));
    b.push_back(count(returns));
    b.push_back(count(voids));
    // Amounts are cut to 32 bits.
    putBe(b, static_cast<std::uint32_t>(amount), 4);
    putBe(b, static_cast<std::uint32_t>(returned), 4);
    putBcdDate(b, first);
    putBcdDate(b, last);
    return b;
}

int deviceStateNumber(const DeviceState& s)
{
    // The order matters: a locked tax card is reported as 3 even when no invoice is current.
    if (!s.initialised)
        return 1;
    if (s.taxCard.inserted && cardFlag(s.taxCard, "locked"))
        return 3;
    if (!currentInvoice(s))
        return 2;
    return 4;
}

} // namespace devsim::model
