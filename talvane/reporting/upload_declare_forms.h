// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/sql.h"
#include "upload_readout.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace talvane {

class GridTools;

class QueryGridModel;
class ReadoutModel;
class ReadoutProgress;
class Session;

// The two windows that read totals out of the device into tb_declare and list them: the daily totals and the
// declaration records. They differ in the device command, the dates asked for, the grid's columns and the
// summary in the status bar. MDI children opened once.
class DeclareUploadWindow : public QWidget {
    Q_OBJECT
  public:
    QSize sizeHint() const override { return {760, 520}; }

  public slots:
    void bitreadClick(); // "读取"
    void BitBtn2Click(); // "返回"
    // A click in the grid lists the tax items of the clicked row in lv.
    void DBGrid1CellClick(const QModelIndex& index);

  protected:
    DeclareUploadWindow(AppServices& services, Session& session, UploadSet set, QWidget* parent);
    void closeEvent(QCloseEvent* event) override;

  private:
    bool daily() const { return set_ == UploadSet::DailyTotals; }
    QString machineNumber();
    QString taxItemName(int taxItemNo) const;
    // Writes record i of the current packet; false when a value is no number (badValue) or the row could not
    // be written.
    bool storeRecord(int i, const QString& machineNo, bool& badValue);
    std::optional<int> expectedRecords() const;
    void showRows();
    void showSummary();

    AppServices& services_;
    Session& session_;
    UploadSet set_;
    Sql sql_;
    QDateEdit* dt_start_;
    QDateEdit* dt_end_;
    QTableView* DBGrid1_;
    GridTools* gridTools_;
    QueryGridModel* grid_;
    QTableView* lv_;
    ReadoutModel* items_;
    QPushButton* bitread_;
    QLabel* panels_[2];
    ReadoutProgress* progress_;
    bool reading_ = false;
};

// "日累计信息上传": the daily totals of a date range.
class Tfrmdiarysend : public DeclareUploadWindow {
    Q_OBJECT
  public:
    Tfrmdiarysend(AppServices& services, Session& session, QWidget* parent = nullptr);
};

// "申报数据上传": the declaration records of the periods begun by a date.
class Tfrmdeclaredata : public DeclareUploadWindow {
    Q_OBJECT
  public:
    Tfrmdeclaredata(AppServices& services, Session& session, QWidget* parent = nullptr);
};

} // namespace talvane
