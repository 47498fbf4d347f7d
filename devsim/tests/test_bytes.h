// SPDX-License-Identifier: MIT
#pragma once

#include "protocol/bytes.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace devsim::testing {

// "4F 4B 00 04" -> bytes.
inline Bytes hex(const std::string& text)
{
    Bytes b;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        b.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    return b;
}

inline std::string hexOf(const Bytes& b)
{
    std::string out;
    // Room for two hex digits and the terminating NUL.
    char buf[4];
    for (std::uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02X", v);
        // A space goes before every byte except the first, so there is no leading or trailing
        // blank.
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace devsim::testing
