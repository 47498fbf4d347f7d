// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"

#include <QDialog>

namespace talvane {

class Session;

// "导出诊断信息": writes the diagnostics archive where the operator chooses, for a technician to read.
class Tfrm_diagnostics : public QDialog {
    Q_OBJECT
  public:
    Tfrm_diagnostics(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void Button1Click(); // "导出"

  private:
    AppServices& services_;
};

} // namespace talvane
