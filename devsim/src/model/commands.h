// SPDX-License-Identifier: MIT
#pragma once

// The device commands, one family per source file. Command codes 0x66 to 0x6A each carry two commands that
// the device tells apart by their request length; installModel() registers those dispatchers.
#include "control/control_table.h"
#include "device/command_table.h"
#include "model/model.h"

#include <memory>

namespace devsim::model {

using ModelPtr = std::shared_ptr<Model>;
using Data = std::span<const std::uint8_t>;

void registerSetupCommands(CommandTable& t, const ModelPtr& m);
void registerStockCommands(CommandTable& t, const ModelPtr& m);
void registerIssuingCommands(CommandTable& t, const ModelPtr& m);
void registerDeclarationCommands(CommandTable& t, const ModelPtr& m);
void registerRetrievalCommands(CommandTable& t, const ModelPtr& m);
void registerInspectionCommands(CommandTable& t, const ModelPtr& m);
void registerOperatorCommands(CommandTable& t, const ModelPtr& m);

// The commands behind the shared codes.
Reply declareStartCommand(Device& d, Model& m, Data data);               // 0x66, no data
Reply operatorAddCommand(Device& d, Model& m, Data data);                // 0x66, 19 bytes
Reply invoiceCodeCommand(Device& d, Model& m, Data data);                // 0x67, no data
Reply operatorDeleteCommand(Device& d, Model& m, Data data);             // 0x67, 4 bytes
Reply waterCodeCommand(Device& d, Model& m, Data data);                  // 0x68, no data
Reply operatorChangeCommand(Device& d, Model& m, Data data);             // 0x68, 19 bytes
Reply chooseMediumCommand(Device& d, Model& m, Data data);               // 0x69, 1 byte
Reply operatorListCommand(Device& d, Model& m, Data data);               // 0x69, no data
Reply detailDeclarationCommand(Device& d, const ModelPtr& m, Data data); // 0x6A, 4 bytes
Reply eventLogCommand(Device& d, Model& m, Data data);                   // 0x6A, 8 bytes

// Every command and the model's control commands.
void installModel(CommandTable& t, ControlTable& controls, const ModelPtr& m);

// Packets that hold whole records: a count byte, then as many records as fit; the first packet may carry a
// header before the count instead. An empty list is one packet with count 0.
std::vector<Bytes> recordPackets(const std::vector<Bytes>& records, std::size_t perPacket);

// Common guards: 0 or the status to refuse with.
std::uint8_t needInitialised(const DeviceState& s);
std::uint8_t needOperator(const DeviceState& s, const Model& m);

} // namespace devsim::model
