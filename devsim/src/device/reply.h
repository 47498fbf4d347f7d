// SPDX-License-Identifier: MIT
#pragma once

// What a command handler answers. The protocol layer turns it into packets.
#include "protocol/bytes.h"

#include <cstdint>
#include <vector>

namespace devsim {

struct Reply {
    enum class Kind { Ok, Error, Silent };

    Kind kind = Kind::Ok;
    // Ok: the data of each "OK" packet in order (at most 251 bytes each). All but the last carry the more
    // flag; each further packet goes out only when the PC sends the continuation frame.
    std::vector<Bytes> packets{Bytes{}};
    std::uint8_t status = 0; // Error: the status code of the "ER" packet
    // Bytes the device sends on its own after the answer, trailerDelayMs later (e.g. a self-check report
    // that the PC reads without sending a request).
    Bytes trailer;
    int trailerDelayMs = 0;
    // Further pieces sent on their own after the trailer, each delayMs after the one before (a report of
    // several lines that the PC reads one read at a time).
    struct Trailer {
        int delayMs = 0;
        Bytes bytes;
    };
    std::vector<Trailer> trailers;

    // The answer data, split into packets of kMaxPacketData bytes.
    static Reply ok(const Bytes& data = {});
    // The answer as the given packets (for answers whose packets hold whole records).
    static Reply okPackets(std::vector<Bytes> packets);
    static Reply error(std::uint8_t status);
    static Reply silent();
};

} // namespace devsim
