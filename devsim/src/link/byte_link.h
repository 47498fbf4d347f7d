// SPDX-License-Identifier: MIT
#pragma once

// The device's end of a link: bytes in, bytes out.
#include <cstddef>
#include <cstdint>

namespace devsim {

struct ReadResult {
    std::size_t count = 0;
    bool ended = false; // the link is gone for good; serving stops
};

class ByteLink {
  public:
    virtual ~ByteLink() = default;
    // Waits up to timeoutMs for bytes and returns those that arrived (count 0 when none did). A link that
    // the PC can reopen rides out hang-ups here and reports them as "no bytes".
    virtual ReadResult read(std::uint8_t* buf, std::size_t capacity, int timeoutMs) = 0;
    // True when all n bytes were handed over.
    virtual bool write(const std::uint8_t* data, std::size_t n) = 0;
};

} // namespace devsim
