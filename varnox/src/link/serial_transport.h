// SPDX-License-Identifier: MIT
#pragma once

#include "link/transport.h"

namespace varnox {

class DeviceContext;

// The serial branch of the transport primitives, over the context's own port.
class SerialTransport final : public Transport {
  public:
    explicit SerialTransport(DeviceContext& port) : port_(port) {}
    bool sendBytes(const std::uint8_t* data, std::size_t n) override;
    Received receiveBytes(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                          const AnswerComplete& complete) override;

  private:
    DeviceContext& port_;
};

} // namespace varnox
