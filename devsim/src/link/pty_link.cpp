// SPDX-License-Identifier: MIT
#include "link/pty_link.h"

#include "link/fd_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace devsim {
namespace {

constexpr int kWriteTimeoutMs = 2000;
// How often a hung-up link looks whether the PC has opened the port again.
constexpr auto kReopenPoll = std::chrono::milliseconds(2);

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// On a pseudo-terminal the master's terminal settings are the slave's; the PC must see a raw line even when
// it does not set one up itself (the USB link does not).
bool makeRaw(int master)
{
    termios tio{};
    if (::tcgetattr(master, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    return ::tcsetattr(master, TCSANOW, &tio) == 0;
}

// False when the slave cannot be opened again (exclusive mode left behind by the last opener).
bool slaveReopenable(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != EBUSY;
    ::close(fd);
    return true;
}

} // namespace

bool replaceSymlink(const std::string& linkPath, const std::string& target, std::string& error)
{
    struct stat st {};
    if (::lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = linkPath + " exists and is not a symlink; not replacing it";
        return false;
    }
    std::string tmp = linkPath + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0) {
        error = errnoText("cannot create " + tmp);
        return false;
    }
    if (::rename(tmp.c_str(), linkPath.c_str()) != 0) {
        error = errnoText("cannot create " + linkPath);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<PtyLink> PtyLink::open(Options options, std::string& error)
{
    std::unique_ptr<PtyLink> link(new PtyLink(std::move(options)));
    if (!link->openPty(error))
        return nullptr;
    return link;
}

PtyLink::~PtyLink() { closeMaster(); }

void PtyLink::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

bool PtyLink::openPty(std::string& error)
{
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errnoText("posix_openpt");
        return false;
    }
    char name[128];
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0 || !makeRaw(fd)) {
        error = errnoText("cannot set up the pseudo-terminal");
        ::close(fd);
        return false;
    }
    if (!options_.linkPath.empty() && !replaceSymlink(options_.linkPath, name, error)) {
        ::close(fd);
        return false;
    }
    closeMaster();
    master_ = fd;
    slavePath_ = name;
    hungUp_ = false;
    if (options_.announce)
        options_.announce(slavePath_);
    return true;
}

void PtyLink::onHangup()
{
    if (slaveReopenable(slavePath_))
        return;
    std::string error;
    if (!openPty(error))
        std::cerr << "devsim: " << error << std::endl;
}

ReadResult PtyLink::read(std::uint8_t* buf, std::size_t capacity, int timeoutMs)
{
    fd_io::Readiness ready = fd_io::waitReadable(master_, timeoutMs);
    if (ready == fd_io::Readiness::HungUp || ready == fd_io::Readiness::Failed) {
        if (!hungUp_) {
            hungUp_ = true;
            onHangup();
        }
        std::this_thread::sleep_for(kReopenPoll);
        return {};
    }
    hungUp_ = false;
    if (ready != fd_io::Readiness::Readable)
        return {};
    std::size_t want = options_.maxTransfer ? std::min(capacity, options_.maxTransfer) : capacity;
    ssize_t got = ::read(master_, buf, want);
    if (got > 0)
        return {static_cast<std::size_t>(got), false};
    return {}; // EIO while the slave is closed, EAGAIN: no bytes this time
}

bool PtyLink::write(const std::uint8_t* data, std::size_t n)
{
    return fd_io::writeAll(master_, data, n, options_.maxTransfer, kWriteTimeoutMs);
}

} // namespace devsim
