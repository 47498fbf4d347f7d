#pragma once

#include <QString>

namespace talvane {

// What the main window keeps for every other window: who is logged in, the connected device, training mode.
struct MainState {
    QString operatorName;
    QString operatorNo;
    int privilege = 0; // 0 invoice clerk, any other value administrator
    QString machineNo; // empty: not connected
    bool training = false;
    int trainingCounter = 0;
    QString trainingCode;

    bool connected() const { return !machineNo.isEmpty(); }
    bool administrator() const { return privilege != 0; }
};

inline constexpr int kTrainingInvoiceLimit = 200;
inline const char* const kTrainingInvoiceCode = "00000000000000000001";

} // namespace talvane
