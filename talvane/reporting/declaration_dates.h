// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace talvane {

// The end dates a declaration may close its period on. All of them stop at the day before the device's date
// (the device refuses today and later) and at the last day the user card allows invoicing.

// The device's date, or a period start, from the device's text ("yyyy-mm-dd", anything after the tenth character
// ignored); invalid when the text holds no such date.
QDate DeviceDate(const QString& text);

// The natural-month declaration: the day before the device's date, lowered to the last invoicing date, and never
// past the last day of the month the period starts in.
QDate NaturalMonthEndDate(const QDate& deviceDate, const QDate& periodStart, const std::optional<QDate>& lastInvoicing);

// The normal declaration: the latest end date the operator may pick (and the one the date dialog starts on): the
// day before the device's date, lowered to the last invoicing date, and at most 99 days after the period start.
QDate LatestNormalEndDate(const QDate& deviceDate, const QDate& periodStart, const std::optional<QDate>& lastInvoicing);

// Whether the operator's end date lies within the period start and the latest end date, both included.
bool NormalEndDateAllowed(const QDate& chosen, const QDate& periodStart, const QDate& latest);

} // namespace talvane
