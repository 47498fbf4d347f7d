// SPDX-License-Identifier: MIT
#include "app/setup.h"

#include "device/base_commands.h"
#include "model/commands.h"
#include "model/demo_device.h"

namespace devsim {

void installCommands(Simulator& sim, ControlTable& controls)
{
    registerBaseCommands(sim.device.commands());
    registerBaseControls(controls);
    // A device without a key has never been made: it becomes the demo device (--fresh, or no state file).
    if (model::isFreshState(sim.device.state())) {
        model::buildDemoDevice(sim.device.state());
        sim.device.commit();
    }
    model::installModel(sim.device.commands(), controls, std::make_shared<model::Model>());
}

} // namespace devsim
