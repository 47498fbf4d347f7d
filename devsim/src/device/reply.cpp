// SPDX-License-Identifier: MIT
#include "device/reply.h"

#include "protocol/packets.h"

namespace devsim {

Reply Reply::ok(const Bytes& data)
{
    Reply r;
    // splitAnswer cuts the data into packets of at most kMaxPacketData bytes.
    r.packets = splitAnswer(data);
    return r;
}

Reply Reply::okPackets(std::vector<Bytes> packets)
{
    Reply r;
    // An empty vector keeps the default single empty packet, so an Ok reply always has at least
    // one packet.
    if (!packets.empty())
        r.packets = std::move(packets);
    return r;
}

Reply Reply::error(std::uint8_t status)
{
    Reply r;
    r.kind = Kind::Error;
    // The default empty packet is cleared so an error carries no OK data.
    r.packets.clear();
    r.status = status;
    return r;
}

Reply Reply::silent()
{
    Reply r;
    r.kind = Kind::Silent;
    r.packets.clear();
    return r;
}

} // namespace devsim
