// SPDX-License-Identifier: MIT
#include "codec/frame.h"
#include "protocol/frame_assembler.h"
#include "protocol/status_codes.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

using namespace devsim;
using namespace devsim::testing;

namespace {

// The buffer is sized for the largest frame, then cut to the length buildFrame reports.
Bytes frame(std::uint8_t cmd, const Bytes& data, std::uint8_t flag = 0)
{
    Bytes out(data.size() + varnox::kFrameOverhead);
    out.resize(varnox::buildFrame(out.data(), cmd, data.data(), data.size(), flag));
    return out;
}

Bytes continuation()
{
    Bytes out(7);
    varnox::buildContinuationFrame(out.data());
    return out;
}

// How the PC sends a long request: chunks of 248 bytes with flag 1, then the rest with flag 0.
std::vector<Bytes> longRequest(std::uint8_t cmd, const Bytes& data)
{
    // Only a remainder above 248 bytes starts another chunk. So 600 bytes become 248 + 248 + 104,
    // and exactly 248 bytes fit in one flag-0 frame.
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (data.size() - at > 248) {
        frames.push_back(
            frame(cmd, Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + 248)), 1));
        at += 248;
    }
    frames.push_back(frame(cmd, Bytes(data.begin() + static_cast<long>(at), data.end())));
    return frames;
}

// A compact picture of the events: "R37:0" request 0x37 with 0 data bytes, "C" continuation, "A" chunk
// accepted, "E31" error 31.
std::string describe(const std::vector<FrameEvent>& events)
{
    std::string out;
    for (const FrameEvent& e : events) {
        char buf[32];
        switch (e.kind) {
        case FrameEventKind::Request:
            std::snprintf(buf, sizeof buf, "R%02X:%zu", e.code, e.data.size());
            break;
        case FrameEventKind::Continuation:
            std::snprintf(buf, sizeof buf, "C");
            break;
        case FrameEventKind::ChunkAccepted:
            std::snprintf(buf, sizeof buf, "A");
            break;
        case FrameEventKind::Error:
            std::snprintf(buf, sizeof buf, "E%d", e.status);
            break;
        }
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

// Bytewise feeding hands the assembler one byte per call at the same instant, so any event must
// come from state kept between calls.
std::vector<FrameEvent> feedAll(FrameAssembler& a, const Bytes& bytes, bool bytewise)
{
    auto now = Clock::now();
    if (!bytewise)
        return a.feed(bytes, now);
    std::vector<FrameEvent> all;
    for (std::uint8_t b : bytes) {
        auto some = a.feed(Bytes{b}, now);
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

Bytes withBadCrc(Bytes f)
{
    // Flipping the low bit of the last byte makes the checksum stop matching.
    f.back() ^= 0x01;
    return f;
}

} // namespace

TEST(FrameAssembler, RecognisesFramesWholeOrByteByByte)
{
    Bytes data600(600);
    for (std::size_t i = 0; i < data600.size(); ++i)
        data600[i] = static_cast<std::uint8_t>(i);
    std::vector<Bytes> chunks = longRequest(0x5A, data600);
    // chunked holds 600 bytes as three frames. The two flag-1 chunks are acknowledged, and the
    // flag-0 tail completes a 600-byte request.
    Bytes chunked = concat({chunks[0], chunks[1], chunks[2]});

    struct Case {
        const char* name;
        Bytes input;
        std::string expected;
    };
    // Each case must give the same events whole and byte by byte. After a header or length error,
    // the following good frame is still found. A bad middle chunk drops the request, so the tail
    // alone becomes a 104-byte request.
    const Case cases[] = {
        {"greeting", frame(0x00, {}), "R00:0"},
        {"with data", frame(0x3C, hex("00 00 04 D2")), "R3C:4"},
        {"full single frame", frame(0x34, Bytes(248, 1)), "R34:248"},
        {"continuation", continuation(), "C"},
        {"two frames in one read", concat({frame(0x37, {}), continuation()}), "R37:0 C"},
        {"long request", chunked, "A A R5A:600"},
        {"bad checksum", withBadCrc(frame(0x37, {})), "E31"},
        {"bad continuation checksum", withBadCrc(continuation()), "E31"},
        {"bad header then a good frame", concat({hex("AA BB CC"), frame(0x00, {})}), "E33 R00:0"},
        {"1B without 10", concat({hex("1B 11"), frame(0x00, {})}), "E33 R00:0"},
        {"length byte below 5", concat({hex("1B 10 00 00 04 00 00"), frame(0x00, {})}), "E34 R00:0"},
        {"chunk with a short length", concat({hex("1B 10 00 01 06 AA 00 00"), frame(0x00, {})}), "E34 R00:0"},
        {"continuation with a wrong length", hex("4E 50 00 00 06 00 00"), "E34"},
        {"flag other than 0 and 1", hex("1B 10 00 02 05 00 00"), "E32"},
        {"chunks of two commands", concat({chunks[0], frame(0x5B, Bytes(3))}), "A E32"},
        {"bad checksum inside a long request drops it", concat({chunks[0], withBadCrc(chunks[1]), chunks[2]}),
         "A E31 R5A:104"},
    };
    for (const Case& c : cases)
        for (bool bytewise : {false, true}) {
            FrameAssembler a;
            EXPECT_EQ(describe(feedAll(a, c.input, bytewise)), c.expected) << c.name << (bytewise ? " bytewise" : "");
        }
}

TEST(FrameAssembler, ReassemblesLongRequestDataInOrder)
{
    Bytes data(249);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 3 + 1);
    // 249 bytes give a 248-byte chunk and a 1-byte tail. The frame sizes 255 and 8 show 7 bytes of
    // framing around each. frameBytes reports the size of the frame that produced the event.
    std::vector<Bytes> frames = longRequest(0x5A, data);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), 255u);
    EXPECT_EQ(frames[1].size(), 8u);
    FrameAssembler a;
    auto first = a.feed(frames[0], Clock::now());
    ASSERT_EQ(describe(first), "A");
    EXPECT_EQ(first[0].frameBytes, 255u);
    auto last = a.feed(frames[1], Clock::now());
    ASSERT_EQ(describe(last), "R5A:249");
    EXPECT_EQ(last[0].data, data);
    EXPECT_EQ(last[0].frameBytes, 8u);
}

