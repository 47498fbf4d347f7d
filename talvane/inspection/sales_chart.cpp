// SPDX-License-Identifier: MIT
#include "sales_chart.h"

#include "decimal_sql.h"
#include "decimal_text.h"
#include "invoice_search.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QVBoxLayout>
#include <QValueAxis>

namespace talvane {

namespace {

// A period longer than two months shows one bar per month: a bar per day would be too thin to read.
constexpr qint64 kLongestDaily = 62;

// A NULL sum counts as zero money, for example from lines that all lack an amount. Anything else
// is converted with the goods-amount column's rules. An empty result of the conversion passes
// through, and readSalesFigures then gives no figures at all.
std::optional<taldb::Money> money(const QVariant& value)
{
    if (value.isNull())
        return taldb::Money();
    return taldb::decimalFromSql<2>(value, u"tb_bill_shop", u"shopamount");
}

// The charts take doubles in yuan, for example 12345 minor units → 123.45.
double yuan(taldb::Money amount) { return static_cast<double>(amount.minorUnits()) / 100.0; }

// The chart gets one bar set with a bar and a category label per entry, in the order of
// figures.bars. The set and the axes belong to the chart, and the chart is returned to the caller
// for a view to take.
QChart* barChart(const SalesFigures& figures)
{
    auto* chart = new QChart;
    chart->setTitle(figures.perMonth ? QStringLiteral("每月销售额（元）") : QStringLiteral("每日销售额（元）"));
    chart->legend()->hide();
    auto* set = new QBarSet(QStringLiteral("销售额"));
    QStringList labels;
    double highest = 0;
    for (const SalesFigures::Bar& bar : figures.bars) {
        *set << yuan(bar.amount);
        labels << bar.label;
        highest = std::max(highest, yuan(bar.amount));
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto* days = new QBarCategoryAxis;
    days->append(labels);
    chart->addAxis(days, Qt::AlignBottom);
    series->attachAxis(days);
    auto* values = new QValueAxis;
    // The top of the axis is 10% above the highest bar, for example 500 → 550. With no bars, or
    // none above zero, the range is 0 to 1 so the axis still has a span.
    values->setRange(0, highest > 0 ? highest * 1.1 : 1);
    values->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);
    return chart;
}

// The title is fixed. The legend sits to the right, listing the slices in the order of
// figures.shares.
QChart* pieChart(const SalesFigures& figures)
{
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("各税目销售占比"));
    chart->legend()->setAlignment(Qt::AlignRight);
    auto* series = new QPieSeries;
    // The total counts only positive shares, the same ones that become slices, so the shown
    // percentages add up to 100. For example, shares of 300, 100 and −50 give a total of 400, and
    // labels of 75.0% and 25.0%.
    double total = 0;
    for (const SalesFigures::Share& share : figures.shares)
        total += std::max(0.0, yuan(share.amount));
    for (const SalesFigures::Share& share : figures.shares) {
        // A share is a part of the sales: a tax item whose returns outweigh its sales has none.
        if (share.amount.minorUnits() <= 0)
            continue;
        QPieSlice* slice = series->append(share.name, yuan(share.amount));
        // The label is the name followed by its percentage with one decimal. total is above zero
        // here because this slice's amount is.
        slice->setLabel(QStringLiteral("%1 %2%").arg(share.name).arg(100.0 * yuan(share.amount) / total, 0, 'f', 1));
    }
    chart->addSeries(series);
    return chart;
}

// Each view gets antialiasing and a minimum size so both charts stay readable in a narrow splitter
// pane.
QChartView* chartView(QWidget* parent)
{
    auto* view = new QChartView(parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(320, 220);
    return view;
}

// The view takes the new chart and releases the old one, so it is deleted here. The first call
// also removes the default chart the view was created with.
void replaceChart(QChartView* view, QChart* chart)
{
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

} // namespace

// A period whose last day is at least kLongestDaily days after its first is shown per month. For
// example, 2023-01-01 to 2023-03-04 is 62 days apart and gives months, while to 2023-03-03 (61)
// gives days. A reversed pair has a negative distance and stays daily.
std::optional<SalesFigures> readSalesFigures(const Sql& sql, QDate first, QDate last)
{
    SalesFigures figures;
    figures.perMonth = first.daysTo(last) >= kLongestDaily;
    const SqlCondition days = openedOnDays(QStringLiteral("b.opentime"), first, last);
    const QString period =
        figures.perMonth ? QStringLiteral("substr(b.opentime, 1, 7)") : QStringLiteral("substr(b.opentime, 1, 10)");
    const QString lines =
        QStringLiteral(" from tb_bill_shop a join tb_bill b on a.machineno = b.machineno and a.invno = b.invno and "
                       "a.invcode = b.invcode where ") +
        days.text;
    // Grouping and ordering on the same text puts the bars in date order. A day or month without
    // sales has no row and so no bar.
    auto perDay = sql.select(QStringLiteral("select %1, sum(a.shopamount)").arg(period) + lines +
                                 QStringLiteral(" group by %1 order by %1").arg(period),
                             days.values);
    // The figures come whole or not at all: a failed select or an unreadable sum gives nullopt.
    if (!perDay)
        return std::nullopt;
    while (perDay->next()) {
        const auto amount = money(perDay->value(1));
        if (!amount)
            return std::nullopt;
        const QString label = perDay->value(0).toString();
        // Per day, mid(5) drops the year, for example "2024-05-01" → "05-01". Month labels keep
        // the full "2024-05".
        figures.bars.append({figures.perMonth ? label : label.mid(5), *amount});
    }
    // The tax item of a line is its number as text in its own counter's list; comparing texts keeps a malformed one
    // from failing the select.
    auto perItem = sql.select(
        QStringLiteral(
            "select a.shoptaxno, s.taxitem_name, sum(a.shopamount) from tb_bill_shop a join tb_bill b on "
            "a.machineno = b.machineno and a.invno = b.invno and a.invcode = b.invcode left join tb_slxx s on "
            "s.machineno = a.machineno and cast(s.slbh as varchar(10)) = a.shoptaxno where ") +
            days.text + QStringLiteral(" group by a.shoptaxno, s.taxitem_name order by 3 desc"),
        days.values);
    if (!perItem)
        return std::nullopt;
    // Rows come largest sum first ("order by 3 desc"), so the pie and its legend start with the
    // biggest item. The left join keeps lines whose item is not in tb_slxx, with a NULL name.
    while (perItem->next()) {
        const auto amount = money(perItem->value(2));
        if (!amount)
            return std::nullopt;
        // The label is the item's name, or its number when no name is found. When both are empty
        // it is "未知税目".
        QString name = perItem->value(1).toString().trimmed();
        if (name.isEmpty())
            name = perItem->value(0).toString().trimmed();
        figures.shares.append({name.isEmpty() ? QStringLiteral("未知税目") : name, *amount});
    }
    return figures;
}

// Both views are created in the initializer list. clear() gives them empty, titled charts from the
// start.
SalesChart::SalesChart(QWidget* parent) : QWidget(parent), bars_(chartView(this)), shares_(chartView(this))
{
    setObjectName(QStringLiteral("SalesChart"));
    bars_->setObjectName(QStringLiteral("chart_days"));
    shares_->setObjectName(QStringLiteral("chart_taxitems"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bars_, 1);
    layout->addWidget(shares_, 1);
    clear();
}

// A copy is kept because image() rebuilds the charts from it later.
void SalesChart::show(const SalesFigures& figures)
{
    figures_ = figures;
    replaceChart(bars_, barChart(figures_));
    replaceChart(shares_, pieChart(figures_));
}

// Each chart is built fresh from figures_ in a temporary view half the image wide, bars on the
// left and pie on the right. For example, 1600×560 gives two 800×560 halves. The view owns its
// chart, so both go at the end of each round. With an odd width the last pixel column stays white.
QImage SalesChart::image(QSize size) const
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize half(size.width() / 2, size.height());
    for (int i = 0; i < 2; ++i) {
        QChartView view(i == 0 ? barChart(figures_) : pieChart(figures_));
        view.resize(half);
        view.setRenderHint(QPainter::Antialiasing);
        view.render(&painter, QRectF(QPointF(i * half.width(), 0), QSizeF(half)));
    }
    return image;
}

} // namespace talvane
