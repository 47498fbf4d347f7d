// SPDX-License-Identifier: MIT
#include "protocol/packets.h"
#include "test_bytes.h"

#include <gtest/gtest.h>

using namespace devsim;
using namespace devsim::testing;

TEST(Packets, AreByteExact)
{
    // An OK packet is its two tag bytes, a flag byte, a length byte, the data and two checksum
    // bytes; the length counts data plus 4, so six data bytes give 0x0A and no data gives 0x04.
    EXPECT_EQ(hexOf(okPacket(hex("20 06 11 27 11 20"), false)), "4F 4B 00 0A 20 06 11 27 11 20 BF 8E");
    EXPECT_EQ(hexOf(okPacket({}, false)), "4F 4B 00 04 C9 9A");
    // The single data byte of an ER packet is the status, 35 = 0x23, so its length byte is 5.
    EXPECT_EQ(hexOf(erPacket(35)), "45 52 00 05 23 69 4A");
    // The continuation frame and the chunk acknowledgement differ only in the fifth byte.
    Bytes np = npAckPacket();
    ASSERT_EQ(np.size(), 7u);
    // Only the first five bytes are compared; the last two are the checksum that appendCrc
    // computes.
    EXPECT_EQ(hexOf(Bytes(np.begin(), np.begin() + 5)), "4E 50 00 00 00");
    Bytes wt = wtPacket();
    ASSERT_EQ(wt.size(), 7u);
    EXPECT_EQ(hexOf(Bytes(wt.begin(), wt.begin() + 5)), "57 54 00 00 00");
}

TEST(Packets, ChecksumCoversEverythingBeforeIt)
{
    Bytes frame = hex("1B 10 37 00 05");
    // appendCrc adds two bytes computed over every byte already in the frame.
    appendCrc(frame);
    EXPECT_EQ(hexOf(frame), "1B 10 37 00 05 C7 7F");
    Bytes cont = hex("4E 50 00 00 05");
    appendCrc(cont);
    EXPECT_EQ(hexOf(cont), "4E 50 00 00 05 DC D5");
}

TEST(Packets, MoreFlagAndLengthOfAFullPacket)
{
    Bytes data(248, 0xA5);
    Bytes p = okPacket(data, true);
    // 248 data bytes fill a packet: 2 tag + flag + length + 248 + 2 checksum = 254, and the length
    // byte is 248 + 4 = 252.
    ASSERT_EQ(p.size(), 254u);
    // The flag byte is 1 when more packets follow.
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(p[3], 252);
}

TEST(Packets, SplitAnswerIntoFullPacketsAndARest)
{
    struct Case {
        std::size_t size;
        std::vector<std::size_t> parts;
    };
    // Parts are at most 248 bytes; empty data still gives one empty part, and 744 gives exactly
    // three full parts with no empty one after them.
    for (const Case& c : {Case{0, {0}}, Case{1, {1}}, Case{248, {248}}, Case{249, {248, 1}}, Case{600, {248, 248, 104}},
                          Case{744, {248, 248, 248}}}) {
        Bytes data(c.size);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7);
        std::vector<Bytes> parts = splitAnswer(data);
        std::vector<std::size_t> sizes;
        Bytes joined;
        for (const Bytes& p : parts) {
            sizes.push_back(p.size());
            joined.insert(joined.end(), p.begin(), p.end());
        }
        EXPECT_EQ(sizes, c.parts) << c.size;
        // Joining the parts must restore the data byte for byte, so no byte is lost or reordered.
        EXPECT_EQ(joined, data) << c.size;
    }
}
