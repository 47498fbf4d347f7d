// SPDX-License-Identifier: MIT
// The declaration wrappers of the device facade.
#include "device_facade.h"

namespace talvane {

// Wraps the declaration commands: each method sends one named command and its arguments through
// exchange, then turns the reply into its result type with resultOf.
CommandResult DeviceFacade::chooseMedium(DeclarationMedium medium)
{
    // The medium is sent as its enum value converted to int32_t.
    return resultOf<CommandResult>(exchange(QStringLiteral("Choice_Device"), {static_cast<int32_t>(medium)}));
}

DeviceResult<DeclareOutcome> DeviceFacade::declareTax(const QString& endDate)
{
    return resultOf<DeviceResult<DeclareOutcome>>(exchange(QStringLiteral("tax_declareCmd"), {endDate}));
}

CommandResult DeviceFacade::writeBackTaxPaid()
{
    // The command takes no arguments, so an empty argument list is sent.
    return resultOf<CommandResult>(exchange(QStringLiteral("tax_endCmd"), {}));
}

} // namespace talvane
