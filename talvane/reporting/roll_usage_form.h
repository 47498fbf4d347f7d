// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"

#include <QWidget>

class QAction;
class QFormLayout;
class QLineEdit;
class QToolBar;

namespace talvane {

class Session;

// "发票卷使用汇总": the use of the invoice roll that holds a number the operator types, as the device counts it,
// and its printed report. An MDI child opened once.
class Tfrm_invboolstat : public QWidget {
    Q_OBJECT
  public:
    Tfrm_invboolstat(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {520, 440}; }

  public slots:
    void ToolButton1Click(); // "上传"
    void t_print_bClick();   // "打印"
    void ToolButton3Click(); // "返回"

  private:
    QLineEdit* addResult(QFormLayout& form, const char* name, const QString& label);
    // Empties the edits tagged 1: the result edits.
    void clearResults();

    AppServices& services_;
    Session& session_;
    QToolBar* toolbar_;
    QAction* t_print_b;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QLineEdit* Edit7;
    QLineEdit* Edit8;
    QLineEdit* Edit9;
    QLineEdit* Edit10;
    QLineEdit* Edit11;
};

} // namespace talvane
