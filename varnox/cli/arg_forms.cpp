// SPDX-License-Identifier: MIT
#include "arg_forms.h"

#include "core/gbk.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace varnox_cli {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// digitsOnly rejects the empty string; hexOnly also needs exactly n characters, in either letter
// case.
bool digitsOnly(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }
bool hexOnly(std::string_view s, std::size_t n) { return s.size() == n && std::all_of(s.begin(), s.end(), isHex); }

// Device texts are GBK: a Chinese character takes two bytes of a fixed field.
std::size_t gbkBytes(std::string_view utf8) { return varnox::utf8ToGbk(utf8).size(); }

// The value of up to 9 decimal digits; callers check the digits first.
unsigned smallNumber(std::string_view digits)
{
    // No overflow check: callers limit the digit count first, for example to three digits for a
    // tax item.
    unsigned v = 0;
    for (char c : digits)
        v = v * 10 + static_cast<unsigned>(c - '0');
    return v;
}

// Always yields at least one part: "" gives one empty part, "a;;b" gives "a", "", "b", and a
// trailing separator gives a trailing empty part, which the item checks then reject.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

// A decimal text "123" or "123.45": integer digits and fraction digits.
struct Decimal {
    std::string_view integer;
    std::string_view fraction;
};

std::optional<Decimal> decimal(std::string_view s)
{
    std::size_t point = s.find('.');
    // The integer part must be a non-empty run of digits, so ".5" fails. With a point present the
    // fraction must be digits too, so "12." and "1.2.3" fail.
    Decimal d{s.substr(0, point), point == std::string_view::npos ? std::string_view{} : s.substr(point + 1)};
    if (!digitsOnly(d.integer) || (point != std::string_view::npos && !digitsOnly(d.fraction)))
        return std::nullopt;
    return d;
}

// integer * 10^scale plus the first `scale` fraction digits, or nothing once it passes `limit`.
std::optional<std::uint64_t> scaled(const Decimal& d, std::size_t scale, std::uint64_t limit)
{
    // The limit is checked after every digit; because v never passes the limit before the next
    // multiply, the uint64 cannot overflow. Fraction digits past `scale` are ignored and missing
    // ones count as 0: "12.5" at scale 2 gives 1250.
    std::uint64_t v = 0;
    auto push = [&](char c) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        return v <= limit;
    };
    for (char c : d.integer)
        if (!push(c))
            return std::nullopt;
    for (std::size_t i = 0; i < scale; ++i)
        if (!push(i < d.fraction.size() ? d.fraction[i] : '0'))
            return std::nullopt;
    return v;
}

// 0xFFFFFFFF fen is 4294967295 fen, the 42949672.95 yuan named in the amount message.
constexpr std::uint64_t kMaxFen = 0xFFFFFFFFu;     // amounts travel as 32-bit counts of fen
constexpr std::uint64_t kMaxScaledQty = 0xFFFFFFu; // a priced item's quantity: 24 bits with its decimals
constexpr std::size_t kRecordTextMax = 19;         // a 20-byte text field of the invoice record
constexpr std::size_t kItemNameBytes = 20;

std::string yuanProblem(std::string_view s)
{
    auto d = decimal(s);
    // A third decimal fails here: "12.505" has a fraction of size 3.
    if (!d || d->fraction.size() > 2 || (s.find('.') != std::string_view::npos && d->fraction.empty()))
        return "is not an amount in yuan such as 12 or 12.50 (at most two decimals)";
    if (!scaled(*d, 2, kMaxFen))
        return "is more than 42949672.95 yuan";
    return {};
}

std::string quantityProblem(std::string_view s, bool priced)
{
    auto d = decimal(s);
    if (!d || s.size() > kRecordTextMax)
        return "is not a quantity such as 2 or 1.5";
    // A priced quantity is scaled by its own decimals, so "1.5" becomes 15 and is checked against
    // 24 bits. Otherwise it is scaled by two decimals against the fen limit.
    bool fits = priced ? scaled(*d, d->fraction.size(), kMaxScaledQty).has_value() : scaled(*d, 2, kMaxFen).has_value();
    return fits ? std::string{} : "is too large a quantity";
}

