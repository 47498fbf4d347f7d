// SPDX-License-Identifier: MIT
#include "codec/frame.h"

#include "codec/crc16.h"

#include <cstring>

namespace varnox {
namespace {

// Checksums bytes 0..n-1 and appends the result high byte first; the caller leaves two bytes of
// room past n.
std::size_t appendCrc(std::uint8_t* frame, std::size_t n)
{
    std::uint16_t crc = crc16(frame, n);
    frame[n] = static_cast<std::uint8_t>(crc >> 8);
    frame[n + 1] = static_cast<std::uint8_t>(crc);
    return n + 2;
}

} // namespace

std::size_t buildFrame(std::uint8_t* out, std::uint8_t cmd, const std::uint8_t* data, std::size_t n, std::uint8_t flag)
{
    out[0] = 0x1B;
    out[1] = 0x10;
    out[2] = cmd;
    out[3] = flag;
    // Counts header plus data but not the checksum, so n of 3 gives 8; one byte holds it while n
    // stays at most 250, as the 248-byte chunks do.
    out[4] = static_cast<std::uint8_t>(n + 5);
    if (n)
        std::memcpy(out + 5, data, n);
    return appendCrc(out, n + 5);
}

std::size_t buildContinuationFrame(std::uint8_t* out)
{
    const std::uint8_t head[5] = {'N', 'P', 0x00, 0x00, 0x05};
    std::memcpy(out, head, sizeof head);
    return appendCrc(out, sizeof head);
}

std::optional<std::size_t> findPattern(const std::uint8_t* bytes, std::size_t count, const char tag[2])
{
    if (count < 2)
        return std::nullopt;
    // The first match wins, and i + 1 < count keeps the second byte inside the received bytes.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (bytes[i] == static_cast<std::uint8_t>(tag[0]) && bytes[i + 1] == static_cast<std::uint8_t>(tag[1]))
            return i;
    }
    return std::nullopt;
}

} // namespace varnox
