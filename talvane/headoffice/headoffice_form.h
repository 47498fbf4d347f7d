// SPDX-License-Identifier: MIT
#pragma once

#include "core/sql.h"

#include <QDate>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace talvane {

class PromptService;
class QueryGridModel;

// "总部报表": head office's reports across the shops of a chain, from head office's copies of the shops' rows: sales
// per shop and day, sales per shop and tax item, and the invoice query across shops (all shops or one). It only
// reads; printing prints the page shown.
class HeadOfficeForm : public QWidget {
    Q_OBJECT
  public:
    HeadOfficeForm(const QSqlDatabase& db, PromptService& prompt, QWidget* parent = nullptr);

    // The shops head office subscribes to, for the shop choice.
    void loadShops();
    void setPeriod(QDate first, QDate last);

  public slots:
    void FindClick();  // "查找"
    void PrintClick(); // "打印"

  private:
    QTableView* addPage(const QString& title, QueryGridModel* model);
    // The page shown as an HTML table with its title, dates and total, for printing.
    QString pageHtml() const;

    Sql sql_;
    PromptService& prompt_;
    QDateEdit* first_;
    QDateEdit* last_;
    QComboBox* shop_;
    QPushButton* find_;
    QPushButton* print_;
    QTabWidget* pages_;
    QueryGridModel* perDay_;
    QueryGridModel* perTaxItem_;
    QueryGridModel* invoices_;
    QLabel* status_;
};

} // namespace talvane
