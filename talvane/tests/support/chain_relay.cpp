// SPDX-License-Identifier: MIT
#include "chain_relay.h"

#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talvane::fixtures {

namespace {

// Forwards each TCP connection accepted on a loopback port to a fresh connection on a loopback
// target port, all on one background thread. start binds the listener, reads back the bound port,
// opens a wake pipe and hands the listener to run. stop writes to that pipe, joins the thread and
// closes the pipe. run polls the pipe, the listener and every forwarded socket until woken, then
// closes them all.
sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Writes everything, or false when the peer is gone.
bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the send fails instead and the
        // loop returns false.
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

ChainRelay::ChainRelay(int targetPort) : targetPort_(targetPort) {}

ChainRelay::~ChainRelay() { stop(); }

bool ChainRelay::start()
{
    if (running())
        return true;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // On the first start port_ is 0, so bind picks a free port and getsockname reads it back;
    // later starts bind that same port again.
    sockaddr_in address = loopback(port_);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(wake_) != 0) {
        ::close(listener);
        return false;
    }
    port_ = ntohs(address.sin_port);
    // The thread owns listener from here and closes it when run ends.
    thread_ = std::thread([this, listener] { run(listener); });
    return true;
}

void ChainRelay::stop()
{
    if (!running())
        return;
    const char byte = 0;
    // Any event on the pipe's read end makes run break, so the join below returns.
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    wake_[0] = wake_[1] = -1;
}

void ChainRelay::run(int listener)
{
    std::map<int, int> peer; // each end of a forwarded connection -> the other end
    // Both ends are closed together, so when one side closes or fails, its partner is cut too.
    auto drop = [&peer](int fd) {
        const int other = peer[fd];
        peer.erase(fd);
        peer.erase(other);
        ::close(fd);
        ::close(other);
    };
    for (;;) {
        // The set is rebuilt each pass because accept and drop change the map; entries 0 and 1 are
        // always the pipe and the listener.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (const auto& [fd, other] : peer)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept(listener, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in target = loopback(targetPort_);
            if (client >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
                peer[client] = server;
                peer[server] = client;
            } else {
                ::close(client);
                ::close(server);
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            // Skips a socket already dropped earlier in this pass as the other end of its pair.
            if (fds[i].revents == 0 || !peer.count(fds[i].fd))
                continue;
            char buffer[16384];
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // A recv of 0 means the peer closed; that, a receive error or a failed write drops the
            // pair.
            if (n <= 0 || !writeAll(peer[fds[i].fd], buffer, n))
                drop(fds[i].fd);
        }
    }
    // The line goes down: the port closes and every connection is cut.
    ::close(listener);
    // Each drop erases both ends of a pair, so every pass removes one whole connection.
    while (!peer.empty())
        drop(peer.begin()->first);
}

} // namespace talvane::fixtures
