#include "core/device_context.h"

#include "link/serial_transport.h"

namespace varnox {

DeviceContext::DeviceContext() : serial_(std::make_unique<SerialTransport>(*this)), usb_(std::make_unique<UsbLink>()) {}

DeviceContext::~DeviceContext() = default;

Transport& DeviceContext::transport()
{
    if (testTransport_)
        return *testTransport_;
    if (deviceKind == kUsb)
        return *usb_;
    return *serial_;
}

DeviceContext& deviceContext()
{
    // Built on first use and destroyed at unload, after every caller in this library is done with it.
    static DeviceContext context;
    return context;
}

} // namespace varnox
