// SPDX-License-Identifier: MIT
#pragma once

// The device's USB side inside a Linux gadget: a FunctionFS instance whose interface 0 carries the unit's
// bulk IN endpoint 0x82 and bulk OUT endpoint 0x02. The endpoint files are bridged to a pair of pipes, so the
// serve loop gets descriptors it can poll (endpoint files cannot be polled) and each bulk IN transfer holds at
// most 256 bytes, the unit's transfer size.
#include <memory>
#include <string>

namespace devsim {

class FfsGadget {
  public:
    // Writes the descriptors and strings to DIR/ep0 (the UDC may be bound after this returns) and opens the
    // endpoint files. Null with `error` set when FunctionFS refuses them.
    static std::unique_ptr<FfsGadget> open(const std::string& dir, std::string& error);
    ~FfsGadget();
    FfsGadget(const FfsGadget&) = delete;
    FfsGadget& operator=(const FfsGadget&) = delete;

    int readFd() const { return fromHost_; } // the PC's bytes (bulk OUT)
    int writeFd() const { return toHost_; }  // the device's answers (bulk IN)

  private:
    FfsGadget() = default;

    int ep0_ = -1;
    int fromHost_ = -1;
    int toHost_ = -1;
};

} // namespace devsim
