// SPDX-License-Identifier: MIT
#pragma once

#include "core/sql.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace talvane {

class DeviceFacade;

// A restored backup lacks the invoices the device sealed after it was made. The device keeps a record of each one
// (number, kind, date, amount, tax-control code, the number a return reverses): those of its current roll that the
// database does not hold under this counter's machine number are read back by number and stored, without goods
// lines, which the device does not keep; a return read back marks the invoice it reverses. One transaction: all
// of them or none.
struct ReadBack {
    QStringList numbers;          // the invoices stored, in number order
    std::optional<QString> error; // the device or the database failed; nothing was stored
};
ReadBack readBackSealedSinceBackup(DeviceFacade& device, const Sql& sql, const QString& machineNo);

// What the operator is told of a read-back: the numbers, or why it could not run and what to do.
QString describeReadBack(const ReadBack& readBack);

} // namespace talvane
