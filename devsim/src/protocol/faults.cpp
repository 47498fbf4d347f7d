// SPDX-License-Identifier: MIT
#include "protocol/faults.h"

#include "protocol/packets.h"

#include <algorithm>

namespace devsim {

std::optional<FaultKind> faultByName(std::string_view name)
{
    // Linear search over the eight names; an unknown name gives nullopt.
    for (const auto& f : kFaultInfo)
        if (f.name == name)
            return f.kind;
    return std::nullopt;
}

// Indexes the table by the enum's value, which holds only while kFaultInfo lists the kinds in enum
// order. operator[] relies on the same order.
const FaultInfo& faultInfo(FaultKind kind) { return kFaultInfo[static_cast<std::size_t>(kind)]; }

FaultSwitches::FaultSwitches() { clear(); }

void FaultSwitches::clear()
{
    // Every switch goes to Off with its table default, so a later on/once without a number uses
    // that default.
    for (const auto& f : kFaultInfo)
        (*this)[f.kind] = Fault{FaultMode::Off, f.defaultParam};
}

namespace {

bool isCut(FaultKind kind) { return kind == FaultKind::CutRequest || kind == FaultKind::CutAnswer; }

} // namespace

FaultSwitches FaultSwitches::take()
{
    // The copy is taken before any Once switch is turned off, so the caller's copy still shows it
    // active for this one answer.
    FaultSwitches now = *this;
    for (const auto& info : kFaultInfo) {
        Fault& f = (*this)[info.kind];
        if (!isCut(info.kind) && f.mode == FaultMode::Once)
            f.mode = FaultMode::Off;
    }
    return now;
}

std::optional<int> FaultSwitches::takeCut(FaultKind kind)
{
    // A Once cut turns off on its first use, while an Always cut keeps returning its count.
    Fault& f = (*this)[kind];
    if (!f.active())
        return std::nullopt;
    if (f.mode == FaultMode::Once)
        f.mode = FaultMode::Off;
    return f.param;
}

std::string FaultSwitches::describe() const
{
    std::string out;
    for (const auto& info : kFaultInfo) {
        const Fault& f = (*this)[info.kind];
        if (!out.empty())
            out += ' ';
        out += std::string(info.name) + ':';
        out += f.mode == FaultMode::Off ? "off" : f.mode == FaultMode::Once ? "once" : "on";
        // The number is shown only for faults that take one, so crc appears as "crc:off".
        if (!info.param.empty())
            out += ':' + std::to_string(f.param);
    }
    return out;
}

Bytes noiseBytes(std::size_t n)
{
    static constexpr std::uint8_t kPattern[] = {0x00, 0xFF, 0x55, 0xAA, 0x13, 0x7E, 0x81, 0x3C};
    Bytes b(n);
    // The 8-byte pattern repeats, so noise 10 gives the pattern followed by 00 FF.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = kPattern[i % sizeof kPattern];
    return b;
}

namespace {

Bytes resized(Bytes data, int delta)
{
    long size = static_cast<long>(data.size()) + delta;
    // The size is clamped to 0..251, the most an "OK" length byte can frame. Ten bytes with delta
    // −20 give an empty data part rather than a negative size.
    data.resize(static_cast<std::size_t>(std::clamp(size, 0L, 251L)), 0);
    return data;
}

} // namespace

Transmission renderAnswer(const std::optional<Bytes>& okData, bool more, std::uint8_t erStatus,
                          const FaultSwitches& faults)
{
    // Silent wins over every other fault: the transmission has no segments.
    if (faults[FaultKind::Silent].active())
        return {};
    Bytes packet;
    if (okData) {
        const Fault& length = faults[FaultKind::Length];
        packet = okPacket(length.active() ? resized(*okData, length.param) : *okData, more);
    } else {
        packet = erPacket(erStatus);
    }
    // Only the CRC's low byte is flipped, and it applies to "ER" packets as well.
    if (faults[FaultKind::Checksum].active())
        packet.back() ^= 0xFF;

    Bytes lead;
    if (const Fault& noise = faults[FaultKind::Noise]; noise.active())
        lead = noiseBytes(static_cast<std::size_t>(std::max(noise.param, 0)));
    if (const Fault& wait = faults[FaultKind::Wait]; wait.active())
        for (int i = 0; i < wait.param; ++i) {
            Bytes wt = wtPacket();
            lead.insert(lead.end(), wt.begin(), wt.end());
        }

    Transmission t{Segment{0, std::move(lead)}};
    std::size_t split = packet.size();
    // The first segment carries the lead plus the first half of the packet, and the rest follows
    // after the gap's pause. A 7-byte "ER" packet splits 3 + 4; the max keeps at least one byte in
    // front.
    if (const Fault& gap = faults[FaultKind::Gap]; gap.active())
        split = std::max<std::size_t>(1, packet.size() / 2);
    t[0].bytes.insert(t[0].bytes.end(), packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(split));
    if (split < packet.size())
        t.push_back(Segment{faults[FaultKind::Gap].param,
                            Bytes(packet.begin() + static_cast<std::ptrdiff_t>(split), packet.end())});
    return t;
}

} // namespace devsim
