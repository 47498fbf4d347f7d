// SPDX-License-Identifier: MIT
#include "device_values.h"

#include <QDateTime>

namespace talvane {
namespace {

// Checks the forms of device values. Codes and numbers must be exactly a fixed count of ASCII
// digits. A device time must parse as a real date and time in one of two layouts, chosen by its
// length.
bool allDigits(const QString& text, qsizetype length)
{
    // The length is checked first, so an empty text fails for any positive length.
    if (text.size() != length)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

bool IsInvoiceCode(const QString& code) { return allDigits(code, 20); }

bool IsInvoiceNumber(const QString& number) { return allDigits(number, 8); }

bool IsWaterCode(const QString& code) { return allDigits(code, 20); }

bool IsDeviceTime(const QString& time)
{
    // Length 16 selects the layout without seconds and 19 the one with seconds; any other length
    // fails, and a day that does not exist fails isValid.
    if (time.size() == 16)
        return QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm")).isValid();
    return time.size() == 19 && QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid();
}

} // namespace talvane
