// SPDX-License-Identifier: MIT
#pragma once

// Puts transmissions on a link, optionally at the pace of a 9600-baud line. Paced bytes go out in small
// groups, each at the moment its last byte would have finished on the real line; every moment is reckoned
// from the start of the output, so sleeping late never adds up and the average rate is exactly 9600 baud.
#include "link/byte_link.h"
#include "link/timing.h"
#include "protocol/faults.h"

#include <cstddef>

namespace devsim {

class LineWriter {
  public:
    LineWriter(ByteLink& link, bool pace, Timing& timing, std::size_t group = 4)
        : link_(link), pace_(pace), timing_(timing), group_(group ? group : 1)
    {
    }

    bool send(const Transmission& t);
    bool write(const Bytes& bytes);

  private:
    ByteLink& link_;
    bool pace_;
    Timing& timing_;
    std::size_t group_;
    Clock::time_point lineFree_{}; // when the last paced byte has left the line
};

} // namespace devsim
