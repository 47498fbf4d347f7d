// SPDX-License-Identifier: MIT
#include "link/usb_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace varnox {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kIdleSlice = std::chrono::milliseconds(20);

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Replaces fd by /dev/null. Closing the driver's file this way cancels a transfer blocked on it (the driver
// cancels a file's transfers when its owner closes it), and unlike close() the number cannot be reused
// while the reader still holds it.
void detachNode(int fd)
{
    if (fd < 0)
        return;
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return;
    ::dup2(null, fd);
    ::close(null);
}

} // namespace

int openUsbNode(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !::isatty(fd))
        return fd;
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    return fd;
}

UsbLink::UsbLink(UsbPauses pauses, NodeOpener opener, const WaitControl* wait)
    : UsbLink(UsbTiming{UsbWait::Pauses, pauses}, std::move(opener), wait)
{
}

UsbLink::UsbLink(UsbTiming timing, NodeOpener opener, const WaitControl* wait)
    : timing_(timing), next_(timing), opener_(std::move(opener)), wait_(wait)
{
}

UsbLink::~UsbLink() { close(); }

bool UsbLink::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

bool UsbLink::open(const std::vector<std::string>& candidates)
{
    close();
    timing_ = next_;
    inUse_ = false;
    errno = 0;
    auto path = findOpenablePath(candidates, opener_);
    if (!path) {
        inUse_ = errno == EBUSY; // a driver that allows one opener refuses the others so
        return false;
    }
    path_ = *path;
    readFd_ = opener_(*path);
    // One program per device: the lock is held as long as the read handle is open, and refuses another
    // program's link (as the serial port refuses a second opener) however the driver treats a second open.
    if (readFd_ >= 0 && ::flock(readFd_, LOCK_EX | LOCK_NB) != 0) {
        inUse_ = true;
        close();
        return false;
    }
    writeFd_ = opener_(*path);
    if (readFd_ >= 0 && writeFd_ < 0 && errno == EBUSY)
        writeFd_ = readFd_; // the driver takes one open per device: both directions share the handle
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (readFd_ < 0 || writeFd_ < 0 || stopFd_ < 0) {
        inUse_ = readFd_ < 0 && errno == EBUSY;
        close();
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        stopping_ = writeDoneSet_ = readFailed_ = false;
        count_ = 0;
        buffer_.fill(0);
    }
    if (timing_.wait == UsbWait::Driver)
        reader_ = std::thread([this] { driverReaderLoop(); });
    else
        reader_ = std::thread([this] { readerLoop(); });
    pthread_setname_np(reader_.native_handle(), "varnox-usb-rd"); // named at once, so it can be counted
    return true;
}

void UsbLink::close()
{
    stopReader();
    if (writeFd_ == readFd_)
        writeFd_ = -1;
    closeFd(readFd_);
    closeFd(writeFd_);
    closeFd(stopFd_);
    std::lock_guard lock(mutex_);
    running_ = false;
}

