// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace talvane {

struct AppServices;
class Session;

// "调整时间": the inspector sets the hours and minutes of the device clock.
class Tfrmadjusttime : public QWidget {
    Q_OBJECT
  public:
    Tfrmadjusttime(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void FormShow();       // reads the device clock
    void bitadjustClick(); // "调整"
    void bitreturnClick(); // "返回"

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    AppServices& services_;
    QLineEdit* edtnowtime;
    QTimeEdit* dttime;
    QPushButton* bitadjust;
    bool shown_ = false;
    bool running_ = false;
};

} // namespace talvane
