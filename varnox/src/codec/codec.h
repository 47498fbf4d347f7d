// SPDX-License-Identifier: MIT
#pragma once

// The request/answer exchanges every command is built on. They work on the device context: its status
// fields describe the last exchange and respData holds the answer data until the next one starts.
#include "core/device_context.h"

#include <cstddef>
#include <cstdint>

namespace varnox {

// The whole wait of one answer packet beyond its first-byte timeout, "WT" re-reads included.
constexpr int kWaitLimitMs = 60000;
// ... and at most this many "WT" packets (noise that holds the letters arrives far faster than a busy device).
constexpr int kMaxWaitPackets = 64;
// A line is quiet when no byte arrives for this long; late bytes are drained for at most kDrainLimitMs.
constexpr int kQuietMs = 150;
constexpr int kDrainLimitMs = 3000;
// The fence: an unused command code, answered by the device with status 47 "非法命令".
constexpr std::uint8_t kFenceCommand = 0xFE;
constexpr std::uint8_t kFenceStatus = 47;
constexpr int kFenceTimeoutMs = 2000;
// Set by the library for an answer whose length or fields do not fit the command's layout.
constexpr std::uint8_t kStatusMisshapenAnswer = 254;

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

// A new connection: drops what an earlier program's requests may still bring in (one quiet interval).
void connectLine(DeviceContext& ctx);
// A command found the answer not of its layout: the command fails, the late bytes are drained and the next
// exchange passes the fence first. silently: the message stays empty (where the command's contract says so).
void rejectAnswer(DeviceContext& ctx, char* msg, bool silently = false);

} // namespace varnox
