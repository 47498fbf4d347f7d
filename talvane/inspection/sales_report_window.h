// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"
#include "invoice_search.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableView;

namespace talvane {

class GridTools;
class QueryGridModel;
class SalesChart;
class Session;

// What a goods-sales report covers: its days and how the report names them.
struct SalesPeriod {
    QDate first;
    QDate last;
    QString statDate; // the "stat_date" of the printed report
};

// The goods sold in a period, net of returns, per product name and unit, with "打印" through the report engine.
// The daily and the summary report differ only in their date fields and their template.
class SalesReportWindow : public QWidget {
    Q_OBJECT
  public:
    SalesReportWindow(AppServices& services, Session& session, QWidget* parent);

  public slots:
    void findClick();    // "查找"
    void e_printClick(); // "打印"

  protected:
    // Builds the window around the date fields the subclass puts into `dates`.
    void build(const QString& objectName, const QString& caption, QHBoxLayout* dates);
    void showEvent(QShowEvent* event) override;

    virtual SalesPeriod period() const = 0;
    virtual QString templateName() const = 0;
    virtual QString connectionName() const = 0;

  private:
    void showNothing();

    AppServices& services_;
    Session& session_;
    Sql sql_;
    QueryGridModel* model_;
    QTableView* DBGrid1_ = nullptr;
    GridTools* tools_ = nullptr;
    SalesChart* chart_ = nullptr;
    QPushButton* e_print_ = nullptr;
    QLabel* panels_[2] = {};
    // The period of the rows shown, which is what "打印" prints even if the dates were changed since.
    SalesPeriod shown_;
    QString shownTotal_;
    bool maximised_ = false;
};

// Where a goods-sales report reads its sums: the daily summary that the database keeps (see taldb::salesSummaryReady),
// or every goods line of the period joined to its invoice, for a database without the summary.
enum class SalesSource { DailySummary, GoodsLines };

// The one statement of a goods-sales report: the goods sold in a period per name and unit (shopname, shopnum,
// shopunint, shopamount) in that order, each row also carrying the row count and the amount total of the whole
// result (rowcount, total). Both sources give the same rows.
struct SalesStatement {
    QString text;
    QVariantList values;
};
SalesStatement salesStatement(QDate first, QDate last, SalesSource source);

} // namespace talvane
