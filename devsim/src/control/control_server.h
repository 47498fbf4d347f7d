// SPDX-License-Identifier: MIT
#pragma once

// The control channel: a Unix-domain stream socket. Each connection sends command lines and gets one answer
// line per command. Connections are served one after another on the channel's own thread.
#include "control/control_table.h"

#include <string>
#include <thread>

namespace devsim {

class ControlServer {
  public:
    ControlServer(Simulator& sim, const ControlTable& table) : sim_(sim), table_(table) {}
    ~ControlServer() { stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds the socket (owner access only; a stale socket file is replaced, any other file is not) and
    // starts serving. Empty on success, else the reason.
    std::string start(const std::string& path);
    // Ends serving (also when the simulator was told to stop) and removes the socket file.
    void stop();

  private:
    void run();
    void serveClient(int fd);

    Simulator& sim_;
    const ControlTable& table_;
    std::string path_;
    int listenFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// Sends one command line to the control socket at path and returns the answer line; empty with a reason in
// error when the channel cannot be reached.
std::string controlRequest(const std::string& path, const std::string& line, std::string& error);

} // namespace devsim
