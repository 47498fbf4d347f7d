// SPDX-License-Identifier: MIT
// Issuing: the current invoice, normal and return invoices in both item layouts, the void of the current
// invoice and the water code of the last sealed one.
#include "model/commands.h"
#include "model/sealing.h"
#include "model/stock.h"

namespace devsim::model {
namespace {

constexpr std::uint8_t kCmdNormal = 0x34;
constexpr std::uint8_t kCmdReturn = 0x35;
constexpr std::uint8_t kCmdNormalPriced = 0x5A;
constexpr std::uint8_t kCmdReturnPriced = 0x5B;

// A return request carries a 4-byte former invoice number ahead of the usual head. Priced items
// are 33 bytes instead of 29.
struct Layout {
    bool isReturn;
    bool priced;
};

// The request as the device reads it; nullopt when its length does not match its item count.
std::optional<Invoice> parseRequest(Data data, Layout l)
{
    // The last head byte gives the item count n, and the request must be exactly head + n *
    // itemSize bytes. A normal unpriced invoice with 2 items is 43 + 2*29 = 101 bytes; a priced
    // return with 1 item is 47 + 33 = 80 bytes.
    std::size_t head = l.isReturn ? 47 : 43;
    std::size_t itemSize = l.priced ? 33 : 29;
    if (data.size() < head)
        return std::nullopt;
    std::size_t n = data[head - 1];
    if (data.size() != head + n * itemSize)
        return std::nullopt;
    Invoice inv;
    inv.kind = l.isReturn ? kind::kReturn : kind::kNormal;
    std::size_t at = 0;
    if (l.isReturn) {
        inv.former = be32(data, 0);
        at = 4;
    }
    // The customer field is 40 bytes starting 2 bytes after the head start; those 2 bytes are not
    // read.
    inv.customer = hexText(data.subspan(at + 2, 40));
    for (std::size_t i = 0; i < n; ++i) {
        Data item = data.subspan(head + i * itemSize, itemSize);
        InvoiceItem line;
        line.name = hexText(item.subspan(0, 20));
        // Priced items have a decimals byte and a 3-byte quantity (bytes 0x01 0x00 0x00 give
        // 65536) plus a unit price at 29. Unpriced items have a 4-byte quantity with 2 decimals.
        // Tax item and amount sit at 24 and 25 in both layouts.
        if (l.priced) {
            line.decimals = item[20];
            line.quantity = (std::int64_t{item[21]} << 16) | (item[22] << 8) | item[23];
            line.unitPrice = be32(item, 29);
        } else {
            line.decimals = 2;
            line.quantity = be32(item, 20);
        }
        line.taxItem = item[24];
        line.amount = be32(item, 25);
        // The total is summed in 64 bits, so checkInvoice can see a sum past 32 bits.
        inv.total += line.amount;
        inv.items.push_back(line);
    }
    return inv;
}

// Sums invoices of one kind dated from `from` onwards, comparing date text.
std::int64_t periodSum(const std::vector<Invoice>& all, const std::string& from, int k)
{
    std::int64_t sum = 0;
    for (const auto& inv : all)
        if (inv.kind == k && inv.date >= from)
            sum += inv.total;
    return sum;
}

// Searches newest first and also returns voids, so callers can tell a voided number
// (kAlreadyVoided) from a missing one.
Invoice* findIssued(std::vector<Invoice>& all, std::uint32_t no)
{
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->no == no && it->kind != kind::kReturn)
            return &*it;
    return nullptr;
}

// The refusals of an invoice the device can read: 0 or the status.
std::uint8_t checkInvoice(const Device& d, const Invoice& inv, std::vector<Invoice>& all)
{
    const DeviceState& s = d.state();
    Taxpayer payer = taxpayer(s);
    if (auto last = Date::parse(payer.lastIssueDate); last && deviceToday(d) > *last)
        return st::kPastLastIssueDate;
    if (inv.items.empty() || inv.total == 0)
        return st::kIssueFailed;
    std::vector<TaxItem> items = taxItems(s);
    for (const auto& line : inv.items)
        if (!findTaxItem(items, line.taxItem))
            return st::kIllegalTaxItem;
    if (inv.total > 0xFFFFFFFFLL)
        return st::kOverflow;
    if (payer.singleLimit > 0 && inv.total > payer.singleLimit)
        return st::kSingleLimit;
    std::string from = declareStart(s).text();
    if (inv.kind == kind::kNormal)
        return payer.issueLimit > 0 && periodSum(all, from, kind::kNormal) + inv.total > payer.issueLimit
                   ? st::kIssueLimit
                   : 0;
    // A return needs its original to exist, not be voided and not be returned already, and may not
    // exceed the original's total. Returns in the period share returnLimit.
    Invoice* original = findIssued(all, inv.former);
    if (!original)
        return st::kNotFound;
    if (original->kind == kind::kVoid)
        return st::kAlreadyVoided;
    if (original->returned)
        return st::kAlreadyReturned;
    if (inv.total > original->total)
        return st::kIssueFailed;
    if (payer.returnLimit > 0 && periodSum(all, from, kind::kReturn) + inv.total > payer.returnLimit)
        return st::kReturnLimit;
    return 0;
}

// Gives the invoice its number, time and tax-control code, stores it and moves the stock on.
void seal(Device& d, const Model& m, Invoice& inv, const CurrentInvoice& current)
{
    // Number and date must be set before invoiceCode, which derives the water code from the device
    // key, machine number and invoice. lastWater keeps it for Get_watercode, and consumeCurrent
    // moves the stock to the next number.
    DeviceState& s = d.state();
    DateTime now = deviceNow(d);
    inv.code = current.code;
    inv.no = current.no;
    inv.date = now.date.text();
    inv.hour = now.hour;
    inv.minute = now.minute;
    inv.operatorCode = m.login ? m.login->code : 0;
    WaterCode w = invoiceCode(deviceKey(s), s.machineNo, inv);
    inv.waterHigh = w.high;
    inv.waterLow = w.low;
    s.invoices.push_back(inv);
    extra(s)["lastWater"] = {w.high, w.low};
    consumeCurrent(s, current);
}

// Answer layout: machine number as 8 hex bytes, then the 40-byte GBK name, the 20-byte tax number,
// the two water-code words, the BCD date, hour and minute.
Bytes issuedAnswer(const Device& d, const Invoice& inv)
{
    const DeviceState& s = d.state();
    Taxpayer payer = taxpayer(s);
    Bytes b;
    putHexField(b, s.machineNo, 8);
    putGbkField(b, payer.name, 40);
    putField(b, payer.taxNumber, 20);
    putBe(b, inv.waterHigh, 4);
    putBe(b, inv.waterLow, 4);
    putBcdDate(b, inv.date);
    b.push_back(toBcd(inv.hour));
    b.push_back(toBcd(inv.minute));
    return b;
}

// Relies on the status codes from kSingleLimit to kReturnLimit being numerically contiguous.
int eventResultFor(std::uint8_t status)
{
    return status >= st::kSingleLimit && status <= st::kReturnLimit ? ev::kLimitError : ev::kIssueError;
}

// A malformed request is refused without a log entry. Exhausted stock and checkInvoice refusals
// are logged through refuse. `all` is a copy, so the returned flag is set on s.invoices itself.
Reply issue(Device& d, Model& m, Data data, Layout l)
{
    DeviceState& s = d.state();
    int eventClass = l.isReturn ? ev::kReturn : ev::kIssue;
    if (std::uint8_t e = needOperator(s, m))
        return Reply::error(e);
    if (std::uint8_t e = checkTaxCard(s))
        return Reply::error(e);
    std::optional<Invoice> inv = parseRequest(data, l);
    if (!inv)
        return Reply::error(st::kCommandLength);
    auto current = currentInvoice(s);
    if (!current)
        return refuse(d, st::kUsedUp, eventClass, ev::kIssueError, &m);
    std::vector<Invoice> all = invoices(s);
    if (std::uint8_t e = checkInvoice(d, *inv, all))
        return refuse(d, e, eventClass, eventResultFor(e), &m);
    if (l.isReturn) {
        // The invoice checkInvoice found: the newest non-return invoice with that number, so that a number used
        // again under a later invoice code marks the invoice the return was checked against.
        for (auto j = s.invoices.rbegin(); j != s.invoices.rend(); ++j)
            if (j->value("no", 0u) == inv->former && j->value("kind", 0) != kind::kReturn) {
                (*j)["returned"] = true;
                break;
            }
    }
    // The original is marked before sealing, so the return is stored after the flag is set.
    seal(d, m, *inv, *current);
    logEvent(d, m, eventClass);
    return okCommitted(d, issuedAnswer(d, *inv));
}

// Answers the current unissued invoice number as 4 big-endian bytes.
Reply currentNumber(Device& d, Model&, Data)
{
    if (std::uint8_t e = needInitialised(d.state()))
        return Reply::error(e);
    auto current = currentInvoice(d.state());
    if (!current)
        return Reply::error(st::kUsedUp);
    Bytes b;
    putBe(b, current->no, 4);
    return Reply::ok(b);
}

// Only the current unissued number can be voided. It is sealed as a kVoid invoice with no items,
// using up that number without checkInvoice.
Reply voidCurrent(Device& d, Model& m, Data data)
{
    DeviceState& s = d.state();
    if (data.size() != 4)
        return Reply::error(st::kCommandLength);
    if (std::uint8_t e = needOperator(s, m))
        return Reply::error(e);
    if (std::uint8_t e = checkTaxCard(s))
        return Reply::error(e);
    auto current = currentInvoice(s);
    if (!current)
        return refuse(d, st::kUsedUp, ev::kVoid, ev::kIssueError, &m);
    std::uint32_t no = be32(data, 0);
    if (no != current->no) {
        std::vector<Invoice> all = invoices(s);
        const Invoice* sealed = findIssued(all, no);
        // A sealed void with that number gives kAlreadyVoided; any other number gives
        // kIssueFailed.
        std::uint8_t e = sealed && sealed->kind == kind::kVoid ? st::kAlreadyVoided : st::kIssueFailed;
        return refuse(d, e, ev::kVoid, ev::kIssueError, &m);
    }
    Invoice inv;
    inv.kind = kind::kVoid;
    seal(d, m, inv, *current);
    logEvent(d, m, ev::kVoid);
    return okCommitted(d);
}

} // namespace

