// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace varnox {

// Tells a receive that the bytes so far already form an answer that further bytes cannot change, so it need
// not wait for the end-of-answer gap.
using AnswerComplete = std::function<bool(std::span<const std::uint8_t>)>;

struct Received {
    std::size_t count = 0;
    bool overflow = false; // the device sent more than the buffer holds
};

// The byte channel to the device: the serial port or the USB link.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual bool sendBytes(const std::uint8_t* data, std::size_t n) = 0;
    virtual Received receiveBytes(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                                  const AnswerComplete& complete) = 0;
    // Called before the line is drained of late bytes: a link that reads only while a request is open makes
    // sure it reads now too.
    virtual void prepareDrain() {}
};

} // namespace varnox
