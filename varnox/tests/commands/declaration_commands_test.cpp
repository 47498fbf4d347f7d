// SPDX-License-Identifier: MIT
#include "command_table.h"
#include "varnox.h"

using namespace varnox::testing;

namespace {

// Dates travel as packed digit pairs, so "2006-11-30" goes out as 20 06 11 30 and the answer bytes
// 20 06 11 01 read back as "2006-11-01". Most of these commands carry no data or only a date, and
// answer with an empty OK packet.
INSTANTIATE_TEST_SUITE_P(
    Declaration, CommandTable,
    ::testing::Values(
        CommandCase{
            "Choice_Device", [](Buffers& b) { return Choice_Device(b.msg, 1); }, {okPacket({})}, {frame(0x69, "01")}},
        CommandCase{"tax_declareCmd",
                    [](Buffers& b) { return tax_declareCmd(b.msg, "2006-11-30"); },
                    {okPacket({})},
                    {frame(0x3D, "20 06 11 30")},
                    1,
                    50000},
        CommandCase{"InvMxinPut",
                    [](Buffers& b) { return InvMxinPut(b.msg, "2006-11-30"); },
                    {okPacket({})},
                    {frame(0x6A, "20 06 11 30")}},
        CommandCase{
            "change_cardCmd", [](Buffers& b) { return change_cardCmd(b.msg); }, {okPacket({})}, {kContinuation}},
        CommandCase{"stop_sendCmd", [](Buffers& b) { return stop_sendCmd(b.msg); }, {okPacket({})}, {frame(0x55)}},
        CommandCase{"tax_endCmd", [](Buffers& b) { return tax_endCmd(b.msg); }, {okPacket({})}, {frame(0x40)}},
        CommandCase{"Get_Declare_Start",
                    [](Buffers& b) { return Get_Declare_Start(b.msg, b.out); },
                    {okPacket(hexBytes("20 06 11 01"), 1)},
                    {frame(0x66)},
                    1,
                    30000,
                    {},
                    "2006-11-01"},
        // The long exchange follows the device's further packet itself.
        CommandCase{"getDeclareEndDate",
                    [](Buffers& b) {
                        // Seeded with 7 so a getDeclareEndDate that never writes the flag cannot
                        // pass by chance.
                        std::int32_t flag = 7;
                        int r = getDeclareEndDate(b.msg, &flag, b.out);
                        // The result only counts when the flag took the first answer byte 01. The
                        // date is then joined from "20 06" in the first packet and "11 30" in the
                        // packet fetched with kContinuation.
                        return flag == 1 ? r : -1;
                    },
                    {okPacket(hexBytes("01 20 06"), 1), okPacket(hexBytes("11 30"))},
                    {frame(0x6D), kContinuation},
                    1,
                    30000,
                    {},
                    "2006-11-30"}),
    caseName);

// The flag is read as a signed byte, so an FF first byte becomes -1 rather than 255. The rest of
// the packet, 20 06 11 30, is still the date.
TEST(DeclareEndDate, FlagIsTheSignedFirstByte)
{
    FakeTransport t;
    t.answer(okPacket(hexBytes("FF 20 06 11 30")));
    Buffers b;
    std::int32_t flag = 0;
    // A negative flag is not an error: the call still returns 1.
    ASSERT_EQ(getDeclareEndDate(b.msg, &flag, b.out), 1);
    EXPECT_EQ(flag, -1);
}

} // namespace
