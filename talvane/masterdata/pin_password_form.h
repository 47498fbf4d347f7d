// SPDX-License-Identifier: MIT
#pragma once

#include "core/window_registry.h"

#include <QDialog>

class QLineEdit;

namespace talvane {

struct AppServices;
class Session;

// "输入身份验证密码": asks for the password a card or the device wants before it goes on. Opened by name; on
// "确定" its result "password" holds the typed text.
class Tfrmpass : public QDialog, public TakesArguments {
    Q_OBJECT
  public:
    Tfrmpass(AppServices& services, Session& session, QWidget* parent = nullptr);

    void setArguments(const QVariantMap& arguments) override;
    QVariantMap results() const override;

  public slots:
    void BitBtn1Click(); // "确定"
    void BitBtn2Click(); // "取消"

  private:
    QLineEdit* edtpassword;
};

} // namespace talvane
