// SPDX-License-Identifier: MIT
#include "fake_transport.h"

#include "codec/crc16.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace varnox::testing {

Bytes bytes(std::initializer_list<int> values)
{
    Bytes b;
    // Each int is narrowed to uint8_t, so values above 255 wrap; for example 256 becomes 0.
    for (int v : values)
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

Bytes hexBytes(const std::string& hex)
{
    Bytes b;
    std::string digits;
    // Spaces are removed first, so spaced and unspaced hex both parse. Digits are then taken two
    // at a time, and a final odd digit is ignored.
    for (char c : hex)
        if (c != ' ')
            digits.push_back(c);
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return b;
}

std::string hexOf(const Bytes& b)
{
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        // Only the first byte has no leading space. buf's 4 chars hold a space, two digits and the
        // terminator.
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        s += buf;
    }
    return s;
}

namespace {

Bytes withCrc(Bytes b)
{
    std::uint16_t crc = crc16(b.data(), b.size());
    // The checksum over everything before it is appended high byte first.
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    b.push_back(static_cast<std::uint8_t>(crc));
    return b;
}

} // namespace

Bytes okPacket(const Bytes& data, std::uint8_t more)
{
    // The length byte counts the data plus 4. For example, 48 data bytes give 52, matching the
    // trace's "len 52 data 48".
    Bytes b{'O', 'K', more, static_cast<std::uint8_t>(data.size() + 4)};
    b.insert(b.end(), data.begin(), data.end());
    return withCrc(b);
}

// Each of these packets carries no data: 5 bytes plus a 2-byte checksum, 7 bytes in total.
Bytes erPacket(std::uint8_t status) { return withCrc({'E', 'R', 0, 0, status}); }
Bytes npPacket() { return withCrc({'N', 'P', 0, 0, 0}); }
Bytes wtPacket() { return withCrc({'W', 'T', 0, 0, 0}); }

FakeTransport::FakeTransport()
{
    auto& ctx = deviceContext();
    ctx.useTransportForTesting(this);
    // The exchange state is cleared so that flags left over from an earlier test cannot affect
    // this one.
    ctx.answered = ctx.ok = ctx.waitFlag = ctx.dataLen = 0;
    ctx.status = ctx.moreFlag = 0;
    ctx.lineSuspect = ctx.connecting = false;
    ctx.clearCancel();
}

FakeTransport::~FakeTransport() { deviceContext().useTransportForTesting(nullptr); }

bool FakeTransport::sendBytes(const std::uint8_t* data, std::size_t n)
{
    // A send that is set to fail is counted down and returns false without being recorded in
    // sent_.
    if (failingSends_ > 0) {
        --failingSends_;
        return false;
    }
    sent_.emplace_back(data, data + n);
    // A fence is a 7-byte frame that starts with 0x1B and has command 0xFE at index 2. Its answer
    // goes to the front of the queue, so the next receive returns it before any scripted answer.
    if (answerFences_ && n == 7 && data[0] == 0x1B && data[2] == 0xFE)
        answers_.push_front(erPacket(47));
    return true;
}

Received FakeTransport::receiveBytes(std::uint8_t* buf, std::size_t capacity, int, int firstByteMs,
                                     const AnswerComplete&)
{
    Received r;
    // While draining, bytes are served from late_. Once late_ is empty, one receive returns
    // nothing and ends the drain; that is the quiet read the trace shows. Only receives outside a
    // drain record their first-byte timeout.
    std::deque<Bytes>& from = draining_ ? late_ : answers_;
    if (draining_ && late_.empty())
        draining_ = false; // the line is quiet: the drain ends here
    else if (!draining_)
        firstByteTimeouts.push_back(firstByteMs);
    if (from.empty())
        return r;
    Bytes block = std::move(from.front());
    from.pop_front();
    // A block longer than capacity is cut to fit and sets overflow. An empty block returns count
    // 0, which stands for a timeout.
    r.count = std::min(block.size(), capacity);
    r.overflow = block.size() > capacity;
    if (r.count)
        std::memcpy(buf, block.data(), r.count);
    return r;
}

} // namespace varnox::testing
