// SPDX-License-Identifier: MIT
#include "last_invoicing_date.h"

#include "device_facade.h"

namespace talvane {

namespace {
// Keeps the date part of the device's end date.
constexpr qsizetype kDateCharacters = 10;
} // namespace

std::optional<QString> LastInvoicingDate(DeviceFacade& device)
{
    const UserInfoResult user = device.readUserInfo();
    if (user.failed() || user.info.endMakeDate.isEmpty())
        return std::nullopt;
    // QString::left returns a text shorter than ten characters whole.
    return user.info.endMakeDate.left(kDateCharacters);
}

} // namespace talvane
