// SPDX-License-Identifier: MIT
#include "protocol/session.h"

#include "protocol/packets.h"

namespace devsim {

// Chunk acknowledgements are answered before the lock is taken. Every other event is answered
// under the simulator's mutex, with the fault switches taken once for the whole answer.
Transmission Session::handle(const FrameEvent& e)
{
    if (e.kind == FrameEventKind::ChunkAccepted)
        return {Segment{0, npAckPacket()}};

    std::lock_guard lock(sim_.mutex);
    FaultSwitches faults = sim_.faults.take();
    switch (e.kind) {
    case FrameEventKind::Request:
        pending_.clear();
        return answer(sim_.device.handle(e.code, e.data), faults);
    case FrameEventKind::Continuation:
        // While packets of the last answer remain, a continuation fetches the next one without
        // asking the device. The device sees a continuation only once the queue is empty.
        if (!pending_.empty())
            return nextPacket(faults);
        return answer(sim_.device.handleContinuation(), faults);
    case FrameEventKind::Error:
    default:
        pending_.clear();
        return answer(Reply::error(e.status), faults);
    }
}

Transmission Session::answer(Reply reply, const FaultSwitches& faults)
{
    Transmission t;
    switch (reply.kind) {
    case Reply::Kind::Silent:
        break;
    case Reply::Kind::Error:
        t = renderAnswer(std::nullopt, false, reply.status, faults);
        break;
    case Reply::Kind::Ok:
        pending_.assign(reply.packets.begin(), reply.packets.end());
        // An Ok answer without packets still sends one empty data packet, so the queue is never
        // empty when nextPacket runs.
        if (pending_.empty())
            pending_.emplace_back();
        t = nextPacket(faults);
        break;
    }
    if (!reply.trailer.empty())
        t.push_back(Segment{reply.trailerDelayMs, std::move(reply.trailer)});
    for (auto& piece : reply.trailers)
        t.push_back(Segment{piece.delayMs, std::move(piece.bytes)});
    return t;
}

Transmission Session::nextPacket(const FaultSwitches& faults)
{
    Bytes data = std::move(pending_.front());
    pending_.pop_front();
    // The second argument is true while packets remain: for three queued packets it is true, true,
    // then false.
    return renderAnswer(data, !pending_.empty(), 0, faults);
}

} // namespace devsim
