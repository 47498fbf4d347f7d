// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace talvane::fixtures {

// A TCP forwarder on loopback standing for the line between a shop and head office: connections to its port go on
// to the target port. Stopping it closes its port and cuts every connection at once, as a line that goes down;
// starting it again listens on the same port.
class ChainRelay {
  public:
    explicit ChainRelay(int targetPort);
    ~ChainRelay();
    ChainRelay(const ChainRelay&) = delete;
    ChainRelay& operator=(const ChainRelay&) = delete;

    // Listens (on a free port the first time, on the same port afterwards); false when it cannot.
    bool start();
    void stop();
    int port() const { return port_; }
    bool running() const { return thread_.joinable(); }

  private:
    void run(int listener);

    int targetPort_;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace talvane::fixtures
