// SPDX-License-Identifier: MIT
#include "codec/codec.h"
#include "codec/crc16.h"
#include "codec/frame.h"
#include "core/gbk.h"
#include "fake_transport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace varnox;
using namespace varnox::testing;

namespace {

// Converts a GBK message buffer to UTF-8 so it can be compared with the UTF-8 literals used in
// these tests.
std::string utf8(const char* gbk) { return gbkToUtf8(gbk); }

// Runs one exchange on the shared device context with a fixed 30000 first-byte timeout. Afterwards
// deviceContext() holds that exchange's status, answered flag and response data, which the tests
// then read.
int plainExchange(std::uint8_t cmd, const Bytes& data, char* msg)
{
    return exchange(deviceContext(), cmd, data.data(), data.size(), 30000, msg);
}

} // namespace

TEST(Crc16, MatchesPublishedCheckValueAndFrames)
{
    const char* digits = "123456789";
    // "123456789" is the common CRC check string. The expected 0xFEE8 pins crc16 to the same
    // MSB-first register, polynomial 0x8005 and zero start that the umts helper in the command
    // support code uses.
    EXPECT_EQ(crc16(reinterpret_cast<const std::uint8_t*>(digits), 9), 0xFEE8);
    // An empty input leaves the register at its start value of 0.
    EXPECT_EQ(crc16(nullptr, 0), 0);
}

TEST(Frames, AreByteExact)
{
    std::uint8_t buf[300];
    // With no data the frame is five header bytes plus a two-byte CRC, so n is 7. The length byte
    // reads 05 because it counts the header but not the CRC.
    std::size_t n = buildFrame(buf, 0x37, nullptr, 0);
    EXPECT_EQ(hexOf(Bytes(buf, buf + n)), "1B 10 37 00 05 C7 7F");
    // The continuation frame has the same shape but starts with 4E 50 00 instead of 1B 10 and a
    // command. exchangeLong and exchangeNext send exactly these bytes.
    n = buildContinuationFrame(buf);
    EXPECT_EQ(hexOf(Bytes(buf, buf + n)), "4E 50 00 00 05 DC D5");
}

TEST(FindPattern, FindsFirstTagOnly)
{
    Bytes b = bytes({'x', 'O', 'K', 'O', 'K'});
    // "OK" occurs at offsets 1 and 3, and only the first offset is reported.
    EXPECT_EQ(findPattern(b.data(), b.size(), "OK"), 1u);
    // With a length of 1 the two-byte pattern would run past the end, so even the match at offset
    // 0 is not found.
    EXPECT_FALSE(findPattern(b.data(), 1, "xO"));
    EXPECT_FALSE(findPattern(b.data(), 0, "OK"));
    EXPECT_FALSE(findPattern(b.data(), b.size(), "ER"));
}

// Each row is one canned answer: the raw bytes received, the expected return value, the context's
// status and answered flag, the message text, and the response data left in the context.
struct AnswerCase {
    const char* name;
    Bytes answer;
    int result;
    int status;
    int answered;
    const char* message; // UTF-8
    Bytes data;
};

// Makes gtest print only the case name in failure output instead of dumping the byte vectors.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class SingleAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SingleAnswer, SetsStatusResultAndMessage)
{
    const AnswerCase& c = GetParam();
    FakeTransport t;
    t.answer(c.answer);
    char msg[64];
    // Filling msg with 'x' first proves that the exchange writes and terminates a message even
    // when the expected one is empty.
    std::memset(msg, 'x', sizeof msg);
    int r = plainExchange(0x37, {}, msg);
    auto& ctx = deviceContext();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(ctx.status, c.status);
    EXPECT_EQ(ctx.answered, c.answered);
    EXPECT_EQ(utf8(msg), c.message);
    EXPECT_EQ(Bytes(ctx.respData, ctx.respData + ctx.dataLen), c.data);
}

const std::string kCommFail = "与端口设备通讯失败";