TEST(FrameAssembler, RefusesRequestsBeyondTheRequestArea)
{
    FrameAssembler a;
    std::string seen;
    // 1500 bytes make six 248-byte chunks and a 12-byte tail. Four chunks hold 992 bytes; the
    // fifth would reach 1240, past 1000, so it is refused with E34 and the request dropped. The
    // sixth chunk and the tail then form a new 260-byte request.
    for (const Bytes& f : longRequest(0x5A, Bytes(1500)))
        for (const FrameEvent& e : a.feed(f, Clock::now()))
            seen += describe({e}) + " ";
    // The fifth chunk would pass 1000 bytes; what follows starts afresh.
    EXPECT_EQ(seen, "A A A A E34 A R5A:260 ");
}

TEST(FrameAssembler, OneErrorPerBurstOfGarbageUntilTheLineIsQuiet)
{
    FrameAssembler a;
    auto t0 = Clock::now();
    // The first garbage byte reports E33, and the rest of the burst reports nothing, even when it
    // arrives in a later read.
    EXPECT_EQ(describe(a.feed(hex("01 02 03 04 05"), t0)), "E33");
    EXPECT_EQ(describe(a.feed(hex("06 07"), t0)), "");
    // With no frame in progress, a quiet line gives no event. Garbage after 300 ms of quiet, more
    // than the 200 ms limit, reports E33 again.
    EXPECT_FALSE(a.lineQuiet(t0 + std::chrono::milliseconds(300), std::chrono::milliseconds(200)));
    EXPECT_EQ(describe(a.feed(hex("08"), t0 + std::chrono::milliseconds(300))), "E33");
}

TEST(FrameAssembler, AFrameCutShortIsALengthErrorOnceTheLineIsQuiet)
{
    FrameAssembler a;
    auto t0 = Clock::now();
    Bytes f = frame(0x3C, hex("00 00 04 D2"));
    f.erase(f.end() - 2, f.end());
    // A frame missing its last two bytes gives no event and leaves the assembler inside a frame.
    // The length error comes only once 200 ms pass without bytes: not at 100 ms, but at 250 ms
    // here.
    EXPECT_EQ(describe(a.feed(f, t0)), "");
    EXPECT_TRUE(a.inFrame());
    EXPECT_FALSE(a.lineQuiet(t0 + std::chrono::milliseconds(100), std::chrono::milliseconds(200)));
    auto e = a.lineQuiet(t0 + std::chrono::milliseconds(250), std::chrono::milliseconds(200));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, status::kBadLength);
    // After that error, a whole frame is parsed normally.
    EXPECT_EQ(describe(a.feed(frame(0x00, {}), t0)), "R00:0");
}
