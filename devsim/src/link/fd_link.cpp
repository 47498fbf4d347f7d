// SPDX-License-Identifier: MIT
#include "link/fd_link.h"

#include "link/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace devsim {

namespace {
constexpr int kWriteTimeoutMs = 2000;
}

ReadResult FdLink::read(std::uint8_t* buf, std::size_t capacity, int timeoutMs)
{
    // A timeout gives an empty result and keeps the link; a hang-up or a failure ends it.
    switch (fd_io::waitReadable(readFd_, timeoutMs)) {
    case fd_io::Readiness::Timeout:
        return {};
    case fd_io::Readiness::HungUp:
    case fd_io::Readiness::Failed:
        return {0, true};
    case fd_io::Readiness::Readable:
        break;
    }
    // Caps the read at maxTransfer_ when one is set: capacity 1024 with maxTransfer_ 256 asks for
    // 256 bytes.
    std::size_t want = maxTransfer_ ? std::min(capacity, maxTransfer_) : capacity;
    ssize_t got = ::read(readFd_, buf, want);
    if (got > 0)
        return {static_cast<std::size_t>(got), false};
    // EAGAIN or EINTR gives no bytes this time; end of file (zero) or any other error ends the
    // link.
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return {};
    return {0, true};
}

bool FdLink::write(const std::uint8_t* data, std::size_t n)
{
    return fd_io::writeAll(writeFd_, data, n, maxTransfer_, kWriteTimeoutMs);
}

} // namespace devsim
