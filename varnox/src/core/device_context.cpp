// SPDX-License-Identifier: MIT
#include "core/device_context.h"

#include "link/serial_transport.h"

#include <cstdlib>
#include <cstring>

namespace varnox {

DeviceContext::DeviceContext()
    : serial_(std::make_unique<SerialTransport>(*this, wait)),
      usb_(std::make_unique<UsbLink>(UsbPauses{}, openUsbNode, &wait))
{
    // A technician turns the trace on for a run of any program without changing its settings.
    if (const char* path = std::getenv("VARNOX_TRACE"); path && *path) {
        const char* limit = std::getenv("VARNOX_TRACE_MAX_BYTES");
        traceFile_.open(path, limit ? std::strtol(limit, nullptr, 10) : 0);
    }
}

DeviceContext::~DeviceContext() = default;

Transport& DeviceContext::transport()
{
    if (!traceFile_.isOpen())
        return link();
    tracing_.route(link(), portLabel());
    return tracing_;
}

std::string DeviceContext::portLabel() const
{
    if (testTransport_)
        return "test";
    if (deviceKind == kUsb)
        return "usb:" + usb_->path();
    return std::string(portName_, strnlen(portName_, sizeof portName_));
}

Transport& DeviceContext::link()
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

const WaitControl& libraryWaitControl() { return deviceContext().wait; }

} // namespace varnox
