#pragma once

// The request/answer exchanges every command is built on. They work on the device context: its status
// fields describe the last exchange and respData holds the answer data until the next one starts.
#include "core/device_context.h"

#include <cstddef>
#include <cstdint>

namespace varnox {

enum class PacketKind { TooShort, None, Ok, Er, Np, Wait };

// What the first `count` received bytes hold, judged by the tag search order OK, ER, WT, NP.
struct PacketScan {
    PacketKind kind = PacketKind::None;
    bool valid = false; // complete and checksum-correct (OK, ER, NP)
    std::size_t tagAt = 0;
    std::uint8_t moreFlag = 0; // OK
    std::uint8_t status = 0;   // ER, NP
    std::size_t dataLen = 0;   // OK: L - 4
};

PacketScan scanPacket(const std::uint8_t* bytes, std::size_t count);

// Sets the status fields from the first `count` bytes of frameBuf and appends OK data to respData.
void scanResponse(DeviceContext& ctx, std::size_t count, bool overflow = false);
// Writes the text for ctx.status into msg (unbounded copy: the caller's buffer holds the longest text).
void statusMessage(const DeviceContext& ctx, char* msg);

int exchange(DeviceContext& ctx, std::uint8_t cmd, const std::uint8_t* data, std::size_t n, int timeoutMs, char* msg);
int exchangeLong(DeviceContext& ctx, std::uint8_t cmd, const std::uint8_t* data, std::size_t n, int timeoutMs,
                 char* msg);
int exchangeNext(DeviceContext& ctx, char* msg);
void receiveAll(DeviceContext& ctx, int timeoutMs);

} // namespace varnox
