// SPDX-License-Identifier: MIT
#pragma once

// The forms of the values the device gives: nothing of another form is staged, stored, shown or printed.
#include <QString>

namespace talvane {

bool IsInvoiceCode(const QString& code);     // 20 digits
bool IsInvoiceNumber(const QString& number); // 8 digits
bool IsWaterCode(const QString& code);       // 20 digits, the tax-control code
// "yyyy-MM-dd hh:mm" of a real day and time, as get_timeCmd gives it (or with seconds, as Get_AllTime does).
bool IsDeviceTime(const QString& time);

} // namespace talvane
