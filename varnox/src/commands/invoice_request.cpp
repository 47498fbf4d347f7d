// SPDX-License-Identifier: MIT
#include "commands/invoice_request.h"

#include "core/wire.h"
#include "varnox_limits.h"

#include <cctype>
#include <cstring>
#include <string>

namespace varnox {
namespace {

// Record layout (offsets into the caller's record and into each item).
constexpr std::size_t kReturnedNoAt = 0, kReturnedNoSize = 20;
constexpr std::size_t kCodeAt = 20, kCodeSize = 10;
constexpr std::size_t kCustomerAt = 30, kCustomerSize = 40;
constexpr std::size_t kCountAt = 70, kCountSize = 20;
constexpr std::size_t kItemsAt = 90;
constexpr std::size_t kNameSize = 20;
constexpr std::size_t kQuantityAt = 20, kQuantitySize = 20;
constexpr std::size_t kTaxItemAt = 40, kTaxItemSize = 4;
constexpr std::size_t kAmountAt = 44, kAmountSize = 20;
constexpr std::size_t kPriceAt = 64, kPriceSize = 20;

// A field of the record as a text: up to its first 0 byte, never beyond the field.
std::string field(const char* p, std::size_t size) { return std::string(p, strnlen(p, size)); }

// A decimal text as the number of its digits read in order: sign, integer digits, fraction digits.
struct DecimalDigits {
    bool negative = false;
    std::uint64_t integer = 0;
    std::string fraction;
};

DecimalDigits decimalDigits(const char* text)
{
    DecimalDigits d;
    const char* s = text;
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (*s == '-' || *s == '+')
        d.negative = *s++ == '-';
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s)
        d.integer = d.integer * 10 + static_cast<std::uint64_t>(*s - '0');
    if (*s == '.')
        for (++s; std::isdigit(static_cast<unsigned char>(*s)); ++s)
            d.fraction.push_back(*s);
    return d;
}

// integer * 10^scale plus the first `scale` fraction digits (missing ones 0): the value scaled and truncated
// toward zero, exact where binary floating point would turn 0.29 into 28 hundredths. Wraps like the wire does.
std::uint32_t scaledValue(const DecimalDigits& d, std::size_t scale)
{
    std::uint64_t v = d.integer;
    for (std::size_t i = 0; i < scale; ++i)
        v = v * 10 + (i < d.fraction.size() ? static_cast<std::uint64_t>(d.fraction[i] - '0') : 0);
    if (d.negative)
        v = ~v + 1;
    return static_cast<std::uint32_t>(v);
}

// More integer digits than any field can hold: the value is out of range whatever follows.
constexpr std::size_t kMaxIntegerDigits = 15;

// The fen of an amount text as toCents reads it, without wrapping; nothing when beyond the 32-bit field.
std::optional<std::uint64_t> centsInRange(const char* text)
{
    DecimalDigits d = decimalDigits(text);
    if (d.negative)
        return wire::toCents(text); // not an amount the forms produce; sent as before
    std::string digits = std::to_string(d.integer);
    if (digits.size() > kMaxIntegerDigits)
        return std::nullopt;
    std::uint64_t fen = d.integer * 100;
    for (std::size_t i = 0; i < 2 && i < d.fraction.size(); ++i)
        fen += static_cast<std::uint64_t>(d.fraction[i] - '0') * (i == 0 ? 10 : 1);
    if (fen > VARNOX_MAX_AMOUNT_FEN)
        return std::nullopt;
    return fen;
}

// The integer digits of a decimal text as read, counted without the overflow of the 64-bit accumulator.
std::size_t integerDigits(const char* text)
{
    const char* s = text;
    while (std::isspace(static_cast<unsigned char>(*s)) || *s == '+' || *s == '-')
        ++s;
    while (*s == '0' && std::isdigit(static_cast<unsigned char>(s[1])))
        ++s;
    std::size_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(s[n])))
        ++n;
    return n;
}

bool quantityFits(const std::string& qty, ItemForm form)
{
    DecimalDigits d = decimalDigits(qty.c_str());
    if (d.negative)
        return true; // as for amounts: left as it was
    const char* point = std::strchr(qty.c_str(), '.');
    const std::size_t decimals = point ? std::strlen(point + 1) : 0;
    const std::size_t scale = form == ItemForm::Plain ? 2 : decimals;
    if (integerDigits(qty.c_str()) + scale > kMaxIntegerDigits)
        return false;
    std::uint64_t v = d.integer;
    for (std::size_t i = 0; i < scale; ++i)
        v = v * 10 + (i < d.fraction.size() ? static_cast<std::uint64_t>(d.fraction[i] - '0') : 0);
    return v <= (form == ItemForm::Plain ? VARNOX_MAX_QUANTITY_HUNDREDTHS : VARNOX_MAX_SCALED_QUANTITY);
}

