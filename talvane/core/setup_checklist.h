// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QWidget>

class QLabel;

namespace talvane {

class DeviceFacade;

// What a device has of the setup that must come before the first invoice.
struct SetupFacts {
    bool initialised = false; // out of the self-check state
    bool taxItems = false;    // holds at least one tax item
    bool taxpayer = false;    // the taxpayer's information is stored
    bool rolls = false;       // holds at least one invoice roll
    bool read = true;         // false when the device did not answer: the facts then say nothing of its setup
};

struct SetupStep {
    QString caption;
    QString where; // the menu item or button that does it
    bool done = false;
};

// The four steps in the order they must be done: initialise, tax items, taxpayer, rolls. A step counts as done only
// when every step before it is done too, since the device refuses them out of order.
QList<SetupStep> setupSteps(const SetupFacts& facts);
bool setupComplete(const SetupFacts& facts);

// Asks the device (state, tax items, rolls) and the database (taxpayer information).
SetupFacts readSetupFacts(DeviceFacade& device, const QSqlDatabase& db, const QString& machineNo);

// "税控器设置清单": the steps with a mark for each one done and the next one to do in bold.
class SetupChecklist : public QWidget {
    Q_OBJECT
  public:
    explicit SetupChecklist(QWidget* parent = nullptr);
    void show(const SetupFacts& facts);
    // The step lines as shown, for the operator and for tests.
    QStringList lines() const;

  private:
    QList<QLabel*> steps_;
};

} // namespace talvane
