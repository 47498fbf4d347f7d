#include "link/serve.h"

#include "link/fd_link.h"
#include "link/line_writer.h"
#include "protocol/frame_assembler.h"
#include "protocol/session.h"

#include <iostream>

namespace devsim {
namespace {

constexpr int kReadSliceMs = 50; // how often the loop looks at the stop request
// A frame that stops arriving for this long is answered as cut short.
constexpr auto kFrameStall = std::chrono::milliseconds(200);
// Paced output leaves in groups of up to one whole packet, each when its last byte would have left the line.
// Byte-sized groups would let a descheduled moment of a busy host open a gap inside a packet that the PC
// takes for the packet's end; the time an answer takes stays that of the line.
constexpr std::size_t kPacedGroup = 256;

class Server {
  public:
    Server(ByteLink& link, Simulator& sim, const ServeOptions& options, Timing& timing)
        : session_(sim), writer_(link, options.pace, timing, kPacedGroup), timing_(timing), pace_(options.pace)
    {
    }

    void act(const FrameEvent& e)
    {
        if (pace_)
            timing_.sleepUntil(e.startedAt + kByteTime * static_cast<long>(e.frameBytes));
        if (!writer_.send(session_.handle(e)))
            std::cerr << "devsim: the answer could not be written" << std::endl;
    }

    FrameAssembler assembler;

  private:
    Session session_;
    LineWriter writer_;
    Timing& timing_;
    bool pace_;
};

} // namespace

void serveLink(ByteLink& link, Simulator& sim, const ServeOptions& options, Timing& timing)
{
    Server server(link, sim, options, timing);
    std::uint8_t buf[1024];
    while (!sim.stopRequested.load()) {
        ReadResult r = link.read(buf, sizeof buf, kReadSliceMs);
        if (r.ended)
            return;
        Clock::time_point now = timing.now();
        if (r.count == 0) {
            if (auto e = server.assembler.lineQuiet(now, kFrameStall))
                server.act(*e);
            continue;
        }
        for (const FrameEvent& e : server.assembler.feed({buf, r.count}, now))
            server.act(e);
    }
}

void serveFds(int readFd, int writeFd, Simulator& sim, const ServeOptions& options, std::size_t maxTransfer)
{
    FdLink link(readFd, writeFd, maxTransfer);
    serveLink(link, sim, options);
}

} // namespace devsim
