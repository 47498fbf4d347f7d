// SPDX-License-Identifier: MIT
// Control-channel commands of the device model: cards in and out and their conditions, the tax office's
// acts on the user card, the clock, the operator session and a fast fill of the invoice store.
#include "model/commands.h"
#include "model/demo_device.h"
#include "model/sealing.h"
#include "model/stock.h"

#include <charconv>

namespace devsim::model {
namespace {

using Args = std::vector<std::string>;

// Parses the whole word as a base-10 long; an empty word, trailing characters or overflow give
// nullopt, so "12x" is rejected rather than read as 12, while "-5" is accepted.
std::optional<long> number(const std::string& w)
{
    long v = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size())
        return std::nullopt;
    return v;
}

// Besides the slot names, "detail" maps to the user reader and "inspection" to the admin slot.
std::optional<Slot> slotByName(const std::string& w)
{
    if (w == "tax")
        return Slot::Tax;
    if (w == "user" || w == "detail")
        return Slot::User;
    if (w == "admin" || w == "inspection")
        return Slot::Admin;
    return std::nullopt;
}

// The slot a card goes into, by the kind it really is (a card set to a wrong type keeps its real kind).
Slot slotOfCard(const nlohmann::json& card)
{
    // realKind, which the wrongtype flag sets, wins over kind, and an unrecognised kind goes to
    // the user slot.
    std::string kind = card.value("realKind", card.value("kind", ""));
    return slotByName(kind).value_or(Slot::User);
}

// Cards outside the readers live in this object inside extra, keyed by card name, so they persist
// with the device state.
nlohmann::json& cardBox(DeviceState& s)
{
    auto& box = extra(s)["cardBox"];
    if (!box.is_object())
        box = nlohmann::json::object();
    return box;
}

// Gives "tax=-" for an empty slot, or for example "user=NAME(user,full,locked)", with each set
// flag appended in a fixed order.
std::string describeSlot(const char* name, const CardSlot& c)
{
    if (!c.inserted)
        return std::string(name) + "=-";
    std::string flags;
    for (const char* f : {"full", "locked", "askPin", "writeError", "wrongInspection"})
        if (cardFlag(c, f))
            flags += std::string(",") + f;
    return std::string(name) + "=" + c.content.value("name", "?") + "(" + cardKind(c) + flags + ")";
}

// Reports the three slots, then the box names separated by commas, or "-" for an empty box.
std::string listCards(Simulator& sim)
{
    DeviceState& s = sim.device.state();
    std::string out = describeSlot("tax", s.taxCard) + " " + describeSlot("user", s.userCard) + " " +
                      describeSlot("admin", s.adminCard) + " box=";
    std::string names;
    for (const auto& [name, card] : cardBox(s).items())
        names += (names.empty() ? "" : ",") + name;
    return okAnswer(out + (names.empty() ? "-" : names));
}

// Takes the card out of a slot into the box.
void takeOut(DeviceState& s, Slot which)
{
    // The card returns to the box under its own name, or "card" if it has none, replacing a box
    // card of that name; an empty slot is left alone, and nothing is committed here.
    CardSlot& c = slot(s, which);
    if (!c.inserted)
        return;
    std::string name = c.content.value("name", "card");
    cardBox(s)[name] = c.content;
    c.inserted = false;
    c.content = nlohmann::json::object();
}

// The slot follows the card's real kind, not the caller. An occupied slot refuses without swap;
// with swap its card goes back to the box first, and the new card is copied out of the box before
// it is erased there.
std::string insertCard(Simulator& sim, const std::string& name, bool swap)
{
    DeviceState& s = sim.device.state();
    auto& box = cardBox(s);
    if (!box.contains(name))
        return errorAnswer("no card '" + name + "' in the box");
    Slot which = slotOfCard(box[name]);
    CardSlot& c = slot(s, which);
    if (c.inserted && !swap)
        return errorAnswer("the slot holds " + c.content.value("name", "a card") + " (remove it or swap)");
    takeOut(s, which);
    c.content = box[name];
    c.inserted = true;
    box.erase(name);
    return sim.device.commit() ? listCards(sim) : errorAnswer("state not saved");
}

// Receives the words with "card" in front, so a[2] is the slot, a[3] the flag and a[4] the value;
// exactly five words are required.
std::string cardFlagControl(Simulator& sim, const Args& a)
{
    // card set SLOT FLAG on|off | card set SLOT capacity N
    auto which = a.size() == 5 ? slotByName(a[2]) : std::nullopt;
    if (!which)
        return errorAnswer("usage: card set tax|user|admin full|locked|askPin|writeError|wrongInspection|wrongtype "
                           "on|off, or card set SLOT capacity N");
    CardSlot& c = slot(sim.device.state(), *which);
    if (!c.inserted)
        return errorAnswer("no card in the " + a[2] + " slot");
    const std::string& flag = a[3];
    if (flag == "capacity") {
        auto n = number(a[4]);
        if (!n || *n < 0)
            return errorAnswer("capacity must be a number");
        c.content["capacity"] = *n;
    } else if (a[4] != "on" && a[4] != "off") {
        return errorAnswer("on or off");
    } else if (flag == "wrongtype") {
        std::string real = c.content.value("realKind", cardKind(c));
        c.content["realKind"] = real;
        c.content["kind"] = a[4] == "on" ? "unknown" : real;
    } else if (flag == "full" || flag == "locked" || flag == "askPin" || flag == "writeError" ||
               flag == "wrongInspection") {
        c.content[flag] = a[4] == "on";
    } else {
        return errorAnswer("unknown flag '" + flag + "'");
    }
    return sim.device.commit() ? listCards(sim) : errorAnswer("state not saved");
}

// "inspection" is accepted by slotByName but refused here as a kind. The default capacity is 20
// for a detail card and 4 otherwise.
std::string newCard(Simulator& sim, const Args& a)
{
    // card new NAME KIND [CAPACITY]
    if (a.size() < 4 || a.size() > 5 || !slotByName(a[3]) || a[3] == "inspection")
        return errorAnswer("usage: card new NAME tax|user|detail|admin [CAPACITY]");
    DeviceState& s = sim.device.state();
    auto capacity = a.size() == 5 ? number(a[4]) : std::optional<long>(a[3] == "detail" ? 20 : 4);
    if (!capacity)
        return errorAnswer("capacity must be a number");
    auto& box = cardBox(s);
    if (box.contains(a[2]))
        return errorAnswer("a card '" + a[2] + "' exists");
    // Once the device is initialised, the new card carries the device's stored taxpayer; before
    // that it carries the inserted user card's taxpayer, or null.
    nlohmann::json payer = s.initialised ? extra(s)["taxpayer"] : s.userCard.content.value("taxpayer", nullptr);
    box[a[2]] = blankCard(a[2], a[3], *capacity, payer);
    return sim.device.commit() ? listCards(sim) : errorAnswer("state not saved");
}

// The tax office's acts on the user card: the completion mark of the declaration it holds, and new rolls.
std::string taxOffice(Simulator& sim, const Args& a)
{
    DeviceState& s = sim.device.state();
    // Needs a user card that is inserted, of kind "user" and not locked.
    if (checkUserCard(s) != 0)
        return errorAnswer("no usable user card inserted");
    auto& card = s.userCard.content;
    if (a[1] == "taxpaid") {
        if (!card.value("declaration", nlohmann::json()).is_object())
            return errorAnswer("the user card holds no declaration");
        card["declaration"]["taxPaid"] = true;
        if (a.size() == 3) {
            if (!Date::parse(a[2]))
                return errorAnswer("date yyyy-mm-dd");
            card["declaration"]["lastIssueDate"] = a[2];
            // The card's taxpayer record carries the date too: a later taxpayer update reads it from there and
            // must not bring back the date the write-back replaced.
            card["taxpayer"]["lastIssueDate"] = a[2];
        }
    } else {
        // card segment CODE START END REELS
        auto start = a.size() == 6 ? number(a[3]) : std::nullopt, end = a.size() == 6 ? number(a[4]) : std::nullopt,
             reels = a.size() == 6 ? number(a[5]) : std::nullopt;
        // The code must be exactly 20 characters of valid hex, with start at least 1, end not
        // below start and at least one reel; the Segment is stored through its JSON conversion.
        if (!start || !end || !reels || a[2].size() != 20 || !hexBytes(a[2]) || *start < 1 || *end < *start ||
            *reels < 1)
            return errorAnswer("usage: card segment CODE(20 hex) START END REELS");
        card["segments"].push_back(Segment{a[2], static_cast<std::uint32_t>(*start), static_cast<std::uint32_t>(*end),
                                           static_cast<int>(*reels)});
    }
    return sim.device.commit() ? okAnswer() : errorAnswer("state not saved");
}

// The list, insert, swap and remove forms read the words as given; the other forms get "card" put
// in front, so their indexes match the full command line. taxpaid takes at most one date.
std::string cardControl(Simulator& sim, const Args& a)
{
    if (a.empty() || a[0] == "list")
        return listCards(sim);
    const std::string& op = a[0];
    if ((op == "insert" || op == "swap") && a.size() == 2)
        return insertCard(sim, a[1], op == "swap");
    if (op == "remove" && a.size() == 2) {
        auto which = slotByName(a[1]);
        if (!which)
            return errorAnswer("slot tax, user or admin");
        takeOut(sim.device.state(), *which);
        return sim.device.commit() ? listCards(sim) : errorAnswer("state not saved");
    }
    Args full{"card"};
    full.insert(full.end(), a.begin(), a.end());
    if (op == "set")
        return cardFlagControl(sim, full);
    if (op == "new")
        return newCard(sim, full);
    if ((op == "taxpaid" && a.size() <= 2) || op == "segment")
        return taxOffice(sim, full);
    return errorAnswer("usage: card list|insert NAME|swap NAME|remove SLOT|set SLOT FLAG on|off|new NAME KIND "
                       "[CAP]|taxpaid [LAST_ISSUE_DATE]|segment CODE START END REELS");
}

std::string clockControl(Simulator& sim, const Args& a)
{
    Device& d = sim.device;
    // advance moves the clock offset by whole days and may be negative: "advance 2" adds 172800
    // seconds. With no words the time is only reported, but a commit still happens.
    if (a.size() == 2 && a[0] == "advance") {
        auto days = number(a[1]);
        if (!days)
            return errorAnswer("days must be a number");
        d.state().clockOffsetSeconds += *days * 86400;
    } else if (a.size() == 3 && a[0] == "set") {
        auto date = Date::parse(a[1]);
        int h = 0, mi = 0;
        // Accepts hours 0 to 23 and minutes 0 to 59; "%d:%d" also takes unpadded forms such as
        // "8:5".
        if (!date || std::sscanf(a[2].c_str(), "%d:%d", &h, &mi) != 2 || h < 0 || h > 23 || mi < 0 || mi > 59)
            return errorAnswer("usage: clock set yyyy-mm-dd hh:mm");
        setDeviceTime(d, *date, h, mi);
    } else if (!a.empty()) {
        return errorAnswer("usage: clock [advance DAYS | set yyyy-mm-dd hh:mm]");
    }
    if (!d.commit())
        return errorAnswer("state not saved");
    return okAnswer(formatDeviceTime(d.now()));
}

std::string summaryControl(Simulator& sim, const ModelPtr& m)
{
    const DeviceState& s = sim.device.state();
    // The line reports the state number, the operator code, the current invoice code and number,
    // the record counts, the end date of the newest pending declaration, declareStart and the
    // records written by a pending card write.
    auto current = currentInvoice(s);
    auto pending = pendingDeclaration(s);
    std::string out = "state=" + std::to_string(deviceStateNumber(s)) +
                      " operator=" + (m->login ? std::to_string(m->login->code) : std::string("-")) +
                      " current=" + (current ? current->code + "/" + std::to_string(current->no) : std::string("-")) +
                      " rolls=" + std::to_string(s.rolls.size()) + " invoices=" + std::to_string(s.invoices.size()) +
                      " declarations=" + std::to_string(s.declarations.size()) +
                      " pending=" + (pending ? s.declarations[*pending].value("end", "?") : std::string("-")) +
                      " declareStart=" + textOf(s, "declareStart", "-") +
                      " write=" + (m->write ? std::to_string(m->write->written) : std::string("-"));
    return okAnswer(out);
}

// Recomputes the tax-control code of a stored invoice: "ok valid" or "ok forged".
std::string verifyControl(Simulator& sim, const Args& a)
{
    // Takes one number and an optional code. Without a code, the stored code is checked, so
    // "forged" means the stored invoice no longer matches the device key and machine number; the
    // first invoice with that number decides.
    auto no = a.size() >= 1 ? number(a[0]) : std::nullopt;
    if (!no || a.size() > 2)
        return errorAnswer("usage: verify-code NUMBER [CODE20]");
    const DeviceState& s = sim.device.state();
    for (const auto& inv : invoices(s)) {
        if (inv.no != static_cast<std::uint32_t>(*no))
            continue;
        std::string expected = invoiceCode(deviceKey(s), s.machineNo, inv).text();
        std::string given = a.size() == 2 ? a[1] : WaterCode{inv.waterHigh, inv.waterLow}.text();
        return okAnswer(given == expected ? "valid" : "forged");
    }
    return errorAnswer("no invoice " + a[0]);
}

// Fills the invoice store with COUNT sealed invoices numbered from 1 on a roll of their own, dated over the
// days before the device's today: for read-out tests and benchmarks, without issuing each one.
std::string seedControl(Simulator& sim, const Args& a)
{
    // COUNT must lie between 1 and 1,000,000, and the invoices are appended after any already
    // stored.
    auto count = a.size() == 1 ? number(a[0]) : std::nullopt;
    if (!count || *count < 1 || *count > 1'000'000)
        return errorAnswer("usage: seed-invoices COUNT");
    Device& d = sim.device;
    DeviceState& s = d.state();
    if (!s.initialised)
        return errorAnswer("the device is not initialised");
    const std::string code = "99000000000000000001";
    const std::string key = deviceKey(s);
    std::vector<TaxItem> items = taxItems(s);
    Date today = deviceToday(d);
    long perDay = 500;
    // days is COUNT/500 rounded up, and invoice i is dated today + (i/500 - days). For COUNT 1200,
    // days is 3: invoices 0 to 499 fall three days back, 500 to 999 two days back and 1000 to 1199
    // yesterday, so none falls on today.
    long days = (*count + perDay - 1) / perDay;
    for (long i = 0; i < *count; ++i) {
        Invoice inv;
        inv.code = code;
        inv.no = static_cast<std::uint32_t>(i + 1);
        // Every fiftieth invoice (i = 49, 99, ...) is void, with no lines and a zero total.
        inv.kind = i % 50 == 49 ? kind::kVoid : kind::kNormal;
        inv.date = today.plusDays(i / perDay - days).text();
        // (i%500)/60 runs from 0 to 8, so hours fall between 8 and 16 and minutes cycle through
        // i%60.
        inv.hour = 8 + static_cast<int>(i % perDay) / 60 % 10;
        inv.minute = static_cast<int>(i % 60);
        if (inv.kind == kind::kNormal) {
            // Tax items are used in turn, or item 1 when none is stored. The amount is 1000 +
            // (i%997)*10, so i = 5 gives 1050.
            int item = items.empty() ? 1 : items[static_cast<std::size_t>(i) % items.size()].no;
            InvoiceItem line{"c9ccc6b7", 100, 2, item, 1000 + (i % 997) * 10, 1000 + (i % 997) * 10};
            inv.items.push_back(line);
            inv.total = line.amount;
        }
        // Sealed with the same invoiceCode call that verify-code recomputes, so seeded invoices
        // check as valid.
        WaterCode w = invoiceCode(key, s.machineNo, inv);
        inv.waterHigh = w.high;
        inv.waterLow = w.low;
        s.invoices.push_back(inv);
    }
    // A single roll under the same code covers numbers 1 to COUNT and is marked "used".
    s.rolls.push_back(
        Roll{code, 1, static_cast<std::uint32_t>(*count), "used", static_cast<std::uint32_t>(*count + 1)});
    if (!d.commit())
        return errorAnswer("state not saved");
    return okAnswer(std::to_string(*count) + " invoices");
}

// Sets one of the taxpayer's issuing limits in fen (0: none), e.g. to try amounts at the edge of the request
// fields, which the demo taxpayer's single-invoice limit would refuse first.
std::string limitControl(Simulator& sim, const Args& a)
{
    // The taxpayer is decoded, the one chosen limit is set through a conditional reference, and
    // the whole record is written back; a negative FEN is refused.
    auto fen = a.size() == 2 ? number(a[1]) : std::nullopt;
    const bool known = a.size() == 2 && (a[0] == "single" || a[0] == "issue" || a[0] == "return");
    if (!known || !fen || *fen < 0)
        return errorAnswer("usage: limit single|issue|return FEN");
    Device& d = sim.device;
    DeviceState& s = d.state();
    Taxpayer payer = taxpayer(s);
    (a[0] == "single" ? payer.singleLimit : a[0] == "issue" ? payer.issueLimit : payer.returnLimit) = *fen;
    if (!s.extra.is_object())
        s.extra = nlohmann::json::object();
    s.extra["taxpayer"] = payer;
    if (!d.commit())
        return errorAnswer("state not saved");
    return okAnswer(a[0] + "=" + a[1]);
}

} // namespace

// The lambdas capture the shared Model pointer by value. logout only clears the in-memory login,
// with no log entry and no commit.
void registerModelControls(ControlTable& controls, const ModelPtr& m)
{
    controls.add("card",
                 "card list|insert NAME|swap NAME|remove SLOT|set SLOT FLAG on|off|new NAME KIND [CAP]|"
                 "taxpaid [DATE]|segment CODE START END REELS",
                 cardControl);
    controls.add("clock", "clock [advance DAYS | set yyyy-mm-dd hh:mm]", clockControl);
    controls.add("model", "model", [m](Simulator& sim, const Args&) { return summaryControl(sim, m); });
    controls.add("logout", "logout", [m](Simulator&, const Args&) {
        m->login.reset();
        return okAnswer();
    });
    controls.add("verify-code", "verify-code NUMBER [CODE20]", verifyControl);
    controls.add("seed-invoices", "seed-invoices COUNT", seedControl);
    controls.add("limit", "limit single|issue|return FEN", limitControl);
}

} // namespace devsim::model
