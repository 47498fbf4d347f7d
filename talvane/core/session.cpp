// SPDX-License-Identifier: MIT
#include "session.h"

#include "prompt_service.h"

#include <QMetaObject>

namespace talvane {

Session::Session(PromptService& prompt, QObject* parent) : QObject(parent), prompt_(prompt) {}

// Emits operatorChanged on every call, even when all three values are the same as before.
void Session::setOperator(const QString& no, const QString& name, int privilege)
{
    operatorNo_ = no;
    operatorName_ = name;
    privilege_ = privilege;
    emit operatorChanged();
}

void Session::setMachineNo(const QString& machineNo)
{
    // An unchanged machine number emits nothing, so connectionChanged listeners hear only real
    // connects and disconnects.
    if (machineNo_ == machineNo)
        return;
    machineNo_ = machineNo;
    emit connectionChanged();
}

void Session::setTraining(bool on)
{
    training_ = on;
    // Turning training on restarts the counter at 1; turning it off only clears the flag, and
    // trainingChanged is emitted either way.
    if (on) {
        trainingCounter_ = 1;
        trainingCode_ = QString::fromLatin1(kTrainingInvoiceCode);
    }
    emit trainingChanged(on);
}

void Session::setTrainingCounter(int counter) { trainingCounter_ = counter; }

void Session::setBusy(bool on)
{
    busy_ = on;
    emit busyChanged(on);
}

void Session::postBusy(bool on)
{
    // The lambda runs on a later pass of this object's event loop, not inside the caller.
    QMetaObject::invokeMethod(
        this, [this, on] { setBusy(on); }, Qt::QueuedConnection);
}

void Session::showMessage(const QString& text) { prompt_.messageWindow(mainWindow_, text); }

} // namespace talvane
