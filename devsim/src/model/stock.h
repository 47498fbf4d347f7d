// SPDX-License-Identifier: MIT
#pragma once

// The device's invoice stock: rolls taken from the user card, the roll in use and its current number.
#include "model/model.h"

namespace devsim::model {

struct CurrentInvoice {
    std::size_t roll = 0; // index into state.rolls
    std::string code;
    std::uint32_t no = 0;
};

// The next blank invoice: the first entered roll with numbers left. None means the stock is used up.
std::optional<CurrentInvoice> currentInvoice(const DeviceState& s);
// The current number has been sealed (issued or voided): move on, closing the roll after its last number.
void consumeCurrent(DeviceState& s, const CurrentInvoice& c);

// Takes the segments of the inserted user card into the device as distributed rolls (each segment split
// into its reels). 0 or a status.
std::uint8_t distributeFromCard(DeviceState& s);
// Enters the distributed roll that the 18-byte record names. 0 or a status.
std::uint8_t enterRoll(DeviceState& s, std::span<const std::uint8_t> record);
// Removes the distributed roll with this code and range, or else such a segment from the user card.
std::uint8_t deleteRoll(DeviceState& s, const std::string& code, std::uint32_t start, std::uint32_t end);

// 18-byte roll record: code 10, first u32, last u32.
Bytes rollRecord(const Roll& r);
// 37-byte summary of the roll that holds the number; nullopt when no roll does.
std::optional<Bytes> rollSummary(const DeviceState& s, std::uint32_t number);

// Device state number: 1 not initialised, 2 used up, 3 locked, 4 normal.
int deviceStateNumber(const DeviceState& s);

} // namespace devsim::model
