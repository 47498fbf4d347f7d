// SPDX-License-Identifier: MIT
// Declarations: the medium, declaring up to a date, the detail data, stopping a card write, the tax-paid
// write-back, the declaration start and the pending declaration.
#include "model/card_writes.h"
#include "model/commands.h"

namespace devsim::model {
namespace {

// declare (tax_declareCmd) takes a 4-byte BCD end date that must lie strictly before the device's
// today, so an end equal to today is refused too. With a declaration already pending, only that
// declaration's own end date is accepted. The period then restarts from the pending start, so an
// interrupted card write can be repeated. With none pending, the end must not precede
// declareStart.
Reply declare(Device& d, const ModelPtr& m, Data data)
{
    DeviceState& s = d.state();
    if (data.size() != 4)
        return Reply::error(st::kCommandLength);
    if (std::uint8_t e = needOperator(s, *m))
        return Reply::error(e);
    auto end = bcdDate(data, 0);
    if (!end)
        return Reply::error(st::kIllegalDate);
    if (*end >= deviceToday(d))
        return Reply::error(st::kDeclareNotBeforeToday);
    Date start = declareStart(s);
    // A different end date while one is pending is refused and logged. The pending one has to be
    // paid and written back first.
    if (auto p = pendingDeclaration(s)) {
        Declaration pending = s.declarations[*p].get<Declaration>();
        if (pending.end != end->text())
            return refuse(d, st::kPayFirst, ev::kDeclare, ev::kDeclareError, m.get());
        start = *Date::parse(pending.start);
    } else if (*end < start) {
        return refuse(d, st::kDeclareBeforeLast, ev::kDeclare, ev::kDeclareError, m.get());
    }
    // The write carries the start chosen above, so a repeated declaration covers the pending
    // period rather than one beginning at declareStart.
    PendingWrite w{PendingWrite::Kind::Declaration, start, *end};
    // Medium 1 stores a new pending declaration, with the totals of the period, only when none
    // exists. A repeat with the same end date just logs and commits again. Any other medium goes
    // through startWrite to the user card.
    if (m->medium == 1) {
        // The removable disk: the device closes the period; the PC fetches the details afterwards.
        if (!pendingDeclaration(s))
            s.declarations.push_back(Declaration{
                start.text(), end->text(), totalsOf(invoices(s), taxItems(s), start, *end), declstate::kPending, 1});
        logEvent(d, *m, ev::kDeclare);
        return okCommitted(d);
    }
    return startWrite(d, m, w);
}

// The request data is ignored; stopWrite decides from the pending write.
Reply stopSending(Device& d, Model& m, Data) { return stopWrite(d, m); }

// writeBack (tax_endCmd) completes the pending declaration after its payment is marked on the user
// card. The card's declaration entry must be an object with the same end date and taxPaid set;
// otherwise the command is refused and logged.
Reply writeBack(Device& d, Model& m, Data)
{
    DeviceState& s = d.state();
    if (std::uint8_t e = needOperator(s, m))
        return Reply::error(e);
    auto p = pendingDeclaration(s);
    if (!p)
        return Reply::error(st::kNotFound);
    if (std::uint8_t e = checkUserCard(s))
        return Reply::error(e);
    auto& card = s.userCard.content;
    Declaration decl = s.declarations[*p].get<Declaration>();
    const auto& onCard = card.value("declaration", nlohmann::json());
    if (!onCard.is_object() || onCard.value("end", "") != decl.end || !onCard.value("taxPaid", false))
        return refuse(d, st::kPayAtTaxOffice, ev::kWriteBack, ev::kDeclareError, &m);
    // A readable lastIssueDate on the card becomes the taxpayer's new limit, which checkInvoice
    // enforces. A missing or malformed one leaves the old limit.
    if (std::string next = onCard.value("lastIssueDate", ""); Date::parse(next)) {
        auto& payer = extra(s)["taxpayer"];
        payer["lastIssueDate"] = next;
    }
    // The next declaration starts the day after this end, so an end on the last day of a month
    // starts the next period on the first of the following month.
    s.declarations[*p]["state"] = declstate::kPaid;
    extra(s)["declareStart"] = Date::parse(decl.end)->plusDays(1).text();
    extra(s)["lastDeclareEnd"] = decl.end;
    card["declaration"] = nullptr;
    // Each declaration written to the card took one unit of its capacity. The clamp keeps a count
    // already at 0 from going negative.
    card["used"] = std::max(0, card.value("used", 0) - 1);
    logEvent(d, m, ev::kWriteBack);
    return okCommitted(d);
}

// Answers a flag byte and a BCD date: 1 with the pending declaration's end, or 0 with the stored
// lastDeclareEnd.
Reply pendingEndDate(Device& d, Model&, Data)
{
    const DeviceState& s = d.state();
    if (std::uint8_t e = needInitialised(s))
        return Reply::error(e);
    Bytes b;
    if (auto p = pendingDeclaration(s)) {
        b.push_back(1);
        putBcdDate(b, s.declarations[*p].value("end", ""));
    } else {
        b.push_back(0);
        putBcdDate(b, textOf(s, "lastDeclareEnd"));
    }
    return Reply::ok(b);
}

} // namespace

// The shared-code dispatcher passes only 1-byte requests here, so data[0] exists. The medium lives
// in the Model, not the device state, and selects the branch in declare.
Reply chooseMediumCommand(Device& d, Model& m, Data data)
{
    if (std::uint8_t e = needInitialised(d.state()))
        return Reply::error(e);
    if (data[0] > 1)
        return Reply::error(32); // "命令类型错误"
    m.medium = data[0];
    return Reply::ok();
}

// Reports the same start date that declare would use: the pending declaration's start, or
// declareStart.
Reply declareStartCommand(Device& d, Model&, Data)
{
    const DeviceState& s = d.state();
    if (std::uint8_t e = needInitialised(s))
        return Reply::error(e);
    Bytes b;
    if (auto p = pendingDeclaration(s))
        putBcdDate(b, s.declarations[*p].value("start", ""));
    else
        putBcdDate(b, declareStart(s));
    return Reply::ok(b);
}

// Detail data exists only for the pending declaration. The 4-byte date must equal its end, and at
// least one invoice must fall between its start and that end.
Reply detailDeclarationCommand(Device& d, const ModelPtr& m, Data data)
{
    DeviceState& s = d.state();
    if (std::uint8_t e = needOperator(s, *m))
        return Reply::error(e);
    auto date = bcdDate(data, 0);
    if (!date)
        return Reply::error(st::kIllegalDate);
    auto p = pendingDeclaration(s);
    if (!p)
        return Reply::error(st::kNotFound);
    Declaration decl = s.declarations[*p].get<Declaration>();
    if (decl.end != date->text())
        return Reply::error(st::kDeclareEndDate);
    Date start = *Date::parse(decl.start);
    if (invoicesBetween(s, start, *date).empty())
        return Reply::error(st::kNoDetailData);
    return startWrite(d, m, PendingWrite{PendingWrite::Kind::Detail, start, *date});
}

// Codes 0x66 and 0x6A, used by this family, are registered by installModel, because each shares
// its code with an operator or event-log command.
void registerDeclarationCommands(CommandTable& t, const ModelPtr& m)
{
    t.add(0x3D, "tax_declareCmd", [m](Device& d, Data data) { return declare(d, m, data); });
    t.add(0x55, "stop_sendCmd", [m](Device& d, Data data) { return stopSending(d, *m, data); });
    t.add(0x40, "tax_endCmd", [m](Device& d, Data data) { return writeBack(d, *m, data); });
    t.add(0x6D, "getDeclareEndDate", [m](Device& d, Data data) { return pendingEndDate(d, *m, data); });
}

} // namespace devsim::model
