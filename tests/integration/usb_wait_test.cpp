// SPDX-License-Identifier: MIT
// The USB link waiting on the driver's node alone, against the devsim program's USB stand-in (a stream
// node): the same answers as with the fixed pauses, in a fraction of their time, and traced like any link.
#include "core/gbk.h"
#include "devsim_process.h"
#include "varnox.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace devsim::testing;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Step {
    std::string name;
    int rc;
    std::string msg;
    std::string value; // an element or output the command produced
};

std::string element(int32_t (*getter)(const char*, char*), const char* name)
{
    char out[512] = {};
    return getter(name, out) == 1 ? out : "(none)";
}

// A fresh device over the USB stand-in, the link timed as `mode` says; what each command gave, and the time
// of the commands after the connect.
std::vector<Step> session(int mode, Clock::duration& took)
{
    TempDir dir;
    DevsimProcess sim(DEVSIM_BINARY, dir.path(), {"--fresh"}, LinkKind::Usb);
    EXPECT_TRUE(sim.started());
    ::setenv("VARNOX_USB_PATHS", sim.linkPath().c_str(), 1);
    EXPECT_EQ(varnox_set_usb_timing(mode, 100, 80, 10), 1);
    std::vector<Step> steps;
    char msg[64] = {};
    char out[64] = {};
    auto run = [&](const std::string& name, const std::function<int32_t()>& call,
                   const std::function<std::string()>& value) {
        msg[0] = 0;
        int rc = call();
        steps.push_back({name, rc, varnox::gbkToUtf8(msg), rc == 1 ? value() : ""});
    };
    run(
        "device_onlineCmd", [&] { return device_onlineCmd(msg, "usb"); }, [] { return ""; });
    auto start = Clock::now();
    for (int round = 0; round < 3; ++round) {
        run(
            "get_machine_infCmd", [&] { return get_machine_infCmd(msg); },
            [] { return element(get_machine_inf_element, "machineNo"); });
        run(
            "get_user_infCmd", [&] { return get_user_infCmd(msg); },
            [] { return element(get_user_inf_element, "userPin") + element(get_user_inf_element, "taxNumber"); });
        // 283 bytes: more than one transfer of the node.
        run(
            "get_tax_infCmd", [&] { return get_tax_infCmd(msg); },
            [] { return varnox::gbkToUtf8(element(get_tax_inf_element, "itemChineseNameNo3")); });
        run(
            "get_device_stateCmd", [&] { return get_device_stateCmd(msg, out); }, [&] { return std::string(out); });
        run(
            "device_initCmd", [&] { return device_initCmd(msg); }, [] { return ""; }); // refused before Begin_Init
    }
    took = Clock::now() - start;
    run(
        "verify_pinCmd", [&] { return verify_pinCmd(msg, "12345678"); }, [] { return ""; });
    varnox_set_usb_timing(VARNOX_USB_WAIT_PAUSES, 100, 80, 10);
    return steps;
}

} // namespace

TEST(UsbDriverWait, AnswersAsWithThePausesInAFractionOfTheTime)
{
    Clock::duration pausesTook{}, driverTook{};
    std::vector<Step> pauses = session(VARNOX_USB_WAIT_PAUSES, pausesTook);
    std::vector<Step> driver = session(VARNOX_USB_WAIT_DRIVER, driverTook);
    ASSERT_EQ(driver.size(), pauses.size());
    for (std::size_t i = 0; i < driver.size(); ++i) {
        EXPECT_EQ(driver[i].rc, pauses[i].rc) << driver[i].name;
        EXPECT_EQ(driver[i].msg, pauses[i].msg) << driver[i].name;
        EXPECT_EQ(driver[i].value, pauses[i].value) << driver[i].name;
    }
    EXPECT_EQ(driver[0].rc, 1);
    EXPECT_EQ(driver[1].value, "6200000000000017");
    EXPECT_EQ(driver[2].value, "12345678110108600000042");
    EXPECT_EQ(driver[3].value, "餐饮业");
    EXPECT_EQ(driver[5].msg, "注册失败");
    EXPECT_EQ(driver.back().rc, 1);
    // Fifteen commands: the pauses alone take 110 ms each, devsim answers these in a few.
    EXPECT_GT(pausesTook, 15 * 110ms);
    EXPECT_LT(driverTook, 15 * 40ms) << std::chrono::duration_cast<std::chrono::milliseconds>(driverTook).count();
}

TEST(UsbDriverWait, TracesTheUsbNodeWithThePinMasked)
{
    TempDir dir;
    const std::string trace = dir.path() + "/trace.log";
    ASSERT_EQ(varnox_set_trace(trace.c_str(), 0), 1);
    Clock::duration took{};
    std::vector<Step> steps = session(VARNOX_USB_WAIT_DRIVER, took);
    varnox_set_trace(nullptr, 0);
    ASSERT_EQ(steps.size(), 17u);
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    EXPECT_NE(all.find(" usb:/"), std::string::npos) << "lines name the node:\n" << all;
    EXPECT_NE(all.find("| cmd 0x52 verify_pinCmd flag 0 len 9 data 4 [PIN masked]"), std::string::npos) << all;
    EXPECT_NE(all.find("| ER status 48"), std::string::npos) << all;
    EXPECT_EQ(all.find("31 32 33 34 35 36 37 38"), std::string::npos) << "the PIN as the user card holds it";
    EXPECT_EQ(all.find("12 34 56 78"), std::string::npos) << "the PIN as verify_pinCmd sends it";
}
