// SPDX-License-Identifier: MIT
#include "codec/codec.h"
#include "codec/frame.h"
#include "core/device_context.h"
#include "core/gbk.h"
#include "device/base_commands.h"
#include "devsim_process.h"
#include "link/serve.h"
#include "varnox.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace devsim::testing;
using Clock = std::chrono::steady_clock;

namespace {

// The library reports failures in GBK, so the expected texts are converted once here and compared
// byte for byte with what it wrote into msg.
const std::string kCommFailure = varnox::utf8ToGbk("与端口设备通讯失败");
const std::string kIllegalCommand = varnox::utf8ToGbk("非法命令");

struct Result {
    int rc;
    std::string msg;
};

// Greets the device through device_onlineCmd on the named port. The buffer starts zero-filled, so
// a call that writes no message compares equal to an empty string.
Result greet(const std::string& port = "com1")
{
    char msg[64] = {};
    int rc = device_onlineCmd(msg, port.c_str());
    return {rc, msg};
}

// Reads the simulator's state over the control socket. A reply without the "ok " prefix gives
// SIZE_MAX, which no expected count matches, so the test fails on the comparison instead of on a
// JSON parse error. Otherwise the JSON after the three-byte prefix is parsed and its eventLog
// array counted.
std::size_t eventCount(const DevsimProcess& sim)
{
    std::string answer = sim.control("state");
    if (answer.rfind("ok ", 0) != 0)
        return SIZE_MAX;
    return nlohmann::json::parse(answer.substr(3))["eventLog"].size();
}

class DevsimLink : public ::testing::Test {
  protected:
    // The old simulator is reset first, so its destructor ends the process before a new one starts
    // over the same folder and link path. VARNOX_COM1 then names the new link, so "com1" reaches
    // it.
    void start(const std::vector<std::string>& extra = {"--fresh"})
    {
        sim.reset();
        sim = std::make_unique<DevsimProcess>(DEVSIM_BINARY, dir.path(), extra);
        ASSERT_TRUE(sim->started());
        ::setenv("VARNOX_COM1", sim->linkPath().c_str(), 1);
    }
    void SetUp() override { start(); }

    // dir is declared before sim, so sim is destroyed first and the process has ended before its
    // folder is removed.
    TempDir dir;
    std::unique_ptr<DevsimProcess> sim;
};

} // namespace

TEST_F(DevsimLink, GreetingUnderEachFaultAndRecoveryAfterIt)
{
    struct Case {
        const char* fault;
        int rc;
        // The references bind to kCommFailure or to `none`, both of which outlive the case table.
        const std::string& msg;
    };
    const std::string none;
    // An empty fault text sends no control command. Noise, a wrong wt byte and a wrong length
    // still let the greeting succeed, but a gap or a bad CRC makes it fail with the communication
    // message.
    const Case cases[] = {
        {"", 1, none},
        {"fault noise once", 1, none},
        {"fault wt once 3", 1, none},
        {"fault length once 1", 1, none}, // the greeting's answer is not examined
        {"fault gap once", 0, kCommFailure},
        {"fault crc once", 0, kCommFailure},
    };
    for (const Case& c : cases) {
        if (*c.fault) {
            ASSERT_EQ(sim->control(c.fault).rfind("ok", 0), 0u) << c.fault;
        }
        Result r = greet();
        EXPECT_EQ(r.rc, c.rc) << c.fault;
        EXPECT_EQ(r.msg, c.msg) << c.fault;
        // The fault acted and turned itself off; the next greeting is clean again (over a reopened port).
        std::string switches = sim->control("fault");
        EXPECT_EQ(switches.rfind("ok ", 0), 0u) << c.fault;
        // A listing of the switches that no longer mentions "once" shows that the one-shot fault
        // has cleared itself.
        EXPECT_EQ(switches.find("once"), std::string::npos) << c.fault;
        Result again = greet();
        EXPECT_EQ(again.rc, 1) << c.fault;
        EXPECT_EQ(again.msg, "") << c.fault;
    }
}

TEST_F(DevsimLink, WrongLengthAnswerReachesTheLibraryWithItsDataLength)
{
    ASSERT_EQ(greet().rc, 1);
    // "on" rather than "once" leaves the wrong length in force for every answer after the greeting
    // has opened the link.
    ASSERT_EQ(sim->control("fault length on 3").rfind("ok", 0), 0u);
    auto& ctx = varnox::deviceContext();
    char msg[64] = {};
    // The exchange still returns 1 under the length fault, and dataLen reports the 3 data bytes
    // the fault produced.
    EXPECT_EQ(varnox::exchangeLong(ctx, devsim::kCmdGreeting, nullptr, 0, 3000, msg), 1);
    EXPECT_EQ(ctx.dataLen, 3);
}

TEST_F(DevsimLink, SilenceFailsAfterTheGreetingTimeout)
{
    ASSERT_EQ(sim->control("fault silent once").rfind("ok", 0), 0u);
    auto t0 = Clock::now();
    Result r = greet();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.msg, kCommFailure);
    // The silent device gives no answer, so the greeting can only fail once its timeout has run
    // out, which this lower bound checks.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(6900));
}

