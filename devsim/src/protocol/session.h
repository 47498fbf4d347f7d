// SPDX-License-Identifier: MIT
#pragma once

// The device's side of the conversation: turns each reassembled frame into what goes back on the line.
// It remembers the packets of a long answer that the PC has not fetched yet; a new request drops them.
#include "device/simulator.h"
#include "protocol/faults.h"
#include "protocol/frame_assembler.h"

#include <deque>

namespace devsim {

class Session {
  public:
    explicit Session(Simulator& sim) : sim_(sim) {}

    Transmission handle(const FrameEvent& e);

  private:
    Transmission answer(Reply reply, const FaultSwitches& faults);
    Transmission nextPacket(const FaultSwitches& faults);

    Simulator& sim_;
    std::deque<Bytes> pending_; // data of the answer packets still to be fetched
};

} // namespace devsim
