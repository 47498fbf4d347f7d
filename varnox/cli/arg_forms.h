// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnox_cli {

// The form an argument's text must have before it goes to the library. The library reads its texts
// leniently (a date "2024/1/5" or an amount "12.345" turn silently into other values), so the tool refuses
// such texts with a usage error instead of sending what the technician did not mean.
struct ArgForm {
    const char* name;                              // the form's name in the help's list of forms
    const char* description;                       // the form in words, with an example
    std::string (*problem)(std::string_view text); // why the UTF-8 text does not have the form; empty if it has
};

namespace forms {

extern const ArgForm port;
extern const ArgForm date;
extern const ArgForm time;
extern const ArgForm invoiceNumber;
extern const ArgForm rollIndex;
extern const ArgForm invoiceCode;
extern const ArgForm pin;
extern const ArgForm medium;
extern const ArgForm operatorName;
extern const ArgForm operatorCode;
extern const ArgForm operatorRecordName;
extern const ArgForm level;
extern const ArgForm password;
extern const ArgForm customer;
extern const ArgForm storeKey;
// Item lists: the four issuing commands differ in the item layout and in how many items fit a request.
extern const ArgForm items;
extern const ArgForm returnItems;
extern const ArgForm pricedItems;
extern const ArgForm returnPricedItems;

// Every form once per name, in the order the help lists them.
std::vector<const ArgForm*> all();

} // namespace forms

} // namespace varnox_cli
