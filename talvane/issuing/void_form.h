// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/sql.h"

#include <QDialog>

class QAction;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace talvane {

class Session;

// "废票": voids blank invoices on the device and keeps a void row for each in tb_bill: the current invoice, every
// remaining invoice of the current roll, or the invoices from the current one up to an end number. In training
// mode single and whole-roll voiding count the training invoices instead of asking the device.
//
// A whole-roll or range run shows the busy window and can be stopped between two invoices with "停止" or Esc;
// every invoice voided up to then keeps its row.
class Tfrmvalidinv : public QDialog {
    Q_OBJECT
  public:
    Tfrmvalidinv(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {460, 300}; }

  public slots:
    void ToolButton1Click(); // "废票"
    void ToolButton2Click(); // "返回"
    void ToolButton3Click(); // "停止": ends a run after the invoice in hand
    void RadioButtonClick(); // the end number only for "废部分发票"

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc: stops a run; otherwise closes.
    void reject() override;

  private:
    // How a way of voiding ended: with "废票" usable again, or with it left disabled (no invoice to void next).
    enum class End { Enabled, Disabled };

    void showCurrent();
    End voidSingle();
    End voidWholeRoll();
    End voidRange();

    // send_current_invCmd, showing the number and, when Get_invCode answers, the code.
    CurrentInvoiceResult currentInvoice();
    DeviceTimeResult readTime();
    bool readTimeForVoid();
    bool readWaterCode();
    bool voidOnDevice();
    QVariantList voidRow(const QString& waterCode) const;
    bool insertVoidRow();
    void say(const QString& text);
    QString trainingNumber() const;
    // Lets waiting events run (painting, "停止"); false when the operator asked to stop.
    bool goOn();
    void setRunning(bool running);

    AppServices& services_;
    Session& session_;
    Sql sql_;
    bool running_ = false;
    bool stopAsked_ = false;

    QLineEdit* edtinvcode;
    QLineEdit* edtinvno;
    QLineEdit* edtopentime;
    QLineEdit* e_water;
    QRadioButton* RadioButton1; // "废单张发票"
    QRadioButton* RadioButton2; // "废全部发票"
    QRadioButton* RadioButton3; // "废部分发票"
    QLabel* Label5;             // "截止发票号："
    QLineEdit* edtendinvno;
    QAction* ToolButton1;
    QAction* ToolButton2;
    QAction* ToolButton3;
};

} // namespace talvane
