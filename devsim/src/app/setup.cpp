#include "app/setup.h"

#include "device/base_commands.h"

namespace devsim {

void installCommands(Simulator& sim, ControlTable& controls)
{
    registerBaseCommands(sim.device.commands());
    registerBaseControls(controls);
}

} // namespace devsim
