// SPDX-License-Identifier: MIT
#include "link/port_names.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace varnox {

int comPortNumber(const char* name)
{
    // The name needs at least one character after "com", so "com" alone gives 0.
    if (!isSerialPortName(name) || !name[3])
        return 0;
    int n = 0;
    for (const char* p = name + 3; *p; ++p) {
        // Testing n > 9999 before adding a digit caps n at 99999: "com99999" passes, while
        // "com100000" returns 0 at its sixth digit.
        if (!std::isdigit(static_cast<unsigned char>(*p)) || n > 9999)
            return 0;
        n = n * 10 + (*p - '0');
    }
    return n;
}

bool isSerialPortName(const char* name) { return name && std::strncmp(name, "com", 3) == 0; }

std::string serialDevicePath(const char* name, const PortPaths& mapped)
{
    const int n = comPortNumber(name);
    // Names not of the comN form are returned as given, and a null name gives an empty path.
    if (n <= 0)
        return name ? name : "";
    if (const auto it = mapped.find(n); it != mapped.end())
        return it->second;
    std::string var = "VARNOX_COM" + std::to_string(n);
    if (const char* fromEnvironment = std::getenv(var.c_str()); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    // With no mapping and no variable set, "com1" becomes /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(n - 1);
}

} // namespace varnox
