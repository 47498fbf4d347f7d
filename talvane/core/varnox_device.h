// SPDX-License-Identifier: MIT
#pragma once

#include "device_facade.h"

#include <QString>
#include <chrono>
#include <functional>

namespace talvane {

// The device facade over libvarnox. It clears every buffer before a call, converts texts to and from GBK,
// installs the idle hook that keeps windows painted while a read waits, and refuses a command started while
// another one is still waiting (a timer tick during a wait), instead of re-entering the library.
class VarnoxDevice final : public DeviceFacade {
  public:
    // How long a command may wait before the operator is shown that it waits.
    static constexpr std::chrono::milliseconds kWaitMoment{300};

    VarnoxDevice();
    ~VarnoxDevice() override;
    VarnoxDevice(const VarnoxDevice&) = delete;
    VarnoxDevice& operator=(const VarnoxDevice&) = delete;

    DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) override;
    std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bufferBytes) override;

    // Told true once a command has waited longer than kWaitMoment, and false when that command ends; a command
    // that ends sooner tells nothing. The program shows its busy window with it.
    void setWaitObserver(std::function<void(bool waiting)> observer);

    // The "delcare.ini" whose link settings (port map, trace, USB timing) are read and handed to the library
    // before each device_onlineCmd, so that a changed setting takes effect at the next connect. Unset: none are
    // passed, and the library maps ports through the environment alone.
    void setSettingsFile(QString declareIni) { settingsFile_ = std::move(declareIni); }

    // True when the table of library calls has the export.
    static bool implements(const QString& command);

  private:
    static void onIdle();
    void noticeWait();
    void applyLinkSettings();

    std::function<void(bool)> waitObserver_;
    std::chrono::steady_clock::time_point commandStart_{};
    bool waitShown_ = false;
    QString settingsFile_;
    bool traceFromSettings_ = false; // the trace now running was asked for by the settings
};

} // namespace talvane
