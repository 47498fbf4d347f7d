// SPDX-License-Identifier: MIT
#pragma once

#include "window_registry.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace talvane {

class PromptService;

// What the program keeps for every window while it runs: who is logged in, the connected device, training
// mode, and the ways to show the busy window, the message window and other windows. Windows read and change
// the session; the main window listens to its signals and never gets reached by a window directly.
class Session : public QObject {
    Q_OBJECT
  public:
    explicit Session(PromptService& prompt, QObject* parent = nullptr);

    const QString& operatorNo() const { return operatorNo_; }
    const QString& operatorName() const { return operatorName_; }
    int privilege() const { return privilege_; }
    bool administrator() const { return privilege_ != 0; }
    void setOperator(const QString& no, const QString& name, int privilege);

    // The twelve characters of the device's machine number; empty means not connected.
    const QString& machineNo() const { return machineNo_; }
    bool connected() const { return !machineNo_.isEmpty(); }
    void setMachineNo(const QString& machineNo);

    bool training() const { return training_; }
    // On: counter 1 and the training invoice code; off: the counter and code stay as they are.
    void setTraining(bool on);
    int trainingCounter() const { return trainingCounter_; }
    void setTrainingCounter(int counter);
    const QString& trainingCode() const { return trainingCode_; }

    // The busy window, now or as a queued event so that it takes effect while a device command waits.
    void setBusy(bool on);
    void postBusy(bool on);
    bool busy() const { return busy_; }

    // The stay-on-top message window, over the main window.
    void showMessage(const QString& text);

    // Opens other windows by component name; the main window sets itself as opener and as the window that
    // the message and busy windows stand over.
    WindowOpener& windows() const { return opener_ ? *opener_ : noWindows_; }
    void setWindowOpener(WindowOpener* opener) { opener_ = opener; }
    QWidget* mainWindow() const { return mainWindow_; }
    void setMainWindow(QWidget* window) { mainWindow_ = window; }

  signals:
    void operatorChanged();
    void connectionChanged();
    void trainingChanged(bool on);
    void busyChanged(bool on);

  private:
    PromptService& prompt_;
    QString operatorNo_;
    QString operatorName_;
    int privilege_ = 0;
    QString machineNo_;
    bool training_ = false;
    int trainingCounter_ = 0;
    QString trainingCode_;
    bool busy_ = false;
    WindowOpener* opener_ = nullptr;
    mutable NoWindowOpener noWindows_;
    QPointer<QWidget> mainWindow_;
};

inline constexpr int kTrainingInvoiceLimit = 200;
inline const char* const kTrainingInvoiceCode = "00000000000000000001";

} // namespace talvane
