// SPDX-License-Identifier: MIT
// devsim: the tax-control device simulator.
#include "app/options.h"
#include "app/setup.h"
#include "control/control_server.h"
#include "link/ffs_gadget.h"
#include "link/pty_link.h"
#include "link/serve.h"

#include <csignal>
#include <ctime>
#include <iostream>
#include <thread>

namespace {

using namespace devsim;

// Runs the device simulator in one of four modes chosen by parseOptions: help, version, a one-shot
// control client, or serve. Serving loads the device state or starts fresh, saves it back at once,
// and builds the Simulator with its control commands and any --fault settings. It then serves a
// PTY or a FunctionFS gadget until that call returns. The signal watcher, the control server and
// the link all share the Simulator; its stopRequested flag ends the watcher, and shutdown commits
// the device under sim.mutex.
constexpr std::size_t kUsbTransfer = 256;

int runControlClient(const Options& o)
{
    std::string line;
    for (const auto& w : o.ctlWords)
        line += (line.empty() ? "" : " ") + w;
    std::string error;
    std::string answer = controlRequest(o.ctlPath, line, error);
    if (!error.empty()) {
        std::cerr << "devsim: " << error << std::endl;
        return 2;
    }
    std::cout << answer << std::endl;
    // A failed request gives 2; otherwise an answer starting with "ok" gives 0 and any other
    // answer gives 1.
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}

// SIGINT and SIGTERM become a stop request; they are blocked in every thread and taken here.
std::thread startSignalWatcher(Simulator& sim, const sigset_t& set)
{
    return std::thread([&sim, set] {
        // The 100 ms wait lets the loop see stopRequested set elsewhere, so join() in serve
        // returns within about that time.
        timespec slice{0, 100'000'000};
        while (!sim.stopRequested) {
            if (::sigtimedwait(&set, nullptr, &slice) > 0)
                sim.stopRequested = true;
        }
    });
}

LoadResult loadState(const Options& o, const StateFile& file)
{
    if (o.fresh)
        return LoadResult{DeviceState{}, "", true};
    return file.load();
}

bool servePty(const Options& o, Simulator& sim, std::string& error)
{
    PtyLink::Options lo;
    lo.linkPath = o.linkPath;
    // --stream also uses the PTY link but caps each transfer at kUsbTransfer bytes; plain --pty
    // passes 0.
    lo.maxTransfer = o.link == Options::Link::Stream ? kUsbTransfer : 0;
    lo.announce = [](const std::string& path) { std::cout << "PTY " << path << std::endl; };
    std::unique_ptr<PtyLink> link = PtyLink::open(lo, error);
    if (!link)
        return false;
    serveLink(*link, sim, ServeOptions{o.pace});
    return true;
}

// The device side of a USB gadget. "FFS READY" tells whoever set the gadget up that its UDC may be bound now:
// FunctionFS accepts the binding only after the descriptors are written.
bool serveGadget(const Options& o, Simulator& sim, std::string& error)
{
    std::unique_ptr<FfsGadget> gadget = FfsGadget::open(o.linkPath, error);
    if (!gadget)
        return false;
    std::cout << "FFS READY" << std::endl;
    serveFds(gadget->readFd(), gadget->writeFd(), sim, ServeOptions{o.pace}, kUsbTransfer);
    return true;
}

int serve(const Options& o)
{
    StateFile file(o.statePath);
    LoadResult loaded = loadState(o, file);
    if (!loaded.error.empty()) {
        std::cerr << "devsim: " << loaded.error << " (use --fresh to start over)" << std::endl;
        return 1;
    }
    // Saving before serving makes a state file that cannot be written fail at start rather than at
    // shutdown.
    if (std::string e = file.save(loaded.state); !e.empty()) {
        std::cerr << "devsim: " << e << std::endl;
        return 1;
    }
    Simulator sim(std::move(loaded.state), &file);
    ControlTable controls;
    installCommands(sim, controls);
    for (const auto& words : o.faults)
        if (std::string e = applyFaultSetting(sim.faults, words); !e.empty()) {
            std::cerr << "devsim: --fault: " << e << std::endl;
            return 1;
        }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked before any other thread starts, so the threads made later inherit the mask and only
    // the watcher's sigtimedwait receives these signals.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Ignored, so a write to a closed peer returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread watcher = startSignalWatcher(sim, set);

    ControlServer control(sim, controls);
    std::string error;
    if (!o.controlPath.empty())
        error = control.start(o.controlPath);
    bool served =
        error.empty() && (o.link == Options::Link::Ffs ? serveGadget(o, sim, error) : servePty(o, sim, error));
    int rc = 0;
    if (!served) {
        std::cerr << "devsim: " << error << std::endl;
        rc = 1;
    }
    // Set after a normal end as well, so the watcher's loop exits and join() returns.
    sim.stopRequested = true;
    watcher.join();
    control.stop();
    std::lock_guard lock(sim.mutex);
    if (!sim.device.commit())
        rc = 1;
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "devsim: " << parsed.error << "\n" << usageText();
        return 2;
    }
    switch (parsed.options.mode) {
    case Options::Mode::Help:
        std::cout << usageText();
        return 0;
    case Options::Mode::Version:
        std::cout << "devsim " << DEVSIM_VERSION << "\n";
        return 0;
    case Options::Mode::Control:
        return runControlClient(parsed.options);
    case Options::Mode::Serve:
        break;
    }
    return serve(parsed.options);
}
