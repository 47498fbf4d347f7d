// SPDX-License-Identifier: MIT
#include "state/device_state.h"

namespace devsim {
namespace {

using nlohmann::json;

json cardJson(const CardSlot& c) { return json{{"inserted", c.inserted}, {"content", c.content}}; }

// An absent key leaves the field at its current value. A present key of the wrong type makes
// get_to throw.
template <typename T> void read(const json& j, const char* key, T& into)
{
    if (auto it = j.find(key); it != j.end())
        it->get_to(into);
}

// A missing slot object leaves the whole slot at its defaults, and each of its two keys is
// optional on its own.
void readCard(const json& j, const char* key, CardSlot& into)
{
    auto it = j.find(key);
    if (it == j.end())
        return;
    read(*it, "inserted", into.inserted);
    read(*it, "content", into.content);
}

} // namespace

json toJson(const DeviceState& s)
{
    // The format number is written, but fromJson does not read it.
    return json{
        {"format", DeviceState::kFormatVersion},
        {"machine",
         {{"machineNo", s.machineNo},
          {"manufactureDate", s.manufactureDate},
          {"hardwareVersion", s.hardwareVersion},
          {"softwareVersion", s.softwareVersion}}},
        {"initialised", s.initialised},
        {"clockOffsetSeconds", s.clockOffsetSeconds},
        {"cards", {{"tax", cardJson(s.taxCard)}, {"user", cardJson(s.userCard)}, {"admin", cardJson(s.adminCard)}}},
        {"rolls", s.rolls},
        {"invoices", s.invoices},
        {"declarations", s.declarations},
        {"operators", s.operators},
        {"eventLog", s.eventLog},
        {"extra", s.extra},
    };
}

DeviceState fromJson(const json& j)
{
    // Starting from a default DeviceState is what lets missing keys keep their defaults. For
    // example, a file holding only {"initialised": true} loads the default machine data and empty
    // record arrays.
    DeviceState s;
    if (auto m = j.find("machine"); m != j.end()) {
        read(*m, "machineNo", s.machineNo);
        read(*m, "manufactureDate", s.manufactureDate);
        read(*m, "hardwareVersion", s.hardwareVersion);
        read(*m, "softwareVersion", s.softwareVersion);
    }
    read(j, "initialised", s.initialised);
    read(j, "clockOffsetSeconds", s.clockOffsetSeconds);
    // The cards object may be absent, and so may each slot within it.
    if (auto c = j.find("cards"); c != j.end()) {
        readCard(*c, "tax", s.taxCard);
        readCard(*c, "user", s.userCard);
        readCard(*c, "admin", s.adminCard);
    }
    read(j, "rolls", s.rolls);
    read(j, "invoices", s.invoices);
    read(j, "declarations", s.declarations);
    read(j, "operators", s.operators);
    read(j, "eventLog", s.eventLog);
    read(j, "extra", s.extra);
    return s;
}

} // namespace devsim
