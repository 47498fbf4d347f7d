// SPDX-License-Identifier: MIT
#pragma once

// The running simulator as the link and the control channel share it. The mutex guards the device and the
// fault switches: the link holds it while a request is handled, the control channel while a command runs.
#include "device/device.h"
#include "protocol/faults.h"

#include <atomic>
#include <mutex>

namespace devsim {

struct Simulator {
    Simulator(DeviceState state, const StateFile* file) : device(std::move(state), file) {}

    Device device;
    FaultSwitches faults;
    // A cut fault cut the line: the link drops every byte both ways until the control channel joins it again.
    bool lineCut = false;
    std::mutex mutex;
    std::atomic<bool> stopRequested{false};
};

} // namespace devsim
