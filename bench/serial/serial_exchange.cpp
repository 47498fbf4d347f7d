// SPDX-License-Identifier: MIT
// How close an exchange comes to the time its bytes need on the line: devsim paces both directions at
// 9600 baud, and each exchange is timed against 10 bit times per byte exchanged.
//
//   bench_serial_exchange [ROUNDS]      (default 20)
//
// short: get_timeCmd, a 7-byte request and a 12-byte answer.
// chunked: an invoice with 14 priced items, a request of three frames (two acknowledged chunks).
// The last lines are "BENCH <name> <ratio> ratio".
#include "codec/frame.h"
#include "core/device_context.h"
#include "core/gbk.h"
#include "device_session.h"
#include "devsim_process.h"
#include "varnox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
constexpr std::size_t kAnswerOverhead = 6;   // tag, flag, length, checksum
constexpr std::size_t kAckBytes = 7;         // "NP" packet acknowledging a chunk
constexpr std::size_t kPricedItemBytes = 33; // one item of a priced invoice request
constexpr std::size_t kInvoiceHeadBytes = 43;
constexpr int kInvoicesPerRoll = 25; // the demo device's rolls

struct Sample {
    double ms = 0;
    double lineMs = 0;
};

// Bytes on the wire of a request of n data bytes and the acknowledgements of its chunks.
std::size_t requestWireBytes(std::size_t n)
{
    std::size_t frames = n <= varnox::kChunkData ? 1 : (n + varnox::kChunkData - 1) / varnox::kChunkData;
    return n + frames * varnox::kFrameOverhead + (frames - 1) * kAckBytes;
}

// Times `rounds` runs of one command; false when a run fails.
bool timeCommand(const char* name, int rounds, std::size_t requestData, const std::function<int(char*)>& run,
                 Sample& total)
{
    for (int r = 0; r < rounds; ++r) {
        char msg[64] = {};
        auto start = Clock::now();
        int rc = run(msg);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (rc != 1) {
            std::fprintf(stderr, "%s failed (%d) in round %d: %s\n", name, rc, r, varnox::gbkToUtf8(msg).c_str());
            return false;
        }
        std::size_t answer = static_cast<std::size_t>(varnox::deviceContext().dataLen) + kAnswerOverhead;
        total.ms += ms;
        total.lineMs += static_cast<double>(requestWireBytes(requestData) + answer) * kByteMs;
    }
    std::printf("%-8s %d exchanges: %.1f ms, line time %.1f ms\n", name, rounds, total.ms, total.lineMs);
    return true;
}

void putText(char* at, const std::string& text) { std::memcpy(at, text.data(), text.size()); }

// An invoice record of `items` priced items, each one of tax item `taxItem`, 1.00 yuan.
std::vector<char> invoiceRecord(int items, const std::string& taxItem)
{
    constexpr std::size_t kItemSize = 84;
    std::vector<char> record(90 + kItemSize * static_cast<std::size_t>(items), 0);
    putText(&record[20], "00");
    putText(&record[30], "bench customer");
    putText(&record[70], std::to_string(items));
    for (int i = 0; i < items; ++i) {
        char* item = &record[90 + kItemSize * static_cast<std::size_t>(i)];
        putText(item, "item " + std::to_string(i + 1));
        putText(item + 20, "1");
        putText(item + 40, taxItem);
        putText(item + 44, "1.00");
        putText(item + 64, "1.00");
    }
    return record;
}

std::string firstTaxItem()
{
    char msg[64] = {};
    char number[32] = {};
    if (get_tax_infCmd(msg) != 1 || get_tax_inf_element("taxitemNumberNo1", number) != 1)
        return "";
    return number;
}

void report(const char* name, const Sample& s) { std::printf("BENCH %s %.3f ratio\n", name, s.ms / s.lineMs); }

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: bench_serial_exchange [ROUNDS]\n");
        return 2;
    }
    devsim::testing::TempDir dir;
    devsim::testing::DevsimProcess sim(DEVSIM_BINARY, dir.path(), {"--fresh", "--pace"});
    if (!sim.started()) {
        std::fprintf(stderr, "devsim did not start\n");
        return 1;
    }
    ::setenv("VARNOX_COM1", sim.linkPath().c_str(), 1);
    std::string error;
    int rolls = (rounds + kInvoicesPerRoll - 1) / kInvoicesPerRoll;
    if (!devsim::testing::initialiseDevice("com1", error) || !devsim::testing::enterRolls(rolls, error)) {
        std::fprintf(stderr, "preparing the device failed: %s\n", error.c_str());
        return 1;
    }

    char clock[32] = {};
    Sample shortSample;
    if (!timeCommand(
            "short", rounds, 0, [&](char* m) { return get_timeCmd(m, clock); }, shortSample))
        return 1;

    constexpr int kItems = 14;
    std::string taxItem = firstTaxItem();
    std::vector<char> record = invoiceRecord(kItems, taxItem);
    Sample chunkSample;
    std::size_t requestData = kInvoiceHeadBytes + kPricedItemBytes * kItems;
    if (taxItem.empty() || !timeCommand(
                               "chunked", rounds, requestData,
                               [&](char* m) { return make_normal_invoiceCmd_fuhe(m, record.data()); }, chunkSample))
        return 1;

    report("serial_short_exchange_ratio", shortSample);
    report("serial_chunked_request_ratio", chunkSample);
    return 0;
}
