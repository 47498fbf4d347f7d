// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace talvane {

struct AppServices;
class Session;

// "时间上传": the device clock, read once a second between "上传" and "停止".
class TForm1 : public QWidget {
    Q_OBJECT
  public:
    TForm1(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void Button1Click(); // "上传"
    void Button2Click(); // "停止"
    void Button3Click(); // "退出"
    void Timer1Timer();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    AppServices& services_;
    QLabel* Panel1;
    QTimer* Timer1;
    bool reading_ = false;
};

} // namespace talvane
