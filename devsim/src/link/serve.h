// SPDX-License-Identifier: MIT
#pragma once

// The serve loop: reads the PC's frames from a link and answers them until the simulator is told to stop or
// the link ends.
#include "device/simulator.h"
#include "link/byte_link.h"
#include "link/timing.h"

#include <cstddef>

namespace devsim {

struct ServeOptions {
    // Pace the line at 9600 baud: written bytes go out at that rate, and a request is acted on only once
    // all its bytes would have arrived at that rate, counted from its first byte.
    bool pace = false;
};

void serveLink(ByteLink& link, Simulator& sim, const ServeOptions& options, Timing& timing = realTiming());

// The same over a plain pair of descriptors (a USB gadget's endpoint files, a socket, pipes);
// maxTransfer bounds each read and write (0 = no bound).
void serveFds(int readFd, int writeFd, Simulator& sim, const ServeOptions& options, std::size_t maxTransfer = 0);

} // namespace devsim
