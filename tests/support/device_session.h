// SPDX-License-Identifier: MIT
#pragma once

// Brings a fresh simulated device, through the library, to where it can issue invoices.
#include <string>
#include <vector>

namespace devsim::testing {

// device_onlineCmd on `port`, then Begin_Init, device_initCmd and an operator login.
bool initialiseDevice(const char* port, std::string& error);
// Takes the rolls from the user card and enters the first `count` of them.
bool enterRolls(int count, std::string& error);

// One goods line of an invoice record, texts in UTF-8.
struct Line {
    const char* name;
    const char* quantity;
    int taxItem;
    const char* amount;
    const char* price;
};

// The caller's invoice record: returned number, code, customer, item count, then the items (84 bytes each when
// priced, for the "_fuhe" commands, else 64).
std::vector<char> invoiceRecord(const char* returned, const char* customer, const std::vector<Line>& lines,
                                bool priced);

} // namespace devsim::testing
