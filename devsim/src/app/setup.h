// SPDX-License-Identifier: MIT
#pragma once

// The one place where the device's commands and the control channel's commands are put together.
#include "control/control_table.h"
#include "device/simulator.h"

namespace devsim {

void installCommands(Simulator& sim, ControlTable& controls);

} // namespace devsim
