// SPDX-License-Identifier: MIT
#include "link/line_writer.h"

#include <algorithm>
#include <thread>

namespace devsim {

namespace {

class RealTiming final : public Timing {
  public:
    Clock::time_point now() override { return Clock::now(); }
    // Sleeps most of the way and spins the rest: waking an idle core can take milliseconds, which would
    // make every paced byte late by that much.
    void sleepUntil(Clock::time_point t) override
    {
        constexpr auto kSpin = std::chrono::milliseconds(2);
        if (t - Clock::now() > kSpin)
            std::this_thread::sleep_until(t - kSpin);
        while (Clock::now() < t)
            std::this_thread::yield();
    }
};

} // namespace

Timing& realTiming()
{
    static RealTiming timing;
    return timing;
}

// Segments with no pause between them go out in one write: a busy machine must not open a gap inside an
// answer that the PC would take for its end.
bool LineWriter::send(const Transmission& t)
{
    Bytes pending;
    for (const Segment& s : t) {
        if (s.pauseBeforeMs > 0) {
            if (!write(pending))
                return false;
            pending.clear();
            timing_.sleepUntil(timing_.now() + std::chrono::milliseconds(s.pauseBeforeMs));
        }
        pending.insert(pending.end(), s.bytes.begin(), s.bytes.end());
    }
    return write(pending);
}

bool LineWriter::write(const Bytes& bytes)
{
    if (bytes.empty())
        return true;
    if (!pace_)
        return link_.write(bytes.data(), bytes.size());
    Clock::time_point start = std::max(timing_.now(), lineFree_);
    auto due = [&](std::size_t i) { return start + kByteTime * static_cast<long>(i + 1); };
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = std::min(at + group_, bytes.size());
        timing_.sleepUntil(due(end - 1));
        if (!link_.write(bytes.data() + at, end - at))
            return false;
        at = end;
    }
    lineFree_ = due(bytes.size() - 1);
    return true;
}

} // namespace devsim