// The cases show the answer layout: a two-byte tag (4F 4B or 45 52), a 00 byte, a length byte
// counting everything but the two CRC bytes, the data, then the CRC. In ValidEr35 the single data
// byte 0x23 = 35 becomes the status. A bad CRC, a truncated packet, a length below the 4-byte
// header or a missing tag all give status 255 with the communication-failure text. A receive of
// three bytes or of nothing leaves answered at 0.
INSTANTIATE_TEST_SUITE_P(
    Codec, SingleAnswer,
    ::testing::Values(
        AnswerCase{"ValidLastOk", hexBytes("4F 4B 00 0A 20 06 11 27 11 20 BF 8E"), 1, 0, 1, "",
                   hexBytes("20 06 11 27 11 20")},
        AnswerCase{"ValidEr35", hexBytes("45 52 00 05 23 69 4A"), 0, 35, 1, "发票已用完", {}},
        AnswerCase{"NoiseThenEr", hexBytes("00 FF 13 45 52 00 05 23 69 4A"), 0, 35, 1, "发票已用完", {}},
        AnswerCase{
            "OkBadChecksum", hexBytes("4F 4B 00 0A 20 06 11 27 11 20 BF 8F"), 0, 255, 1, "与端口设备通讯失败", {}},
        AnswerCase{"ErBadChecksum", hexBytes("45 52 00 05 23 69 4B"), 0, 255, 1, "与端口设备通讯失败", {}},
        AnswerCase{"OkTruncated", hexBytes("4F 4B 00 0A 20 06 11 27"), 0, 255, 1, "与端口设备通讯失败", {}},
        AnswerCase{"OkLengthBelowHeader", hexBytes("4F 4B 00 02 00 00 00 00"), 0, 255, 1, "与端口设备通讯失败", {}},
        AnswerCase{"OkTagAtEnd", hexBytes("00 00 4F 4B 00"), 0, 255, 1, "与端口设备通讯失败", {}},
        AnswerCase{"NoTag", hexBytes("01 02 03 04 05"), 0, 255, 1, "与端口设备通讯失败", {}},
        AnswerCase{"TooShort", hexBytes("4F 4B 00"), 0, 255, 0, "与端口设备通讯失败", {}},
        AnswerCase{"Timeout", {}, 0, 255, 0, "与端口设备通讯失败", {}},
        AnswerCase{"OkWinsOverEarlierEr",
                   [] {
                       // Builds one receive holding an ER packet with code 35 followed by a
                       // complete OK packet. The exchange must report the OK even though the ER
                       // comes first.
                       Bytes b = erPacket(35);
                       Bytes ok = okPacket(bytes({1, 2}));
                       b.insert(b.end(), ok.begin(), ok.end());
                       return b;
                   }(),
                   1, 0, 1, "", bytes({1, 2})},
        AnswerCase{"UnknownCode", erPacket(72), 0, 72, 1, "代码:72 其他错误", {}},
        AnswerCase{"CodeZeroIsEmpty", erPacket(0), 0, 0, 1, "", {}},
        AnswerCase{"LongestMessage", erPacket(21), 0, 21, 1, "税控卡的机器号与税控器的机器号不一致", {}}),
    [](const auto& testParam) { return std::string(testParam.param.name); });

// Each wait answer makes the exchange receive again with the caller's timeout. Three receives of
// 30000 are therefore expected, and every queued answer is consumed.
TEST(Exchange, WaitsAgainWhileDeviceAnswersWait)
{
    FakeTransport t;
    t.answer(wtPacket());
    t.answer(wtPacket());
    t.answer(okPacket(bytes({9})));
    char msg[64] = {};
    EXPECT_EQ(plainExchange(0x41, {}, msg), 1);
    EXPECT_EQ(deviceContext().dataLen, 1);
    EXPECT_EQ(t.firstByteTimeouts, (std::vector<int>{30000, 30000, 30000}));
    EXPECT_EQ(t.receivesLeft(), 0u);
}

TEST(Exchange, FailedSendReportsCommunicationFailureWithoutReceiving)
{
    FakeTransport t;
    // The first send fails. The queued OK must stay unread afterwards, which shows that no receive
    // follows a failed send in a plain exchange.
    t.failSends(1);
    t.answer(okPacket({}));
    char msg[64] = {};
    EXPECT_EQ(plainExchange(0x41, {}, msg), 0);
    EXPECT_EQ(deviceContext().status, 255);
    EXPECT_EQ(deviceContext().answered, 0);
    EXPECT_EQ(utf8(msg), kCommFail);
    EXPECT_EQ(t.receivesLeft(), 1u);
}

