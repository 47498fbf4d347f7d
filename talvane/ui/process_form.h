#pragma once

#include <QWidget>

class QLabel;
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

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void tick();
    void centreOnParent();

    QLabel* spinner_;
    QTimer* timer_;
    int counter_ = 0;
};

} // namespace talvane
