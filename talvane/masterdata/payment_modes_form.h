// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QWidget>

class QLineEdit;
class QTableView;

namespace talvane {

class GridTools;

class QueryGridModel;
class Session;

// "付款方式": the payment modes that the itemized issuing form offers; at least one always stays.
class Tfrm_paymode : public QWidget {
    Q_OBJECT
  public:
    Tfrm_paymode(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void btnaddClick();    // "添加"
    void btnsaveClick();   // "保存"
    void btndeleteClick(); // "删除"
    void btnexitClick();   // "退出"

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void listModes();

    AppServices& services_;
    Sql sql_;
    QueryGridModel* model_;
    QTableView* DBGrid1;
    GridTools* tools_ = nullptr;
    QWidget* Panel1;
    QLineEdit* edtpaymode;
};

} // namespace talvane
