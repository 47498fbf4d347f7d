// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QModelIndex;
class QTableView;
class QToolBar;

namespace talvane {

class GridTools;

class ReadoutModel;
class Session;
struct DeviceReply;

// "分发－录入发票": the invoice rolls the device took from the user card and has not entered yet. The operator
// distributes the card's rolls into the device, enters one roll for issuing, or deletes one. The grid is read
// from the device again after every action. An MDI child opened once; in training mode no command reaches the
// device.
class Tfrm_inputInv : public QWidget {
    Q_OBJECT
  public:
    Tfrm_inputInv(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {600, 400}; }

  public slots:
    void FormShow();
    void sg_1Click(const QModelIndex& index);
    void ToolButton1Click(); // "分发发票"
    void t_inputClick();     // "录入发票"
    void t_delClick();       // "删除发票"
    void ToolButton4Click(); // "退出"

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Reads the roll grid from the device; false, with the operator told why, when the device could not list them.
    bool refresh();
    void showFailure(const DeviceReply& reply, const QString& fallback);
    // Forgets the chosen roll: after a refresh the rows may stand for other rolls.
    void clearChoice();
    void enterRoll();
    void deleteRoll();

    AppServices& services_;
    Session& session_;
    ReadoutModel* rolls_;
    QToolBar* toolbar_;
    QAction* ToolButton1;
    QAction* t_input;
    QAction* t_del;
    QTableView* sg_1;
    GridTools* tools_ = nullptr;
    QLineEdit* Edit1;
    int chosenRow_ = -1;
    bool shown_ = false;
};

} // namespace talvane
