// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QDateEdit;
class QLineEdit;
class QPushButton;

namespace talvane {

struct AppServices;
class Session;

// "发票缴销": the invoice use of a period written to the card, with the card's password when the device asks.
class Tfrmreadunitinv : public QWidget {
    Q_OBJECT
  public:
    Tfrmreadunitinv(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void BitBtn1Click(); // "确定"
    void BitBtn2Click(); // "返回"

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void writeInvoiceUse();
    void verifyPassword();

    AppServices& services_;
    QLineEdit* edtpassword;
    QDateEdit* dtstart;
    QDateEdit* dtend;
    QPushButton* BitBtn1;
    bool running_ = false;
};

} // namespace talvane
