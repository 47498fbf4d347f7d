// SPDX-License-Identifier: MIT
#pragma once

// One row per command: what the export is called with, the answer packets the device sends, the frames the
// library must send (byte for byte), its result, the first-byte timeout of its first receive, and the values
// it leaves in the store and in the caller's out buffer.
#include "command_test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnox::testing {

struct Expect {
    Getter getter;
    const char* name;
    std::string value; // UTF-8; "<none>" when the getter must find nothing
};

struct CommandCase {
    const char* name;
    std::function<int(Buffers&)> call;
    std::vector<Bytes> answers;
    std::vector<std::string> frames;
    int result = 1;
    int firstTimeout = 30000; // 0: nothing is received
    std::vector<Expect> values = {};
    std::string out = {}; // UTF-8 text expected in the out buffer; empty: not checked
    Bytes rawOut = {};    // raw bytes expected at the start of the out buffer, followed by a 0 byte
};

void PrintTo(const CommandCase& c, std::ostream* os);

class CommandTable : public ::testing::TestWithParam<CommandCase> {};

inline std::string caseName(const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; }

} // namespace varnox::testing
