// SPDX-License-Identifier: MIT
#pragma once

#include "core/device_facade.h"

#include <QString>
#include <functional>
#include <map>

namespace talvane::fixtures {

// The real library, with a step of the test's run right before a named command goes to the device: a fault armed
// there falls on that command's exchange.
class HookedDevice final : public DeviceFacade {
  public:
    explicit HookedDevice(DeviceFacade& inner) : inner_(inner) {}
    DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) override
    {
        if (const auto hook = before.find(command); hook != before.end()) {
            const std::function<void()> run = hook->second;
            before.erase(hook);
            run();
        }
        return inner_.exchange(command, args);
    }
    std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bufferBytes) override
    {
        return inner_.readElement(family, key, bufferBytes);
    }
    std::map<QString, std::function<void()>> before; // each runs once

  private:
    DeviceFacade& inner_;
};

} // namespace talvane::fixtures
