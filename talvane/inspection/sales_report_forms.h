// SPDX-License-Identifier: MIT
#pragma once

#include "sales_report_window.h"

class QDateEdit;

namespace talvane {

// "商品销售－日报表": the goods sold on one day.
class Tfrm_shopsell_day : public SalesReportWindow {
    Q_OBJECT
  public:
    Tfrm_shopsell_day(AppServices& services, Session& session, QWidget* parent = nullptr);

  protected:
    SalesPeriod period() const override;
    QString templateName() const override { return QStringLiteral("\\report\\商品销售日报表.rav"); }
    QString connectionName() const override { return QStringLiteral("RvDataSetConnection1"); }

  private:
    QDateEdit* date_time_;
};

// "商品销售－汇总报表": the goods sold from one day to another, both included.
class Tfrm_shopsell_stat : public SalesReportWindow {
    Q_OBJECT
  public:
    Tfrm_shopsell_stat(AppServices& services, Session& session, QWidget* parent = nullptr);

  protected:
    SalesPeriod period() const override;
    QString templateName() const override { return QStringLiteral("\\report\\商品销售汇总报表.rav"); }
    QString connectionName() const override { return QStringLiteral("rd_shop_sell_stat"); }

  private:
    QDateEdit* date_start_;
    QDateEdit* date_end_;
};

} // namespace talvane
