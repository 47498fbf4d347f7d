#pragma once

// Brings a fresh simulated device, through the library, to where it can issue invoices.
#include <string>

namespace devsim::testing {

// device_onlineCmd on `port`, then Begin_Init, device_initCmd and an operator login.
bool initialiseDevice(const char* port, std::string& error);
// Takes the rolls from the user card and enters the first `count` of them.
bool enterRolls(int count, std::string& error);

} // namespace devsim::testing
