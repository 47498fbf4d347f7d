// SPDX-License-Identifier: MIT
#pragma once

// The device's end of a pseudo-terminal. The PC opens the slave side as its serial port (or, for the USB
// link, twice as a stream node); the device reads and writes the master side.
//
// The PC may close and reopen the port at any time. While no one holds the slave open the master reports a
// hang-up; the link then waits for the next open instead of ending. A PC that set exclusive mode on the
// port (as the serial transport does) leaves the slave unopenable for unprivileged processes once it has
// closed it; the link then moves to a fresh pseudo-terminal, points the link path at it and announces the
// new slave path.
#include "link/byte_link.h"

#include <functional>
#include <memory>
#include <string>

namespace devsim {

class PtyLink final : public ByteLink {
  public:
    struct Options {
        std::string linkPath;        // symlink to the slave, replaced when the slave changes; empty = none
        std::size_t maxTransfer = 0; // largest single read or write, 0 = no limit
        std::function<void(const std::string& slavePath)> announce; // called for every new slave
    };

    // Null with a reason in error when the pseudo-terminal or the symlink cannot be made.
    static std::unique_ptr<PtyLink> open(Options options, std::string& error);
    ~PtyLink() override;
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    ReadResult read(std::uint8_t* buf, std::size_t capacity, int timeoutMs) override;
    bool write(const std::uint8_t* data, std::size_t n) override;

  private:
    explicit PtyLink(Options options) : options_(std::move(options)) {}
    bool openPty(std::string& error);
    void onHangup();
    void closeMaster();

    Options options_;
    int master_ = -1;
    std::string slavePath_;
    bool hungUp_ = false;
};

// Points linkPath at target through a temporary link and a rename, so readers never see it missing.
// Refuses to replace anything but a symlink.
bool replaceSymlink(const std::string& linkPath, const std::string& target, std::string& error);

} // namespace devsim
