// SPDX-License-Identifier: MIT
#include "model/card_writes.h"

#include "model/commands.h"

#include <algorithm>

namespace devsim::model {
namespace {

using Kind = PendingWrite::Kind;

// Outcome of one attempt on a card: status 0 finishes the write, and any other status goes back to
// the PC as an error while the write stays pending.
struct Step {
    std::uint8_t status = 0; // 0: the write is complete
    bool keep = false;       // the write stays pending for the next card
};

Step keepWith(std::uint8_t status) { return Step{status, true}; }

// A card that does not fit the write: when the write started the device names the card kind it wanted;
// after a card change it reports the mismatch.
std::uint8_t wrongCard(bool continued, std::uint8_t first) { return continued ? st::kCardTypeMismatch : first; }

// A card that passes checkUserCard but names another taxpayer's userCode is refused as
// kBadUserCard; any other error passes through unchanged.
std::uint8_t userCardFor(const DeviceState& s, bool continued)
{
    std::uint8_t e = checkUserCard(s);
    if (e == st::kBadUserCard)
        return wrongCard(continued, e);
    if (e == 0 &&
        s.userCard.content.value("taxpayer", nlohmann::json::object()).value("userCode", "") != taxpayer(s).userCode)
        return st::kBadUserCard;
    return e;
}

// Adds at most one pending declaration: retrying after a card change finds the pending record and
// leaves the list as it is.
void recordDeclaration(Device& d, const PendingWrite& w, int medium)
{
    DeviceState& s = d.state();
    if (pendingDeclaration(s))
        return; // a repeated declaration of the pending period
    Declaration decl{w.start.text(), w.end.text(), totalsOf(invoices(s), taxItems(s), w.start, w.end),
                     declstate::kPending, medium};
    s.declarations.push_back(decl);
}

Step declarationStep(Device& d, PendingWrite& w, bool continued)
{
    DeviceState& s = d.state();
    if (std::uint8_t e = userCardFor(s, continued))
        return keepWith(e);
    auto& card = s.userCard.content;
    if (cardFlag(s.userCard, "writeError"))
        return keepWith(st::kWriteUserCard);
    const auto& earlier = card.value("declaration", nlohmann::json());
    bool sameEnd = earlier.is_object() && earlier.value("end", "") == w.end.text();
    // A card already declared for another period end is overwritten only once the PC continues
    // after kDeclaredBefore, which continueWrite turns from an offer into permission.
    if (earlier.is_object() && !sameEnd && !w.overwriteAllowed) {
        w.overwriteOffered = true;
        return keepWith(st::kDeclaredBefore);
    }
    // Overwriting reuses the earlier record's slot, so free space is needed only when the card
    // holds no declaration yet; used grows only in that case too.
    if (!earlier.is_object() && cardSpace(s.userCard) == 0)
        return keepWith(st::kCardFull);
    recordDeclaration(d, w, 0);
    Declaration decl = s.declarations[*pendingDeclaration(s)].get<Declaration>();
    if (!earlier.is_object())
        card["used"] = card.value("used", 0) + 1;
    card["declaration"] = {{"start", decl.start},
                           {"end", decl.end},
                           {"machineNo", s.machineNo},
                           {"totals", decl.totals},
                           {"taxPaid", false}};
    return Step{};
}

Step detailStep(Device& d, PendingWrite& w)
{
    DeviceState& s = d.state();
    if (!s.userCard.inserted || cardKind(s.userCard) != "detail")
        return keepWith(st::kInsertDetailCard);
    auto& card = s.userCard.content;
    if (cardFlag(s.userCard, "writeError"))
        return keepWith(st::kWriteUserCard);
    std::string end = w.end.text();
    std::string held = card.value("declarationEnd", "");
    if (!held.empty() && held != end && !w.overwriteAllowed) {
        w.overwriteOffered = true;
        return keepWith(st::kDeclaredBefore);
    }
    // A card taking a new period end starts empty: used and parts are reset, dropping the details
    // of the earlier period.
    if (held != end) {
        card["used"] = 0;
        card["parts"] = nlohmann::json::array();
        card["declarationEnd"] = end;
    }
    std::size_t total = invoicesBetween(s, w.start, w.end).size();
    std::size_t space = cardSpace(s.userCard);
    if (space == 0)
        return keepWith(st::kCardFull);
    // Continues from w.written with as many invoices as fit: 30 invoices and 12 free slots write
    // 12 and ask for another card, which then starts at invoice 12.
    std::size_t n = std::min(space, total - w.written);
    card["used"] = card.value("used", 0) + static_cast<long>(n);
    card["parts"].push_back({{"from", w.written}, {"count", n}});
    w.written += n;
    // Permission to overwrite covers only the card it was granted for; a following card holding
    // another period asks again.
    w.overwriteAllowed = false;
    if (w.written < total)
        return keepWith(st::kCardFull);
    if (auto p = pendingDeclaration(s))
        s.declarations[*p]["detailDelivered"] = true;
    return Step{};
}

Step inspectionStep(Device& d, const Model& m, PendingWrite& w, bool continued)
{
    DeviceState& s = d.state();
    std::uint8_t e = checkAdminCard(s);
    if (e == st::kBadAdminCard)
        return keepWith(wrongCard(continued, e));
    if (e)
        return keepWith(e);
    if (cardFlag(s.adminCard, "wrongInspection"))
        return keepWith(st::kWrongInspectionCard);
    if (cardFlag(s.adminCard, "askPin") && !m.pinVerified)
        return keepWith(st::kPinRequested);
    auto& card = s.adminCard.content;
    // A header record opens the inspection data on every card, then come the invoices.
    std::size_t total = invoicesBetween(s, w.start, w.end).size() + 1;
    std::size_t space = cardSpace(s.adminCard);
    if (space == 0)
        return keepWith(st::kNoCardSpace);
    // With 5 invoices there are 6 records: a card with 4 free slots takes records 0 to 3 and
    // reports kCardFull, and the next card takes the remaining 2.
    std::size_t n = std::min(space, total - w.written);
    card["used"] = card.value("used", 0) + static_cast<long>(n);
    card["inspections"].push_back(
        {{"start", w.start.text()}, {"end", w.end.text()}, {"from", w.written}, {"count", n}});
    w.written += n;
    if (w.written < total)
        return keepWith(st::kCardFull);
    return Step{};
}

// Use information takes one record on the user card and needs a verified PIN, checked after the
// card itself.
Step useInfoStep(Device& d, const Model& m, PendingWrite& w, bool continued)
{
    DeviceState& s = d.state();
    if (std::uint8_t e = userCardFor(s, continued))
        return keepWith(e);
    if (!m.pinVerified)
        return keepWith(st::kPinRequested);
    if (cardSpace(s.userCard) == 0)
        return keepWith(st::kCardFull);
    auto& card = s.userCard.content;
    card["used"] = card.value("used", 0) + 1;
    card["useInfo"].push_back({{"start", w.start.text()},
                               {"end", w.end.text()},
                               {"totals", totalsOf(invoices(s), taxItems(s), w.start, w.end)}});
    return Step{};
}

int eventClassOf(Kind k)
{
    switch (k) {
    case Kind::Declaration:
    case Kind::Detail:
        return ev::kDeclare;
    case Kind::Inspection:
        return ev::kInspection;
    case Kind::UseInfo:
    default:
        return 41; // "缴销发票卷"
    }
}

Reply runStep(Device& d, const std::shared_ptr<Model>& m, bool continued)
{
    PendingWrite& w = *m->write;
    Step step;
    switch (w.kind) {
    case Kind::Declaration:
        step = declarationStep(d, w, continued);
        // With the record on the card, the period's details go to a detail card.
        if (step.status == 0 && !continued && !invoicesBetween(d.state(), w.start, w.end).empty()) {
            w = PendingWrite{Kind::Detail, w.start, w.end};
            step = keepWith(st::kInsertDetailCard);
            logEvent(d, *m, ev::kDeclare);
        }
        break;
    case Kind::Detail:
        step = detailStep(d, w);
        break;
    case Kind::Inspection:
        step = inspectionStep(d, *m, w, continued);
        break;
    case Kind::UseInfo:
        step = useInfoStep(d, *m, w, continued);
        break;
    }
    if (step.status != 0) {
        // Any other error withdraws an overwrite offer, so continuing after kCardFull or a card
        // error does not grant overwriting.
        if (step.status != st::kDeclaredBefore)
            w.overwriteOffered = false;
        // The continuation holds the model weakly; once the model is gone, the PC's next continue
        // gets kIllegalCommand.
        std::weak_ptr<Model> weak = m;
        d.setContinuation([weak](Device& dev, std::span<const std::uint8_t>) {
            auto model = weak.lock();
            return model ? continueWrite(dev, model) : Reply::error(st::kIllegalCommand);
        });
        // Committed even on error: a detail or inspection card may already hold part of the data,
        // and a declaration record may have been added.
        d.commit();
        return Reply::error(step.status);
    }
    logEvent(d, *m, eventClassOf(w.kind));
    m->write.reset();
    d.clearContinuation();
    return okCommitted(d);
}

} // namespace

// Dates are compared as text with both ends inclusive; the result is sorted by invoice number,
// keeping the stored order among equal numbers.
std::vector<Invoice> invoicesBetween(const DeviceState& s, const Date& from, const Date& to)
{
    std::vector<Invoice> out;
    const std::string lo = from.text(), hi = to.text();
    for (auto& inv : invoices(s))
        if (inv.date >= lo && inv.date <= hi)
            out.push_back(std::move(inv));
    std::stable_sort(out.begin(), out.end(), [](const Invoice& a, const Invoice& b) { return a.no < b.no; });
    return out;
}

Reply startWrite(Device& d, const std::shared_ptr<Model>& m, PendingWrite w)
{
    m->write = w;
    return runStep(d, m, false);
}

Reply startPeriodWrite(Device& d, const std::shared_ptr<Model>& m, std::span<const std::uint8_t> data,
                       PendingWrite::Kind kind)
{
    // The request holds two 4-byte dates read by bcdDate, start at offset 0 and end at offset 4;
    // an end before the start is refused, while a single day is allowed.
    if (data.size() != 8)
        return Reply::error(st::kCommandLength);
    if (std::uint8_t e = needInitialised(d.state()))
        return Reply::error(e);
    auto from = bcdDate(data, 0), to = bcdDate(data, 4);
    if (!from || !to || *to < *from)
        return Reply::error(st::kIllegalDate);
    return startWrite(d, m, PendingWrite{kind, *from, *to});
}

Reply continueWrite(Device& d, const std::shared_ptr<Model>& m)
{
    // With no write pending, the continuation is dropped and the continue refused.
    if (!m->write) {
        d.clearContinuation();
        return Reply::error(st::kIllegalCommand);
    }
    // Continuing after kDeclaredBefore is the PC's consent to overwrite the card's earlier record.
    if (m->write->overwriteOffered) {
        m->write->overwriteOffered = false;
        m->write->overwriteAllowed = true;
    }
    return runStep(d, m, true);
}

Reply stopWrite(Device& d, Model& m)
{
    // Declining an overwrite answers kCardFull and keeps the write and its continuation pending
    // for another card; otherwise the write is abandoned.
    if (m.write && m.write->overwriteOffered) {
        m.write->overwriteOffered = false;
        return Reply::error(st::kCardFull);
    }
    m.write.reset();
    d.clearContinuation();
    return Reply::ok();
}

} // namespace devsim::model
