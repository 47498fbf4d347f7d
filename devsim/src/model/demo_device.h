// SPDX-License-Identifier: MIT
#pragma once

// The demo device that --fresh creates: an uninitialised device with its tax-control card and the
// taxpayer's user card inserted (taxpayer, limits, PIN 12345678, two segments of invoice rolls), and a box
// of further cards to swap in: a spare user card of the same taxpayer, three detail cards and two
// inspection cards. Its device key is generated here, once per device.
#include "state/device_state.h"

namespace devsim::model {

void buildDemoDevice(DeviceState& s);
// A device state that carries no device key yet is a fresh one.
bool isFreshState(const DeviceState& s);

// A blank card of a kind, for the control channel; a user card copies the taxpayer of the given one.
nlohmann::json blankCard(const std::string& name, const std::string& kind, long capacity,
                         const nlohmann::json& taxpayer);

} // namespace devsim::model
