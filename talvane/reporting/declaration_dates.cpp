// SPDX-License-Identifier: MIT
#include "declaration_dates.h"

#include <algorithm>

namespace talvane {

namespace {
// Ten characters cover "yyyy-MM-dd"; a time after it is cut off.
constexpr qsizetype kDateCharacters = 10;
constexpr int kNormalPeriodDays = 99;

// Only a last invoicing date that is present and valid lowers the date.
QDate lowered(const QDate& date, const std::optional<QDate>& lastInvoicing)
{
    return lastInvoicing && lastInvoicing->isValid() ? std::min(date, *lastInvoicing) : date;
}
} // namespace

QDate DeviceDate(const QString& text)
{
    return QDate::fromString(text.left(kDateCharacters).trimmed(), QStringLiteral("yyyy-MM-dd"));
}

QDate NaturalMonthEndDate(const QDate& deviceDate, const QDate& periodStart, const std::optional<QDate>& lastInvoicing)
{
    // The first of the start month, plus a month, minus a day: a start on the 15th of a 30-day
    // month gives the 30th.
    const QDate monthEnd = QDate(periodStart.year(), periodStart.month(), 1).addMonths(1).addDays(-1);
    return std::min(lowered(deviceDate.addDays(-1), lastInvoicing), monthEnd);
}

QDate LatestNormalEndDate(const QDate& deviceDate, const QDate& periodStart, const std::optional<QDate>& lastInvoicing)
{
    // Start plus 99 days, so with both ends counted a period spans at most 100 days.
    return std::min(lowered(deviceDate.addDays(-1), lastInvoicing), periodStart.addDays(kNormalPeriodDays));
}

bool NormalEndDateAllowed(const QDate& chosen, const QDate& periodStart, const QDate& latest)
{
    // An invalid date is refused before any comparison.
    return chosen.isValid() && chosen >= periodStart && chosen <= latest;
}

} // namespace talvane
