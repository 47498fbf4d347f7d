// SPDX-License-Identifier: MIT
#pragma once

// A scripted device for library tests: records every frame the library sends and answers each receive
// with the next scripted block of bytes (an empty block stands for a timeout).
#include "core/device_context.h"
#include "link/transport.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace varnox::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<int> values);
Bytes hexBytes(const std::string& hex); // "4F 4B 00 0A" or "4f4b000a"
std::string hexOf(const Bytes& b);      // "4F 4B 00 0A"

// The answer packets a device sends, with their checksums.
Bytes okPacket(const Bytes& data, std::uint8_t more = 0);
Bytes erPacket(std::uint8_t status);
Bytes npPacket();
Bytes wtPacket();

class FakeTransport final : public Transport {
  public:
    FakeTransport(); // installs itself on the device context and resets the exchange state
    ~FakeTransport() override;

    void answer(Bytes block) { answers_.push_back(std::move(block)); }
    // Bytes that arrive while the library drains the line after a failure (none by default).
    void lateBytes(Bytes block) { late_.push_back(std::move(block)); }
    // The fence frame (command 0xFE) is answered with status 47 at once unless this is turned off.
    void answerFences(bool on) { answerFences_ = on; }
    int drains() const { return drains_; }
    void failSends(int count) { failingSends_ = count; }

    const std::vector<Bytes>& sent() const { return sent_; }
    std::size_t receivesLeft() const { return answers_.size(); }

    bool sendBytes(const std::uint8_t* data, std::size_t n) override;
    Received receiveBytes(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                          const AnswerComplete& complete) override;
    void prepareDrain() override
    {
        draining_ = true;
        ++drains_;
    }

    std::vector<int> firstByteTimeouts; // as asked by each receive

  private:
    std::deque<Bytes> answers_;
    std::vector<Bytes> sent_;
    int failingSends_ = 0;
    std::deque<Bytes> late_;
    bool draining_ = false;
    int drains_ = 0;
    bool answerFences_ = true;
};

} // namespace varnox::testing