// Checks every item's quantity, amount and unit price and the total of the amounts against their fields.
RequestRefusal checkRanges(const char* items, long count, std::size_t stride, ItemForm form)
{
    std::uint64_t total = 0;
    for (long i = 0; i < count; ++i) {
        const char* item = items + static_cast<std::size_t>(i) * stride;
        if (!quantityFits(field(item + kQuantityAt, kQuantitySize), form))
            return RequestRefusal::QuantityRange;
        auto amount = centsInRange(field(item + kAmountAt, kAmountSize).c_str());
        if (!amount)
            return RequestRefusal::AmountRange;
        if (form == ItemForm::WithUnitPrice && !centsInRange(field(item + kPriceAt, kPriceSize).c_str()))
            return RequestRefusal::AmountRange;
        total += *amount;
    }
    return total > VARNOX_MAX_AMOUNT_FEN ? RequestRefusal::AmountRange : RequestRefusal::None;
}

struct Layout {
    std::size_t header;   // bytes before the first item
    std::size_t itemSize; // request bytes per item
    std::size_t stride;   // record bytes per item
};

Layout layoutOf(InvoiceKind kind, ItemForm form)
{
    bool priced = form == ItemForm::WithUnitPrice;
    return {kind == InvoiceKind::Return ? 47u : 43u, priced ? 33u : 29u, priced ? 84u : 64u};
}

std::size_t putItem(const char* item, ItemForm form, std::uint8_t* out)
{
    std::uint8_t* p = out;
    std::memcpy(p, item, kNameSize);
    p += kNameSize;
    std::string qty = field(item + kQuantityAt, kQuantitySize);
    if (form == ItemForm::Plain) {
        wire::putBe(p, quantity::hundredths(qty.c_str()), 4);
    } else {
        quantity::Scaled q = quantity::scaled(qty.c_str());
        p[0] = q.decimals;
        wire::putBe(p + 1, q.value, 3);
    }
    p += 4;
    *p++ = static_cast<std::uint8_t>(wire::decimalValue(field(item + kTaxItemAt, kTaxItemSize).c_str()));
    wire::putBe(p, wire::toCents(field(item + kAmountAt, kAmountSize).c_str()), 4);
    p += 4;
    if (form == ItemForm::WithUnitPrice) {
        wire::putBe(p, wire::toCents(field(item + kPriceAt, kPriceSize).c_str()), 4);
        p += 4;
    }
    return static_cast<std::size_t>(p - out);
}

} // namespace

namespace quantity {

std::uint32_t hundredths(const char* text) { return scaledValue(decimalDigits(text), 2); }

Scaled scaled(const char* text)
{
    const char* point = std::strchr(text, '.');
    std::size_t decimals = point ? std::strlen(point + 1) : 0;
    return {static_cast<std::uint8_t>(decimals), scaledValue(decimalDigits(text), decimals)};
}

} // namespace quantity

InvoiceRequest buildInvoiceRequest(const char* record, InvoiceKind kind, ItemForm form, std::uint8_t* out,
                                   std::size_t capacity)
{
    Layout layout = layoutOf(kind, form);
    long count = wire::decimalValue(field(record + kCountAt, kCountSize).c_str());
    if (count < 0 || layout.header + static_cast<std::size_t>(count) * layout.itemSize > capacity)
        return {0, RequestRefusal::ItemCount};
    if (RequestRefusal r = checkRanges(record + kItemsAt, count, layout.stride, form); r != RequestRefusal::None)
        return {0, r};

    std::memset(out, 0, capacity);
    std::size_t p = 0;
    if (kind == InvoiceKind::Return) {
        long returned = wire::decimalValue(field(record + kReturnedNoAt, kReturnedNoSize).c_str());
        wire::putBe(out, static_cast<std::uint32_t>(returned), 4);
        p = 4;
    }
    wire::putBe(out + p, static_cast<std::uint32_t>(wire::decimalValue(field(record + kCodeAt, kCodeSize).c_str())), 2);
    p += 2;
    std::memcpy(out + p, record + kCustomerAt, kCustomerSize);
    p += kCustomerSize;
    out[p++] = static_cast<std::uint8_t>(count);
    for (long i = 0; i < count; ++i)
        p += putItem(record + kItemsAt + static_cast<std::size_t>(i) * layout.stride, form, out + p);
    return {p, RequestRefusal::None};
}

} // namespace varnox
