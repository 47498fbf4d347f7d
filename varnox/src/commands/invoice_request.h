// SPDX-License-Identifier: MIT
#pragma once

// The issuing request built from the caller's invoice record (fixed-offset GBK texts).
#include <cstddef>
#include <cstdint>
#include <optional>

namespace varnox {

enum class InvoiceKind { Normal, Return };
enum class ItemForm { Plain, WithUnitPrice };

// Why a record was not turned into a request.
enum class RequestRefusal {
    None,
    ItemCount,     // negative, or more items than the request area holds
    AmountRange,   // an amount, a unit price or the invoice total beyond its 32-bit field
    QuantityRange, // a quantity beyond its field
};

struct InvoiceRequest {
    std::size_t length = 0;
    RequestRefusal refusal = RequestRefusal::None;
    explicit operator bool() const { return refusal == RequestRefusal::None; }
};

// Writes the request into out (room for `capacity` bytes, cleared first) and returns its length, or why it
// cannot be built; a value that its field cannot hold is refused, never cut to the field's width.
InvoiceRequest buildInvoiceRequest(const char* record, InvoiceKind kind, ItemForm form, std::uint8_t* out,
                                   std::size_t capacity);

namespace quantity {
// Quantity text to hundredths, truncated toward zero: "2.567" -> 256.
std::uint32_t hundredths(const char* text);
// Quantity with its own number of decimals: d = characters after the first '.', value = quantity * 10^d.
struct Scaled {
    std::uint8_t decimals;
    std::uint32_t value;
};
Scaled scaled(const char* text);
} // namespace quantity

} // namespace varnox
