// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

namespace talvane {

class DeviceFacade;

// The last day the user card allows invoicing ("yyyy-mm-dd"), read from the device's user information; nothing
// when the device cannot tell it. The declaration flow decides with it whether a declaration is due.
std::optional<QString> LastInvoicingDate(DeviceFacade& device);

} // namespace talvane
