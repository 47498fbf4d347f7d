// SPDX-License-Identifier: MIT
// Reads 10 000 stored invoices by number range, packet by packet, from devsim paced at 9600 baud, and
// compares the time taken with the time the exchanged bytes need on the line.
//
// Prints, as its last lines:
//   BENCH readout_ratio <time over pure line time>
//   BENCH readout_records_per_s <records per second>
#include "device_session.h"
#include "devsim_process.h"
#include "varnox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInvoices = 10000;
constexpr double kSecondsPerByte = 10.0 / 9600.0; // 8N1: ten bit times per byte
constexpr std::size_t kRequestFrame = 7 + 8;      // first request: header, 8 data bytes, checksum
constexpr std::size_t kContinuationFrame = 7;
constexpr std::size_t kRecordBytes = 27;
constexpr std::size_t kOkPacketFraming = 6; // "OK", more flag, length, checksum

bool ok(int rc, const char* step, const char* msg)
{
    if (rc != 1) {
        std::fprintf(stderr, "readout_bench: %s failed (%d) %s\n", step, rc, msg);
    }
    return rc == 1;
}

int element(const char* key)
{
    char out[64] = {};
    return get_invdata_number_element(key, out) == 1 ? std::atoi(out) : -1;
}

// An initialised device with an operator: what a read-out needs.
bool prepareDevice(devsim::testing::DevsimProcess& sim)
{
    std::string error;
    if (!devsim::testing::initialiseDevice("com1", error)) {
        std::fprintf(stderr, "readout_bench: %s\n", error.c_str());
        return false;
    }
    std::string seeded = sim.control("seed-invoices " + std::to_string(kInvoices));
    if (seeded.rfind("ok", 0) != 0) {
        std::fprintf(stderr, "readout_bench: seeding failed: %s\n", seeded.c_str());
        return false;
    }
    return true;
}

} // namespace

int main()
{
    devsim::testing::TempDir dir;
    devsim::testing::DevsimProcess sim(DEVSIM_BINARY, dir.path(), {"--fresh", "--pace"});
    if (!sim.started()) {
        std::fprintf(stderr, "readout_bench: devsim did not start\n");
        return 1;
    }
    ::setenv("VARNOX_COM1", sim.linkPath().c_str(), 1);
    if (!prepareDevice(sim))
        return 1;

    char msg[64] = {};
    std::size_t records = 0, packets = 0;
    std::size_t bytes = kRequestFrame;
    auto t0 = Clock::now();
    int rc = get_invdata_numberCmd(msg, "1", std::to_string(kInvoices).c_str());
    while (ok(rc, packets == 0 ? "get_invdata_numberCmd" : "get_invdata_number_npCmd", msg)) {
        int n = element("recordNumber");
        if (n < 0)
            break;
        ++packets;
        records += static_cast<std::size_t>(n);
        bytes += kOkPacketFraming + 1 + kRecordBytes * static_cast<std::size_t>(n);
        if (element("packetFlag") != 1)
            break;
        bytes += kContinuationFrame;
        rc = get_invdata_number_npCmd(msg);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    sim.quit();
    if (records != kInvoices) {
        std::fprintf(stderr, "readout_bench: read %zu of %d invoices\n", records, kInvoices);
        return 1;
    }
    double lineSeconds = static_cast<double>(bytes) * kSecondsPerByte;
    std::printf("readout: %zu records in %zu packets, %zu bytes exchanged, %.2f s (line time %.2f s)\n", records,
                packets, bytes, seconds, lineSeconds);
    std::printf("BENCH readout_ratio %.4f\n", seconds / lineSeconds);
    std::printf("BENCH readout_records_per_s %.1f\n", static_cast<double>(records) / seconds);
    return 0;
}
