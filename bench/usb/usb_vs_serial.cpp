// SPDX-License-Identifier: MIT
// The time of one command mix over the USB link against the same mix over the serial link, both against
// the devsim program, unpaced, so that the difference is the links' own cost (over USB chiefly its fixed
// pauses: 100 ms before each write, 80 ms poll and 10 ms before the answer is handed over). The USB link is
// measured twice: with its default fixed pauses, and waiting on the driver's node alone
// (varnox_set_usb_timing VARNOX_USB_WAIT_DRIVER).
//
//   bench_usb_vs_serial [ROUNDS]     (default 20)
//
// The mix is a connect (device_onlineCmd, the greeting) followed by those of get_machine_infCmd,
// get_timeCmd and get_device_stateCmd that the simulator answers today. The BENCH lines are
// "usb_vs_serial_ratio" (fixed pauses over serial), "usb_driver_vs_serial_ratio" and
// "usb_driver_overhead_ms_per_command": what a command over USB waiting on the driver costs beyond the same
// command over the unpaced serial line, which is devsim's own time plus the line's small cost.
#include "devsim_process.h"
#include "varnox.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// One exchange costs at least this over USB whatever the device does: the pause before the write and the one
// before the pulse.
constexpr double kUsbPauseFloorMs = 100 + 10; // the reader already waits in its read when the answer comes

struct Command {
    std::string name;
    std::function<int32_t(char* msg)> run;
};

std::vector<Command> queryCandidates()
{
    static char out[64];
    return {
        {"get_machine_infCmd", [](char* msg) { return get_machine_infCmd(msg); }},
        {"get_timeCmd", [](char* msg) { return get_timeCmd(msg, out); }},
        {"get_device_stateCmd", [](char* msg) { return get_device_stateCmd(msg, out); }},
    };
}

// The queries the device answers over the link just opened.
std::vector<Command> answeredQueries()
{
    std::vector<Command> answered;
    char msg[64] = {};
    for (auto& c : queryCandidates())
        if (c.run(msg) >= 1)
            answered.push_back(std::move(c));
    return answered;
}

// One round of the mix is a connect on `port` and the queries; the elapsed milliseconds of `rounds` rounds,
// or a negative value when a command failed.
double timeMix(const char* port, const std::vector<Command>& queries, int rounds)
{
    std::vector<Command> mix{{"device_onlineCmd", [port](char* msg) { return device_onlineCmd(msg, port); }}};
    mix.insert(mix.end(), queries.begin(), queries.end());
    char msg[64] = {};
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const auto& c : mix)
            if (c.run(msg) < 1) {
                // The message is the device's GBK text; the terminal shows it as it can.
                std::cerr << c.name << " failed in round " << r << ": " << msg << std::endl;
                return -1;
            }
    return Millis(Clock::now() - start).count();
}

struct LinkRun {
    const char* label;
    devsim::testing::LinkKind link; // how devsim serves the link
    const char* envName;            // where the library finds it
    const char* port;               // what device_onlineCmd is given
    int usbMode = VARNOX_USB_WAIT_PAUSES;
};

// Connects over the link, settles the queries on the first link measured, and times the mix.
double measure(const LinkRun& run, std::optional<std::vector<Command>>& queries, int rounds)
{
    devsim::testing::TempDir dir;
    devsim::testing::DevsimProcess sim(DEVSIM_BINARY, dir.path(), {"--fresh"}, run.link);
    if (dir.path().empty() || !sim.started()) {
        std::cerr << run.label << ": devsim did not start" << std::endl;
        return -1;
    }
    ::setenv(run.envName, sim.linkPath().c_str(), 1);
    if (varnox_set_usb_timing(run.usbMode, 100, 80, 10) != 1) {
        std::cerr << run.label << ": the USB timing was refused" << std::endl;
        return -1;
    }
    char msg[64] = {};
    if (device_onlineCmd(msg, run.port) != 1) {
        std::cerr << run.label << ": device_onlineCmd failed" << std::endl;
        return -1;
    }
    if (!queries)
        queries = answeredQueries();
    double ms = timeMix(run.port, *queries, rounds);
    if (ms >= 0) {
        std::size_t commands = 1 + queries->size();
        std::printf("%-10s %d rounds of %zu commands: %.1f ms, %.2f ms per command\n", run.label, rounds, commands, ms,
                    ms / (rounds * static_cast<double>(commands)));
        std::fflush(stdout);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1) {
        std::cerr << "usage: bench_usb_vs_serial [ROUNDS]" << std::endl;
        return 2;
    }
    std::optional<std::vector<Command>> queries;
    double serial = measure({"serial", devsim::testing::LinkKind::Serial, "VARNOX_COM1", "com1"}, queries, rounds);
    if (serial <= 0 || !queries)
        return 1;
    std::printf("mix: device_onlineCmd");
    for (const auto& c : *queries)
        std::printf(" %s", c.name.c_str());
    std::printf("\n");
    double usb = measure({"usb", devsim::testing::LinkKind::Usb, "VARNOX_USB_PATHS", "usb"}, queries, rounds);
    if (usb <= 0)
        return 1;
    double driver =
        measure({"usb-driver", devsim::testing::LinkKind::Usb, "VARNOX_USB_PATHS", "usb", VARNOX_USB_WAIT_DRIVER},
                queries, rounds);
    if (driver <= 0)
        return 1;
    const double commands = rounds * static_cast<double>(1 + queries->size());
    double floor = kUsbPauseFloorMs * commands;
    std::printf("usb fixed pauses: at least %.0f ms of %.0f ms (%.0f%%)\n", floor, usb, 100 * floor / usb);
    std::printf("BENCH usb_vs_serial_ratio %.1f\n", usb / serial);
    std::printf("BENCH usb_driver_vs_serial_ratio %.2f\n", driver / serial);
    std::printf("BENCH usb_driver_overhead_ms_per_command %.2f\n", (driver - serial) / commands);
    return 0;
}
