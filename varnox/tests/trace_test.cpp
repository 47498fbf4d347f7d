// SPDX-License-Identifier: MIT
// The traffic trace read back as a technician reads it: one line per frame sent and per block received,
// with PINs and passwords masked.
#include "codec/codec.h"
#include "fake_transport.h"
#include "trace/trace_decode.h"
#include "varnox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace varnox {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::erPacket;
using testing::FakeTransport;
using testing::hexOf;
using testing::npPacket;
using testing::okPacket;
using testing::wtPacket;

std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("varnox-trace-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "trace.log").string();
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".1");
        ASSERT_EQ(varnox_set_trace(path.c_str(), 0), 1);
    }
    void TearDown() override
    {
        varnox_set_trace(nullptr, 0);
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    std::string path;
    char msg[64] = {};
};

Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// Each kind of exchange leaves its lines, in order: what went out and what came back, decoded.
TEST_F(TraceTest, EachKindOfExchangeLeavesItsDecodedLines)
{
    const Bytes machine = filled(48, 0x20);
    const Bytes longRequest = filled(300, 0xAB);
    struct Case {
        const char* name;
        std::vector<Bytes> answers;
        std::function<int()> run;
        std::vector<std::string> lines; // a part of each expected line, in order
    };
    const Case cases[] = {
        {"OK",
         {okPacket(machine)},
         [&] { return get_machine_infCmd(msg); },
         {"> 1B 10 37 00 05 C7 7F | cmd 0x37 get_machine_infCmd flag 0 len 5 data 0",
          "< " + hexOf(okPacket(machine)) + " | OK more 0 len 52 data 48, 54 bytes in"}},
        {"ER",
         {erPacket(35)},
         [&] { return get_machine_infCmd(msg); },
         {"> 1B 10 37", "< " + hexOf(erPacket(35)) + " | ER status 35 \"发票已用完\", 7 bytes in"}},
        {"WT",
         {wtPacket(), okPacket(machine)},
         [&] { return get_machine_infCmd(msg); },
         {"> 1B 10 37", "| WT device busy", "| OK more 0 len 52"}},
        {"chunked request",
         {npPacket(), okPacket({})},
         [&] { return exchangeLong(deviceContext(), 0x34, longRequest.data(), longRequest.size(), 30000, msg); },
         {"| cmd 0x34 make_normal_invoiceCmd flag 1 len 253 data 248 (chunk", "| NP status 0, 7 bytes",
          "| cmd 0x34 make_normal_invoiceCmd flag 0 len 57 data 52", "| OK more 0 len 4"}},
        {"timeout",
         {Bytes{}},
         [&] { return get_machine_infCmd(msg); },
         // After a timeout the line is drained until it is quiet, which the trace shows as a quiet read.
         {"> 1B 10 37", "< - | nothing received (waited ",
          "< - | nothing received (waited 0 ms, first byte allowed 150 ms)"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        ASSERT_EQ(varnox_set_trace(path.c_str(), 0), 1);
        {
            FakeTransport t;
            for (const Bytes& a : c.answers)
                t.answer(a);
            c.run();
        }
        std::vector<std::string> lines = linesOf(path);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
        for (std::size_t at = 0; at < lines.size(); ++at) {
            EXPECT_TRUE(has(lines[at], c.lines[at]))
                << c.name << ": line " << at << " should hold\n  " << c.lines[at] << "\nbut is\n  " << lines[at];
            EXPECT_TRUE(has(lines[at], " test ")) << "the fake transport's port: " << lines[at];
        }
        if (std::string(c.name) == "timeout") {
            EXPECT_TRUE(has(lines[1], "first byte allowed 30000 ms) for 0x37 get_machine_infCmd")) << lines[1];
        }
    }
}

// Neither the PIN nor an operator's password reaches the file, in the hex or in the text, whether the library
// sends it or the device answers with it; nor does the checksum, which would give half of it away.
TEST_F(TraceTest, PinsAndPasswordsAreMasked)
{
    Bytes userInfo(113, 0);
    const Bytes pinText{'1', '2', '3', '4', '5', '6', '7', '8'};
    std::copy(pinText.begin(), pinText.end(), userInfo.begin() + 8);
    userInfo[0] = 0x62;
    // An operator list of two records, passwords A1 B2 C3 and D4 E5 F6, in two packets.
    auto operators = [](std::uint8_t more, int a, int b, int c) {
        return okPacket(bytes({1, 0, 0, 0, 7, 'z', 'h', 'a', 'n', 'g', 0, 0, 0, 0, 0, 0, 1, a, b, c}), more);
    };
    const char record[] = "0007zhang\0\0\0\0\0\0"
                          "1a1b2c3";
    struct Case {
        const char* name;
        std::vector<Bytes> answers;
        std::function<int()> run;
        std::vector<std::string> secrets; // hex that must not appear
        std::string kept;                 // proof the line is there and still useful
    };
    const Case cases[] = {
        {"verify_pinCmd",
         {okPacket({})},
         [&] { return verify_pinCmd(msg, "12345678"); },
         {"12 34 56 78", hexOf(bytes({0x1B, 0x10, 0x52, 0x00, 0x09, 0x12, 0x34, 0x56, 0x78}))},
         "> 1B 10 52 00 09 ** ** ** ** ** ** | cmd 0x52 verify_pinCmd flag 0 len 9 data 4 [PIN masked]"},
        {"get_user_infCmd",
         {okPacket(userInfo)},
         [&] { return get_user_infCmd(msg); },
         {"31 32 33 34 35 36 37 38", hexOf(okPacket(userInfo)).substr(hexOf(okPacket(userInfo)).size() - 5)},
         "< 4F 4B 00 75 62 00 00 00 00 00 00 00 ** ** ** ** ** ** ** ** 00"},
        {"User_Add",
         {okPacket({})},
         [&] { return User_Add(record, msg); },
         {"A1 B2 C3"},
         "| cmd 0x66 User_Add flag 0 len 24 data 19 [password masked]"},
        {"Get_UsrInfo and its continuation",
         {operators(1, 0xA1, 0xB2, 0xC3), operators(0, 0xD4, 0xE5, 0xF6)},
         [&] { return Get_UsrInfo(msg) + Get_UsrInfo_Np(msg); },
         {"A1 B2 C3", "D4 E5 F6"},
         "| NP continuation of 0x69 Get_UsrInfo"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        ASSERT_EQ(varnox_set_trace(path.c_str(), 0), 1);
        {
            FakeTransport t;
            for (const Bytes& a : c.answers)
                t.answer(a);
            EXPECT_GE(c.run(), 1) << c.name;
        }
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        for (const std::string& secret : c.secrets)
            EXPECT_FALSE(has(all.str(), secret)) << c.name << " shows " << secret << ":\n" << all.str();
        EXPECT_TRUE(has(all.str(), c.kept)) << c.name << ":\n" << all.str();
    }
}

// A limit makes the file rotate: the older lines move to FILE.1, no file grows past the limit, and no line is
// split between the two.
TEST_F(TraceTest, RotatesAtTheLimitAndStopsWhenTurnedOff)
{
    ASSERT_EQ(varnox_set_trace(path.c_str(), 4096), 1);
    FakeTransport t;
    for (int i = 0; i < 40; ++i) {
        t.answer(okPacket(filled(48, static_cast<std::uint8_t>(i))));
        ASSERT_EQ(get_machine_infCmd(msg), 1);
    }
    ASSERT_TRUE(std::filesystem::exists(path + ".1"));
    EXPECT_LE(std::filesystem::file_size(path), 4096u);
    EXPECT_LE(std::filesystem::file_size(path + ".1"), 4096u);
    std::vector<std::string> newest = linesOf(path);
    ASSERT_FALSE(newest.empty());
    EXPECT_TRUE(has(newest.back(), hexOf(okPacket(filled(48, 39))))) << newest.back();
    for (const auto& line : linesOf(path + ".1"))
        EXPECT_TRUE(has(line, " | ")) << "a whole line: " << line;

    ASSERT_EQ(varnox_set_trace(nullptr, 0), 1);
    const auto size = std::filesystem::file_size(path);
    t.answer(okPacket(filled(48, 0)));
    ASSERT_EQ(get_machine_infCmd(msg), 1);
    EXPECT_EQ(std::filesystem::file_size(path), size) << "nothing is written once the trace is off";

    EXPECT_EQ(varnox_set_trace((dir / "missing" / "trace.log").c_str(), 0), 0);
}

} // namespace
} // namespace varnox
