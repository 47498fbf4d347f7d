// SPDX-License-Identifier: MIT
#pragma once

#include "core/sql.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace talvane {

class DeviceFacade;

// A restored backup lacks the invoices the device sealed after it was made. The device keeps a record of each one
// (number, kind, day, amount, tax-control code, the number a return reverses; no code, time of day or operator):
// those the database does not hold under this counter's machine number are read back by number and stored, without
// goods lines, which the device does not keep; a return read back marks the invoice it reverses. They are read from
// the current roll, from its first number on, and from the roll in use when the backup was made when the device has
// moved on to another code since and can tell that roll's records apart; a roll it cannot is named. One
// transaction: all of them or none.
struct ReadBack {
    QStringList numbers;          // the invoices stored, in number order within each roll
    QStringList codes;            // the code of each of them
    QStringList unreadRolls;      // what could not be read back, named for the operator
    std::optional<QString> error; // the device or the database failed; nothing was stored
};
ReadBack readBackSealedSinceBackup(DeviceFacade& device, const Sql& sql, const QString& machineNo);

// What the operator is told of a read-back: the numbers, or why it could not run and what to do.
QString describeReadBack(const ReadBack& readBack);

} // namespace talvane
