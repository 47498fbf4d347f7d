// SPDX-License-Identifier: MIT
#pragma once

// Fault switches: ways to make the device misbehave so that the PC's failure paths meet real bytes. They act
// on answers (the packets sent for a request or a continuation frame), not on the "NP" acknowledgements of
// chunks. A switch set to Once acts on the next answer and then turns itself off.
#include "protocol/bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

enum class FaultMode { Off, Once, Always };

struct Fault {
    FaultMode mode = FaultMode::Off;
    int param = 0;
    bool active() const { return mode != FaultMode::Off; }
};

enum class FaultKind { Noise, Wait, Gap, Checksum, Silent, Length, CutRequest, CutAnswer };

struct FaultInfo {
    FaultKind kind;
    std::string_view name; // as the control channel and the command line spell it
    int defaultParam;
    std::string_view param; // what the number means, empty when the fault takes none
};

// noise N: N noise bytes before the packet; wt N: N "WT" packets before it; gap MS: the packet is split in
// two with a pause of MS (> 50) ms; crc: the last checksum byte is wrong; silent: no answer; length D: the
// data grows by D bytes (zeros) or shrinks by -D, framed and checksummed correctly. The gap's default is far
// above the 50 ms that ends an answer: a receiver that a busy host wakes late must still see the pause.
// The two cuts cut the line: cutreq N after byte N of the next request (counted from its first byte, across its
// chunks), so the device never sees the rest; cutans N after byte N of the next answer (-1: the whole answer),
// so the device has carried the command out. A cut line drops every byte both ways until "line up".
inline constexpr std::array<FaultInfo, 8> kFaultInfo{{
    {FaultKind::Noise, "noise", 5, "bytes"},
    {FaultKind::Wait, "wt", 1, "count"},
    {FaultKind::Gap, "gap", 400, "ms"},
    {FaultKind::Checksum, "crc", 0, ""},
    {FaultKind::Silent, "silent", 0, ""},
    {FaultKind::Length, "length", 1, "delta"},
    {FaultKind::CutRequest, "cutreq", 0, "bytes"},
    {FaultKind::CutAnswer, "cutans", -1, "bytes"},
}};

std::optional<FaultKind> faultByName(std::string_view name);
const FaultInfo& faultInfo(FaultKind kind);

class FaultSwitches {
  public:
    FaultSwitches();
    Fault& operator[](FaultKind k) { return faults_[static_cast<std::size_t>(k)]; }
    const Fault& operator[](FaultKind k) const { return faults_[static_cast<std::size_t>(k)]; }
    void clear();
    // The faults that act on the next answer; Once switches are turned off by taking them. The cuts are left
    // alone: the link takes them where they act.
    FaultSwitches take();
    // The byte count of an active cut, turning a Once switch off; nothing when the cut is off.
    std::optional<int> takeCut(FaultKind kind);
    // "noise:off:5 wt:once:3 ..." for the control channel.
    std::string describe() const;

  private:
    std::array<Fault, kFaultInfo.size()> faults_;
};

// A piece of output: wait pauseBeforeMs, then write the bytes.
struct Segment {
    int pauseBeforeMs = 0;
    Bytes bytes;
};
using Transmission = std::vector<Segment>;

// An answer packet as it goes on the line under the given faults. okData is the data of an "OK" packet
// (more = its more flag); without okData the answer is the "ER" packet with erStatus.
Transmission renderAnswer(const std::optional<Bytes>& okData, bool more, std::uint8_t erStatus,
                          const FaultSwitches& faults);

// The noise bytes: none of them forms a tag the PC looks for.
Bytes noiseBytes(std::size_t n);

} // namespace devsim
