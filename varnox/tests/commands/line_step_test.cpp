// SPDX-License-Identifier: MIT
// A line that is out of step with its requests: answers that arrive one request late. Whatever the order in
// which the bytes come, no command may return a value that is not its own answer's, nor a value padded out
// of bytes that never arrived.
#include "codec/codec.h"
#include "command_test_support.h"
#include "varnox.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace varnox::testing;

namespace {

// Answers every request as the device would, but holds answers back: a held answer leaves only when the next
// request arrives. `held` answers are held (-1: every answer, so the line stays one behind for good).
class LaggingLine final : public varnox::Transport {
  public:
    explicit LaggingLine(int held) : toHold_(held)
    {
        auto& ctx = varnox::deviceContext();
        ctx.useTransportForTesting(this);
        ctx.lineSuspect = false;
    }
    ~LaggingLine() override { varnox::deviceContext().useTransportForTesting(nullptr); }

    bool sendBytes(const std::uint8_t* data, std::size_t n) override
    {
        if (held_) {
            append(*held_);
            held_.reset();
        }
        Bytes answer = answerTo(data, n);
        if (toHold_ != 0) {
            held_ = answer;
            if (toHold_ > 0)
                --toHold_;
        } else {
            append(answer);
        }
        return true;
    }

    varnox::Received receiveBytes(std::uint8_t* buf, std::size_t capacity, int, int,
                                  const varnox::AnswerComplete&) override
    {
        varnox::Received r;
        r.count = std::min(capacity, ready_.size());
        std::copy(ready_.begin(), ready_.begin() + static_cast<long>(r.count), buf);
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<long>(r.count));
        return r;
    }

    std::uint32_t number = 5; // the current invoice number, one up after every read of it

  private:
    void append(const Bytes& b) { ready_.insert(ready_.end(), b.begin(), b.end()); }

    Bytes answerTo(const std::uint8_t* data, std::size_t n)
    {
        if (n < 7 || data[0] != 0x1B)
            return erPacket(47);
        switch (data[2]) {
        case 0x00: // greeting
            return okPacket({});
        case 0x33:
            return okPacket(be(number++, 4));
        case 0x67:
            return okPacket(hexBytes("11 00 06 13 20 00 00 00 00 01"));
        case 0x3A:
            return okPacket(hexBytes("20 06 11 27 09 45"));
        case 0x68:
            return okPacket(cat({be(1234567890, 4), be(987654321, 4)}));
        default:
            return erPacket(47);
        }
    }

    int toHold_;
    std::optional<Bytes> held_;
    Bytes ready_;
};

// One command of the sequence: calls it, and on success says whether the value is its own answer's.
struct Step {
    const char* name;
    std::function<int(Buffers&)> call;
    std::function<bool(const Buffers&, std::uint32_t numberSent)> own;
};

const Step kSteps[] = {
    {"Get_invCode", [](Buffers& b) { return Get_invCode(b.msg, b.out); },
     [](const Buffers& b, std::uint32_t) { return std::string(b.out) == "11000613200000000001"; }},
    {"send_current_invCmd",
     [](Buffers& b) {
         char code[20] = {};
         return send_current_invCmd(b.msg, code, b.out);
     },
     [](const Buffers& b, std::uint32_t n) {
         char want[16];
         std::snprintf(want, sizeof want, "%08u", n);
         return std::string(b.out) == want;
     }},
    {"get_timeCmd", [](Buffers& b) { return get_timeCmd(b.msg, b.out); },
     [](const Buffers& b, std::uint32_t) { return std::string(b.out) == "2006-11-27 09:45"; }},
    {"Get_watercode", [](Buffers& b) { return Get_watercode(b.msg, b.out); },
     [](const Buffers& b, std::uint32_t) { return std::string(b.out) == "12345678900987654321"; }},
};

struct LagCase {
    const char* name;
    int held;
    bool recovers; // the line comes back into step, so later commands succeed again
};

void PrintTo(const LagCase& c, std::ostream* os) { *os << c.name; }

class OutOfStepLine : public ::testing::TestWithParam<LagCase> {};

