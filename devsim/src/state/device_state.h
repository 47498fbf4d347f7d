// SPDX-License-Identifier: MIT
#pragma once

// Everything the device remembers between runs. Fields the device model reads and writes often are typed;
// the record collections are JSON arrays whose element layout belongs to the model that fills them, so the
// file stays readable and new record kinds need no change here.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace devsim {

// A card slot of the device: whether a card sits in it and what the card holds.
struct CardSlot {
    bool inserted = false;
    nlohmann::json content = nlohmann::json::object();
};

struct DeviceState {
    static constexpr int kFormatVersion = 1;

    // Fixed machine data.
    std::string machineNo = "6200000000000001"; // 16 hex digits
    std::string manufactureDate = "2006-11-27";
    std::string hardwareVersion = "HW-1.0";
    std::string softwareVersion = "SW-1.0";

    bool initialised = false;
    std::int64_t clockOffsetSeconds = 0; // device clock = host clock + offset

    CardSlot taxCard;   // "税控卡"
    CardSlot userCard;  // "用户卡"
    CardSlot adminCard; // "税务管理卡"

    nlohmann::json rolls = nlohmann::json::array();
    nlohmann::json invoices = nlohmann::json::array();
    nlohmann::json declarations = nlohmann::json::array();
    nlohmann::json operators = nlohmann::json::array();
    nlohmann::json eventLog = nlohmann::json::array();
    // Anything else a device model keeps (current operator, pending operations, ...).
    nlohmann::json extra = nlohmann::json::object();
};

nlohmann::json toJson(const DeviceState& s);
// Missing keys keep their defaults, so files written by older builds still load. Throws nlohmann::json
// exceptions on values of the wrong type; StateFile turns them into errors.
DeviceState fromJson(const nlohmann::json& j);

} // namespace devsim
