// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;

namespace talvane {

class PrintService;
class PromptService;

// "打印机设置": the invoice printer and the report printer, chosen separately and kept in "config.ini", with the
// print service's check of where each use prints now.
class TfrmPrinterSetup : public QDialog {
    Q_OBJECT
  public:
    TfrmPrinterSetup(PrintService& printing, PromptService& prompt, QWidget* parent = nullptr);

  public slots:
    void btn_okClick();

  private:
    QComboBox* printerList(const QString& name, const QString& chosen);
    void showCheck();

    PrintService& printing_;
    PromptService& prompt_;
    QComboBox* cb_invoice_;
    QComboBox* cb_report_;
    QLabel* lbl_check_;
};

} // namespace talvane
