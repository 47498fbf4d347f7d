// SPDX-License-Identifier: MIT
#include "device/base_commands.h"
#include "protocol/packets.h"
#include "protocol/session.h"
#include "protocol/status_codes.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

using namespace devsim;
using namespace devsim::testing;

namespace {

constexpr std::uint8_t kLongAnswerCmd = 0x42;

// Byte i holds i truncated to eight bits, so a 600-byte answer wraps after 255 and each packet's
// content stays distinct.
Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

class SessionTest : public ::testing::Test {
  protected:
    SessionTest()
    {
        // Base commands are registered before 0x42 is added; the 600-byte answer is too long for
        // one packet and needs three.
        registerBaseCommands(sim.device.commands());
        sim.device.commands().add(kLongAnswerCmd, "long answer",
                                  [](Device&, std::span<const std::uint8_t>) { return Reply::ok(counting(600)); });
    }

    // Concatenates the bytes of every segment and drops their pauses, so a test using this helper
    // cannot see timing; the trailer test calls handle directly for that reason.
    Bytes send(FrameEventKind kind, std::uint8_t code = 0, std::uint8_t status = 0)
    {
        FrameEvent e;
        e.kind = kind;
        e.code = code;
        e.status = status;
        Transmission t = session.handle(e);
        Bytes out;
        for (const Segment& s : t)
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        return out;
    }
    Bytes request(std::uint8_t code) { return send(FrameEventKind::Request, code); }
    Bytes next() { return send(FrameEventKind::Continuation); }

    // sim is declared before session, so it is constructed first and already exists when session
    // is built from it.
    Simulator sim{DeviceState{}, nullptr};
    Session session{sim};
};

// The expected OK packet for bytes [from, to) of the 600-byte counting answer.
Bytes ok(std::size_t from, std::size_t to, bool more)
{
    Bytes all = counting(600);
    return okPacket(Bytes(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to)), more);
}

} // namespace

TEST_F(SessionTest, GreetingIsAnsweredOkAndLogged)
{
    // A greeting is answered by an OK packet with no data.
    EXPECT_EQ(hexOf(request(kCmdGreeting)), "4F 4B 00 04 C9 9A");
    ASSERT_EQ(sim.device.state().eventLog.size(), 1u);
    EXPECT_EQ(sim.device.state().eventLog[0]["class"], event::kSerialLink);
}

TEST_F(SessionTest, UnknownCommandsAndFrameErrorsAnswerEr)
{
    EXPECT_EQ(request(0x37), erPacket(status::kIllegalCommand));
    // For a frame error, the status carried by the event becomes the ER status byte; kBadChecksum
    // is 31 here.
    EXPECT_EQ(send(FrameEventKind::Error, 0, status::kBadChecksum), erPacket(31));
    // A chunk acknowledgement is the same NP packet whatever code the event carries.
    EXPECT_EQ(hexOf(send(FrameEventKind::ChunkAccepted, 0x5A)), hexOf(npAckPacket()));
}

TEST_F(SessionTest, LongAnswerGoesOutOnePacketPerContinuation)
{
    // 600 bytes are split 248, 248 and 104; only the last packet has the more flag cleared.
    EXPECT_EQ(request(kLongAnswerCmd), ok(0, 248, true));
    EXPECT_EQ(next(), ok(248, 496, true));
    EXPECT_EQ(next(), ok(496, 600, false));
    // Nothing left and no running operation to continue.
    EXPECT_EQ(next(), erPacket(status::kIllegalCommand));
}

TEST_F(SessionTest, ANewRequestDropsTheRestOfALongAnswer)
{
    // The answer is discarded; only its pending packets matter.
    request(kLongAnswerCmd);
    EXPECT_EQ(hexOf(request(kCmdGreeting)), "4F 4B 00 04 C9 9A");
    EXPECT_EQ(next(), erPacket(status::kIllegalCommand));
}

TEST_F(SessionTest, ContinuationWithoutPendingPacketsContinuesTheRunningOperation)
{
    int calls = 0;
    // With no pending packets, a continuation calls the device's continuation handler once and
    // sends its reply.
    sim.device.setContinuation([&](Device&, std::span<const std::uint8_t>) {
        ++calls;
        return Reply::error(40);
    });
    EXPECT_EQ(next(), erPacket(40));
    EXPECT_EQ(calls, 1);
    sim.device.clearContinuation();
    // After clearContinuation, a continuation with nothing to continue is an illegal command.
    EXPECT_EQ(next(), erPacket(status::kIllegalCommand));
}

