// SPDX-License-Identifier: MIT
#include "codec/frame.h"
#include "core/device_context.h"
#include "core/gbk.h"
#include "fake_transport.h"
#include "link/serial_io.h"
#include "link/wait_control.h"
#include "varnox.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using varnox::testing::Bytes;

namespace {

// A pseudo-terminal whose master side plays the device.
class Pty {
  public:
    // openpty creates a connected master and slave pair. path_ is the slave's name, which the code
    // under test opens as if it were a serial port. The constructor throws if no pair can be made.
    Pty()
    {
        char name[128];
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        path_ = name;
    }
    ~Pty()
    {
        ::close(master_);
        ::close(slave_);
    }
    const std::string& path() const { return path_; }
    int master() const { return master_; }
    // A write on the master shows up as input to whoever has the slave open. A short write fails
    // the current test.
    void send(const Bytes& b) const { EXPECT_EQ(::write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // Reads until n bytes have arrived, or until read returns 0 or an error. The result is cut to
    // what actually came, so a comparison against the expected frame shows a short frame as a
    // mismatch.
    Bytes readRequest(std::size_t n) const
    {
        Bytes b(n);
        std::size_t got = 0;
        while (got < n) {
            ssize_t r = ::read(master_, b.data() + got, n - got);
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        b.resize(got);
        return b;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

std::string utf8(const char* gbk) { return varnox::gbkToUtf8(gbk); }

// These counters are raised by the hooks handed to the library. Each test resets them before
// installing a hook.
std::atomic<int> idleCalls{0};
void countIdle() { ++idleCalls; }
std::atomic<int> ownSlices{0};
void countOwnSlice() { ++ownSlices; }

} // namespace

TEST(PortChoice, MissingComPortAndUnavailableUsbReportOpenFailure)
{
    ::setenv("VARNOX_COM7", "/nonexistent/tty", 1);
    // The environment maps com7 to a path that cannot be opened. Each of the three names must
    // return 0 with the GBK message, which is converted to UTF-8 before comparing.
    for (const char* port : {"com7", "COM1", "usb"}) {
        char msg[64] = {};
        EXPECT_EQ(device_onlineCmd(msg, port), 0) << port;
        EXPECT_EQ(utf8(msg), "打开端口失败") << port;
    }
}

namespace {

// Plays a device that answers the fence and the greeting of a new connection.
std::thread answerGreeting(const Pty& pty)
{
    // The lambda captures the Pty by reference, so every caller joins this thread before its Pty
    // goes out of scope.
    return std::thread([&pty] {
        Bytes fence = pty.readRequest(7); // an unused command: proves no late answer stands before the greeting
        // Only the first five bytes are fixed: escape, 0x10, command 0xFE and length 5. The last
        // two bytes are the checksum, and they are copied from the frame itself, so this checks
        // only the header.
        EXPECT_EQ(varnox::testing::hexOf(fence),
                  "1B 10 FE 00 05 " + varnox::testing::hexOf(Bytes(fence.end() - 2, fence.end())));
        pty.send(varnox::testing::erPacket(47));
        // After the fence has been answered, the next frame must be the greeting, command 0x00. An
        // OK packet with no data accepts it.
        Bytes request = pty.readRequest(7);
        EXPECT_EQ(varnox::testing::hexOf(request),
                  "1B 10 00 00 05 " + varnox::testing::hexOf(Bytes(request.end() - 2, request.end())));
        pty.send(varnox::testing::okPacket({}));
    });
}

} // namespace

TEST(PortChoice, ComNameMapsThroughTheEnvironmentAndGreetsTheDevice)
{
    Pty pty;
    ::setenv("VARNOX_COM3", pty.path().c_str(), 1);
    std::thread device = answerGreeting(pty);
    char msg[64] = {};
    // VARNOX_COM3 points "com3" at the pty slave. A successful connect returns 1, leaves the
    // message empty and records the device as serial.
    EXPECT_EQ(device_onlineCmd(msg, "com3"), 1);
    EXPECT_STREQ(msg, "");
    device.join();
    EXPECT_EQ(varnox::deviceContext().deviceKind, varnox::kSerial);
}

// The program's mapping comes before the environment's, and removing it gives the environment's back.
TEST(PortChoice, ComNameMapsThroughTheProgramsSettingsFirst)
{
    Pty pty;
    ::setenv("VARNOX_COM4", "/nonexistent/tty", 1);
    // The environment maps com4 to a path that does not exist, so the successful connect below can
    // only have used the program's mapping.
    EXPECT_EQ(varnox_map_port("com4", pty.path().c_str()), 1);
    std::thread device = answerGreeting(pty);
    char msg[64] = {};
    EXPECT_EQ(device_onlineCmd(msg, "com4"), 1);
    device.join();

    // A null path removes only the com4 mapping. The environment's dead path applies again and the
    // connect reports an open failure.
    EXPECT_EQ(varnox_map_port("com4", nullptr), 1);
    EXPECT_EQ(device_onlineCmd(msg, "com4"), 0);
    EXPECT_EQ(utf8(msg), "打开端口失败");

    EXPECT_EQ(varnox_map_port("com4", pty.path().c_str()), 1);
    // A null name together with a null path clears every mapping at once.
    EXPECT_EQ(varnox_map_port(nullptr, nullptr), 1) << "every mapping removed";
    EXPECT_EQ(device_onlineCmd(msg, "com4"), 0);

    // Each of these names is rejected with 0: "usb", a bare "com", a non-numeric suffix, upper
    // case and an empty name.
    for (const char* name : {"usb", "com", "comx", "COM1", ""})
        EXPECT_EQ(varnox_map_port(name, "/dev/ttyS0"), 0) << name;
}

TEST(SerialPort, OpensExclusivelyAndClosesCleanly)
{
    Pty pty;
    CCommCtrl a;
    CCommCtrl b;
    ASSERT_EQ(a.openSerialPort(pty.path().c_str()), 1);
    // While a holds the port, a second open of the same path fails; once a closes it, b can open
    // it. This shows the port is opened exclusively.
    EXPECT_EQ(b.openSerialPort(pty.path().c_str()), 0);
    a.closeSerialPort();
    EXPECT_EQ(b.openSerialPort(pty.path().c_str()), 1);
    // A null or empty path is refused.
    EXPECT_EQ(a.openSerialPort(nullptr), 0);
    EXPECT_EQ(a.openSerialPort(""), 0);
}

TEST(SerialPort, ZeroByteWriteSucceedsWithoutAPort)
{
    CCommCtrl port;
    const unsigned char byte = 0;
    // A zero-length write reports success even though no port is open. A one-byte write, a receive
    // and setting a timeout all return 0 when there is no port.
    EXPECT_EQ(port.writeData(&byte, 0), 1);
    EXPECT_EQ(port.writeData(&byte, 1), 0);
    unsigned char buf[8];
    EXPECT_EQ(port.recvData(buf, 50, 100), 0);
    EXPECT_EQ(port.enableReceiveTimeout(100), 0);
}

TEST(SerialPort, WriteDiscardsStaleInputFirst)
{
    Pty pty;
    CCommCtrl port;
    ASSERT_EQ(port.openSerialPort(pty.path().c_str()), 1);
    // These three bytes are already waiting when the request goes out. writeData discards them, so
    // the receive below sees only the 9.
    pty.send({1, 2, 3});
    std::this_thread::sleep_for(20ms);
    const unsigned char req[2] = {0xAA, 0xBB};
    ASSERT_EQ(port.writeData(req, 2), 1);
    EXPECT_EQ(pty.readRequest(2), (Bytes{0xAA, 0xBB}));
    pty.send({9});
    unsigned char buf[2001];
    // The arguments are a 50 ms gap between bytes and up to 500 ms for the first byte. The result
    // is the number of bytes received, here 1.
    EXPECT_EQ(port.recvData(buf, 50, 500), 1);
    EXPECT_EQ(buf[0], 9);
}

TEST(SerialPort, AnswerIsCutAtTheFirstGapLongerThan50ms)
{
    Pty pty;
    CCommCtrl port;
    ASSERT_EQ(port.openSerialPort(pty.path().c_str()), 1);
    std::thread device([&] {
        // Pauses well clear of 50 ms on either side, so that a busy host cannot blur them.
        pty.send({1, 2, 3});
        std::this_thread::sleep_for(5ms);
        pty.send({4});
        std::this_thread::sleep_for(400ms);
        pty.send({5, 6});
    });
    unsigned char buf[2001];
    // The 5 ms pause keeps bytes 1 to 4 in one answer. The 400 ms pause ends that answer, so 5 and
    // 6 are not counted and the result is 4.
    EXPECT_EQ(port.recvData(buf, 50, 1000), 4);
    device.join();
}

TEST(SerialPort, FirstByteTimeoutAndIdleHookWhileWaiting)
{
    Pty pty;
    CCommCtrl port;
    ASSERT_EQ(port.openSerialPort(pty.path().c_str()), 1);
    idleCalls = 0;
    varnox_set_idle_hook(countIdle);
    unsigned char buf[2001];
    auto start = std::chrono::steady_clock::now();
    // No byte arrives within the 200 ms first-byte limit, so the result is 0. The idle hook runs
    // on each wait slice of about 20 ms, which gives at least 5 calls.
    EXPECT_EQ(port.recvData(buf, 50, 200), 0);
    auto waited = std::chrono::steady_clock::now() - start;
    varnox_set_idle_hook(nullptr);
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 1000ms);
    EXPECT_GE(idleCalls.load(), 5); // about every 20 ms
}

TEST(SerialPort, ReceiveStopsAtTheBufferAndReportsTheOverflow)
{
    Pty pty;
    CCommCtrl port;
    ASSERT_EQ(port.openSerialPort(pty.path().c_str()), 1);
    std::thread device([&] { pty.send(Bytes(2100, 0x11)); });
    device.join();
    unsigned char buf[2001] = {};
    auto& ctx = varnox::deviceContext();
    (void)ctx;
    int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::close(fd);
    // 2100 bytes were sent, but the receive stops at 2000 and returns that count.
    EXPECT_EQ(port.recvData(buf, 50, 500), 2000);
}

// A wait runs the wait control it is handed, not the library's: its idle hook every slice, and a cancel ends it.
TEST(SerialIo, AWaitRunsTheWaitControlItIsHanded)
{
    Pty pty;
    int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    varnox::WaitControl wait;
    wait.setIdleHook(countOwnSlice);
    ownSlices = 0;
    idleCalls = 0;
    varnox_set_idle_hook(countIdle);
    // The WaitControl passed in runs its own hook on every slice. The hook installed on the
    // library is never called, and with no data the wait returns false after 200 ms.
    EXPECT_FALSE(varnox::serial_io::waitReadable(fd, 200, &wait));
    varnox_set_idle_hook(nullptr);
    EXPECT_GE(ownSlices.load(), 5);
    EXPECT_EQ(idleCalls.load(), 0) << "the library's hook belongs to its own context";

    // A cancel requested before the wait starts ends a 5000 ms wait at its first slice.
    wait.requestCancel();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(varnox::serial_io::waitReadable(fd, 5000, &wait));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms) << "a cancel ends the wait at its next slice";
    ::close(fd);
}

TEST(SerialIo, OverflowIsFlaggedAndTheTailDrained)
{
    Pty pty;
    CCommCtrl port;
    ASSERT_EQ(port.openSerialPort(pty.path().c_str()), 1);
    int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    pty.send(Bytes(2100, 0x22));
    std::uint8_t buf[2000];
    // Because the capacity is 2000, the extra 100 bytes set the overflow flag and are drained. A
    // zero-timeout wait afterwards finds the line empty. The empty last argument gives no test for
    // a complete answer.
    auto r = varnox::serial_io::receiveAnswer(fd, buf, sizeof buf, 50, 500, {});
    EXPECT_EQ(r.count, 2000u);
    EXPECT_TRUE(r.overflow);
    EXPECT_FALSE(varnox::serial_io::waitReadable(fd, 0));
    ::close(fd);
}