TEST_F(DevsimLink, LongRequestIsAcknowledgedChunkByChunkAndThenAnswered)
{
    // On a paced line the tail of each "NP" packet is still on its way when the next chunk goes out.
    for (const char* pace : {"", "--pace"}) {
        // The simulator restarts for each pace; an empty pace runs it with --fresh alone.
        start(*pace ? std::vector<std::string>{"--fresh", pace} : std::vector<std::string>{"--fresh"});
        ASSERT_EQ(greet().rc, 1) << pace;
        std::vector<std::uint8_t> data(600);
        // Byte i holds i modulo 256, so the 600 bytes repeat 0..255.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i);
        auto& ctx = varnox::deviceContext();
        char msg[64] = {};
        // Three frames: two chunks that each need an "NP", then the last frame; without an "NP" the library
        // stops with 255, with a chunk lost the device would refuse the frames with 31, 32 or 34.
        EXPECT_EQ(varnox::exchangeLong(ctx, 0x7F, data.data(), data.size(), 3000, msg), 0) << pace;
        // Command 0x7F returns 0 with answered set and status 47, so the whole request reached the
        // device and was refused by its command rather than by framing.
        EXPECT_EQ(ctx.answered, 1) << pace;
        EXPECT_EQ(ctx.status, 47) << pace;
        EXPECT_EQ(std::string(msg), kIllegalCommand) << pace;
    }
}

TEST_F(DevsimLink, StateSurvivesARestartAndFreshStartsOver)
{
    ASSERT_EQ(greet().rc, 1);
    ASSERT_EQ(greet().rc, 1);
    // Each greeting adds one event, so two greetings give 2.
    EXPECT_EQ(eventCount(*sim), 2u);
    EXPECT_EQ(sim->quit(), 0);

    // Without --fresh, the restart reloads state.json from the same folder, so the count carries
    // over as 2 and the next greeting makes it 3.
    start({});
    EXPECT_EQ(eventCount(*sim), 2u);
    ASSERT_EQ(greet().rc, 1);
    EXPECT_EQ(eventCount(*sim), 3u);
    EXPECT_EQ(sim->quit(), 0);

    start({"--fresh"});
    EXPECT_EQ(eventCount(*sim), 0u);
}

TEST_F(DevsimLink, PacedGreetingTakesAtLeastItsLineTime)
{
    start({"--fresh", "--pace"});
    auto t0 = Clock::now();
    ASSERT_EQ(greet().rc, 1);
    // 7 request bytes and 6 answer bytes at 9600 baud.
    EXPECT_GE(Clock::now() - t0, devsim::kByteTime * 13);
}

TEST_F(DevsimLink, StreamNodeOpenedTwiceCarriesTheSameProtocol)
{
    sim.reset();
    // The extra --stream argument asks the simulator to serve a stream node at dir/usb besides its
    // pty link.
    sim = std::make_unique<DevsimProcess>(DEVSIM_BINARY, dir.path(),
                                          std::vector<std::string>{"--fresh", "--stream", dir.path() + "/usb"});
    ASSERT_TRUE(sim->started());
    std::string node = dir.path() + "/usb";
    // The node is opened twice: a frame written on wr has to come back on rd, which shows the two
    // openings share one protocol stream.
    int rd = ::open(node.c_str(), O_RDWR | O_NOCTTY);
    int wr = ::open(node.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(rd, 0);
    ASSERT_GE(wr, 0);
    std::uint8_t frame[16];
    std::size_t n = varnox::buildFrame(frame, devsim::kCmdGreeting, nullptr, 0);
    ASSERT_EQ(::write(wr, frame, n), static_cast<ssize_t>(n));
    std::uint8_t answer[16] = {};
    std::size_t got = 0;
    // The loop reads until six answer bytes arrive, waiting at most 2000 ms for each read. A
    // timeout or a failed read ends it early, and the comparison then shows the short answer.
    while (got < 6) {
        pollfd p{rd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        ssize_t r = ::read(rd, answer + got, sizeof answer - got);
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(answer, answer + got),
              (std::vector<std::uint8_t>{0x4F, 0x4B, 0x00, 0x04, 0xC9, 0x9A}));
    ::close(rd);
    ::close(wr);
}

// The serve loop over a plain descriptor pair, with a device that has one long-answer command of the test's
// own: the library fetches every packet with continuation frames and concatenates them.
TEST(DevsimServeFds, LongAnswerArrivesWholeThroughContinuations)
{
    int master = -1;
    int slave = -1;
    char name[128];
    // The master end is made raw, so the serve loop sees the bytes without line-discipline
    // translation. The library opens the slave by the name it is given through VARNOX_COM2.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios tio{};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);

    std::vector<std::uint8_t> answer(700);
    // Byte i holds i*13 truncated to 8 bits, a pattern that does not repeat at the packet
    // boundaries.
    for (std::size_t i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<std::uint8_t>(i * 13);
    devsim::Simulator sim(devsim::DeviceState{}, nullptr);
    devsim::registerBaseCommands(sim.device.commands());
    // The handler captures answer by reference; the vector outlives the server thread, which is
    // joined before the test returns.
    sim.device.commands().add(
        0x44, "long answer", [&](devsim::Device&, std::span<const std::uint8_t>) { return devsim::Reply::ok(answer); });
    // serveFds reads requests and writes answers on master in its own thread until stopRequested
    // is set.
    std::thread server([&] { devsim::serveFds(master, master, sim, devsim::ServeOptions{}); });

    ::setenv("VARNOX_COM2", name, 1);
    EXPECT_EQ(greet("com2").rc, 1);
    auto& ctx = varnox::deviceContext();
    char msg[64] = {};
    EXPECT_EQ(varnox::exchangeLong(ctx, 0x44, nullptr, 0, 3000, msg), 1);
    // All 700 bytes arrive in respData, concatenated from the continuation packets.
    ASSERT_EQ(ctx.dataLen, 700);
    EXPECT_EQ(std::vector<std::uint8_t>(ctx.respData, ctx.respData + 700), answer);

    // The stop flag and join come first, then the library closes its port before both pty ends are
    // closed.
    sim.stopRequested = true;
    server.join();
    ctx.closeSerialPort();
    ::close(slave);
    ::close(master);
}
