// SPDX-License-Identifier: MIT
// The USB link against a node whose far end the test plays as the device.
#include "core/gbk.h"
#include "fake_transport.h"
#include "link/usb_link.h"
#include "varnox.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <span>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace varnox {
namespace {

using testing::Bytes;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reader threads of the USB link now alive in this process.
int readerThreads()
{
    int n = 0;
    // Counts this process's threads named "varnox-usb-rd" by reading each task's comm file under
    // /proc/self/task.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "varnox-usb-rd";
    }
    return n;
}

// Reads one record from the device end, or nothing within timeoutMs.
Bytes readRecord(int fd, int timeoutMs = 2000)
{
    pollfd p{fd, POLLIN, 0};
    // Returns empty on a timeout or a poll error. On a seqpacket socket, one read takes exactly
    // one record of up to 2048 bytes; a failed read also gives empty.
    if (::poll(&p, 1, timeoutMs) <= 0)
        return {};
    Bytes b(2048);
    ssize_t got = ::read(fd, b.data(), b.size());
    b.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return b;
}

// The whole block must go out in a single write, which on the seqpacket pair becomes one record.
void writeAll(int fd, const Bytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

// A seqpacket pair keeps every write of the link a record of its own, so the device end sees write boundaries.
struct NodePair {
    int link = -1;
    int device = -1;
    NodePair()
    {
        int sv[2];
        // SOCK_SEQPACKET keeps record boundaries, so each write by the link reaches the device end
        // as a separate read.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
        link = sv[0];
        device = sv[1];
    }
    ~NodePair()
    {
        ::close(link);
        // A test may close the device end itself and set it to -1; the check keeps the destructor
        // from closing it again.
        if (device >= 0)
            ::close(device);
    }
    NodeOpener opener() const
    {
        // Only the path "node" opens, and it yields a dup of the link end. When the link closes
        // its own descriptor, the pair's end stays valid; every other path returns -1.
        return [fd = link](const std::string& path) { return path == "node" ? ::dup(fd) : -1; };
    }
};

constexpr UsbPauses kQuick{1ms, 5ms, 1ms};

class UsbLinkTest : public ::testing::Test {
  protected:
    NodePair node;
    // Members are initialised in declaration order, so node already holds its sockets when the
    // link takes its opener.
    UsbLink link{kQuick, node.opener()};
    std::uint8_t received[2000] = {};

    // "missing" fails in the opener, so the open succeeds only by going on to "node". This shows
    // that open tries the paths in turn.
    void SetUp() override { ASSERT_TRUE(link.open({"missing", "node"})); }
    Received receive(int firstByteMs = 2000)
    {
        // A 50 ms gap ends the answer, and no completeness test is given.
        return link.receiveBytes(received, sizeof received, 50, firstByteMs, {});
    }
    Bytes receivedBytes(const Received& r) const { return Bytes(received, received + r.count); }
};

TEST_F(UsbLinkTest, ChunkFrameGoesOutAsOneWrite)
{
    Bytes frame(255);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i * 7);
    // A 255-byte frame with varied bytes must arrive as one record, with nothing following it
    // within 50 ms.
    ASSERT_TRUE(link.sendBytes(frame.data(), frame.size()));
    EXPECT_EQ(readRecord(node.device), frame);
    EXPECT_TRUE(readRecord(node.device, 50).empty());
}

TEST_F(UsbLinkTest, SendRefusesEmptyAndOversizedBlocks)
{
    // A zero length, a block one byte longer than kUsbReceiveBufferSize and a null pointer are
    // each refused, and nothing reaches the device.
    Bytes big(kUsbReceiveBufferSize + 1, 0x55);
    EXPECT_FALSE(link.sendBytes(big.data(), 0));
    EXPECT_FALSE(link.sendBytes(big.data(), big.size()));
    EXPECT_FALSE(link.sendBytes(nullptr, 7));
    EXPECT_TRUE(readRecord(node.device, 50).empty());
}

TEST_F(UsbLinkTest, SevenByteAnswerReachesTheReceiverAsOneBlock)
{
    Bytes request{0x1B, 0x10, 0x37, 0x00, 0x05, 0xC7, 0x7F};
    ASSERT_TRUE(link.sendBytes(request.data(), request.size()));
    ASSERT_EQ(readRecord(node.device), request);
    Bytes answer = testing::erPacket(35);
    // The ER answer has 7 bytes, the same length as a request, and it must reach the receiver
    // whole as one block.
    ASSERT_EQ(answer.size(), 7u);
    writeAll(node.device, answer);
    EXPECT_EQ(receivedBytes(receive()), answer);
}

