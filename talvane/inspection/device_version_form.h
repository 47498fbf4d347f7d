// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QLineEdit;

namespace talvane {

struct AppServices;
class Session;

// "机器－软硬件版本信息": the device's number, software and hardware versions and date of manufacture.
class TForm7 : public QDialog {
    Q_OBJECT
  public:
    TForm7(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void ToolButton1Click(); // "机器信息上传"
    void ToolButton2Click(); // "退出"

  private:
    AppServices& services_;
    QLineEdit* edt1;
    QLineEdit* edt2;
    QLineEdit* edt3;
    QLineEdit* Edit1;
};

} // namespace talvane
