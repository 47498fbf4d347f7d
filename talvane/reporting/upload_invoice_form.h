// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"
#include "decimal.h"
#include "upload_readout.h"

#include <QWidget>

class QAction;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableView;
class QToolBar;

namespace talvane {

class ReadoutModel;
class Session;

// "发票信息上传": the device's own records of the invoices in a number or date range, read into tb_invinfoup and
// listed as they arrive, with the detail and summary reports over them. An MDI child opened once; it cannot be
// closed while a read-out runs.
class Tfrminvsend : public QWidget {
    Q_OBJECT
  public:
    Tfrminvsend(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {820, 560}; }

    // Where the last read-out spent its time (the upload benchmark reads it).
    const ReadoutTiming& lastTiming() const { return timing_; }

  public slots:
    void ToolButton1Click();   // "上传"
    void t_invmx_bClick();     // "发票明细表"
    void t_invmxstat_bClick(); // "发票汇总表"
    void ToolButton4Click();   // "返回"

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // What was read, for the reports: the criteria of the read-out and the counters over its records.
    struct Totals {
        bool byNumber = true;
        QString from;
        QString to;
        int normal = 0;
        taldb::Money normalAmount;
        int voided = 0;
        int returned = 0;
        taldb::Money returnedAmount;
    };

    bool storeRecord(int i);
    std::optional<int> expectedRecords() const;
    QString machineNo() const;

    AppServices& services_;
    Session& session_;
    Sql sql_;
    QToolBar* toolbar_;
    QAction* upload_;
    QAction* t_invmx_b_;
    QAction* t_invmxstat_b_;
    QRadioButton* rb1_;
    QRadioButton* rb2_;
    QLineEdit* e_stNo_;
    QLineEdit* e_edNo_;
    QDateEdit* dt_start_;
    QDateEdit* dt_end_;
    QTableView* L_V_;
    ReadoutModel* rows_;
    QLabel* panel0_;
    ReadoutProgress* progress_;
    Totals totals_;
    ReadoutTiming timing_;
    bool reading_ = false;
    bool amountOverflow_ = false;
};

} // namespace talvane
