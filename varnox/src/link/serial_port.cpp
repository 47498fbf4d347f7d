// SPDX-License-Identifier: MIT
// CCommCtrl: the serial port of the device link over POSIX termios.
#include "link/port_names.h"
#include "link/serial_io.h"
#include "varnox.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Becomes totalMs_ at each open, so a readData before any enableReceiveTimeout waits up to 1000 ms
// plus the per-byte allowance.
constexpr int kOpenTotalMs = 1000;
// A write of n bytes gets kWriteTotalMs + 2·n ms; for example, 10 bytes get 100 + 20 = 120 ms.
constexpr int kWritePerByteMs = 2;
constexpr int kWriteTotalMs = 100;
// This is the per-byte allowance of readData's deadline; recvData also adds it to the first-byte
// wait.
constexpr int kReadPerByteMs = 10;

// Sets raw 8N1 at 9600 baud with no hardware or software flow control; it returns false at the
// first termios call that fails.
bool applyLineSettings(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both 0, read returns at once with whatever is queued; all waiting is
    // done by waitReadable's poll instead.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    if (::cfsetispeed(&tio, B9600) != 0 || ::cfsetospeed(&tio, B9600) != 0)
        return false;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Pseudo-terminals have no modem lines; a refused DTR is not an error there.
void setDtr(int fd, bool on)
{
    int bits = TIOCM_DTR;
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

// Opens the port exclusively: a second opener, even in another process, is refused.
int openExclusive(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Any failed check closes fd before returning -1, so a refused open leaves no descriptor
    // behind.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// gapMs_ -1 means reads are not cut short by a silence after the first byte.
CCommCtrl::CCommCtrl() : handle_(-1), isOpen_(0), portName_{}, gapMs_(-1), perByteMs_(0), totalMs_(kOpenTotalMs) {}

// Delegating first leaves handle_ at -1 and isOpen_ at 0, so the assignment below has nothing of
// its own to close.
CCommCtrl::CCommCtrl(const CCommCtrl& other) : CCommCtrl() { *this = other; }

// Each copy owns a descriptor of its own (a duplicate of the same open port), so destroying one copy
// cannot close the port under the other.
CCommCtrl& CCommCtrl::operator=(const CCommCtrl& other)
{
    if (this == &other)
        return *this;
    if (isOpen_)
        closeSerialPort();
    // The duplicate is taken at 3 or above, so it never lands on the standard streams; if dup
    // fails, the copy ends up closed.
    handle_ = other.handle_ >= 0 ? ::fcntl(other.handle_, F_DUPFD_CLOEXEC, 3) : -1;
    isOpen_ = handle_ >= 0 ? other.isOpen_ : 0;
    std::memcpy(portName_, other.portName_, sizeof portName_);
    gapMs_ = other.gapMs_;
    perByteMs_ = other.perByteMs_;
    totalMs_ = other.totalMs_;
    return *this;
}

CCommCtrl::~CCommCtrl()
{
    closeSerialPort();
    // A copy made from a closed object can hold a duplicate while isOpen_ is 0, so the destructor
    // closes any remaining handle itself.
    if (handle_ >= 0)
        ::close(handle_);
}

int CCommCtrl::openSerialPort(const char* name)
{
    // A null or empty name closes any open port and reports failure.
    if (!name || !*name) {
        closeSerialPort();
        return 0;
    }
    return openSerialPort(name, varnox::serialDevicePath(name).c_str());
}

int CCommCtrl::openSerialPort(const char* name, const char* devicePath)
{
    // The previous port is closed first, so a failed open always leaves the object closed.
    closeSerialPort();
    if (!name || !*name || !devicePath || !*devicePath)
        return 0;
    int fd = openExclusive(devicePath);
    if (fd < 0)
        return 0;
    ::tcflush(fd, TCIOFLUSH);
    if (!applyLineSettings(fd)) {
        ::close(fd);
        return 0;
    }
    // Each open restores the default timeouts; an earlier enableReceiveTimeout does not carry
    // over.
    gapMs_ = -1;
    perByteMs_ = 0;
    totalMs_ = kOpenTotalMs;
    setDtr(fd, true);
    handle_ = fd;
    isOpen_ = 1;
    std::memset(portName_, 0, sizeof portName_);
    // Longer names are cut off; the memset keeps the last byte zero.
    std::strncpy(portName_, name, sizeof portName_ - 1);
    return 1;
}

void CCommCtrl::closeSerialPort()
{
    if (!isOpen_)
        return;
    isOpen_ = 0;
    setDtr(handle_, false);
    ::tcflush(handle_, TCIOFLUSH);
    ::close(handle_);
    std::memset(portName_, 0, sizeof portName_);
    handle_ = -1;
}

int CCommCtrl::enableReceiveTimeout(unsigned timeoutMs)
{
    if (!isOpen_)
        return 0;
    // For example, 500 ms gives a 500 ms gap and total, so readData(buf, 8) has 500 + 10·8 = 580
    // ms. A 0 here leaves perByteMs_ unchanged, so only n·perByteMs_ remains (0 right after an
    // open, which means a single poll).
    if (timeoutMs != 0) {
        gapMs_ = static_cast<int>(timeoutMs);
        perByteMs_ = kReadPerByteMs;
        totalMs_ = static_cast<int>(timeoutMs);
    } else {
        gapMs_ = -1;
        totalMs_ = 0;
    }
    return 1;
}

int CCommCtrl::readData(unsigned char* buf, int n)
{
    if (!isOpen_ || !buf || n <= 0)
        return 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(totalMs_ + perByteMs_ * n);
    int count = 0;
    while (count < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int wait = static_cast<int>(left > 0 ? left : 0);
        // Before the first byte the wait may use all the time left; after it, the wait is capped
        // at the gap, so a silent line ends the read early.
        if (count > 0 && gapMs_ >= 0 && gapMs_ < wait)
            wait = gapMs_;
        if (!varnox::serial_io::waitReadable(handle_, wait, &varnox::libraryWaitControl()))
            break;
        std::size_t got = varnox::serial_io::readAvailable(handle_, buf + count, static_cast<std::size_t>(n - count));
        // No bytes after poll reported readiness means the line hung up, so the read stops.
        if (got == 0)
            break;
        count += static_cast<int>(got);
    }
    buf[count] = 0; // callers size buf one byte past n
    return count;
}

int CCommCtrl::recvData(unsigned char* buf, int interByteMs, int firstByteMs)
{
    if (!isOpen_ || !buf)
        return 0;
    // The capacity is fixed at 2000, so buf must hold that much. There is no completeness test, so
    // only the gap or a full buffer ends the answer.
    auto r = varnox::serial_io::receiveAnswer(handle_, buf, 2000, interByteMs, firstByteMs + kReadPerByteMs, {},
                                              &varnox::libraryWaitControl());
    return static_cast<int>(r.count);
}

int CCommCtrl::writeData(const unsigned char* buf, int n)
{
    // An empty write succeeds even on a closed port.
    if (n == 0)
        return 1;
    if (!isOpen_ || !buf || n < 0)
        return 0;
    ::tcflush(handle_, TCIOFLUSH); // stale bytes of an earlier answer must not pose as the next one
    bool all =
        varnox::serial_io::writeAll(handle_, buf, static_cast<std::size_t>(n), kWriteTotalMs + kWritePerByteMs * n);
    return all ? 1 : 0;
}
