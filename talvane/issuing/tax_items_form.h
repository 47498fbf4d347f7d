// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QWidget>

class QAction;
class QLabel;
class QTableView;

namespace talvane {

class ReadoutModel;
class Session;

// "税种税目信息": the device's tax items, read into the grid and stored in tb_slxx under this counter's machine
// number, from which this counter's issuing forms offer tax item numbers. An MDI child opened once; also opened by
// the initialisation window.
class Tfrmkinditem : public QWidget {
    Q_OBJECT
  public:
    Tfrmkinditem(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {600, 360}; }

  public slots:
    void btnreadClick(); // "读取税目信息"
    void btnsaveClick(); // "保存"
    void btnexitClick(); // "退出"

  private:
    bool readFromDevice();
    bool saveRows();

    AppServices& services_;
    Session& session_;
    Sql sql_;
    QAction* btnsave;
    ReadoutModel* items_;
    QTableView* sgitem;
    QLabel* status_;
};

} // namespace talvane
