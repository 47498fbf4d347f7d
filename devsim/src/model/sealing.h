// SPDX-License-Identifier: MIT
#pragma once

// The device's seal: a keyed hash (BLAKE2b) under the device key. The 20-digit tax-control code of an invoice
// and the MACs of declaration records and log entries come from it, so a code can be checked later by
// anyone holding the key and the invoice's data. The key never leaves the device: it is kept in the state
// file only and never logged or answered.
#include "model/records.h"
#include "protocol/bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace devsim::model {

constexpr std::size_t kDeviceKeyBytes = 32;

// A new random device key, as hex text for the state file.
std::string newDeviceKey();

// The two 32-bit halves of a tax-control code; shown "%010u%010u".
struct WaterCode {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    std::string text() const;
};

// The canonical bytes of an invoice that the code covers: machine number, code, number, kind, date-time,
// total and each item line, as the device stores them.
WaterCode sealCode(const std::string& keyHex, const Bytes& canonical);
// The tax-control code of a sealed invoice of this machine.
WaterCode invoiceCode(const std::string& keyHex, const std::string& machineNo, const Invoice& inv);
// A 4-byte or 8-byte MAC over record bytes.
Bytes mac(const std::string& keyHex, const Bytes& data, std::size_t size);

} // namespace devsim::model
