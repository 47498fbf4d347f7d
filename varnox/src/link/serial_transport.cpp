// SPDX-License-Identifier: MIT
#include "link/serial_transport.h"

#include "core/device_context.h"
#include "link/serial_io.h"

namespace varnox {
namespace {

constexpr int kFirstByteSlackMs = 10; // a one-byte read waits its timeout plus 10 ms per byte

} // namespace

bool SerialTransport::sendBytes(const std::uint8_t* data, std::size_t n)
{
    return port_.writeData(data, static_cast<int>(n)) > 0;
}

Received SerialTransport::receiveBytes(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                                       const AnswerComplete& complete)
{
    int fd = port_.portFd();
    if (fd < 0)
        return {};
    return serial_io::receiveAnswer(fd, buf, capacity, gapMs, firstByteMs + kFirstByteSlackMs, complete, &wait_);
}

} // namespace varnox