TEST(Exchange, SingleExchangeKeepsOnlyTheFirstPacket)
{
    FakeTransport t;
    // okPacket's second argument sets moreFlag. A plain exchange records the flag but sends no
    // continuation frame, so only the request goes out.
    t.answer(okPacket(bytes({1, 2, 3}), 1));
    char msg[64] = {};
    EXPECT_EQ(plainExchange(0x6A, bytes({0x20, 0x06}), msg), 1);
    EXPECT_EQ(deviceContext().moreFlag, 1);
    EXPECT_EQ(t.sent().size(), 1u);
    EXPECT_EQ(deviceContext().dataLen, 3);
}

// The 249 data bytes need one full 248-byte chunk and one 1-byte chunk. The device must answer the
// first chunk with an NP acknowledgement before the second is sent.
TEST(ExchangeLong, SplitsLongRequestsInto248ByteChunks)
{
    FakeTransport t;
    t.answer(npPacket());
    t.answer(okPacket({}));
    Bytes data(249);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    char msg[64] = {};
    ASSERT_EQ(exchangeLong(deviceContext(), 0x44, data.data(), data.size(), 30000, msg), 1);
    ASSERT_EQ(t.sent().size(), 2u);
    const Bytes& first = t.sent()[0];
    ASSERT_EQ(first.size(), 255u);
    // Byte 3 is 01 on a chunk that has more chunks after it. The length 0xFD = 253 is 5 header
    // bytes plus 248 data bytes, and the CRC over those 253 bytes is sent high byte first.
    EXPECT_EQ(hexOf(Bytes(first.begin(), first.begin() + 5)), "1B 10 44 01 FD");
    EXPECT_EQ(crc16(first.data(), 253), (first[253] << 8) | first[254]);
    const Bytes& last = t.sent()[1];
    // The last chunk carries data byte 248, whose value is 0xF8. Byte 3 is back to 00 and the
    // length is 6, so the frame is 8 bytes.
    EXPECT_EQ(hexOf(last).substr(0, 17), "1B 10 44 00 06 F8");
    EXPECT_EQ(crc16(last.data(), 6), (last[6] << 8) | last[7]);
    EXPECT_EQ(last.size(), 8u);
}

// 248 bytes fit one chunk exactly, so no acknowledgement round is needed and byte 3 is 00.
TEST(ExchangeLong, ExactlyOneFrameFor248Bytes)
{
    FakeTransport t;
    t.answer(okPacket({}));
    Bytes data(248, 0x55);
    char msg[64] = {};
    ASSERT_EQ(exchangeLong(deviceContext(), 0x44, data.data(), data.size(), 30000, msg), 1);
    ASSERT_EQ(t.sent().size(), 1u);
    EXPECT_EQ(t.sent()[0].size(), 255u);
    EXPECT_EQ(t.sent()[0][3], 0);
    EXPECT_EQ(t.sent()[0][4], 253);
}

TEST(ExchangeLong, ChunkWithoutAcknowledgeFails)
{
    FakeTransport t;
    // 300 bytes need two chunks, but the device answers the first with OK instead of an
    // acknowledgement. The long exchange gives up after that single frame.
    t.answer(okPacket({}));
    Bytes data(300);
    char msg[64] = {};
    EXPECT_EQ(exchangeLong(deviceContext(), 0x44, data.data(), data.size(), 30000, msg), 0);
    EXPECT_EQ(deviceContext().status, 255);
    EXPECT_EQ(deviceContext().answered, 0);
    EXPECT_EQ(utf8(msg), kCommFail);
    EXPECT_EQ(t.sent().size(), 1u);
}

TEST(ExchangeLong, ResendsAChunkWhoseSendFailed)
{
    FakeTransport t;
    // Three answers are queued, and only two frames end up in sent(): a chunk with byte 3 = 01
    // followed by the last chunk with 00.
    t.failSends(1);
    t.answer(npPacket()); // read after the failed send still finds an acknowledge
    t.answer(npPacket());
    t.answer(okPacket({}));
    Bytes data(300);
    char msg[64] = {};
    EXPECT_EQ(exchangeLong(deviceContext(), 0x44, data.data(), data.size(), 30000, msg), 1);
    ASSERT_EQ(t.sent().size(), 2u);
    EXPECT_EQ(t.sent()[0][3], 1);
    EXPECT_EQ(t.sent()[1][3], 0);
}

