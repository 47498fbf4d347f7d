// SPDX-License-Identifier: MIT
#include "model/model.h"

namespace devsim::model {

// Returns a writable reference to the free-form JSON and first turns a null or non-object value
// into an empty object, so callers can index it by key without checking its type.
nlohmann::json& extra(DeviceState& s)
{
    if (!s.extra.is_object())
        s.extra = nlohmann::json::object();
    return s.extra;
}

// The const overload returns the value exactly as stored, so it may still be null or a non-object.
const nlohmann::json& extra(const DeviceState& s) { return s.extra; }

// A non-object extra, a missing key and a non-string value all give the fallback, so a number
// stored under the key reads as the fallback and is not converted.
std::string textOf(const DeviceState& s, const char* key, const std::string& fallback)
{
    if (!s.extra.is_object())
        return fallback;
    auto it = s.extra.find(key);
    return it != s.extra.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Decodes the stored taxpayer through its JSON conversion; without extra or the key, a
// default-constructed Taxpayer comes back.
Taxpayer taxpayer(const DeviceState& s)
{
    if (s.extra.is_object() && s.extra.contains("taxpayer"))
        return s.extra["taxpayer"].get<Taxpayer>();
    return Taxpayer{};
}

// An absent list gives an empty vector, so callers see no tax items.
std::vector<TaxItem> taxItems(const DeviceState& s)
{
    if (s.extra.is_object() && s.extra.contains("taxItems"))
        return listOf<TaxItem>(s.extra["taxItems"]);
    return {};
}

// Linear search that returns a pointer into the caller's vector, valid only while that vector
// lives unchanged; with duplicate numbers the first match wins.
const TaxItem* findTaxItem(const std::vector<TaxItem>& items, int no)
{
    for (const auto& t : items)
        if (t.no == no)
            return &t;
    return nullptr;
}

std::string deviceKey(const DeviceState& s) { return textOf(s, "deviceKey"); }

DateTime deviceNow(const Device& d) { return localDateTime(d.now()); }

Date deviceToday(const Device& d) { return deviceNow(d).date; }

// An absent or unparsable declareStart falls back to 2006-01-01.
Date declareStart(const DeviceState& s) { return Date::parse(textOf(s, "declareStart")).value_or(Date{2006, 1, 1}); }

std::optional<std::size_t> pendingDeclaration(const DeviceState& s)
{
    // Scans from the newest record backwards, so the latest pending one is found; `i-- > 0` lets
    // the unsigned index stop at 0 without wrapping, and an empty list returns nullopt at once. A
    // record without "state" counts as 0.
    for (std::size_t i = s.declarations.size(); i-- > 0;)
        if (s.declarations[i].value("state", 0) == declstate::kPending)
            return i;
    return std::nullopt;
}

// Decodes the whole JSON invoice array on every call, so loops should keep the result.
std::vector<Invoice> invoices(const DeviceState& s) { return listOf<Invoice>(s.invoices); }

Totals totalsOf(const std::vector<Invoice>& all, const std::vector<TaxItem>& items, const Date& from, const Date& to)
{
    Totals t;
    // Totals holds parallel vectors with one slot per tax item in the order of items, so
    // amounts[k] and returned[k] belong to itemNos[k].
    for (const auto& item : items) {
        t.itemNos.push_back(item.no);
        t.amounts.push_back(0);
        t.returned.push_back(0);
    }
    // Both ends are inclusive and are compared as text, which orders correctly only while
    // Date::text gives a fixed-width year-month-day form.
    const std::string lo = from.text(), hi = to.text();
    for (const auto& inv : all) {
        if (inv.date < lo || inv.date > hi)
            continue;
        // Voided invoices are only counted; their totals and lines add nothing.
        if (inv.kind == kind::kVoid) {
            ++t.voids;
            continue;
        }
        // A return goes to returns, returnedAmount and returned, and any other non-void kind goes
        // to issued, amount and amounts. Example: items {1,2} and one normal invoice of total 500
        // with a 500 line on item 2 give issued 1, amount 500, amounts {0,500}.
        bool ret = inv.kind == kind::kReturn;
        ++(ret ? t.returns : t.issued);
        (ret ? t.returnedAmount : t.amount) += inv.total;
        // A line whose tax item is not among the device's items adds to the invoice total but to
        // no slot.
        for (const auto& line : inv.items)
            for (std::size_t k = 0; k < t.itemNos.size(); ++k)
                if (t.itemNos[k] == line.taxItem)
                    (ret ? t.returned : t.amounts)[k] += line.amount;
    }
    return t;
}

std::string cardKind(const CardSlot& c) { return c.content.is_object() ? c.content.value("kind", "") : ""; }

// Admin and any value outside the enum both map to the admin card.
CardSlot& slot(DeviceState& s, Slot which)
{
    switch (which) {
    case Slot::Tax:
        return s.taxCard;
    case Slot::User:
        return s.userCard;
    case Slot::Admin:
    default:
        return s.adminCard;
    }
}

bool cardFlag(const CardSlot& c, const char* flag) { return c.content.is_object() && c.content.value(flag, false); }

namespace {

// The first failing test decides: not inserted, then wrong kind, then locked; a zero locked
// argument skips the lock test.
std::uint8_t checkCard(const CardSlot& c, const char* kind, std::uint8_t missing, std::uint8_t wrong,
                       std::uint8_t locked)
{
    if (!c.inserted)
        return missing;
    if (cardKind(c) != kind)
        return wrong;
    if (locked && cardFlag(c, "locked"))
        return locked;
    return 0;
}

} // namespace

std::uint8_t checkTaxCard(const DeviceState& s)
{
    return checkCard(s.taxCard, "tax", st::kNoTaxCard, st::kBadTaxCard, st::kTaxCardLocked);
}

std::uint8_t checkUserCard(const DeviceState& s)
{
    return checkCard(s.userCard, "user", st::kNoUserCard, st::kBadUserCard, st::kUserCardLocked);
}

std::uint8_t checkAdminCard(const DeviceState& s)
{
    // The wrong-card status is passed as the lock status too, so a locked admin card answers like
    // a wrong card.
    return checkCard(s.adminCard, "admin", st::kNoAdminCard, st::kBadAdminCard, st::kBadAdminCard);
}

// Capacity minus used, clamped at zero; a missing capacity reads as 0 and leaves no space.
// Example: capacity 4 and used 1 give 3.
std::size_t cardSpace(const CardSlot& c)
{
    if (cardFlag(c, "full"))
        return 0;
    long capacity = c.content.value("capacity", 0L), used = c.content.value("used", 0L);
    return capacity > used ? static_cast<std::size_t>(capacity - used) : 0;
}

void logEvent(Device& d, const Model& m, int eventClass, int result)
{
    // Uses the logged-in operator's code, or 0 with nobody logged in; the entry is not committed
    // here.
    d.logEvent(eventClass, result, m.login ? m.login->code : 0);
}

// Logs and commits only when an event class is given, and the commit result is ignored, so the
// refusal is answered even if the log was not saved; a null m logs operator code 0.
Reply refuse(Device& d, std::uint8_t status, int eventClass, int eventResult, const Model* m)
{
    if (eventClass != 0) {
        d.logEvent(eventClass, eventResult, m && m->login ? m->login->code : 0);
        d.commit();
    }
    return Reply::error(status);
}

// Saves every change the caller made before returning, so handlers change state first and then
// reply through this.
Reply okCommitted(Device& d, const Bytes& data)
{
    // A device whose memory cannot be written refuses instead of claiming success.
    if (!d.commit())
        return Reply::error(37);
    return Reply::ok(data);
}

} // namespace devsim::model
