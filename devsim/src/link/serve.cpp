// SPDX-License-Identifier: MIT
#include "link/serve.h"

#include "link/fd_link.h"
#include "link/line_writer.h"
#include "protocol/frame_assembler.h"
#include "protocol/session.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <span>

namespace devsim {
namespace {

constexpr int kReadSliceMs = 50; // how often the loop looks at the stop request
// A frame that stops arriving for this long is answered as cut short.
constexpr auto kFrameStall = std::chrono::milliseconds(200);
// Paced output leaves in groups of up to one whole packet, each when its last byte would have left the line.
// Byte-sized groups would let a descheduled moment of a busy host open a gap inside a packet that the PC
// takes for the packet's end; the time an answer takes stays that of the line.
constexpr std::size_t kPacedGroup = 256;

// Keeps the first `bytes` bytes of a transmission (all of it when negative).
void cutAfter(Transmission& t, int bytes)
{
    if (bytes < 0)
        return;
    std::size_t left = static_cast<std::size_t>(bytes);
    for (auto it = t.begin(); it != t.end(); ++it) {
        if (it->bytes.size() >= left) {
            it->bytes.resize(left);
            t.erase(it + 1, t.end());
            return;
        }
        left -= it->bytes.size();
    }
}

class Server {
  public:
    Server(ByteLink& link, Simulator& sim, const ServeOptions& options, Timing& timing)
        : sim_(sim), session_(sim), writer_(link, options.pace, timing, kPacedGroup), timing_(timing),
          pace_(options.pace)
    {
    }

    // The bytes the PC sent: what a cut line or a request cut lets through reaches the device.
    void receive(std::span<const std::uint8_t> bytes, Clock::time_point now)
    {
        bool cutHere = false;
        const std::size_t kept = admitted(bytes.size(), cutHere);
        for (const FrameEvent& e : assembler_.feed(bytes.first(kept), now))
            act(e);
        if (cutHere)
            cutLine();
    }

    void quiet(Clock::time_point now)
    {
        if (auto e = assembler_.lineQuiet(now, kFrameStall))
            act(*e);
    }

  private:
    std::size_t admitted(std::size_t count, bool& cutHere)
    {
        std::lock_guard lock(sim_.mutex);
        if (sim_.lineCut)
            return 0;
        const Fault& cut = sim_.faults[FaultKind::CutRequest];
        const auto limit = static_cast<std::size_t>(std::max(cut.param, 0));
        if (!cut.active() || requestBytes_ + count <= limit) {
            requestBytes_ += count;
            return count;
        }
        sim_.faults.takeCut(FaultKind::CutRequest);
        cutHere = true;
        const std::size_t kept = limit > requestBytes_ ? limit - requestBytes_ : 0;
        requestBytes_ += kept;
        return kept;
    }

    void cutLine()
    {
        std::lock_guard lock(sim_.mutex);
        sim_.lineCut = true;
        // The frame the PC was sending will never be finished.
        assembler_ = FrameAssembler();
        requestBytes_ = 0;
    }

    void act(const FrameEvent& e)
    {
        if (pace_)
            timing_.sleepUntil(e.startedAt + kByteTime * static_cast<long>(e.frameBytes));
        Transmission t = session_.handle(e);
        const bool answer = e.kind != FrameEventKind::ChunkAccepted;
        std::optional<int> cutAt;
        {
            std::lock_guard lock(sim_.mutex);
            if (sim_.lineCut)
                return;
            if (answer)
                cutAt = sim_.faults.takeCut(FaultKind::CutAnswer);
        }
        if (answer)
            requestBytes_ = 0;
        if (cutAt)
            cutAfter(t, *cutAt);
        if (!writer_.send(std::move(t)))
            std::cerr << "devsim: the answer could not be written" << std::endl;
        if (cutAt)
            cutLine();
    }

    Simulator& sim_;
    FrameAssembler assembler_;
    Session session_;
    LineWriter writer_;
    Timing& timing_;
    bool pace_;
    std::size_t requestBytes_ = 0; // bytes of the request under way, counted for a request cut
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
        if (r.count == 0)
            server.quiet(now);
        else
            server.receive({buf, r.count}, now);
    }
}

void serveFds(int readFd, int writeFd, Simulator& sim, const ServeOptions& options, std::size_t maxTransfer)
{
    FdLink link(readFd, writeFd, maxTransfer);
    serveLink(link, sim, options);
}

} // namespace devsim
