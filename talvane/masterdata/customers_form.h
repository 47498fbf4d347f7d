// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTableView;

namespace talvane {

class GridTools;

class QueryGridModel;
class Session;

// "客户管理": the customer names that the issuing form offers for the payer.
class Tfrm_guest : public QDialog {
    Q_OBJECT
  public:
    Tfrm_guest(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void DBGrid1DblClick(); // double click on the list
    void btnaddClick();     // "新增"
    void btnsaveClick();    // "保存"
    void btndeleteClick();  // "删除"
    void btnreturnClick();  // "返回"

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void listCustomers();
    void setEntryEnabled(bool on);

    AppServices& services_;
    Sql sql_;
    QueryGridModel* model_;
    QTableView* DBGrid1;
    GridTools* tools_ = nullptr;
    QLineEdit* edtguestname;
    QPushButton* btnsave;
    QPushButton* btndelete;
};

} // namespace talvane
