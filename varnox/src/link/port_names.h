// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace varnox {

// True for a name that takes the serial branch: its first three bytes are "com" (lower case).
bool isSerialPortName(const char* name);
// "comN" -> $VARNOX_COMN, else /dev/ttyS<N-1>; any other name is a device path used as given.
std::string serialDevicePath(const char* name);

} // namespace varnox
