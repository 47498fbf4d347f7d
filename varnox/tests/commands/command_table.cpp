// SPDX-License-Identifier: MIT
#include "command_table.h"

#include <cstring>

namespace varnox::testing {

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Queues every answer in the row and runs the export. It then checks the frames sent in order, the
// result, the first receive timeout, that every answer was consumed, and the stored and output
// values.
TEST_P(CommandTable, SendsTheRequestAndParsesTheAnswer)
{
    const CommandCase& c = GetParam();
    FakeTransport t;
    for (const Bytes& a : c.answers)
        t.answer(a);
    Buffers b;
    // Leaves the last byte as a terminator, so msg stays a valid string if the export writes
    // nothing.
    std::memset(b.msg, 'x', sizeof b.msg - 1); // a successful command must leave it empty

    EXPECT_EQ(c.call(b), c.result);

    std::vector<std::string> sent;
    for (const Bytes& f : t.sent())
        sent.push_back(hexOf(f));
    EXPECT_EQ(sent, c.frames);
    if (c.result == 1) {
        EXPECT_STREQ(b.msg, "");
    }
    // A firstTimeout of 0 marks a row with no receive, so the timeout check is skipped.
    if (c.firstTimeout) {
        ASSERT_FALSE(t.firstByteTimeouts.empty());
        EXPECT_EQ(t.firstByteTimeouts[0], c.firstTimeout);
    }
    EXPECT_EQ(t.receivesLeft(), 0u);
    for (const Expect& e : c.values)
        EXPECT_EQ(element(e.getter, e.name), e.value) << e.name;
    if (!c.out.empty()) {
        EXPECT_EQ(utf8(b.out), c.out);
    }
    if (!c.rawOut.empty()) {
        EXPECT_EQ(hexOf(Bytes(b.out, b.out + c.rawOut.size())), hexOf(c.rawOut));
        EXPECT_EQ(b.out[c.rawOut.size()], 0);
    }
}

} // namespace varnox::testing