std::string itemProblem(std::string_view item, bool priced)
{
    // Checks run in field order and the first problem is returned. Its phrase completes a
    // sentence, giving for example "has a quantity that is too large a quantity".
    std::vector<std::string_view> f = split(item, ',');
    std::size_t expected = priced ? 5 : 4;
    if (f.size() != expected)
        return "has " + std::to_string(f.size()) + " fields, not " + std::to_string(expected) +
               (priced ? " (name,quantity,tax-item,amount,unit-price)" : " (name,quantity,tax-item,amount)");
    // The limit counts GBK bytes, so 10 Chinese characters fill the 20 bytes.
    if (f[0].empty() || gbkBytes(f[0]) > kItemNameBytes)
        return "has a name that is empty or longer than 20 bytes (10 Chinese characters)";
    if (auto p = quantityProblem(f[1], priced); !p.empty())
        return "has a quantity that " + p;
    // The three-digit limit comes before smallNumber, which keeps the value small; 256 to 999 then
    // fail on the range.
    if (!digitsOnly(f[2]) || f[2].size() > 3 || smallNumber(f[2]) > 255)
        return "has a tax item that is not a number from 0 to 255";
    if (auto p = yuanProblem(f[3]); !p.empty())
        return "has an amount that " + p;
    if (priced)
        if (auto p = yuanProblem(f[4]); !p.empty())
            return "has a unit price that " + p;
    return {};
}

// The flags are template parameters, so each form below gets a plain function with its own limit.
// The count is checked before any item, an empty text becomes one empty item that fails the field
// count, and items are numbered from 1 in the message.
template <bool priced, std::size_t maxItems> std::string itemsProblem(std::string_view s)
{
    std::vector<std::string_view> list = split(s, ';');
    if (list.size() > maxItems)
        return "has " + std::to_string(list.size()) + " items; a request takes at most " + std::to_string(maxItems);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (auto p = itemProblem(list[i], priced); !p.empty())
            return "item " + std::to_string(i + 1) + " " + p;
    return {};
}

std::string portProblem(std::string_view s)
{
    return !s.empty() && s.size() <= 19 ? std::string{} : "is not a port name of 1 to 19 characters";
}

std::string dateProblem(std::string_view s)
{
    bool shape = s.size() == 10 && s[4] == '-' && s[7] == '-' && digitsOnly(s.substr(0, 4)) &&
                 digitsOnly(s.substr(5, 2)) && digitsOnly(s.substr(8, 2));
    if (!shape)
        return "is not a date of the form yyyy-mm-dd";
    unsigned month = smallNumber(s.substr(5, 2));
    unsigned day = smallNumber(s.substr(8, 2));
    // Month and day are checked only against 1..12 and 1..31, not per month, so 2024-02-31 passes.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 ? std::string{} : "is not a calendar date";
}

std::string timeProblem(std::string_view s)
{
    if (s.size() != 5 || s[2] != ':' || !digitsOnly(s.substr(0, 2)) || !digitsOnly(s.substr(3, 2)))
        return "is not a time of the form hh:mm";
    return smallNumber(s.substr(0, 2)) <= 23 && smallNumber(s.substr(3, 2)) <= 59 ? std::string{}
                                                                                  : "is not a time of day";
}

std::string invoiceNumberProblem(std::string_view s)
{
    // Up to eight digits, so "12" passes as well as "00000012".
    return digitsOnly(s) && s.size() <= 8 ? std::string{} : "is not an invoice number of up to eight digits";
}

std::string rollIndexProblem(std::string_view s)
{
    // The digit limit comes before the value check; "0" and "256" are both rejected.
    bool ok = digitsOnly(s) && s.size() <= 3 && smallNumber(s) >= 1 && smallNumber(s) <= 255;
    return ok ? std::string{} : "is not a position from 1 to 255 in the list of distributed rolls";
}

std::string invoiceCodeProblem(std::string_view s)
{
    return hexOnly(s, 20) ? std::string{} : "is not an invoice code of 20 hexadecimal digits";
}

std::string pinProblem(std::string_view s)
{
    return hexOnly(s, 8) ? std::string{} : "is not a PIN of 8 hexadecimal digits";
}

std::string mediumProblem(std::string_view s)
{
    return s == "0" || s == "1" ? std::string{} : "is neither 0 (card) nor 1 (removable disk)";
}

std::string operatorNameProblem(std::string_view s)
{
    return !s.empty() && gbkBytes(s) <= 9 ? std::string{}
                                          : "is not an operator name of 1 to 9 bytes (4 Chinese characters)";
}

std::string operatorCodeProblem(std::string_view s)
{
    return digitsOnly(s) && s.size() <= 4 ? std::string{} : "is not an operator code of 1 to 4 digits";
}

std::string operatorRecordNameProblem(std::string_view s)
{
    return !s.empty() && gbkBytes(s) <= 11 ? std::string{}
                                           : "is not an operator name of 1 to 11 bytes (5 Chinese characters)";
}

