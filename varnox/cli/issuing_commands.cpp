// SPDX-License-Identifier: MIT
// Invoice issuing commands of varnox-cli. Items are given as one argument:
//   name,quantity,taxItem,amount[,unitPrice];name,...
#include "cli_command.h"
#include "varnox.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

namespace varnox_cli {

namespace {

// Splits on each separator with std::getline, which yields nothing for empty text and drops a
// trailing empty piece: "a;b;" gives two parts, "" gives none, and "a;;b" keeps the empty middle
// part.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// Copies a text into a fixed field: the raw fields (names) may fill it, the others keep their terminator.
void putField(std::string& record, std::size_t at, std::size_t size, const std::string& value, bool raw = false)
{
    // The record is zero-filled beforehand, so copying at most size-1 bytes leaves the field's
    // last byte as its terminator, while a raw field may take all size bytes. Longer values are
    // cut without notice: a 12-character value in the 10-byte field keeps 9 characters and the
    // zero.
    std::memcpy(record.data() + at, value.data(), std::min(value.size(), raw ? size : size - 1));
}

// The caller's invoice record: fixed-offset texts, items of 84 bytes with unit price, 64 without.
std::string invoiceRecord(const std::string& returnedNo, const std::string& customer, const std::string& items,
                          bool priced)
{
    std::vector<std::string> list = split(items, ';');
    // The 90-byte header holds the returned number at 0-19, the fixed "00" at 20-29, the customer
    // at 30-69 and the item count at 70-89. Items follow it at 90 + stride * i.
    std::size_t stride = priced ? 84 : 64;
    // For example, two unpriced items give 90 + 64 * 2 = 218 bytes. An empty items text gives no
    // parts, a count of "0" and a 90-byte record.
    std::string record(90 + stride * list.size(), '\0');
    // A normal invoice passes an empty returned number, so this field stays all zeros.
    putField(record, 0, 20, returnedNo);
    putField(record, 20, 10, "00");
    putField(record, 30, 40, customer, true);
    putField(record, 70, 20, std::to_string(list.size()));
    // Item layout: name at 0-19 (raw), quantity at 20-39, tax item at 40-43, amount at 44-63, and
    // for priced items the unit price at 64-83. The unpriced stride of 64 ends just after the
    // amount.
    const std::size_t offsets[] = {0, 20, 40, 44, 64};
    const std::size_t sizes[] = {20, 20, 4, 20, 20};
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::vector<std::string> f = split(list[i], ',');
        std::size_t at = 90 + stride * i;
        // Comma fields beyond four (five when priced) are ignored, and missing ones stay zero. The
        // second item of an unpriced list starts at 90 + 64 = 154.
        for (std::size_t k = 0; k < f.size() && k < (priced ? 5u : 4u); ++k)
            putField(record, at + offsets[k], sizes[k], f[k], k == 0);
    }
    return record;
}

// Builds one of the four issuing commands. isReturn adds a leading returned-number argument and
// picks the return item forms; priced picks the item forms and the record layout with unit price.
CliCommand issuing(const char* name, std::string summary, int (*issue)(char*, const char*), bool isReturn, bool priced)
{
    const ArgForm* itemForm = priced ? (isReturn ? &forms::returnPricedItems : &forms::pricedItems)
                                     : (isReturn ? &forms::returnItems : &forms::items);
    std::vector<ArgSpec> args = {{"customer", &forms::customer}, {priced ? "priced-items" : "items", itemForm}};
    if (isReturn)
        args.insert(args.begin(), {"returned-number", &forms::invoiceNumber});
    return {name, std::move(summary), args, [issue, isReturn, priced](const Args& a) {
                // The argument positions follow the list built above: a return invoice takes
                // number, customer and items, while a normal one takes customer and items.
                std::string record =
                    isReturn ? invoiceRecord(a[0], a[1], a[2], priced) : invoiceRecord("", a[0], a[1], priced);
                MessageBuffer m;
                Outcome o = outcome(issue(m.text, record.data()), m);
                // The sealed data is read only for a result of exactly 1. Higher results still
                // count as success for the session but print none of it.
                if (o.result == 1)
                    readFields(o, get_make_normal_invoice_returnData_element,
                               {"machineNo", "userName", "userCode", "waterCode", "makeInvDateTime"});
                return o;
            }};
}

// Appended to each of the four issuing summaries, so they all end with the same sentence.
const char* const kIssued = " On success it prints the data the device sealed the invoice with: machine number, "
                            "taxpayer, tax-control code (waterCode) and time.";

} // namespace

CommandFamily issuingCommands()
{
    return {
        "Invoice issuing",
        {
            {"send_current_invCmd",
             "Reads the number of the current blank invoice, the next one to be issued. Result 2: the invoices "
             "are used up.",
             {},
             [](const Args&) {
                 MessageBuffer m;
                 // Both outputs get 32 zeroed bytes, but only the number is printed; the code is
                 // not shown.
                 char code[32] = {};
                 char number[32] = {};
                 Outcome o = outcome(send_current_invCmd(m.text, code, number), m);
                 if (o.result == 1)
                     o.values.emplace_back("invoiceNo", number);
                 return o;
             }},
            issuing("make_normal_invoiceCmd",
                    std::string("Issues a normal invoice on the current blank invoice, items without unit price.") +
                        kIssued,
                    make_normal_invoiceCmd, false, false),
            issuing("make_normal_invoiceCmd_fuhe",
                    std::string("Issues a normal invoice on the current blank invoice, items with unit price.") +
                        kIssued,
                    make_normal_invoiceCmd_fuhe, false, true),
            issuing("make_return_invoiceCmd",
                    std::string("Issues a return invoice against an issued normal invoice, items without unit "
                                "price; the amounts are those given back.") +
                        kIssued,
                    make_return_invoiceCmd, true, false),
            issuing("make_return_invoiceCmd_fuhe",
                    std::string("Issues a return invoice against an issued normal invoice, items with unit price; "
                                "the amounts are those given back.") +
                        kIssued,
                    make_return_invoiceCmd_fuhe, true, true),
            plainCommand("abolish_invoiceCmd",
                         "Voids the current blank invoice: the number the last send_current_invCmd of this session "
                         "read, so run that first.",
                         abolish_invoiceCmd),
            {"Get_watercode",
             "Reads a 20-digit water code.",
             {},
             [](const Args&) {
                 MessageBuffer m;
                 // The 32 zeroed bytes leave room for the 20 digits and a terminator.
                 char out[32] = {};
                 Outcome o = outcome(Get_watercode(m.text, out), m);
                 if (o.result == 1)
                     o.values.emplace_back("waterCode", out);
                 return o;
             }},
        },
    };
}

} // namespace varnox_cli