TEST_F(UsbLinkTest, AnswersOfSuccessiveRequestsStaySeparate)
{
    for (int i = 0; i < 3; ++i) {
        Bytes request{0x1B, 0x10, static_cast<std::uint8_t>(i), 0x00, 0x05, 0x00, 0x00};
        ASSERT_TRUE(link.sendBytes(request.data(), request.size()));
        ASSERT_EQ(readRecord(node.device), request);
        Bytes answer = testing::okPacket({static_cast<std::uint8_t>(i), 0x20});
        writeAll(node.device, answer);
        // Each answer is compared whole, so any byte carried over from an earlier round would show
        // as a mismatch.
        EXPECT_EQ(receivedBytes(receive()), answer) << "request " << i;
    }
}

TEST_F(UsbLinkTest, TimeoutDeliversNothingAndTheNextWriteStartsAFreshBuffer)
{
    Bytes request{0x1B, 0x10, 0x00, 0x00, 0x05, 0x00, 0x00};
    ASSERT_TRUE(link.sendBytes(request.data(), request.size()));
    ASSERT_EQ(readRecord(node.device), request);
    // With no answer, the receive gives up after 100 ms with count 0.
    EXPECT_EQ(receive(100).count, 0u);

    // After the timeout, bytes "LATE" arrive. The next sendBytes must start a fresh buffer, so
    // only the answer to the new request is delivered.
    writeAll(node.device, Bytes{'L', 'A', 'T', 'E'}); // the late answer to the request that timed out
    std::this_thread::sleep_for(30ms);
    Bytes answer = testing::erPacket(4);
    std::thread device([&] {
        if (readRecord(node.device) != request)
            return;
        std::this_thread::sleep_for(30ms); // longer than the pause before the pulse
        writeAll(node.device, answer);
    });
    ASSERT_TRUE(link.sendBytes(request.data(), request.size()));
    // The receive starts at once after the send, while the device thread is still waiting to
    // answer.
    Received r = receive(); // at once, as the codec does
    device.join();
    EXPECT_EQ(receivedBytes(r), answer);
}

TEST_F(UsbLinkTest, VanishedDeviceFailsTheReceiveWithoutWaitingForTheTimeout)
{
    Bytes request{0x1B, 0x10, 0x00, 0x00, 0x05, 0x00, 0x00};
    ASSERT_TRUE(link.sendBytes(request.data(), request.size()));
    ::close(node.device);
    node.device = -1;
    auto start = Clock::now();
    EXPECT_EQ(receive(5000).count, 0u);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_FALSE(link.sendBytes(request.data(), request.size()));
}

TEST(UsbLinkLifecycle, ReopenKeepsOneReaderAndUnloadEndsIt)
{
    const int before = readerThreads();
    NodePair first;
    NodePair second;
    std::string which = "first";
    auto link = std::make_unique<UsbLink>(
        kQuick, [&](const std::string&) { return ::dup(which == "first" ? first.link : second.link); });
    ASSERT_TRUE(link->open({"any"}));
    EXPECT_EQ(readerThreads(), before + 1);

    // Leave the reader blocked on a request that gets no answer, then reopen on another node.
    Bytes request{0x1B, 0x10, 0x00, 0x00, 0x05, 0x00, 0x00};
    ASSERT_TRUE(link->sendBytes(request.data(), request.size()));
    // The pause gives the reader time to block on the request that is never answered.
    std::this_thread::sleep_for(30ms);
    which = "second";
    ASSERT_TRUE(link->open({"any"}));
    // The reopen replaces the reader rather than adding one, so the count stays one above the
    // starting value.
    EXPECT_EQ(readerThreads(), before + 1);
    ASSERT_TRUE(link->sendBytes(request.data(), request.size()));
    EXPECT_EQ(readRecord(second.device), request);
    // The first node sees only the request sent before the reopen, and nothing more arrives there
    // within 50 ms.
    EXPECT_EQ(readRecord(first.device), request); // only the first request, nothing after the reopen
    EXPECT_TRUE(readRecord(first.device, 50).empty());

    // Destroying the link ends its reader thread, which brings the count back to the starting
    // value.
    link.reset();
    EXPECT_EQ(readerThreads(), before);
}