std::string levelProblem(std::string_view s)
{
    return s.size() == 1 && isDigit(s[0]) ? std::string{} : "is not a single digit";
}

std::string passwordProblem(std::string_view s)
{
    return hexOnly(s, 6) ? std::string{} : "is not a password of 6 hexadecimal digits";
}

std::string customerProblem(std::string_view s)
{
    // An empty customer passes, since it takes 0 bytes.
    return gbkBytes(s) <= 40 ? std::string{} : "is longer than 40 bytes (20 Chinese characters)";
}

std::string storeKeyProblem(std::string_view s) { return s.empty() ? "is empty" : std::string{}; }

const char* const kItemsText =
    "items separated by ';', each name,quantity,tax-item,amount: name up to 20 bytes (10 Chinese characters), "
    "quantity a decimal number (2 or 1.5), tax-item the device's tax item number (get_tax_infCmd lists them), "
    "amount the line's amount in yuan as 0.00 text with at most two decimals; at most 33 items (32 on a return). "
    "Example: 办公用品,2,1,20.00;打印纸,1,1,30.00";
const char* const kPricedItemsText =
    "items separated by ';', each name,quantity,tax-item,amount,unit-price: as items, with the unit price in "
    "yuan as 0.00 text; at most 29 items (28 on a return). Example: 办公用品,2,1,20.00,10.00";

} // namespace

namespace forms {

// Each form pairs an argument name and its help text with one of the checkers above, which returns
// an empty string for an acceptable value.
const ArgForm port{"port",
                   "com1, com2, ... a serial port (the device file named by VARNOX_COM1, VARNOX_COM2, ...; "
                   "default /dev/ttyS0, ...); any other name, such as usb, the USB link",
                   portProblem};
const ArgForm date{"date", "yyyy-mm-dd, e.g. 2024-03-31", dateProblem};
const ArgForm time{"time", "hh:mm on the 24-hour clock, e.g. 09:05", timeProblem};
const ArgForm invoiceNumber{"invoice-number",
                            "up to eight digits, as the device prints them with leading zeros (00000012); "
                            "12 means the same",
                            invoiceNumberProblem};
const ArgForm rollIndex{"roll", "1, 2, ...: the position of a roll in the list the last send_deliver_invCmd printed",
                        rollIndexProblem};
const ArgForm invoiceCode{"invoice-code", "20 hexadecimal digits, e.g. 11000613200000000001", invoiceCodeProblem};
const ArgForm pin{"pin", "the card's PIN, 8 hexadecimal digits, e.g. 12345678", pinProblem};
const ArgForm medium{"medium", "0 the card, 1 the removable disk", mediumProblem};
const ArgForm operatorName{"operator-name", "1 to 9 bytes (a Chinese character takes 2), e.g. 开票员",
                           operatorNameProblem};
const ArgForm operatorCode{"operator-code", "1 to 4 digits, e.g. 1", operatorCodeProblem};
const ArgForm operatorRecordName{"name", "the operator's name, 1 to 11 bytes (a Chinese character takes 2)",
                                 operatorRecordNameProblem};
const ArgForm level{"level", "one digit, 0 the lowest authority", levelProblem};
const ArgForm password{"password", "6 hexadecimal digits, e.g. 123456", passwordProblem};
const ArgForm customer{"customer",
                       "the payer's name, up to 40 bytes (a Chinese character takes 2); quote it "
                       "when it has blanks",
                       customerProblem};
const ArgForm storeKey{"key", "a key of the result store, e.g. machineInfo_machineNo (case does not matter)",
                       storeKeyProblem};
// The item limits passed to itemsProblem are 33 and 29, and one fewer on a return.
const ArgForm items{"items", kItemsText, itemsProblem<false, 33>};
const ArgForm returnItems{"items", kItemsText, itemsProblem<false, 32>};
const ArgForm pricedItems{"priced-items", kPricedItemsText, itemsProblem<true, 29>};
const ArgForm returnPricedItems{"priced-items", kPricedItemsText, itemsProblem<true, 28>};

// Lists every form except returnItems and returnPricedItems, which share their names with items
// and pricedItems.
std::vector<const ArgForm*> all()
{
    return {&port,  &date,        &time,    &invoiceNumber, &invoiceCode,  &rollIndex,    &customer,
            &items, &pricedItems, &medium,  &pin,           &operatorName, &operatorCode, &operatorRecordName,
            &level, &password,    &storeKey};
}

} // namespace forms

} // namespace varnox_cli
