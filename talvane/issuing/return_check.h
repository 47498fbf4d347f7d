// SPDX-License-Identifier: MIT
#pragma once

#include "core/sql.h"

#include <QString>

class QWidget;

namespace talvane {

class DeviceFacade;
class PromptService;
struct Invoice;

// The device finds the invoice a return reverses by its number alone: the newest of its records of that number
// that is not a return. Numbers repeat across invoice codes, so before a return that record must be the invoice
// the database will mark as returned, known by the tax-control code stored with it under this counter's machine
// number:
// - an invoice chosen from the list (number and code) must be that record, or the return is refused;
// - a typed number names no code: the stored invoice of this counter with that record's tax-control code is the
//   one the return reverses, and its code goes into the invoice so that the database marks it. A typed number that
//   the device holds no normal invoice of, or whose record is another invoice than the one this counter stored
//   under the number, or one already returned, is refused. A number the database holds no invoice of (one sealed
//   after the backup that was restored) returns the device's record as it stands.
// Returns false after telling the operator why; true for an invoice that is not a return.
bool ReturnReversesChosenInvoice(DeviceFacade& device, PromptService& prompt, const Sql& sql, const QString& machineNo,
                                 Invoice& invoice, QWidget* parent);

} // namespace talvane
