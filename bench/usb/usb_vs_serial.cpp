// The time of one command mix over the USB link against the same mix over the serial link, both against
// the devsim program, unpaced, so that the difference is the links' own cost (over USB chiefly its fixed
// pauses: 100 ms before each write, 80 ms poll and 10 ms before the answer is handed over).
//
//   bench_usb_vs_serial [ROUNDS]     (default 20)
//
// The mix is a connect (device_onlineCmd, the greeting) followed by those of get_machine_infCmd,
// get_timeCmd and get_device_stateCmd that the simulator answers today. The last line is
// "BENCH usb_vs_serial_ratio <usb time / serial time>".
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

// One fixed exchange costs at least this over USB whatever the device does.
constexpr double kUsbPauseFloorMs = 100 + 80 + 10;

struct Command {
    std::string name;
    std::function<int32_t(char* msg)> run;
};

// devsim serving one link in a folder of its own; stopped and removed with the object.
class Devsim {
  public:
    Devsim(const std::string& linkOption, const std::string& dir) : link_(dir + "/link")
    {
        std::vector<std::string> args{DEVSIM_BINARY, linkOption, link_, "--fresh", "--state", dir + "/state.json"};
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        ready_ = readLine().rfind("PTY ", 0) == 0;
    }
    ~Devsim()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }
    Devsim(const Devsim&) = delete;
    Devsim& operator=(const Devsim&) = delete;

    bool ready() const { return ready_; }
    const std::string& link() const { return link_; }

  private:
    std::string readLine()
    {
        std::string line;
        char c;
        pollfd p{out_, POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && ::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    std::string link_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool ready_ = false;
};

class TempDir {
  public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-usb-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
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
    const char* devsimOption; // how devsim serves the link
    const char* envName;      // where the library finds it
    const char* port;         // what device_onlineCmd is given
};

// Connects over the link, settles the queries on the first link measured, and times the mix.
double measure(const LinkRun& run, std::optional<std::vector<Command>>& queries, int rounds)
{
    TempDir dir;
    Devsim sim(run.devsimOption, dir.path());
    if (dir.path().empty() || !sim.ready()) {
        std::cerr << run.label << ": devsim did not start" << std::endl;
        return -1;
    }
    ::setenv(run.envName, sim.link().c_str(), 1);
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
        std::printf("%-6s %d rounds of %zu commands: %.1f ms, %.2f ms per command\n", run.label, rounds, commands, ms,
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
    double serial = measure({"serial", "--pty", "VARNOX_COM1", "com1"}, queries, rounds);
    if (serial <= 0 || !queries)
        return 1;
    std::printf("mix: device_onlineCmd");
    for (const auto& c : *queries)
        std::printf(" %s", c.name.c_str());
    std::printf("\n");
    double usb = measure({"usb", "--stream", "VARNOX_USB_PATHS", "usb"}, queries, rounds);
    if (usb <= 0)
        return 1;
    double floor = kUsbPauseFloorMs * rounds * static_cast<double>(1 + queries->size());
    std::printf("usb fixed pauses: at least %.0f ms of %.0f ms (%.0f%%)\n", floor, usb, 100 * floor / usb);
    std::printf("BENCH usb_vs_serial_ratio %.1f\n", usb / serial);
    return 0;
}
