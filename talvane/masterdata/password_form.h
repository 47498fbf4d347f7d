// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QDialog>

class QLineEdit;

namespace talvane {

class Session;

// "密码修改": the logged-in operator changes his own password after proving the old one.
class Tfrmchangepassword : public QDialog {
    Q_OBJECT
  public:
    Tfrmchangepassword(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void btnsaveClick(); // "保存"
    void btnexitClick(); // "退出"

  private:
    bool oldPasswordMatches(const QString& password);
    bool storePassword(const QString& password);

    AppServices& services_;
    Session& session_;
    Sql sql_;
    QLineEdit* edtoldpassword;
    QLineEdit* edtnewpassword;
    QLineEdit* edtconfirm;
};

} // namespace talvane