TEST_F(SessionTest, FaultsActOnAnswersNotOnChunkAcknowledgements)
{
    // A Once checksum fault is not used up by the chunk acknowledgement; it changes only the next
    // answer's last checksum byte, and the answer after that is clean.
    sim.faults[FaultKind::Checksum] = Fault{FaultMode::Once, 0};
    EXPECT_EQ(send(FrameEventKind::ChunkAccepted, 0x5A), npAckPacket());
    EXPECT_EQ(hexOf(request(kCmdGreeting)), "4F 4B 00 04 C9 65");
    EXPECT_EQ(hexOf(request(kCmdGreeting)), "4F 4B 00 04 C9 9A");
}

TEST_F(SessionTest, TrailerFollowsTheAnswerAfterItsDelay)
{
    sim.device.commands().add(0x63, "self-check", [](Device&, std::span<const std::uint8_t>) {
        Reply r = Reply::ok();
        r.trailer = {'O', 'K', '!'};
        r.trailerDelayMs = 150;
        return r;
    });
    FrameEvent e;
    e.kind = FrameEventKind::Request;
    e.code = 0x63;
    Transmission t = session.handle(e);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].bytes, okPacket({}, false));
    // The trailer is a second segment sent after a pause of the reply's trailerDelayMs.
    EXPECT_EQ(t[1].pauseBeforeMs, 150);
    EXPECT_EQ(t[1].bytes, (Bytes{'O', 'K', '!'}));
}

// Each fault is applied alone, with mode Always, to an empty OK answer (no data, no more flag).
TEST(Faults, RenderAnswersByteExact)
{
    struct Case {
        const char* name;
        FaultKind kind;
        int param;
        std::vector<std::string> segments; // "pause|bytes"
    };
    const std::string wt = hexOf(wtPacket());
    // Noise 3 puts three bytes before the packet, Wait 2 puts two WT packets before it, Gap 80
    // splits it after three bytes with an 80 ms pause, Silent sends nothing, and Length +1 adds
    // one zero data byte.
    const Case cases[] = {
        {"noise", FaultKind::Noise, 3, {"0|00 FF 55 4F 4B 00 04 C9 9A"}},
        {"wt", FaultKind::Wait, 2, {"0|" + wt + " " + wt + " 4F 4B 00 04 C9 9A"}},
        {"crc", FaultKind::Checksum, 0, {"0|4F 4B 00 04 C9 65"}},
        {"gap", FaultKind::Gap, 80, {"0|4F 4B 00", "80|04 C9 9A"}},
        {"silent", FaultKind::Silent, 0, {}},
        {"longer", FaultKind::Length, 1, {"0|" + hexOf(okPacket(Bytes{0}, false))}},
        {"shorter than nothing", FaultKind::Length, -1, {"0|4F 4B 00 04 C9 9A"}},
    };
    for (const Case& c : cases) {
        FaultSwitches f;
        f[c.kind] = Fault{FaultMode::Always, c.param};
        std::vector<std::string> got;
        for (const Segment& s : renderAnswer(Bytes{}, false, 0, f))
            got.push_back(std::to_string(s.pauseBeforeMs) + "|" + hexOf(s.bytes));
        EXPECT_EQ(got, c.segments) << c.name;
    }
}

TEST(Faults, LengthFaultKeepsTheFrameValidAndNoiseHoldsNoTag)
{
    FaultSwitches f;
    f[FaultKind::Length] = Fault{FaultMode::Always, -2};
    // Length -2 drops the last two data bytes, and the length byte and checksum are recomputed, so
    // the frame stays valid.
    Transmission t = renderAnswer(hex("20 06 11 27 11 20"), false, 0, f);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].bytes, okPacket(hex("20 06 11 27"), false));
    // ER answers have no data to change.
    EXPECT_EQ(renderAnswer(std::nullopt, false, 35, f)[0].bytes, erPacket(35));

    Bytes noise = noiseBytes(64);
    // No two adjacent noise bytes may spell a packet tag, or the noise could be read as the start
    // of a frame.
    for (const char* tag : {"OK", "ER", "WT", "NP"})
        for (std::size_t i = 0; i + 1 < noise.size(); ++i)
            EXPECT_FALSE(noise[i] == tag[0] && noise[i + 1] == tag[1]) << tag;
}

TEST(Faults, OnceActsOnTheNextAnswerOnly)
{
    FaultSwitches f;
    f[FaultKind::Wait] = Fault{FaultMode::Once, 3};
    f[FaultKind::Noise] = Fault{FaultMode::Always, 5};
    // take returns the current switches and disarms Once faults in f; Always faults stay armed.
    FaultSwitches first = f.take();
    EXPECT_EQ(first[FaultKind::Wait].mode, FaultMode::Once);
    FaultSwitches second = f.take();
    EXPECT_FALSE(second[FaultKind::Wait].active());
    EXPECT_TRUE(second[FaultKind::Noise].active());
}
