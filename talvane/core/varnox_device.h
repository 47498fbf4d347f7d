#pragma once

#include "device_facade.h"

namespace talvane {

// The device facade over libvarnox. It clears every buffer before a call, converts texts to and from GBK,
// installs the idle hook that keeps windows painted while a read waits, and refuses a command started while
// another one is still waiting (a timer tick during a wait), instead of re-entering the library.
class VarnoxDevice final : public DeviceFacade {
  public:
    VarnoxDevice();
    ~VarnoxDevice() override;
    VarnoxDevice(const VarnoxDevice&) = delete;
    VarnoxDevice& operator=(const VarnoxDevice&) = delete;

    DeviceReply online(const QString& port) override;
    DeviceReply userEnter(const QString& operatorName) override;
    DeviceReply run(DeviceCommand command) override;
    DeviceReply deviceState(QString* stateText) override;
    DeviceReply currentInvoice(QString* invoiceCode, QString* invoiceNo) override;
    std::optional<QString> element(ElementFamily family, const QString& key, int bufferBytes) override;

  private:
    template <typename Call> DeviceReply guarded(Call call);

    bool busy_ = false;
};

} // namespace talvane
