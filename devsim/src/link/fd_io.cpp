// SPDX-License-Identifier: MIT
#include "link/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace devsim::fd_io {

Readiness waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, timeoutMs);
    // An interrupted poll is reported as Timeout, so callers treat it like a wait with no bytes.
    if (rc < 0)
        return errno == EINTR ? Readiness::Timeout : Readiness::Failed;
    if (rc == 0)
        return Readiness::Timeout;
    // POLLIN is tested before POLLHUP, so bytes that arrive together with a hang-up are still read
    // first.
    if (p.revents & POLLIN)
        return Readiness::Readable;
    if (p.revents & POLLHUP)
        return Readiness::HungUp;
    return Readiness::Failed;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t n, std::size_t maxPiece, int timeoutMs)
{
    std::size_t done = 0;
    while (done < n) {
        // maxPiece 0 writes the whole remainder at once. Otherwise 10 bytes with maxPiece 4 go out
        // as 4, 4 and 2.
        std::size_t piece = maxPiece ? std::min(maxPiece, n - done) : n - done;
        ssize_t put = ::write(fd, data + done, piece);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        // A zero write, EAGAIN or EINTR waits for room. A poll timeout or error fails the call,
        // leaving the bytes already written sent.
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
    }
    return true;
}

} // namespace devsim::fd_io
