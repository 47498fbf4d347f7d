// SPDX-License-Identifier: MIT
#pragma once

#include "app_services.h"
#include "session.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace talvane {

struct LoginResult {
    QString operatorNo;
    QString operatorName;
    int privilege = 0;
};

// The login dialog: user name and password checked against the operator table's salted hashes. A successful
// login becomes the session's operator.
class Tfrmlog : public QDialog {
    Q_OBJECT
  public:
    Tfrmlog(AppServices& services, Session& session, QWidget* parent = nullptr);

    const LoginResult& login() const { return result_; }

  public slots:
    void BitBtn1Click(); // "确定"
    void BitBtn2Click(); // "退出"

  protected:
    // No close box: Escape and closing the window do nothing; "退出" is the way out.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool lookUp(const QString& name, const QString& password);

    AppServices& services_;
    Session& session_;
    QLineEdit* edtusername_;
    QLineEdit* edtpassword_;
    LoginResult result_;
};

} // namespace talvane
