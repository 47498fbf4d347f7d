// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>

namespace varnox {

// True for a name that takes the serial branch: its first three bytes are "com" (lower case).
bool isSerialPortName(const char* name);
// The N of "comN" (N from 1 to 99999), or 0 when the name is not of that form.
int comPortNumber(const char* name);

// The device paths a program mapped serial port names to, keyed by N of "comN".
using PortPaths = std::map<int, std::string>;

// "comN" -> its mapping, else $VARNOX_COMN (tools and tests map ports this way), else /dev/ttyS<N-1>; any other
// name is a device path used as given.
std::string serialDevicePath(const char* name, const PortPaths& mapped = {});

} // namespace varnox
