// devsim-ffs: the device simulator serving a FunctionFS function, for the guest of the qemu test.
//
//   devsim-ffs FFS_DIR [STATE_FILE]
//
// Writes the unit's descriptors to FFS_DIR/ep0, prints "FFS READY" once the gadget may be bound to its UDC,
// and serves the protocol on the bulk endpoints until SIGTERM. Without STATE_FILE the device starts fresh.
#include "app/setup.h"
#include "link/ffs_gadget.h"
#include "link/serve.h"
#include "state/state_file.h"

#include <csignal>
#include <iostream>
#include <memory>

namespace {

devsim::Simulator* running = nullptr;

void requestStop(int) { running->stopRequested = true; }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: devsim-ffs FFS_DIR [STATE_FILE]\n";
        return 2;
    }
    std::unique_ptr<devsim::StateFile> file;
    devsim::DeviceState state;
    if (argc == 3) {
        file = std::make_unique<devsim::StateFile>(argv[2]);
        devsim::LoadResult loaded = file->load();
        if (loaded.error.empty())
            state = std::move(loaded.state);
    }
    devsim::Simulator sim(std::move(state), file.get());
    devsim::ControlTable controls;
    devsim::installCommands(sim, controls);

    std::string error;
    auto gadget = devsim::FfsGadget::open(argv[1], error);
    if (!gadget) {
        std::cerr << "devsim-ffs: " << error << std::endl;
        return 1;
    }
    std::cout << "FFS READY" << std::endl;
    running = &sim;
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    std::signal(SIGPIPE, SIG_IGN);
    devsim::serveFds(gadget->readFd(), gadget->writeFd(), sim, devsim::ServeOptions{}, 256);
    std::lock_guard lock(sim.mutex);
    return sim.device.commit() ? 0 : 1;
}
