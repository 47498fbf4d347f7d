// SPDX-License-Identifier: MIT
#pragma once

// The USB link: the driver's node opened twice (a read handle for the reader thread, a write handle for the
// caller), a reader thread that collects the device's bytes into a 1024-byte buffer, and two signals between
// them: write-done starts the reader polling, data-ready is pulsed when it has collected an answer.
#include "link/transport.h"
#include "link/usb_paths.h"
#include "link/wait_control.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnox {

// The fixed pauses of the link. The device firmware was timed against them, so they are the defaults; tests
// that run against the simulator may shorten them.
struct UsbPauses {
    std::chrono::milliseconds beforeWrite{100};
    std::chrono::milliseconds poll{80};
    std::chrono::milliseconds beforePulse{10};
};

// How the link waits for an answer.
enum class UsbWait {
    Pauses, // the fixed pauses and the reader thread: the default
    Driver, // no pauses: the reader keeps a read of the node pending, the caller waits for its bytes up to the
            // command's timeout and takes them as soon as they form an answer
};

struct UsbTiming {
    UsbWait wait = UsbWait::Pauses;
    UsbPauses pauses{};
};

constexpr int kUsbPauseLimitMs = 5000; // the longest pause a setting may ask for

constexpr std::size_t kUsbReceiveBufferSize = 1024;
constexpr std::size_t kUsbMaxTransfer = 256;

// Opens a node read-write; a terminal (the simulator's stream node) is put into raw mode so that it moves
// bytes unchanged, as the driver's node does.
int openUsbNode(const std::string& path);

class UsbLink final : public Transport {
  public:
    // A link given a wait control runs its slice while a receive waits.
    explicit UsbLink(UsbPauses pauses = {}, NodeOpener opener = openUsbNode, const WaitControl* wait = nullptr);
    UsbLink(UsbTiming timing, NodeOpener opener, const WaitControl* wait = nullptr);
    ~UsbLink() override;
    UsbLink(const UsbLink&) = delete;
    UsbLink& operator=(const UsbLink&) = delete;

    // Closes a link opened before (ending its reader), then opens the first candidate that opens.
    bool open(const std::vector<std::string>& candidates);
    bool open() { return open(usbDevicePaths()); }
    void close();
    bool running() const;
    // The last open failed because another program has the device (its lock, or the driver's EBUSY).
    bool inUse() const { return inUse_; }
    // The node the link opened ("" before the first open).
    const std::string& path() const { return path_; }
    // Taken at the next open: a running reader thread keeps the timing it started with.
    void setTiming(UsbTiming timing) { next_ = timing; }
    UsbTiming timing() const { return timing_; }

    bool sendBytes(const std::uint8_t* data, std::size_t n) override;
    // The inter-byte gap and the completeness test of the serial line do not apply: an answer is whatever
    // the reader has collected when it pulses.
    Received receiveBytes(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                          const AnswerComplete& complete) override;
    void prepareDrain() override;

  private:
    Received receiveCollected(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                              const AnswerComplete& complete);
    void readerLoop();
    void driverReaderLoop();
    bool pauseUnlessStopped(std::chrono::milliseconds d);
    long readChunk(std::uint8_t* chunk, std::size_t room);
    void pulseDataReady();
    void stopReader();

    UsbTiming timing_; // changes only in open(), while no reader runs
    UsbTiming next_;
    const NodeOpener opener_;
    const WaitControl* const wait_;
    std::string path_;
    int readFd_ = -1;
    int writeFd_ = -1;
    bool inUse_ = false;
    int stopFd_ = -1; // eventfd that wakes the reader out of its wait for the node
    std::thread reader_;

    mutable std::mutex mutex_; // guards everything below
    std::condition_variable writeDone_;
    std::condition_variable dataReady_;
    bool running_ = false;
    bool stopping_ = false;
    bool writeDoneSet_ = false;
    bool readFailed_ = false;  // the node reported an error or end of file since the last write
    std::uint64_t pulses_ = 0; // a receiver waits for this to change: a pulse nobody waits for is lost
    std::array<std::uint8_t, kUsbReceiveBufferSize> buffer_{};
    std::size_t count_ = 0;
    std::atomic<std::uint64_t> emptied_{0}; // counts the empties of a new request, read outside the lock too
};

} // namespace varnox
