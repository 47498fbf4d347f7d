// SPDX-License-Identifier: MIT
#pragma once

#include "decimal.h"

#include <QString>

namespace talvane {

// What the device's issuing request can carry: amounts, unit prices and totals are 32-bit counts of fen, and a
// quantity travels as its digits (the point removed) in 24 bits, with the number of decimals beside them.
inline constexpr std::int64_t kMaxRequestFen = 4'294'967'295;
inline constexpr std::int64_t kMaxQuantityDigits = 16'777'215;

enum class EntryCheck { Empty, Valid, NotANumber, OutOfRange };

// A typed quantity: digits with at most one point and at least one digit.
EntryCheck CheckQuantity(const QString& text);
// A typed amount or unit price in yuan, at most two decimals.
EntryCheck CheckMoney(const QString& text);
// A computed amount or total.
EntryCheck CheckMoney(const taldb::Money& money);

// Why a field was refused, for the clerk: "第一行数量不是数字", "第二行单价超出税控器的范围(最大42949672.95)".
// `what` names the field ("数量", "单价", "金额"); `line` is 0-based, or -1 for the total.
QString EntryRefusal(EntryCheck check, const QString& what, int line = -1);

// "一" to "十" for the lines of a form, the line number itself beyond.
QString LineWord(int line);

} // namespace talvane
