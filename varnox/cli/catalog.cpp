// SPDX-License-Identifier: MIT
#include "catalog.h"

#include <algorithm>

namespace varnox_cli {

namespace {

// Folds only the ASCII capitals A to Z. Every other byte, including the bytes of UTF-8 or GBK
// sequences, must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // The size check comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

// The order of this list is the order the help lists the families and the order both lookups
// search. A name present in two families is found in the earlier one.
Catalog::Catalog()
    : families_{connectionCommands(),  setupCommands(),     stockCommands(),      issuingCommands(),
                declarationCommands(), retrievalCommands(), inspectionCommands(), operatorCommands()}
{
}

// Searches every family linearly and returns the first exact match. The pointer stays valid as
// long as the Catalog does, because families_ is only filled here at construction.
const CliCommand* Catalog::find(std::string_view name) const
{
    for (const auto& family : families_)
        for (const auto& c : family.commands)
            if (c.name == name)
                return &c;
    return nullptr;
}

// "GET" finds "get" here, while find would return nullptr for it.
const CliCommand* Catalog::findIgnoringCase(std::string_view name) const
{
    for (const auto& family : families_)
        for (const auto& c : family.commands)
            if (equalIgnoringCase(c.name, name))
                return &c;
    return nullptr;
}

} // namespace varnox_cli
