// SPDX-License-Identifier: MIT
#include "app/options.h"
#include "app/setup.h"
#include "control/control_server.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace devsim;

namespace {

// Each test gets a simulator on a default state and a table filled by installCommands. run returns
// the table's answer line for a command.
class ControlTest : public ::testing::Test {
  protected:
    ControlTest() { installCommands(sim, table); }
    std::string run(const std::string& line) { return table.execute(sim, line); }

    Simulator sim{DeviceState{}, nullptr};
    ControlTable table;
};

} // namespace

TEST_F(ControlTest, FaultSettings)
{
    struct Case {
        const char* line;
        const char* answer;
    };
    // The cases run in order on one fixture, so each answer shows the switches built up so far, as
    // name:mode:value. "fault gap once" keeps wt:on:3 from the line before. "fault wt off" turns
    // wt off but keeps its value 3, and "fault clear" restores every default of the first answer.
    const Case cases[] = {
        {"fault", "ok noise:off:5 wt:off:1 gap:off:400 crc:off silent:off length:off:1 cutreq:off:0 cutans:off:-1"},
        {"fault wt 3", "ok noise:off:5 wt:on:3 gap:off:400 crc:off silent:off length:off:1 cutreq:off:0 cutans:off:-1"},
        {"fault gap once",
         "ok noise:off:5 wt:on:3 gap:once:400 crc:off silent:off length:off:1 cutreq:off:0 cutans:off:-1"},
        {"fault noise always 9",
         "ok noise:on:9 wt:on:3 gap:once:400 crc:off silent:off length:off:1 cutreq:off:0 cutans:off:-1"},
        {"fault length -2",
         "ok noise:on:9 wt:on:3 gap:once:400 crc:off silent:off length:on:-2 cutreq:off:0 cutans:off:-1"},
        {"fault wt off",
         "ok noise:on:9 wt:off:3 gap:once:400 crc:off silent:off length:on:-2 cutreq:off:0 cutans:off:-1"},
        {"fault clear",
         "ok noise:off:5 wt:off:1 gap:off:400 crc:off silent:off length:off:1 cutreq:off:0 cutans:off:-1"},
        {"fault crc on",
         "ok noise:off:5 wt:off:1 gap:off:400 crc:on silent:off length:off:1 cutreq:off:0 cutans:off:-1"},
        {"fault crc 3", "error unexpected '3'"},
        {"fault wt 101", "error 101 is out of range 0..100"},
        {"fault wt x", "error unexpected 'x'"},
        {"fault bogus", "error unknown fault 'bogus' (noise, wt, gap, crc, silent, length, cutreq, cutans, clear)"},
        {"frobnicate", "error unknown command 'frobnicate' (try help)"},
        {"   ", "error empty command"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.line), c.answer) << c.line;
}

TEST_F(ControlTest, CutsTakeByteCountsAndTheLineIsJoinedAgainByHand)
{
    EXPECT_NE(run("fault cutreq once 12").find("cutreq:once:12 cutans:off:-1"), std::string::npos);
    EXPECT_NE(run("fault cutans -1").find("cutans:on:-1"), std::string::npos);
    EXPECT_EQ(run("fault cutans -2"), "error -2 is out of range -1..100000");
    // The switches wait for the link: taking the faults of an answer leaves them armed.
    sim.faults.take();
    // After take, the cut switches are still armed. The once-mode request cut yields 12 a single
    // time and then nothing, while the always-on answer cut yields -1 on every call.
    EXPECT_EQ(sim.faults.takeCut(FaultKind::CutRequest), 12);
    EXPECT_EQ(sim.faults.takeCut(FaultKind::CutRequest), std::nullopt);
    EXPECT_EQ(sim.faults.takeCut(FaultKind::CutAnswer), -1);
    EXPECT_EQ(sim.faults.takeCut(FaultKind::CutAnswer), -1);

    // line reports up or cut from sim.lineCut. "line up" is its only argument form, and it clears
    // the flag.
    EXPECT_EQ(run("line"), "ok up");
    sim.lineCut = true;
    EXPECT_EQ(run("line"), "ok cut");
    EXPECT_EQ(run("line down"), "error unexpected 'down' (line [up])");
    EXPECT_EQ(run("line up"), "ok up");
    EXPECT_FALSE(sim.lineCut);
}

