// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"

#include <QWidget>

class QLabel;
class QTableView;
class QToolBar;

namespace talvane {

class GridTools;

class ReadoutModel;
class Session;

// "卡中未分发的发票信息": the segments of invoice rolls the user card still holds, read on "上传". An MDI child
// opened once.
class Tfrm_upcardInv : public QWidget {
    Q_OBJECT
  public:
    Tfrm_upcardInv(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {640, 360}; }

  public slots:
    void ToolButton1Click(); // "上传"
    void ToolButton2Click(); // "返回"

  private:
    void showFailure(const QString& deviceText, const QString& fallback);

    AppServices& services_;
    ReadoutModel* segments_;
    QToolBar* toolbar_;
    QTableView* L_v;
    GridTools* tools_ = nullptr;
    QLabel* st_jhao;
};

} // namespace talvane