void UsbLink::stopReader()
{
    if (!reader_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    writeDone_.notify_all();
    std::uint64_t one = 1;
    [[maybe_unused]] auto put = ::write(stopFd_, &one, sizeof one);
    detachNode(readFd_);
    reader_.join();
}

bool UsbLink::sendBytes(const std::uint8_t* data, std::size_t n)
{
    {
        std::lock_guard lock(mutex_);
        if (!running_ || !data || n == 0 || n > kUsbReceiveBufferSize)
            return false;
        count_ = 0;
        buffer_.fill(0);
        readFailed_ = false;
        ++emptied_;
    }
    if (timing_.wait == UsbWait::Pauses)
        std::this_thread::sleep_for(timing_.pauses.beforeWrite);
    ssize_t put;
    do
        put = ::write(writeFd_, data, n);
    while (put < 0 && errno == EINTR);
    if (put != static_cast<ssize_t>(n))
        return false;
    {
        std::lock_guard lock(mutex_);
        writeDoneSet_ = true;
    }
    writeDone_.notify_all();
    return true;
}

// The paced reader polls the node only after a write; late bytes of a given-up answer would otherwise wait in
// the device until the next request and be read together with its answer.
void UsbLink::prepareDrain()
{
    {
        std::lock_guard lock(mutex_);
        if (!running_ || timing_.wait != UsbWait::Pauses)
            return;
        count_ = 0;
        writeDoneSet_ = true;
    }
    writeDone_.notify_all();
}

Received UsbLink::receiveBytes(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                               const AnswerComplete& complete)
{
    if (timing_.wait == UsbWait::Driver)
        return receiveCollected(buf, capacity, gapMs, firstByteMs, complete);
    std::unique_lock lock(mutex_);
    if (!running_)
        return {};
    const std::uint64_t seen = pulses_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(firstByteMs);
    auto signalled = [&] { return pulses_ != seen || readFailed_; };
    while (!signalled()) {
        if (Clock::now() >= deadline) {
            writeDoneSet_ = false; // the reader stops polling after its current read
            return {};
        }
        if (dataReady_.wait_until(lock, std::min(deadline, Clock::now() + kIdleSlice), signalled))
            break;
        lock.unlock();
        const bool goOn = idleSlice(wait_);
        lock.lock();
        if (!goOn) {
            writeDoneSet_ = false;
            return {};
        }
    }
    // Take and empty in one step: a byte the reader appends after this belongs to the next take.
    Received r;
    r.count = std::min(count_, capacity);
    std::memcpy(buf, buffer_.data(), r.count);
    count_ = 0;
    buffer_.fill(0);
    return r;
}

// Waiting on the driver: the reader keeps a read of the node pending and hands over every byte at once; the
// first bytes may take the command's timeout, then the answer ends as soon as it holds a complete answer (as
// the codec judges it) or when no byte follows within the gap, as on the serial line. The driver's node offers
// no poll() of its own (a poll reports it readable at once, and a read waits without limit), so the waiting
// is done here, on the bytes the reader collected, not on the node.
Received UsbLink::receiveCollected(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                                   const AnswerComplete& complete)
{
    std::unique_lock lock(mutex_);
    if (!running_)
        return {};
    // Waits until `arrived` holds or `deadline` passes, running the caller's idle hook every slice.
    auto waitFor = [&](auto arrived, Clock::time_point deadline) {
        while (!arrived()) {
            if (Clock::now() >= deadline)
                return false;
            if (dataReady_.wait_until(lock, std::min(deadline, Clock::now() + kIdleSlice), arrived))
                return true;
            lock.unlock();
            const bool goOn = idleSlice(wait_);
            lock.lock();
            if (!goOn)
                return false;
        }
        return true;
    };
    if (!waitFor([&] { return count_ > 0 || readFailed_; }, Clock::now() + std::chrono::milliseconds(firstByteMs)))
        return {};
    while (!readFailed_ && count_ < kUsbReceiveBufferSize &&
           !(complete && complete(std::span<const std::uint8_t>(buffer_.data(), count_)))) {
        const std::size_t seen = count_;
        if (!waitFor([&] { return count_ != seen || readFailed_; }, Clock::now() + std::chrono::milliseconds(gapMs)))
            break;
    }
    Received r;
    r.count = std::min(count_, capacity);
    std::memcpy(buf, buffer_.data(), r.count);
    count_ = 0;
    buffer_.fill(0);
    return r;
}

// The reader of the driver-wait mode: a read of the node is always pending, and what it delivers is appended
// and announced at once. After the node failed it waits for the next write before reading again.
void UsbLink::driverReaderLoop()
{
    std::array<std::uint8_t, kUsbMaxTransfer> chunk{};
    for (;;) {
        std::size_t room;
        {
            std::unique_lock lock(mutex_);
            writeDone_.wait(lock, [&] { return stopping_ || (!readFailed_ && count_ < kUsbReceiveBufferSize); });
            if (stopping_)
                return;
            room = std::min(kUsbMaxTransfer, kUsbReceiveBufferSize - count_);
        }
        long got = readChunk(chunk.data(), room);
        const std::uint64_t emptiedBefore = emptied_.load();
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        if (got <= 0) {
            readFailed_ = true;
        } else if (emptied_.load() == emptiedBefore) {
            // The receiver may have emptied the buffer meanwhile; the room measured before still fits.
            std::memcpy(buffer_.data() + count_, chunk.data(), static_cast<std::size_t>(got));
            count_ += static_cast<std::size_t>(got);
        } // else the bytes came in before a new request emptied the buffer: they answer nothing now
        dataReady_.notify_all();
    }
}

void UsbLink::readerLoop()
{
    std::array<std::uint8_t, kUsbMaxTransfer> chunk{};
    bool delivered = false;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            writeDone_.wait(lock, [&] { return stopping_ || writeDoneSet_; });
            if (stopping_)
                return;
        }
        if (delivered) {
            if (!pauseUnlessStopped(timing_.pauses.beforePulse))
                return;
            pulseDataReady();
        }
        if (!pauseUnlessStopped(timing_.pauses.poll))
            return;
        std::size_t room;
        {
            std::lock_guard lock(mutex_);
            room = std::min(kUsbMaxTransfer, kUsbReceiveBufferSize - count_);
        }
        delivered = false;
        if (room == 0)
            continue; // full: the bytes wait in the device until the next write empties the buffer
        long got = readChunk(chunk.data(), room);
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        if (got > 0) {
            // The receiver may have emptied the buffer meanwhile; the room measured before still fits.
            std::memcpy(buffer_.data() + count_, chunk.data(), static_cast<std::size_t>(got));
            count_ += static_cast<std::size_t>(got);
            delivered = true;
        } else {
            // The device went away, or the stream node's far end closed: stop polling until the next write
            // and let a waiting receiver fail now rather than at its timeout.
            writeDoneSet_ = false;
            readFailed_ = true;
            dataReady_.notify_all();
        }
    }
}

bool UsbLink::pauseUnlessStopped(std::chrono::milliseconds d)
{
    std::unique_lock lock(mutex_);
    return !writeDone_.wait_for(lock, d, [&] { return stopping_; });
}

// One read of at most `room` bytes; blocks until the node delivers. 0 or less: end of file, error or stop.
long UsbLink::readChunk(std::uint8_t* chunk, std::size_t room)
{
    pollfd fds[2] = {{readFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int ready;
    do
        ready = ::poll(fds, 2, -1);
    while (ready < 0 && errno == EINTR);
    if (ready < 0 || fds[1].revents)
        return -1;
    ssize_t got;
    do
        got = ::read(readFd_, chunk, room);
    while (got < 0 && errno == EINTR);
    return got;
}

// Bytes that a later write already threw away are no answer: pulsing for them would hand the receiver of
// the new request an empty block before the device had a chance to reply.
void UsbLink::pulseDataReady()
{
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0)
            return;
        ++pulses_;
    }
    dataReady_.notify_all();
}

} // namespace varnox
