// SPDX-License-Identifier: MIT
#include "link/serial_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <span>
#include <unistd.h>

namespace varnox::serial_io {
namespace {

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed yields 0 rather than a negative timeout.
    return left > 0 ? static_cast<int>(left) : 0;
}

bool pollOnce(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int rc;
    // poll is retried when a signal interrupts it; a timeout or any other error gives false.
    do
        rc = ::poll(&p, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Drops what is still arriving after a full buffer, so the answer's tail cannot pose as the next answer.
void drainUntilQuiet(int fd, int gapMs)
{
    std::uint8_t sink[256];
    // Keeps reading while bytes arrive within gapMs, and stops at the first quiet gap or empty
    // read.
    while (waitReadable(fd, gapMs) && readAvailable(fd, sink, sizeof sink) > 0) {
    }
}

} // namespace

bool waitReadable(int fd, int timeoutMs, const WaitControl* wait)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = msUntil(deadline);
        // Polls in slices no longer than kIdleSliceMs. Between slices, idleSlice runs the wait
        // hook, and a false return from it ends the wait as if it had timed out.
        if (pollOnce(fd, POLLIN, std::min(left, kIdleSliceMs)))
            return true;
        if (left <= kIdleSliceMs)
            return false;
        if (!idleSlice(wait))
            return false;
    }
}

std::size_t readAvailable(int fd, std::uint8_t* buf, std::size_t n)
{
    ssize_t got;
    do
        got = ::read(fd, buf, n);
    while (got < 0 && errno == EINTR);
    // End of file and read errors both give 0.
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool writeAll(int fd, const std::uint8_t* buf, std::size_t n, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = ::write(fd, buf + done, n - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        // On EAGAIN or EINTR, the loop waits for the port to accept more until the deadline; any
        // other error fails at once.
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (!pollOnce(fd, POLLOUT, msUntil(deadline)))
            return false;
    }
    return true;
}

Received receiveAnswer(int fd, std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                       const AnswerComplete& complete, const WaitControl* wait)
{
    Received r;
    // The first byte may take up to firstByteMs; each later burst must follow within gapMs.
    if (capacity == 0 || !waitReadable(fd, firstByteMs, wait))
        return r;
    for (;;) {
        std::size_t got = readAvailable(fd, buf + r.count, capacity - r.count);
        if (got == 0)
            return r; // the line hung up
        r.count += got;
        // complete sees every byte received so far, and the receive ends as soon as it accepts
        // them.
        if (complete && complete(std::span<const std::uint8_t>(buf, r.count)))
            return r;
        if (!waitReadable(fd, gapMs, wait))
            return r;
        // Overflow is reported only when the buffer is full and more bytes are waiting; a full
        // buffer followed by silence returns normally.
        if (r.count == capacity) {
            r.overflow = true;
            drainUntilQuiet(fd, gapMs);
            return r;
        }
    }
}

} // namespace varnox::serial_io
