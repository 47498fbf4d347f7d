// SPDX-License-Identifier: MIT
#include "control/control_server.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace devsim {
namespace {

// The accept loop wakes at least this often to check stopping_ and sim_.stopRequested, so stop()
// waits about one slice when no client is connected.
constexpr int kPollSliceMs = 100;
// serveClient checks stopping_ only between lines, so an idle connected client can hold up stop()
// for up to this long.
constexpr int kClientIdleMs = 5000; // a client that sends nothing for this long is dropped
// Longest command line readLine accepts. It gives up once more than this many bytes are pending
// without a newline.
constexpr std::size_t kMaxLine = 4096;
// Answers carry whole state dumps (every invoice the device holds), so the client takes far longer lines than
// the server accepts as commands.
constexpr std::size_t kMaxAnswer = std::size_t{64} << 20;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The copy includes the terminating NUL, so the path must be strictly shorter than sun_path. An
// empty path is refused.
bool socketAddress(const std::string& path, sockaddr_un& addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool sendAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL makes a peer that already closed return an error instead of raising SIGPIPE
        // in this process.
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send of zero bytes counts as failure, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to the next newline; false on end of input, timeout or a line longer than maxLine.
bool readLine(int fd, std::string& pending, std::string& line, int timeoutMs, std::size_t maxLine = kMaxLine)
{
    for (;;) {
        // A line already buffered is returned before any new read. Bytes after the newline stay in
        // pending, so the caller must reuse the same pending string across calls on one
        // connection.
        if (auto nl = pending.find('\n'); nl != std::string::npos) {
            line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return true;
        }
        // The length limit is checked only when no newline has been found. A long line that
        // arrives with its newline in one chunk is still accepted.
        if (pending.size() > maxLine)
            return false;
        pollfd p{fd, POLLIN, 0};
        // The timeout applies to each wait, so the idle limit restarts whenever a chunk arrives.
        // An interrupted poll also ends the line.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace

std::string ControlServer::start(const std::string& path)
{
    sockaddr_un addr{};
    if (!socketAddress(path, addr))
        return "control socket path too long: " + path;
    struct stat st {};
    // lstat does not follow a symlink at path. Only an existing socket file is unlinked; any other
    // kind of file stops start().
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return path + " exists and is not a socket; not replacing it";
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errnoText("socket");
    // Mask 0077 while binding creates the socket file owner-only. The umask is process-wide, so it
    // is restored immediately after.
    mode_t old = ::umask(0077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(fd, 4) != 0) {
        std::string error = errnoText("cannot listen on " + path);
        ::close(fd);
        return error;
    }
    // path_ and listenFd_ are set before the thread starts, because run() polls listenFd_.
    path_ = path;
    listenFd_ = fd;
    thread_ = std::thread([this] { run(); });
    return "";
}

void ControlServer::stop()
{
    // The descriptor is closed only after the join, so the thread never polls a closed descriptor.
    // A second call finds the thread not joinable and listenFd_ at -1, so the destructor can call
    // it again.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
        listenFd_ = -1;
    }
}

void ControlServer::run()
{
    // A quit command ends this loop through sim_.stopRequested. The listening socket stays open
    // until stop() runs.
    while (!stopping_ && !sim_.stopRequested) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollSliceMs) <= 0)
            continue;
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Clients are served one at a time; further connections wait in the listen backlog of 4.
        serveClient(client);
        ::close(client);
    }
}

void ControlServer::serveClient(int fd)
{
    std::string pending;
    std::string line;
    // Each line is answered before the next is read. execute takes sim.mutex only while a handler
    // runs.
    while (!stopping_ && readLine(fd, pending, line, kClientIdleMs)) {
        if (!sendAll(fd, table_.execute(sim_, line) + "\n"))
            return;
        // After quit the "ok bye" answer has already been sent, then the connection is closed.
        if (sim_.stopRequested)
            return;
    }
}

// Opens a fresh connection for each request and closes it after one answer line.
std::string controlRequest(const std::string& path, const std::string& line, std::string& error)
{
    sockaddr_un addr{};
    if (!socketAddress(path, addr)) {
        error = "control socket path too long: " + path;
        return "";
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = errnoText("cannot reach " + path);
        if (fd >= 0)
            ::close(fd);
        return "";
    }
    std::string pending;
    std::string answer;
    constexpr int kAnswerTimeoutMs = 10000;
    // On failure readLine leaves answer unchanged, so the caller gets an empty answer with error
    // set.
    if (!sendAll(fd, line + "\n") || !readLine(fd, pending, answer, kAnswerTimeoutMs, kMaxAnswer))
        error = "no answer from " + path;
    ::close(fd);
    return answer;
}

} // namespace devsim
