// SPDX-License-Identifier: MIT
#pragma once

// A link over a pair of descriptors (which may be the same): a socket, a pipe pair, or the endpoint files of
// a USB gadget function. The descriptors stay owned by the caller.
#include "link/byte_link.h"

namespace devsim {

class FdLink final : public ByteLink {
  public:
    // maxTransfer: the largest single read or write (0 = no limit), e.g. 256 for USB bulk transfers.
    FdLink(int readFd, int writeFd, std::size_t maxTransfer = 0)
        : readFd_(readFd), writeFd_(writeFd), maxTransfer_(maxTransfer)
    {
    }

    // End of file or a hang-up on the read side ends the link.
    ReadResult read(std::uint8_t* buf, std::size_t capacity, int timeoutMs) override;
    bool write(const std::uint8_t* data, std::size_t n) override;

  private:
    int readFd_;
    int writeFd_;
    std::size_t maxTransfer_;
};

} // namespace devsim
