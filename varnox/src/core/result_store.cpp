// SPDX-License-Identifier: MIT
#include "core/result_store.h"

#include <algorithm>

namespace varnox {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

} // namespace

bool ResultStore::set(std::string_view key, std::string_view value)
{
    // An empty key is refused and nothing is written.
    if (key.empty())
        return false;
    // Matching here is exact, so "Key" and "key" make two entries. get ignores case and then
    // returns whichever of them was inserted first.
    for (auto& e : entries_) {
        if (e.key == key) {
            e.value.assign(value);
            return true;
        }
    }
    entries_.push_back({std::string(key), std::string(value)});
    return true;
}

std::optional<std::string_view> ResultStore::get(std::string_view key) const
{
    // Entries are scanned in insertion order, and the first case-insensitive match wins.
    for (const auto& e : entries_) {
        if (equalsIgnoringAsciiCase(e.key, key))
            return std::string_view(e.value);
    }
    return std::nullopt;
}

} // namespace varnox
