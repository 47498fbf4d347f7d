// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"

#include <QDialog>

class QButtonGroup;

namespace talvane {

class Session;

// "端口选择": the device port kept in "delcare.ini".
class TForm12 : public QDialog {
    Q_OBJECT
  public:
    TForm12(AppServices& services, Session& session, QWidget* parent = nullptr);

    static QStringList portNames();
    QString selectedPort() const;

  public slots:
    void Button1Click(); // "确认"

  private:
    AppServices& services_;
    QButtonGroup* group_;
};

} // namespace talvane
