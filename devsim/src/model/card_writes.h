// SPDX-License-Identifier: MIT
#pragma once

// Writes onto cards that may span several cards: the declaration record (user card), the declaration's
// detail data (detail cards), inspection data (inspection cards) and invoice-use information (user card).
// The first step runs inside the command that starts the write; when a card is full, holds earlier data or
// needs a PIN the device answers with that status and keeps the write, which the PC continues with the
// continuation frame (change_cardCmd, after a card change or to confirm an overwrite) or ends with
// stop_sendCmd.
#include "model/model.h"

#include <cstdint>
#include <memory>
#include <span>

namespace devsim::model {

// Starts a write and runs its first step.
Reply startWrite(Device& d, const std::shared_ptr<Model>& m, PendingWrite w);
// Starts a write of the data of a period given as 8 request bytes, start and end date in BCD; refuses a
// request of another length, a device not initialised and a period that is not a valid date range.
Reply startPeriodWrite(Device& d, const std::shared_ptr<Model>& m, std::span<const std::uint8_t> data,
                       PendingWrite::Kind kind);
// The next step of the pending write (change_cardCmd); 47 when none is pending.
Reply continueWrite(Device& d, const std::shared_ptr<Model>& m);
// stop_sendCmd: after an overwrite question it declines the overwrite and asks for another card (40);
// otherwise it ends the pending write.
Reply stopWrite(Device& d, Model& m);

// Invoices dated within [from, to], in number order.
std::vector<Invoice> invoicesBetween(const DeviceState& s, const Date& from, const Date& to);

} // namespace devsim::model
