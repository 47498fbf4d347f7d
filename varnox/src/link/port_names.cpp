// SPDX-License-Identifier: MIT
#include "link/port_names.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace varnox {
namespace {

// The N of "comN", or 0 when the name is not of that form.
int comNumber(const char* name)
{
    if (!isSerialPortName(name) || !name[3])
        return 0;
    int n = 0;
    for (const char* p = name + 3; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)) || n > 9999)
            return 0;
        n = n * 10 + (*p - '0');
    }
    return n;
}

} // namespace

bool isSerialPortName(const char* name) { return name && std::strncmp(name, "com", 3) == 0; }

std::string serialDevicePath(const char* name)
{
    int n = comNumber(name);
    if (n <= 0)
        return name ? name : "";
    std::string var = "VARNOX_COM" + std::to_string(n);
    if (const char* mapped = std::getenv(var.c_str()); mapped && *mapped)
        return mapped;
    return "/dev/ttyS" + std::to_string(n - 1);
}

} // namespace varnox
