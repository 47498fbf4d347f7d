// SPDX-License-Identifier: MIT
#pragma once

// What a trace line says about the bytes of one frame or answer block, and which of those bytes it must not
// show. A technician reads the line; PINs and operator passwords never reach it, in the hex or in the text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnox::trace {

// The request a device operation began with: later continuation frames and their answers belong to it.
struct Operation {
    bool known = false;
    std::uint8_t cmd = 0;
    std::size_t requestLength = 0; // data bytes of the request's last frame
};

// Follows the frames sent so that an answer can be judged by the request it answers.
class OperationTracker {
  public:
    // Call with every frame sent; a continuation frame keeps the operation it continues.
    void frameSent(std::span<const std::uint8_t> frame);
    const Operation& current() const { return op_; }

  private:
    Operation op_;
};

struct Decoded {
    std::string hex;  // the bytes as "1B 10 37 ..", masked bytes as "**"
    std::string text; // command or tag, status, lengths
};

// The name of the export(s) that send a command code with a request of that many data bytes.
std::string commandName(std::uint8_t cmd, std::size_t requestLength);

// A frame the library sent. `op` is the operation after this frame was counted.
Decoded decodeSent(std::span<const std::uint8_t> frame, const Operation& op);
// A block the library received for `op`; waitedMs is how long the receive waited, timeoutMs what it allowed.
Decoded decodeReceived(std::span<const std::uint8_t> block, const Operation& op, long waitedMs, int timeoutMs,
                       bool overflow);

// Positions within `bytes` that a trace must mask (exposed for tests).
std::vector<bool> sentSecrets(std::span<const std::uint8_t> frame);
std::vector<bool> receivedSecrets(std::span<const std::uint8_t> block, const Operation& op);

} // namespace varnox::trace
