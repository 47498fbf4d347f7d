// SPDX-License-Identifier: MIT
#pragma once

#include "link/transport.h"
#include "link/wait_control.h"

namespace varnox {

class DeviceContext;

// The serial branch of the transport primitives, over the context's own port, waiting under its wait control.
class SerialTransport final : public Transport {
  public:
    SerialTransport(DeviceContext& port, const WaitControl& wait) : port_(port), wait_(wait) {}
    bool sendBytes(const std::uint8_t* data, std::size_t n) override;
    Received receiveBytes(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                          const AnswerComplete& complete) override;

  private:
    DeviceContext& port_;
    const WaitControl& wait_;
};

} // namespace varnox
