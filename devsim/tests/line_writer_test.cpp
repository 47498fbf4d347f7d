// SPDX-License-Identifier: MIT
#include "link/line_writer.h"

#include <gtest/gtest.h>

using namespace devsim;
using namespace std::chrono_literals;

namespace {

// A clock that only moves when slept on, late by a fixed overshoot each time, like a busy host.
class FakeTiming final : public Timing {
  public:
    explicit FakeTiming(Clock::duration overshoot) : overshoot_(overshoot) {}
    Clock::time_point now() override { return now_; }
    void sleepUntil(Clock::time_point t) override
    {
        if (t > now_)
            now_ = t + overshoot_;
    }
    void advance(Clock::duration d) { now_ += d; }

  private:
    Clock::time_point now_{};
    Clock::duration overshoot_;
};

// Records at which moment each byte was handed over.
class RecordingLink final : public ByteLink {
  public:
    explicit RecordingLink(Timing& t) : timing_(t) {}
    ReadResult read(std::uint8_t*, std::size_t, int) override { return {}; }
    bool write(const std::uint8_t*, std::size_t n) override
    {
        writes.push_back(n);
        for (std::size_t i = 0; i < n; ++i)
            at.push_back(timing_.now());
        return true;
    }
    std::vector<std::size_t> writes;
    std::vector<Clock::time_point> at;

  private:
    Timing& timing_;
};

} // namespace

TEST(LineWriter, PacedBytesNeverLeaveEarlyAndLatenessDoesNotAccumulate)
{
    FakeTiming timing(300us);
    RecordingLink link(timing);
    LineWriter writer(link, true, timing, 4);
    Clock::time_point start = timing.now();
    ASSERT_TRUE(writer.write(Bytes(96, 0x55)));

    ASSERT_EQ(link.at.size(), 96u);
    for (std::size_t i = 0; i < link.at.size(); ++i)
        EXPECT_GE(link.at[i], start + kByteTime * static_cast<long>(i + 1)) << i;
    // 96 bytes take 100 ms at 9600 baud; only the last sleep's overshoot shows at the end.
    EXPECT_LE(link.at.back() - start, kByteTime * 96 + 300us);
    for (std::size_t n : link.writes)
        EXPECT_LE(n, 4u);
}

TEST(LineWriter, BackToBackOutputContinuesTheLineAndPausesRestartIt)
{
    FakeTiming timing(0us);
    RecordingLink link(timing);
    LineWriter writer(link, true, timing, 4);
    Clock::time_point start = timing.now();
    Transmission t{Segment{0, Bytes(7, 1)}, Segment{0, Bytes(7, 2)}, Segment{80, Bytes(3, 3)}};
    ASSERT_TRUE(writer.send(t));
    ASSERT_EQ(link.at.size(), 17u);
    EXPECT_EQ(link.at[13], start + kByteTime * 14);
    // The pause starts when the writer gets to it, after the 14 bytes went out.
    EXPECT_EQ(link.at[16], start + kByteTime * 14 + 80ms + kByteTime * 3);
}

TEST(LineWriter, UnpacedWritesGoOutAtOnce)
{
    FakeTiming timing(0us);
    RecordingLink link(timing);
    LineWriter writer(link, false, timing);
    Clock::time_point start = timing.now();
    ASSERT_TRUE(writer.write(Bytes(300, 0)));
    EXPECT_EQ(link.writes, std::vector<std::size_t>{300});
    EXPECT_EQ(link.at.back(), start);
}