TEST_F(ControlTest, StateCommandsAndQuit)
{
    std::string state = run("state");
    // The dump is a single line after "ok ", which substr(3) drops before parsing.
    ASSERT_EQ(state.rfind("ok {", 0), 0u);
    EXPECT_EQ(state.find('\n'), std::string::npos);
    // A fresh simulator is the demo device; its key never leaves it.
    auto j = nlohmann::json::parse(state.substr(3));
    // The machine number is not DeviceState's default one. deviceKey sits in the device's extra
    // data, yet it is left out of the dump.
    EXPECT_EQ(j["machine"]["machineNo"], "6200000000000017");
    EXPECT_TRUE(sim.device.state().extra.contains("deviceKey"));
    EXPECT_FALSE(j["extra"].contains("deviceKey"));
    EXPECT_EQ(run("commands").rfind("ok 00=greeting 30=device_initCmd 31=deliver_invoiceCmd", 0), 0u);
    EXPECT_FALSE(sim.stopRequested);
    EXPECT_EQ(run("quit"), "ok bye");
    EXPECT_TRUE(sim.stopRequested);
}

TEST_F(ControlTest, SocketRoundTrip)
{
    // The socket path carries the process id, so concurrent test runs do not share it.
    std::string path = (std::filesystem::temp_directory_path() / ("devsim-ctl-" + std::to_string(::getpid()))).string();
    ControlServer server(sim, table);
    ASSERT_EQ(server.start(path), "");
    std::string error;
    EXPECT_EQ(controlRequest(path, "fault silent once", error),
              "ok noise:off:5 wt:off:1 gap:off:400 crc:off silent:once length:off:1 cutreq:off:0 cutans:off:-1");
    EXPECT_EQ(error, "");
    EXPECT_EQ(sim.faults[FaultKind::Silent].mode, FaultMode::Once);
    server.stop();
    // stop removes the socket file. A request afterwards returns an empty answer and sets error.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(controlRequest(path, "state", error), "");
    EXPECT_NE(error, "");
}

// A 300000-byte answer checks that the client keeps reading until the whole line has arrived.
TEST_F(ControlTest, LongAnswersReachTheClientWhole)
{
    // A state dump of a device full of invoices runs to megabytes on one line.
    const std::string big(300000, 'x');
    table.add("big", "big", [big](Simulator&, const std::vector<std::string>&) { return okAnswer(big); });
    std::string path =
        (std::filesystem::temp_directory_path() / ("devsim-ctl-big-" + std::to_string(::getpid()))).string();
    ControlServer server(sim, table);
    ASSERT_EQ(server.start(path), "");
    std::string error;
    EXPECT_EQ(controlRequest(path, "big", error), okAnswer(big));
    EXPECT_EQ(error, "");
    server.stop();
}

TEST(Options, CommandLine)
{
    ParsedOptions p = parseOptions({"--pty", "/tmp/l", "--state", "s.json", "--fresh", "--control", "/tmp/c", "--pace",
                                    "--fault", "wt:once:3", "--fault", "crc"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.link, Options::Link::Pty);
    EXPECT_EQ(p.options.linkPath, "/tmp/l");
    EXPECT_EQ(p.options.statePath, "s.json");
    EXPECT_TRUE(p.options.fresh);
    EXPECT_TRUE(p.options.pace);
    EXPECT_EQ(p.options.faults, (std::vector<std::vector<std::string>>{{"wt", "once", "3"}, {"crc"}}));

    // A link option with no value leaves linkPath empty, and the state path falls back to
    // ./devsim-state.json.
    p = parseOptions({"--pty", "--pace"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.linkPath, "");
    EXPECT_EQ(p.options.statePath, "./devsim-state.json");

    // After --ctl and its socket path, the remaining words are the control command itself.
    p = parseOptions({"--ctl", "/tmp/c", "fault", "wt", "3"});
    EXPECT_EQ(p.options.mode, Options::Mode::Control);
    EXPECT_EQ(p.options.ctlWords, (std::vector<std::string>{"fault", "wt", "3"}));

    p = parseOptions({"--ffs", "/dev/ffs"});
    EXPECT_EQ(p.options.link, Options::Link::Ffs);
    EXPECT_EQ(p.options.linkPath, "/dev/ffs");

    // These are refused: a link option that needs a value but has none, --ctl with no command
    // words, an unknown option, a value that would be taken from the next option, and a stray word
    // after a complete command line.
    EXPECT_NE(parseOptions({"--stream"}).error, "");
    EXPECT_NE(parseOptions({"--ffs"}).error, "");
    EXPECT_NE(parseOptions({"--ctl", "/tmp/c"}).error, "");
    EXPECT_NE(parseOptions({"--bogus"}).error, "");
    EXPECT_NE(parseOptions({"--stream", "--pace"}).error, "") << "a missing value is not taken from the next option";
    EXPECT_NE(parseOptions({"--pty", "/tmp/l", "stray"}).error, "");

    // The --name=value form sets the same fields as two separate words.
    p = parseOptions({"--stream=/tmp/s", "--state=x.json"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.linkPath, "/tmp/s");
    EXPECT_EQ(p.options.statePath, "x.json");
    EXPECT_EQ(parseOptions({"--version"}).options.mode, Options::Mode::Version);
    EXPECT_EQ(parseOptions({"-h"}).options.mode, Options::Mode::Help);
}
