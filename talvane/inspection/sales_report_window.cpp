// SPDX-License-Identifier: MIT
#include "sales_report_window.h"

#include "core/data_module.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/query_grid_model.h"
#include "core/session.h"
#include "decimal_sql.h"
#include "decimal_text.h"
#include "printing/report_engine.h"
#include "sales_chart.h"
#include "schema.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSplitter>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

namespace {

// The grid shows the goods columns; the count and total columns of the statement stay hidden.
constexpr int kShownColumns = 4;

// The row count and the amount total ride along every row, so that one statement fills the grid and the status bar.
const QString kCountAndTotal = QStringLiteral(", count(*) over () as rowcount, sum(%1) over () as total");

} // namespace

// Both branches return the same four columns plus rowcount and total, so the grid and findClick
// work the same whatever the source.
SalesStatement salesStatement(QDate first, QDate last, SalesSource source)
{
    if (source == SalesSource::DailySummary) {
        // A sum over lines that all lack a value is NULL, as the sum over the goods lines themselves would be.
        const QString amount = QStringLiteral("case when sum(amountlines) = 0 then null else sum(shopamount) end");
        // kCountAndTotal gets the same case expression, so the window total sums the per-row
        // amounts as shown, NULLs left out. The day bounds are bound as dayText values and
        // compared with saleday.
        return {QStringLiteral("select shopname, case when sum(numlines) = 0 then null else sum(shopnum) end as "
                               "shopnum, shopunint, ") +
                    amount + QStringLiteral(" as shopamount") + kCountAndTotal.arg(amount) +
                    QStringLiteral(" from tb_sales_day where saleday >= ? and saleday <= ? group by shopname, "
                                   "shopunint order by shopname, shopunint"),
                {dayText(first), dayText(last)}};
    }
    // Line by line, each goods line is joined to its invoice on machine number, invoice number and
    // code. The days are limited through openedOnDays on the invoice's opentime.
    const SqlCondition days = openedOnDays(QStringLiteral("b.opentime"), first, last);
    // Quantities are whole millionths, so their sum is already the six-decimal rounding.
    return {
        QStringLiteral("select a.shopname, sum(a.shopnum) as shopnum, a.shopunint, sum(a.shopamount) as "
                       "shopamount") +
            kCountAndTotal.arg(QStringLiteral("sum(a.shopamount)")) +
            QStringLiteral(" from tb_bill_shop a, tb_bill b where a.machineno = b.machineno and a.invno = b.invno and "
                           "a.invcode = b.invcode and ") +
            days.text + QStringLiteral(" group by a.shopname, a.shopunint order by a.shopname, a.shopunint"),
        days.values};
}

// The four grid columns match the first four statement columns in order. The two decimal columns
// carry their table and column for conversion. Subclasses must call build from their own
// constructor, because the layout needs their date fields.
SalesReportWindow::SalesReportWindow(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this),
      model_(new QueryGridModel(
          sql_,
          {GridColumn::text(QStringLiteral("商品名称")),
           GridColumn::decimal(QStringLiteral("商品数量"), QStringLiteral("tb_bill_shop"), QStringLiteral("shopnum")),
           GridColumn::text(QStringLiteral("商品单位")),
           GridColumn::decimal(QStringLiteral("商品金额"), QStringLiteral("tb_bill_shop"),
                               QStringLiteral("shopamount"))},
          this))
{
}

// Print starts disabled and is enabled only by a search that returns rows. Back goes straight to
// close().
void SalesReportWindow::build(const QString& objectName, const QString& caption, QHBoxLayout* dates)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    auto* find = new QPushButton(QStringLiteral("查找"), this);
    find->setObjectName(QStringLiteral("e_find"));
    e_print_ = new QPushButton(QStringLiteral("打印"), this);
    e_print_->setObjectName(QStringLiteral("e_print"));
    e_print_->setEnabled(false);
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("e_return"));
    connect(find, &QPushButton::clicked, this, &SalesReportWindow::findClick);
    connect(e_print_, &QPushButton::clicked, this, &SalesReportWindow::e_printClick);
    connect(back, &QPushButton::clicked, this, &QWidget::close);

    auto* bar = new QHBoxLayout;
    bar->addLayout(dates);
    bar->addSpacing(16);
    bar->addWidget(find);
    bar->addWidget(e_print_);
    bar->addWidget(back);
    bar->addStretch(1);

    DBGrid1_ = new QTableView(this);
    DBGrid1_->setObjectName(QStringLiteral("DBGrid1"));
    // A period's products are few enough to sort and filter in the window.
    tools_ = new GridTools(DBGrid1_, model_, this);
    tools_->enableExport(services_.prompt, caption);
    DBGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    // Panel 0 shows the row count and panel 1 the amount total, both set by findClick and reset by
    // showNothing.
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(QStringLiteral(" "), status);
        panels_[i]->setObjectName(QStringLiteral("StatusBar1_panel%1").arg(i));
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        status->addWidget(panels_[i], 1);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(tools_);
    // The chart sits to the right of the grid, sharing the width 3 to 2.
    chart_ = new SalesChart(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->addWidget(DBGrid1_);
    splitter->addWidget(chart_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);
    layout->addWidget(status);
}

