// SPDX-License-Identifier: MIT
#include "sales_report_forms.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>

namespace talvane {

namespace {

// The same date field as the other forms: it starts at today, with a popup calendar and the object
// name given.
QDateEdit* today(const QString& name, QWidget* parent)
{
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

} // namespace

// date_time_ exists before build runs, so the layout handed to build already holds the field.
Tfrm_shopsell_day::Tfrm_shopsell_day(AppServices& services, Session& session, QWidget* parent)
    : SalesReportWindow(services, session, parent), date_time_(today(QStringLiteral("date_time"), this))
{
    auto* dates = new QHBoxLayout;
    dates->addWidget(new QLabel(QStringLiteral("查询日期"), this));
    dates->addWidget(date_time_);
    build(QStringLiteral("frm_shopsell_day"), QStringLiteral("商品销售－日报表"), dates);
}

// A single day is a period whose first and last day are the same. It prints under that day's text
// alone.
SalesPeriod Tfrm_shopsell_day::period() const
{
    const QDate day = date_time_->date();
    return {day, day, dayText(day)};
}

// Both fields start at today, so the first search covers only the current day until the dates are
// changed.
Tfrm_shopsell_stat::Tfrm_shopsell_stat(AppServices& services, Session& session, QWidget* parent)
    : SalesReportWindow(services, session, parent), date_start_(today(QStringLiteral("date_start"), this)),
      date_end_(today(QStringLiteral("date_end"), this))
{
    auto* dates = new QHBoxLayout;
    dates->addWidget(new QLabel(QStringLiteral("日期"), this));
    dates->addWidget(date_start_);
    dates->addWidget(new QLabel(QStringLiteral("<--->"), this));
    dates->addWidget(date_end_);
    build(QStringLiteral("frm_shopsell_stat"), QStringLiteral("商品销售－汇总报表"), dates);
}

// The dates are taken as picked. The printed "stat_date" names both ends joined by "<-->".
SalesPeriod Tfrm_shopsell_stat::period() const
{
    const QDate first = date_start_->date();
    const QDate last = date_end_->date();
    return {first, last, dayText(first) + QStringLiteral("<-->") + dayText(last)};
}

} // namespace talvane