// Waiting on the driver: no pauses; the reader keeps a read pending and the receive takes its bytes as soon as
// they form an answer.
class UsbDriverWait : public ::testing::Test {
  protected:
    int readersBefore = readerThreads();
    NodePair node;
    // In driver mode no pauses are set.
    UsbLink link{UsbTiming{UsbWait::Driver, {}}, node.opener()};
    std::uint8_t received[2000] = {};
    const Bytes request{0x1B, 0x10, 0x37, 0x00, 0x05, 0xC7, 0x7F};

    void SetUp() override { ASSERT_TRUE(link.open({"node"})); }
    Bytes receiveAnswer(int firstByteMs)
    {
        auto complete = [](std::span<const std::uint8_t> b) {
            // The receive ends as soon as the bytes gathered so far satisfy this predicate.
            return b.size() >= 2 && b[0] == 'O' && b.back() == 0xEE; // the test's answers end in EE
        };
        Received r = link.receiveBytes(received, sizeof received, 50, firstByteMs, complete);
        return Bytes(received, received + r.count);
    }
};

TEST_F(UsbDriverWait, GathersASplitAnswerEndsWhenCompleteAndDropsStaleBytes)
{
    EXPECT_EQ(readerThreads(), readersBefore + 1);
    auto start = Clock::now();
    writeAll(node.device, Bytes{'S', 'T', 'A', 'L', 'E'}); // left over from an earlier answer
    // The loop polls the link's end until the reader has consumed the stale bytes, giving up after
    // at most 1 s.
    for (pollfd p{node.link, POLLIN, 0}; ::poll(&p, 1, 0) > 0 && Clock::now() - start < 1s;)
        std::this_thread::sleep_for(1ms); // until the reader has taken them from the node
    start = Clock::now();
    ASSERT_TRUE(link.sendBytes(request.data(), request.size()));
    // In driver mode the write goes out without any pause before it.
    EXPECT_LT(Clock::now() - start, 50ms) << "no pause before the write";
    ASSERT_EQ(readRecord(node.device), request);
    std::thread device([&] {
        writeAll(node.device, Bytes{'O', 'K', 0x00});
        std::this_thread::sleep_for(5ms); // well within the 50 ms gap: the same answer
        writeAll(node.device, Bytes{0x06, 0x11, 0xEE});
    });
    start = Clock::now();
    Bytes answer = receiveAnswer(2000);
    const auto took = Clock::now() - start;
    device.join();
    // The two writes, 5 ms apart, are joined into one answer, and the stale bytes do not appear in
    // it.
    EXPECT_EQ(answer, (Bytes{'O', 'K', 0x00, 0x06, 0x11, 0xEE}));
    // The predicate is met as soon as the final 0xEE arrives, so the receive returns well before
    // the 50 ms gap would end it.
    EXPECT_LT(took, 50ms) << "a complete answer does not wait for the 50 ms gap after its last byte";
}

TEST_F(UsbDriverWait, AnIncompleteAnswerEndsAtTheGapAndSilenceAtTheTimeout)
{
    ASSERT_TRUE(link.sendBytes(request.data(), request.size()));
    ASSERT_EQ(readRecord(node.device), request);
    writeAll(node.device, testing::erPacket(35));
    auto start = Clock::now();
    // The ER packet starts with 'E', so it never satisfies the predicate. It is returned only when
    // the 50 ms gap ends it, which is why at least 45 ms must pass.
    EXPECT_EQ(receiveAnswer(2000), testing::erPacket(35));
    EXPECT_GE(Clock::now() - start, 45ms);
    EXPECT_LT(Clock::now() - start, 500ms);

    ASSERT_TRUE(link.sendBytes(request.data(), request.size()));
    start = Clock::now();
    // With no answer, the receive returns empty, and only after the full 150 ms first-byte limit.
    EXPECT_TRUE(receiveAnswer(150).empty());
    EXPECT_GE(Clock::now() - start, 145ms);
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST(UsbLinkLifecycle, FailedOpenLeavesTheLinkClosed)
{
    const int before = readerThreads();
    NodePair node;
    UsbLink link(kQuick, node.opener());
    ASSERT_TRUE(link.open({"node"}));
    // A reopen on paths that cannot be opened still closes the earlier link. The reader is gone,
    // the link reports not running, and sends are refused.
    EXPECT_FALSE(link.open({"nothing", "here"}));
    EXPECT_FALSE(link.running());
    EXPECT_EQ(readerThreads(), before);
    std::uint8_t b[1] = {0};
    EXPECT_FALSE(link.sendBytes(b, 1));
}

TEST(UsbPaths, ClassNodesAreTakenByInterfaceClassInUnitOrder)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("usb_paths_" + std::to_string(::getpid()));
    // Builds one fake sysfs class entry: device/interface_guid, device/unit, and a uevent file
    // whose DEVNAME names the node.
    auto unit = [&](const std::string& name, const std::string& guid, int n) {
        fs::create_directories(root / name / "device");
        std::ofstream(root / name / "device" / "interface_guid") << guid << "\n";
        std::ofstream(root / name / "device" / "unit") << n << "\n";
        std::ofstream(root / name / "uevent") << "MAJOR=240\nMINOR=" << n << "\nDEVNAME=" << name << "\n";
    };
    unit("vexa62-10", kVexa62InterfaceGuid, 10);
    unit("vexa62-2", kVexa62InterfaceGuid, 2);
    unit("other-0", "{00000000-0000-0000-0000-000000000000}", 0);
    // Entries with another GUID are left out. The rest are ordered by unit number as a number, so
    // 2 comes before 10, and each DEVNAME is joined to "/dev".
    EXPECT_EQ(enumerateClassNodes(root.string(), "/dev"),
              (std::vector<std::string>{"/dev/vexa62-2", "/dev/vexa62-10"}));
    // A root directory that does not exist yields an empty list.
    EXPECT_TRUE(enumerateClassNodes((root / "absent").string(), "/dev").empty());
    fs::remove_all(root);
}

