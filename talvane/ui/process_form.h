// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace talvane {

// The borderless busy window shown while a long device command runs.
class Tfrm_process : public QWidget {
    Q_OBJECT
  public:
    explicit Tfrm_process(QWidget* parent = nullptr);

    // The label's character for a tick count.
    static QString spinnerText(int counter);
    int counter() const { return counter_; }
    // Show, bring to the front and let pending events run, so the window paints before a blocking call.
    void showBusy();
    void hideBusy();

    // What "取消" does: gives up the device command that waits (set by the device layer).
    static void setCancelAction(std::function<void()> action);
    QPushButton* cancelButton() const { return cancel_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void tick();
    void centreOnParent();

    QLabel* spinner_;
    QPushButton* cancel_;
    QTimer* timer_;
    int counter_ = 0;
};

} // namespace talvane
