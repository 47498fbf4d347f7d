// SPDX-License-Identifier: MIT
// Invoice stock: distributing rolls from the user card, entering and deleting them, card segments, roll
// summaries, the current invoice code and number checks, and invoice-use information onto the user card.
#include "model/card_writes.h"
#include "model/commands.h"
#include "model/stock.h"

namespace devsim::model {
namespace {

// One count byte plus 55 records of 18 bytes is 991 bytes, the most whole records that fit in
// 1000.
constexpr std::size_t kMaxListedRolls = 55; // the PC keeps one answer of at most 1000 bytes

// A failed distribution is refused with an event that depends on the cause: a missing user card is
// logged as such, and any other status as an issue error.
Reply distribute(Device& d, Model& m, Data)
{
    if (std::uint8_t e = needOperator(d.state(), m))
        return Reply::error(e);
    if (std::uint8_t e = distributeFromCard(d.state()))
        return refuse(d, e, ev::kDistribute, e == st::kNoUserCard ? ev::kNoUserCard : ev::kIssueError, &m);
    logEvent(d, m, ev::kDistribute);
    return okCommitted(d);
}

Reply distributedRolls(Device& d, Model&, Data)
{
    if (std::uint8_t e = needInitialised(d.state()))
        return Reply::error(e);
    // Byte 0 counts the records that follow. Once it reaches the limit, later distributed rolls
    // are skipped rather than ending the loop, so the count never exceeds 55.
    Bytes b{0};
    for (const auto& j : d.state().rolls) {
        Roll r = j.get<Roll>();
        if (r.status != "distributed" || b[0] == kMaxListedRolls)
            continue;
        Bytes rec = rollRecord(r);
        b.insert(b.end(), rec.begin(), rec.end());
        ++b[0];
    }
    return Reply::ok(b);
}

Reply enter(Device& d, Model& m, Data data)
{
    if (std::uint8_t e = needOperator(d.state(), m))
        return Reply::error(e);
    if (std::uint8_t e = enterRoll(d.state(), data))
        return refuse(d, e, ev::kEnterRoll, ev::kIssueError, &m);
    logEvent(d, m, ev::kEnterRoll);
    return okCommitted(d);
}

// Unlike the other handlers this takes the shared ModelPtr itself, because it hands it on to the
// period write. That is why it is registered through its own lambda rather than through bind.
Reply useInformation(Device& d, const ModelPtr& m, Data data)
{
    return startPeriodWrite(d, m, data, PendingWrite::Kind::UseInfo);
}

Reply cardSegments(Device& d, Model&, Data)
{
    const DeviceState& s = d.state();
    if (std::uint8_t e = checkUserCard(s))
        return Reply::error(e);
    // The answer is a count byte followed by 20-byte records (10 code, 4 start, 4 end, 2 reels).
    // Stopping at 49 gives at most 1 + 49 × 20 = 981 bytes.
    Bytes b{0};
    for (const auto& seg : listOf<Segment>(s.userCard.content.value("segments", nlohmann::json::array()))) {
        if (b[0] == 49)
            break;
        putHexField(b, seg.code, 10);
        putBe(b, seg.start, 4);
        putBe(b, seg.end, 4);
        putBe(b, static_cast<std::uint32_t>(seg.reels), 2);
        ++b[0];
    }
    return Reply::ok(b);
}

Reply deleteSegment(Device& d, Model& m, Data data)
{
    // The 18 bytes have the layout of rollRecord: a 10-byte hex code, the first number at 10 and
    // the last at 14. The length is checked before the operator, so a short request is refused
    // whoever sends it.
    if (data.size() != 18)
        return Reply::error(st::kCommandLength);
    if (std::uint8_t e = needOperator(d.state(), m))
        return Reply::error(e);
    if (std::uint8_t e = deleteRoll(d.state(), hexText(data.subspan(0, 10)), be32(data, 10), be32(data, 14)))
        return Reply::error(e);
    logEvent(d, m, ev::kDeleteRoll);
    return okCommitted(d);
}

Reply rollSummaryCommand(Device& d, Model&, Data data)
{
    if (data.size() != 4)
        return Reply::error(st::kCommandLength);
    if (std::uint8_t e = needInitialised(d.state()))
        return Reply::error(e);
    auto summary = rollSummary(d.state(), be32(data, 0));
    return summary ? Reply::ok(*summary) : Reply::error(st::kNotFound);
}

Reply confirmCurrent(Device& d, Model&, Data data)
{
    if (data.size() != 4)
        return Reply::error(st::kCommandLength);
    if (std::uint8_t e = needInitialised(d.state()))
        return Reply::error(e);
    auto current = currentInvoice(d.state());
    if (!current)
        return Reply::error(st::kUsedUp);
    // Only the number is compared, not the code. An exhausted stock answers "used up", and any
    // other number answers "issue failed".
    return current->no == be32(data, 0) ? Reply::ok() : Reply::error(st::kIssueFailed);
}

} // namespace

Reply invoiceCodeCommand(Device& d, Model&, Data)
{
    if (std::uint8_t e = needInitialised(d.state()))
        return Reply::error(e);
    auto current = currentInvoice(d.state());
    if (!current)
        return Reply::error(st::kUsedUp);
    Bytes b;
    putHexField(b, current->code, 10);
    return Reply::ok(b);
}

void registerStockCommands(CommandTable& t, const ModelPtr& m)
{
    // Each entry captures the shared model pointer and dereferences it only when the command runs,
    // so the model lives as long as the table's handlers do.
    auto bind = [m](Reply (*fn)(Device&, Model&, Data)) {
        return [m, fn](Device& d, Data data) { return fn(d, *m, data); };
    };
    t.add(0x31, "deliver_invoiceCmd", bind(distribute));
    t.add(0x32, "send_deliver_invCmd", bind(distributedRolls));
    t.add(0x48, "input_invoiceCmd", bind(enter));
    t.add(0x53, "input_invoice_infCmd", [m](Device& d, Data data) { return useInformation(d, m, data); });
    t.add(0x54, "get_card_inv_infCmd", bind(cardSegments));
    t.add(0x57, "delete_cardinv_infCmd", bind(deleteSegment));
    t.add(0x3C, "get_inv_vol_infCmd", bind(rollSummaryCommand));
    t.add(0x6F, "IsOk_current_inv", bind(confirmCurrent));
}

} // namespace devsim::model
