// SPDX-License-Identifier: MIT
#include "last_invoicing_date.h"

#include "device_facade.h"

namespace talvane {

namespace {
constexpr int kEndDateBufferBytes = 50;
constexpr qsizetype kDateCharacters = 10;
} // namespace

std::optional<QString> LastInvoicingDate(DeviceFacade& device)
{
    if (!device.run(DeviceCommand::UserInfo).ok())
        return std::nullopt;
    const auto value = device.element(ElementFamily::UserInfo, QStringLiteral("endMakedate"), kEndDateBufferBytes);
    if (!value)
        return std::nullopt;
    return value->left(kDateCharacters);
}

} // namespace talvane
