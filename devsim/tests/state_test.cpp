// SPDX-License-Identifier: MIT
#include "device/base_commands.h"
#include "device/device.h"
#include "state/state_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace devsim;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder, which the destructor removes.
class StateFileTest : public ::testing::Test {
  protected:
    StateFileTest()
    {
        // The process id and the test name keep the folder unique for each test, even across runs
        // in parallel.
        dir = fs::temp_directory_path() / ("devsim-state-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    ~StateFileTest() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(StateFileTest, MissingFileGivesTheDefaultState)
{
    // A missing file is not an error; load reports that the state was created and returns the
    // default state.
    LoadResult r = StateFile((dir / "none.json").string()).load();
    EXPECT_TRUE(r.error.empty());
    EXPECT_TRUE(r.created);
    EXPECT_EQ(r.state.machineNo, DeviceState{}.machineNo);
}

TEST_F(StateFileTest, EverySectionSurvivesASaveAndLoad)
{
    StateFile file((dir / "s.json").string());
    DeviceState s;
    s.machineNo = "0123456789abcdef";
    s.initialised = true;
    s.clockOffsetSeconds = -3600;
    s.userCard.inserted = true;
    s.userCard.content = {{"taxNumber", "110101"}};
    s.rolls.push_back({{"code", "x"}});
    s.invoices.push_back({{"no", 1}});
    s.declarations.push_back({{"end", "2006-11-30"}});
    // A non-ASCII name checks that text survives the save and load unchanged.
    s.operators.push_back({{"code", 1}, {"name", "张三"}});
    s.eventLog.push_back({{"class", 9}});
    s.extra["loggedIn"] = 1;
    // save returns an empty string on success and an error text otherwise.
    ASSERT_EQ(file.save(s), "");
    // No file is left behind at the path plus ".tmp" after a successful save.
    EXPECT_FALSE(fs::exists(file.path() + ".tmp"));
    // The file holds the device key: readable by its owner only.
    EXPECT_EQ(fs::status(file.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    LoadResult r = file.load();
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(r.created);
    // Comparing the JSON forms checks every section at once, including extra.
    EXPECT_EQ(toJson(r.state), toJson(s));
}

TEST_F(StateFileTest, MalformedFileIsAnErrorAndStaysUntouched)
{
    fs::path p = dir / "bad.json";
    // One text is not JSON at all; the other is valid JSON with a field of the wrong type.
    for (const char* text : {"{ not json", "{\"initialised\": \"yes\"}"}) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before load reads it.
        std::ofstream(p) << text;
        LoadResult r = StateFile(p.string()).load();
        EXPECT_FALSE(r.error.empty()) << text;
        std::ifstream in(p);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, text);
    }
}

TEST_F(StateFileTest, SaveIntoAMissingFolderFailsAsAValue)
{
    StateFile file((dir / "no" / "such" / "s.json").string());
    // A save that cannot write returns an error text rather than throwing.
    EXPECT_NE(file.save(DeviceState{}), "");
}

TEST_F(StateFileTest, DeviceCommitsEachGreetingAndCapsItsEventLog)
{
    StateFile file((dir / "s.json").string());
    DeviceState start;
    // The log starts full, at kMaxEventLog entries with seq 0 to kMaxEventLog - 1.
    for (std::size_t i = 0; i < kMaxEventLog; ++i)
        start.eventLog.push_back({{"class", 3}, {"seq", i}});
    Device device(start, &file);
    registerBaseCommands(device.commands());
    // The greeting logs one more event, and the device writes the state to the file right away,
    // since the load below sees it.
    device.handle(kCmdGreeting, {});

    LoadResult r = file.load();
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.state.eventLog.size(), kMaxEventLog);
    // The cap drops the oldest entry (seq 0), so seq 1 moves to the front and the new event is
    // last.
    EXPECT_EQ(r.state.eventLog.front()["seq"], 1);
    EXPECT_EQ(r.state.eventLog.back()["class"], event::kSerialLink);
}