// maximised_ limits this to the first show. A frame the operator has restored is not maximised
// again on a later show.
void SalesReportWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The report windows open maximised inside the main window.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()); frame && !maximised_) {
        maximised_ = true;
        frame->showMaximized();
    }
}

void SalesReportWindow::findClick()
{
    // The period is read from the date fields at click time. It becomes shown_ only once
    // everything below has succeeded.
    const SalesPeriod wanted = period();
    // A database made before the daily summary existed, or restored from a backup of one, is read line by line.
    const SalesSource source =
        taldb::salesSummaryReady(sql_.database()) ? SalesSource::DailySummary : SalesSource::GoodsLines;
    const SalesStatement statement = salesStatement(wanted.first, wanted.last, source);
    // Clearing first means a failed statement leaves an empty grid, not the previous period's
    // rows.
    showNothing();
    if (!model_->setStatement(statement.text, statement.values))
        return;
    // Columns from kShownColumns on are rowcount and total, which only feed the status bar.
    for (int column = kShownColumns; column < model_->columnCount(); ++column)
        DBGrid1_->setColumnHidden(column, true);
    // Every row carries the same count and total, so the first row is enough. An empty result
    // means 0 rows and a zero total.
    const QSqlRecord first = model_->rowCount() > 0 ? model_->record(0) : QSqlRecord();
    const qint64 rows = first.isEmpty() ? 0 : first.value(QStringLiteral("rowcount")).toLongLong();
    const auto total = first.isEmpty() ? std::optional<taldb::Money>(taldb::Money())
                                       : taldb::decimalFromSql<2>(first.value(QStringLiteral("total")), u"tb_bill_shop",
                                                                  u"shopamount");
    // A total that cannot be read as money clears the window again and reports a database error.
    if (!total) {
        showNothing();
        services_.prompt.error(this, QStringLiteral("数据库连接错误！"));
        return;
    }
    // The chart always reads the goods lines, whichever source the grid used.
    const auto figures = readSalesFigures(sql_, wanted.first, wanted.last);
    if (!figures) {
        showNothing();
        return;
    }
    chart_->show(*figures);
    // shown_ and shownTotal_ change only here, so "打印" always prints the period and total of the
    // rows on screen.
    shown_ = wanted;
    shownTotal_ = taldb::toQString(*total);
    panels_[0]->setText(QStringLiteral("记录数量：%1").arg(rows));
    panels_[1]->setText(QStringLiteral("金额合计：") + shownTotal_);
    // A period without sales shows its zero count but cannot be printed.
    e_print_->setEnabled(rows > 0);
}

// The whole view resets: grid, chart, print button and both panels. The total panel is left blank
// rather than showing zero.
void SalesReportWindow::showNothing()
{
    model_->clear();
    chart_->clear();
    e_print_->setEnabled(false);
    panels_[0]->setText(QStringLiteral("记录数量：0"));
    panels_[1]->clear();
}

// The rows come from the model in statement column order. The parameters come from shown_ and the
// session, so the print matches the last successful search.
void SalesReportWindow::e_printClick()
{
    Report report;
    report.templateName = templateName();
    report.parameters = {{QStringLiteral("stat_date"), shown_.statDate},
                         {QStringLiteral("machineno"), session_.machineNo()},
                         {QStringLiteral("user_name"), session_.operatorName()},
                         {QStringLiteral("total_amount"), shownTotal_}};
    report.connection = connectionName();
    report.rows = rowsFromModel(*model_, {QStringLiteral("shopname"), QStringLiteral("shopnum"),
                                          QStringLiteral("shopunint"), QStringLiteral("shopamount")});
    // Wide enough for both charts side by side across the page.
    report.images.insert(QStringLiteral("chart"), chart_->image(QSize(1600, 560)));
    services_.reports.run(this, report);
}

} // namespace talvane
