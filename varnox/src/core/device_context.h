// SPDX-License-Identifier: MIT
#pragma once

#include "core/result_store.h"
#include "link/port_names.h"
#include "link/transport.h"
#include "link/usb_link.h"
#include "link/wait_control.h"
#include "trace/trace.h"
#include "varnox.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace varnox {

constexpr std::size_t kRespDataSize = 1000;
constexpr std::size_t kFrameBufSize = 2000;
constexpr std::size_t kReqDataSize = 1000;

enum DeviceKind : std::int32_t { kSerial = 0, kUsb = 1 };

// The library's one device context: protocol state of the last exchange, its buffers and the result store.
class DeviceContext : public CCommCtrl {
  public:
    DeviceContext();
    ~DeviceContext() override;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    std::uint8_t lastTimeRaw[4] = {};
    std::uint8_t currentInvoiceRaw[4] = {};
    std::int32_t deviceKind = kSerial;
    std::int32_t answered = 0;
    std::int32_t ok = 0;
    std::uint8_t status = 0;
    std::uint8_t moreFlag = 0;
    std::int32_t waitFlag = 0;
    std::int32_t dataLen = 0;
    std::uint8_t respData[kRespDataSize] = {};
    std::uint8_t frameBuf[kFrameBufSize] = {};
    std::uint8_t reqData[kReqDataSize] = {};
    ResultStore store;
    // The idle hook and the cancel request of a waiting command; handed to the transports, which run it while
    // they wait.
    WaitControl wait;
    // Set after an exchange ended without its own answer (timeout, cancel, garbled or misshapen answer): a late
    // answer may still be under way, so the next exchange first proves the line is in step again.
    bool lineSuspect = false;
    // The fence of a new connection waits as long as the greeting would (a device may wake slowly); later fences
    // wait only briefly.
    bool connecting = false;
    // Serial port names the program mapped to device paths (varnox_map_port).
    PortPaths portPaths;

    int portFd() const { return isOpen_ ? handle_ : -1; }

    // The link chosen by the last device_onlineCmd (or the one a test put in place).
    Transport& transport();
    Transport& serialTransport() { return *serial_; }
    UsbLink& usbLink() { return *usb_; }
    void useTransportForTesting(Transport* t) { testTransport_ = t; }

    // The traffic trace; when its file is open, transport() hands out a tracing wrapper around the link.
    trace::TraceFile& traceFile() { return traceFile_; }

    // Asked from the idle hook (the operator's "cancel") or another thread; the waiting receive gives up at
    // its next slice. Cleared when the next exchange starts.
    void requestCancel() { wait.requestCancel(); }
    void clearCancel() { wait.clearCancel(); }
    bool cancelRequested() const { return wait.cancelRequested(); }

  private:
    Transport& link();
    std::string portLabel() const;

    std::unique_ptr<Transport> serial_;
    std::unique_ptr<UsbLink> usb_;
    Transport* testTransport_ = nullptr;
    trace::TraceFile traceFile_;
    trace::TracingTransport tracing_{traceFile_};
};

DeviceContext& deviceContext();

} // namespace varnox