TEST(ExchangeLong, FollowsMorePacketsWithContinuationFrames)
{
    FakeTransport t;
    t.answer(okPacket(bytes({1, 2}), 1));
    t.answer(wtPacket()); // a wait between packets restarts the accumulation
    t.answer(okPacket(bytes({3}), 1));
    t.answer(okPacket(bytes({4, 5}), 0));
    char msg[64] = {};
    // Command 0x00 is sent with no data and a 7000 timeout. Each OK with moreFlag 1 triggers a
    // continuation frame.
    ASSERT_EQ(exchangeLong(deviceContext(), 0x00, nullptr, 0, 7000, msg), 1);
    auto& ctx = deviceContext();
    // The wait answer discards the {1, 2} already gathered, so only the packets after it, {3} and
    // {4, 5}, make up the result.
    EXPECT_EQ(Bytes(ctx.respData, ctx.respData + ctx.dataLen), bytes({3, 4, 5}));
    ASSERT_EQ(t.sent().size(), 3u);
    EXPECT_EQ(hexOf(t.sent()[1]), "4E 50 00 00 05 DC D5");
    // The receive right after the wait uses 40000 instead of the caller's 7000, while every other
    // receive keeps 7000.
    EXPECT_EQ(t.firstByteTimeouts, (std::vector<int>{7000, 7000, 40000, 7000}));
}

TEST(ExchangeLong, AnswerLongerThanTheDataBufferFails)
{
    FakeTransport t;
    // Four 250-byte packets fill 1000 bytes, and the one-byte final packet pushes the total past
    // the data buffer. The exchange fails and dataLen is reset to 0.
    Bytes chunk(250, 0xAB);
    for (int i = 0; i < 4; ++i)
        t.answer(okPacket(chunk, 1));
    t.answer(okPacket(bytes({1}), 0)); // 1001st byte
    char msg[64] = {};
    EXPECT_EQ(exchangeLong(deviceContext(), 0x00, nullptr, 0, 7000, msg), 0);
    EXPECT_EQ(deviceContext().status, 255);
    EXPECT_EQ(deviceContext().dataLen, 0);
    EXPECT_EQ(utf8(msg), kCommFail);
}

TEST(ExchangeLong, MoreReceivedBytesThanTheFrameBufferFail)
{
    FakeTransport t;
    // A single 2100-byte receive with no tag must end in failure with status 255.
    t.answer(Bytes(2100, 0x11));
    char msg[64] = {};
    EXPECT_EQ(exchangeLong(deviceContext(), 0x00, nullptr, 0, 7000, msg), 0);
    EXPECT_EQ(deviceContext().status, 255);
}

TEST(ExchangeNext, SendsTheBareContinuationFrame)
{
    FakeTransport t;
    t.answer(okPacket(bytes({7, 8})));
    char msg[64] = {};
    // The stale dataLen of 5 must be replaced, not added to, by the two bytes this answer carries.
    deviceContext().dataLen = 5;
    EXPECT_EQ(exchangeNext(deviceContext(), msg), 1);
    ASSERT_EQ(t.sent().size(), 1u);
    EXPECT_EQ(hexOf(t.sent()[0]), "4E 50 00 00 05 DC D5");
    EXPECT_EQ(deviceContext().dataLen, 2);
}

TEST(ScanPacket, EndsEarlyOnlyOnACompleteValidOk)
{
    Bytes ok = okPacket(bytes({1, 2, 3}));
    // No proper prefix of a valid OK packet, down to the empty one, may scan as a valid OK; only
    // the whole packet does. A receive loop that stops on a valid OK therefore never stops early.
    for (std::size_t n = 0; n < ok.size(); ++n)
        EXPECT_FALSE(scanPacket(ok.data(), n).valid && scanPacket(ok.data(), n).kind == PacketKind::Ok) << n;
    EXPECT_TRUE(scanPacket(ok.data(), ok.size()).valid);
}