// The whole connect through the exported command, over a pseudo-terminal as the node.
class UsbConnect : public ::testing::Test {
  protected:
    int master = -1;
    std::string slave;

    void SetUp() override
    {
        // posix_openpt, grantpt and unlockpt prepare a pty whose slave path is passed to the
        // library as the USB node.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slave = ::ptsname(master);
    }
    void TearDown() override
    {
        ::close(master);
        ::unsetenv("VARNOX_USB_PATHS");
    }

    // Answers one connect the way the device does: the fence (an unused command) with status 47, then the
    // greeting. While the link reopens, no slave side is open and the master reports a hang-up; that is waited
    // out.
    std::thread device(Bytes answer)
    {
        return std::thread([this, answer] {
            auto deadline = Clock::now() + 5s;
            while (Clock::now() < deadline) {
                Bytes request = readRecord(master, 100);
                // An empty read also covers the hang-up reported while the link has the slave
                // closed; the loop sleeps and retries until the 5 s deadline.
                if (request.empty()) {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                // A fence, command 0xFE, is answered with status 47. The greeting, command 0x00,
                // gets the given answer, after which the thread ends.
                if (request.size() == 7 && request[2] == 0xFE)
                    writeAll(master, testing::erPacket(47));
                if (request.size() == 7 && request[2] == 0x00) {
                    writeAll(master, answer);
                    return;
                }
            }
        });
    }
};

TEST_F(UsbConnect, GreetingOverTheLinkAndReconnectKeepOneReader)
{
    ::setenv("VARNOX_USB_PATHS", ("/nonexistent/vexa62-9:" + slave).c_str(), 1);
    for (int round = 0; round < 2; ++round) {
        auto dev = device(testing::okPacket({0x01}));
        char msg[64] = {};
        EXPECT_EQ(device_onlineCmd(msg, "usb"), 1) << "round " << round;
        EXPECT_STREQ(msg, "");
        dev.join();
        // The count is absolute: two connects in a row must leave exactly one reader thread in the
        // process.
        EXPECT_EQ(readerThreads(), 1);
    }

    auto dev = device(testing::erPacket(35));
    char msg[64] = {};
    EXPECT_EQ(device_onlineCmd(msg, "COM1"), 0); // upper case is not the serial family
    // The device answers the greeting with ER status 35, so the connect returns 0 with that
    // status's text as the message.
    EXPECT_EQ(gbkToUtf8(msg), "发票已用完");
    dev.join();
}

// One program per device: a second link on the node is refused with its own message, and the device is free
// again once the first link closes.
TEST_F(UsbConnect, SecondProgramIsToldTheDeviceIsInUse)
{
    ::setenv("VARNOX_USB_PATHS", slave.c_str(), 1);
    UsbLink other; // another program's link
    // Another link holds the slave first, so the library's own open finds the device in use and
    // reports that with its own message.
    ASSERT_TRUE(other.open({slave}));
    char msg[64] = {};
    EXPECT_EQ(device_onlineCmd(msg, "usb"), 0);
    EXPECT_EQ(gbkToUtf8(msg), "税控器正被其他程序使用");
    // Once the other link closes, the node is free again and the connect succeeds.
    other.close();
    auto dev = device(testing::okPacket({}));
    EXPECT_EQ(device_onlineCmd(msg, "usb"), 1);
    EXPECT_STREQ(msg, "");
    dev.join();
}

TEST(UsbLinkOpen, DriverRefusingAnotherOpenerMeansInUse)
{
    // An opener that fails with EBUSY makes inUse true. A failure with ENOENT leaves it false, so
    // only the errno tells the two cases apart.
    UsbLink refused(UsbPauses{}, [](const std::string&) {
        errno = EBUSY;
        return -1;
    });
    EXPECT_FALSE(refused.open({"/dev/vexa62-0"}));
    EXPECT_TRUE(refused.inUse());
    UsbLink missing(UsbPauses{}, [](const std::string&) {
        errno = ENOENT;
        return -1;
    });
    EXPECT_FALSE(missing.open({"/dev/vexa62-0"}));
    EXPECT_FALSE(missing.inUse());
}

TEST(UsbConnectFailure, NoDeviceMeansThePortCannotBeOpened)
{
    // A single missing path and a list of two missing paths both give the open-failure message.
    for (const char* paths : {"/nonexistent/vexa62-0", "/nonexistent/a:/nonexistent/b"}) {
        ::setenv("VARNOX_USB_PATHS", paths, 1);
        char msg[64] = {};
        EXPECT_EQ(device_onlineCmd(msg, "usb"), 0);
        EXPECT_EQ(gbkToUtf8(msg), "打开端口失败");
    }
    ::unsetenv("VARNOX_USB_PATHS");
    // After connects that failed, no reader thread is left running in the process.
    EXPECT_EQ(readerThreads(), 0);
}

// The timing a caller sets is the one the next open takes; a refused call changes nothing.
TEST(UsbTimingSetting, RefusesBadValuesAndKeepsThePreviousTiming)
{
    ::setenv("VARNOX_USB_PATHS", "/nonexistent/vexa62-0", 1);
    auto timingAtNextOpen = [] {
        char msg[64] = {};
        // The connect copies the timing into the link before it fails to open the missing node;
        // timing() then reports what was copied.
        device_onlineCmd(msg, "usb"); // fails, but takes the timing first
        return deviceContext().usbLink().timing();
    };
    // Sets a baseline of 5, 6 and 7 ms, which every refused call below must leave in place.
    ASSERT_EQ(varnox_set_usb_timing(VARNOX_USB_WAIT_PAUSES, 5, 6, 7), 1);
    struct Case {
        int mode, beforeWrite, poll, beforeAnswer;
        int result;
    };
    // Refused values: the unknown modes 2 and -1, a negative pause before the write, a poll of
    // 5001 ms, and a negative pause before the answer. Each call returns 0.
    const Case refused[] = {
        {2, 100, 80, 10, 0},
        {-1, 100, 80, 10, 0},
        {VARNOX_USB_WAIT_PAUSES, -1, 80, 10, 0},
        {VARNOX_USB_WAIT_PAUSES, 100, 5001, 10, 0},
        {VARNOX_USB_WAIT_PAUSES, 100, 80, -10, 0},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(varnox_set_usb_timing(c.mode, c.beforeWrite, c.poll, c.beforeAnswer), c.result) << c.mode;
        UsbTiming t = timingAtNextOpen();
        EXPECT_EQ(t.wait, UsbWait::Pauses);
        EXPECT_EQ(t.pauses.beforeWrite, 5ms);
        EXPECT_EQ(t.pauses.poll, 6ms);
        EXPECT_EQ(t.pauses.beforePulse, 7ms);
    }
    // A poll of exactly 5000 ms and pauses of 0 ms are accepted.
    EXPECT_EQ(varnox_set_usb_timing(VARNOX_USB_WAIT_PAUSES, 0, 5000, 0), 1);
    EXPECT_EQ(timingAtNextOpen().pauses.poll, 5000ms);
    EXPECT_EQ(varnox_set_usb_timing(VARNOX_USB_WAIT_DRIVER, -1, -1, -1), 1) << "the pauses are not examined";
    EXPECT_EQ(timingAtNextOpen().wait, UsbWait::Driver);
    // The pauses mode is set again with 100, 80 and 10 ms before the path variable is removed.
    EXPECT_EQ(varnox_set_usb_timing(VARNOX_USB_WAIT_PAUSES, 100, 80, 10), 1);
    EXPECT_EQ(timingAtNextOpen().wait, UsbWait::Pauses);
    ::unsetenv("VARNOX_USB_PATHS");
}

} // namespace
} // namespace varnox
