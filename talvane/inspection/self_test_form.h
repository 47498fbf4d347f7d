// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QAction;
class QPlainTextEdit;

namespace talvane {

struct AppServices;
class Session;

// "税控器自检": the device tests its hardware and reports the test line by line.
class Tfrm_selfcheck : public QWidget {
    Q_OBJECT
  public:
    Tfrm_selfcheck(AppServices& services, Session& session, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {520, 380}; }

  public slots:
    void ToolButton1Click(); // "检 测"
    void ToolButton2Click(); // "返回"

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    AppServices& services_;
    QAction* ToolButton1;
    QPlainTextEdit* Memo1;
    bool running_ = false;
};

} // namespace talvane
