#pragma once

// The issuing request built from the caller's invoice record (fixed-offset GBK texts).
#include <cstddef>
#include <cstdint>
#include <optional>

namespace varnox {

enum class InvoiceKind { Normal, Return };
enum class ItemForm { Plain, WithUnitPrice };

// Writes the request into out (room for `capacity` bytes, cleared first) and returns its length; nullopt when
// the record's item count is negative or its items do not fit.
std::optional<std::size_t> buildInvoiceRequest(const char* record, InvoiceKind kind, ItemForm form, std::uint8_t* out,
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
