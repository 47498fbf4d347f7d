// SPDX-License-Identifier: MIT
#pragma once

// The clock the link paces itself by; tests put a recording clock in its place.
#include <chrono>

namespace devsim {

using Clock = std::chrono::steady_clock;

// One byte at 9600 baud with 8N1 framing: 10 bit times.
constexpr auto kByteTime = std::chrono::nanoseconds(1'041'667);

class Timing {
  public:
    virtual ~Timing() = default;
    virtual Clock::time_point now() = 0;
    virtual void sleepUntil(Clock::time_point t) = 0;
};

Timing& realTiming();

} // namespace devsim
