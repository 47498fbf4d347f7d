// SPDX-License-Identifier: MIT
#pragma once

// The device: its state, its command table and its clock. Handlers reach everything through this object.
#include "device/command_table.h"
#include "state/device_state.h"
#include "state/state_file.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace devsim {

// Event classes and results of the device's event log.
namespace event {
constexpr int kSerialLink = 9; // "串口通讯"
constexpr int kSuccess = 1;    // "执行成功"
} // namespace event

constexpr std::size_t kMaxEventLog = 2000; // the oldest entries give way, like a full log memory

class Device {
  public:
    // file may be null: the state then lives in memory only.
    Device(DeviceState state, const StateFile* file);

    CommandTable& commands() { return commands_; }
    const CommandTable& commands() const { return commands_; }

    Reply handle(std::uint8_t code, std::span<const std::uint8_t> data);
    // The continuation frame when no answer packets are pending: it continues a running operation (e.g. a
    // write across several cards). Without a continuation handler it is answered with 47.
    Reply handleContinuation();
    // Set by a handler whose operation the PC continues with the continuation frame; it stays until
    // cleared or replaced.
    void setContinuation(CommandHandler handler) { continuation_ = std::move(handler); }
    void clearContinuation() { continuation_ = nullptr; }

    DeviceState& state() { return state_; }
    const DeviceState& state() const { return state_; }
    // Writes the state file; false when that failed (the reason went to stderr).
    bool commit();

    // The device clock: the host clock moved by the state's offset.
    std::chrono::system_clock::time_point now() const;
    // Appends a record to the event log (not committed).
    void logEvent(int eventClass, int result, std::uint32_t operatorCode = 0);

  private:
    DeviceState state_;
    const StateFile* file_;
    CommandTable commands_;
    CommandHandler continuation_;
};

// "yyyy-mm-dd hh:mm:ss" in local time.
std::string formatDeviceTime(std::chrono::system_clock::time_point t);

} // namespace devsim
