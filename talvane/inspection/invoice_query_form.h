// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"
#include "invoice_search.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableView;

namespace talvane {

class QueryGridModel;
class Session;

// "发票数据查询": the stored invoices by issuing days, status, code, number and operator, with their count and money
// total, and the goods lines of the chosen invoice.
class Tfrmcheck : public QWidget {
    Q_OBJECT
  public:
    Tfrmcheck(AppServices& services, Session& session, QWidget* parent = nullptr);

    InvoiceSearch search() const;
    // Room for the conditions and a page of invoices when the window opens in the main window.
    QSize sizeHint() const override { return {960, 600}; }

  public slots:
    void BitBtn1Click(); // "查询"
    void BitBtn3Click(); // "退出"
    void PageControl1Change();
    void DBGrid1DblClick();
    void DBGrid2DblClick();

  private:
    QWidget* buildConditions();
    QWidget* buildPages();
    void fillStatuses();
    void fillOperators();
    void showGoodsOfCurrentInvoice();
    void showOutcome(qint64 count, const taldb::SumResult<2>& total);

    AppServices& services_;
    Sql sql_;
    QDateEdit* dtstart_;
    QDateEdit* dtend_;
    QComboBox* combillstatus_;
    QComboBox* comkpy_;
    QLineEdit* edtinvcode_;
    QLineEdit* edtinvno_;
    QTabWidget* PageControl1_;
    QTableView* DBGrid1_;
    QTableView* DBGrid2_;
    QueryGridModel* invoices_;
    QueryGridModel* goods_;
    QLabel* panels_[2];
    bool listed_ = false;
};

} // namespace talvane
