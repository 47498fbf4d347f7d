#include "commands/invoice_request.h"

#include "core/wire.h"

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

std::optional<std::size_t> buildInvoiceRequest(const char* record, InvoiceKind kind, ItemForm form, std::uint8_t* out,
                                               std::size_t capacity)
{
    Layout layout = layoutOf(kind, form);
    long count = wire::decimalValue(field(record + kCountAt, kCountSize).c_str());
    if (count < 0 || layout.header + static_cast<std::size_t>(count) * layout.itemSize > capacity)
        return std::nullopt;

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
    return p;
}

} // namespace varnox