// lastWater is written by each seal, voids included, so this reports the newest sealed invoice. It
// answers kNotFound until the first seal.
Reply waterCodeCommand(Device& d, Model&, Data)
{
    const auto& x = extra(d.state());
    if (!x.contains("lastWater"))
        return Reply::error(st::kNotFound);
    Bytes b;
    putBe(b, x["lastWater"][0].get<std::uint32_t>(), 4);
    putBe(b, x["lastWater"][1].get<std::uint32_t>(), 4);
    return Reply::ok(b);
}

void registerIssuingCommands(CommandTable& t, const ModelPtr& m)
{
    // The four issuing commands differ only in the Layout captured here.
    auto issuing = [m](Layout l) { return [m, l](Device& d, Data data) { return issue(d, *m, data, l); }; };
    t.add(0x33, "send_current_invCmd", [m](Device& d, Data data) { return currentNumber(d, *m, data); });
    t.add(kCmdNormal, "make_normal_invoiceCmd", issuing({false, false}));
    t.add(kCmdReturn, "make_return_invoiceCmd", issuing({true, false}));
    t.add(kCmdNormalPriced, "make_normal_invoiceCmd_fuhe", issuing({false, true}));
    t.add(kCmdReturnPriced, "make_return_invoiceCmd_fuhe", issuing({true, true}));
    t.add(0x36, "abolish_invoiceCmd", [m](Device& d, Data data) { return voidCurrent(d, *m, data); });
}

} // namespace devsim::model
