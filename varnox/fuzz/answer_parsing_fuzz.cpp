// SPDX-License-Identifier: MIT
// Feeds arbitrary device bytes through the answer parsing: the packet scan on one block, and a whole long
// exchange in which the input is cut into successive reads (each read's length is taken from the input).
#include "codec/codec.h"
#include "fake_transport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace varnox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& ctx = deviceContext();
    testing::FakeTransport transport;

    std::size_t n = size < kFrameBufSize ? size : kFrameBufSize;
    std::memset(ctx.frameBuf, 0, sizeof ctx.frameBuf);
    std::memcpy(ctx.frameBuf, data, n);
    ctx.dataLen = 0;
    scanResponse(ctx, n);

    for (std::size_t at = 0; at < size;) {
        std::size_t len = data[at++] * 8u + 1u;
        len = len < size - at ? len : size - at;
        transport.answer(testing::Bytes(data + at, data + at + len));
        at += len;
    }
    char msg[64] = {};
    std::uint8_t request[600] = {};
    exchangeLong(ctx, 0x44, request, size % 2 ? sizeof request : 10, 1000, msg);
    exchangeNext(ctx, msg);
    return 0;
}