TEST_P(OutOfStepLine, NoCommandReturnsAnotherCommandsAnswer)
{
    const LagCase& c = GetParam();
    LaggingLine line(c.held);
    int succeeded = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Step& step : kSteps) {
            Buffers b;
            // The number the device would give this command, if it were this command's answer.
            const std::uint32_t numberBefore = line.number;
            const int result = step.call(b);
            if (result != 1)
                continue;
            ++succeeded;
            EXPECT_TRUE(step.own(b, numberBefore)) << step.name << " round " << round << " returned " << b.out;
        }
    }
    if (c.recovers)
        EXPECT_GE(succeeded, 3 * 4 - 2); // the late answer costs the command it belonged to, and no more
    else
        EXPECT_EQ(succeeded, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, OutOfStepLine,
                         ::testing::Values(LagCase{"OneAnswerArrivesAfterTheNextRequest", 1, true},
                                           LagCase{"TwoAnswersLate", 2, true},
                                           LagCase{"EveryAnswerOneBehind", -1, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// An answer of an earlier program still on its way when a new one connects is drained or fenced off before the
// greeting, so the first command gets its own answer.
TEST(OutOfStepLine, LateAnswerBeforeTheGreetingIsNotTakenForIt)
{
    FakeTransport t;
    t.answerFences(false);
    t.lateBytes(okPacket(be(5, 4))); // arrives while the new connection drains the line
    t.answer(okPacket(be(6, 4)));    // arrives only after the fence went out
    t.answer(erPacket(47));          // the fence's answer
    t.answer(okPacket({}));          // the greeting
    t.answer(okPacket(hexBytes("11 00 06 13 20 00 00 00 00 01")));
    // device_onlineCmd opens a port, then connects the line as here.
    auto& ctx = varnox::deviceContext();
    varnox::connectLine(ctx);
    char msg[64] = {};
    ASSERT_EQ(varnox::exchangeLong(ctx, 0x00, nullptr, 0, 7000, msg), 1);
    EXPECT_EQ(t.drains(), 1);
    EXPECT_EQ(hexOf(t.sent()[0]).substr(0, 8), "1B 10 FE"); // the fence went before the greeting
    Buffers b;
    ASSERT_EQ(Get_invCode(b.msg, b.out), 1);
    EXPECT_STREQ(b.out, "11000613200000000001");
}

// A device that stays silent costs its timeout once; every later command only waits for the short fence and
// sends nothing until the device answers again.
TEST(SilentDevice, CostsOneTimeoutThenOnlyTheFence)
{
    FakeTransport t;
    t.answerFences(false);
    Buffers b;
    char code[20];
    EXPECT_EQ(get_timeCmd(b.msg, b.out), 0);
    EXPECT_EQ(Get_invCode(b.msg, b.out), 0);
    EXPECT_EQ(send_current_invCmd(b.msg, code, b.out), 0);
    EXPECT_EQ(utf8(b.msg), "与端口设备通讯失败");
    EXPECT_EQ(t.firstByteTimeouts, (std::vector<int>{30000, 2000, 2000}));
    ASSERT_EQ(t.sent().size(), 3u);
    EXPECT_EQ(hexOf(t.sent()[1]).substr(0, 8), "1B 10 FE");
    EXPECT_EQ(hexOf(t.sent()[2]).substr(0, 8), "1B 10 FE");

    t.answer(erPacket(47)); // the device is back
    t.answer(okPacket(hexBytes("00 00 00 07")));
    ASSERT_EQ(send_current_invCmd(b.msg, code, b.out), 1);
    EXPECT_STREQ(b.out, "00000007");
}

// "WT" that never ends (a stuck device, or noise holding the letters) no longer holds the caller forever.
TEST(WaitAnswers, EndlessWtEndsTheCommand)
{
    FakeTransport t;
    for (int i = 0; i < 200; ++i)
        t.answer(wtPacket());
    Buffers b;
    EXPECT_EQ(get_timeCmd(b.msg, b.out), 0);
    EXPECT_EQ(utf8(b.msg), "与端口设备通讯失败");
    EXPECT_GT(t.receivesLeft(), 100u);
}

} // namespace
