// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QDate>
#include <QDialog>
#include <optional>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;

namespace talvane {

class GridTools;
class QueryGridModel;
class Session;

// What the search of the return window asks the database: the normal invoices issued on one day, optionally
// only the one with a number. A typed number is padded on the left with "0" to eight digits. With a machine
// number, only the rows of that counter (for stored rows that carry one).
struct ReturnSearch {
    QString statement;
    QVariantList values;
};
ReturnSearch returnSearch(QDate day, const QString& typedNumber, const std::optional<QString>& machineNo = {});

// "退票": finds a normal invoice of the local database by its issue day (and number) and hands it to the issuing
// form in return mode, with its stored lines; a typed number that is not in the database is handed over without
// lines, for the operator to type them.
//
// The issuing form is opened by name ("frm_openinv") with the arguments:
//   "ordinvno"    the number of the invoice returned
//   "oldinvcode"  its invoice code (empty when the invoice is not in the local database)
//   "linesLoaded" true when the form copies and locks the stored lines of that invoice
class Tfrmbackinv : public QDialog {
    Q_OBJECT
  public:
    Tfrmbackinv(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {420, 360}; }

  public slots:
    void b_findClick();     // "查找"
    void b_reClick();       // "退票": the typed number, without lines
    void b_closeClick();    // "返回"
    void DBGrid1DblClick(); // the listed invoice, with its lines

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Opens the issuing form in return mode; false when there is none to open.
    bool handOver(const QString& number, const QString& code, bool linesLoaded);
    void layoutColumns();
    void focusListedInvoices();
    std::optional<QString> counterFilter() const;

    AppServices& services_;
    Session& session_;
    Sql sql_;
    QLineEdit* edtinvno;
    QDateEdit* DateTimePicker1;
    QTableView* DBGrid1;
    QueryGridModel* adofind;
    GridTools* tools_;
    QPushButton* b_find;
    QPushButton* b_close;
    QPushButton* b_re;
};

} // namespace talvane
