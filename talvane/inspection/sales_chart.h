// SPDX-License-Identifier: MIT
#pragma once

#include "core/sql.h"
#include "decimal.h"

#include <QDate>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QChartView;

namespace talvane {

// The sales of a period as the chart shows them: per day (per month for a long period) and per tax item.
struct SalesFigures {
    struct Bar {
        QString label; // "05-01", or "2024-05" per month
        taldb::Money amount;
    };
    struct Share {
        QString name; // the tax item's name, or its number when the item is not known here
        taldb::Money amount;
    };
    QList<Bar> bars;
    bool perMonth = false;
    QList<Share> shares;
};

// Reads the figures of the days from first to last, both included, counting every goods line of every stored invoice
// as the sales reports do; none after a database error.
std::optional<SalesFigures> readSalesFigures(const Sql& sql, QDate first, QDate last);

// The chart beside a sales report's table: bars of the sales per day above a pie of the shares per tax item.
class SalesChart : public QWidget {
    Q_OBJECT
  public:
    explicit SalesChart(QWidget* parent = nullptr);

    void show(const SalesFigures& figures);
    void clear() { show({}); }
    const SalesFigures& figures() const { return figures_; }
    // The two charts side by side, for the printed report.
    QImage image(QSize size) const;

  private:
    SalesFigures figures_;
    QChartView* bars_;
    QChartView* shares_;
};

} // namespace talvane
