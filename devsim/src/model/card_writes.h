#pragma once

// Writes onto cards that may span several cards: the declaration record (user card), the declaration's
// detail data (detail cards), inspection data (inspection cards) and invoice-use information (user card).
// The first step runs inside the command that starts the write; when a card is full, holds earlier data or
// needs a PIN the device answers with that status and keeps the write, which the PC continues with the
// continuation frame (change_cardCmd, after a card change or to confirm an overwrite) or ends with
// stop_sendCmd.
#include "model/model.h"

#include <memory>

namespace devsim::model {

// Starts a write and runs its first step.
Reply startWrite(Device& d, const std::shared_ptr<Model>& m, PendingWrite w);
// The next step of the pending write (change_cardCmd); 47 when none is pending.
Reply continueWrite(Device& d, const std::shared_ptr<Model>& m);
// stop_sendCmd: after an overwrite question it declines the overwrite and asks for another card (40);
// otherwise it ends the pending write.
Reply stopWrite(Device& d, Model& m);

// Invoices dated within [from, to], in number order.
std::vector<Invoice> invoicesBetween(const DeviceState& s, const Date& from, const Date& to);

} // namespace devsim::model
