// SPDX-License-Identifier: MIT
// Settings of the link itself: the traffic trace and the USB link's timing. They change no device command.
#include "core/device_context.h"
#include "link/port_names.h"
#include "varnox.h"

namespace {

// Both bounds are inclusive, so a pause of 0 ms is allowed.
bool pauseInRange(int32_t ms) { return ms >= 0 && ms <= varnox::kUsbPauseLimitMs; }

} // namespace

extern "C" {

int32_t varnox_set_trace(const char* path, int32_t maxBytes)
{
    auto& file = varnox::deviceContext().traceFile();
    // A null or empty path closes any open trace and still counts as success.
    if (!path || !*path) {
        file.close();
        return 1;
    }
    return file.open(path, maxBytes) ? 1 : 0;
}

int32_t varnox_set_usb_timing(int32_t mode, int32_t beforeWriteMs, int32_t pollMs, int32_t beforeAnswerMs)
{
    varnox::UsbTiming timing;
    // Driver mode ignores the three pause arguments.
    if (mode == VARNOX_USB_WAIT_DRIVER) {
        timing.wait = varnox::UsbWait::Driver;
    } else if (mode == VARNOX_USB_WAIT_PAUSES) {
        // One out-of-range pause rejects the whole call and leaves the current timing unchanged.
        if (!pauseInRange(beforeWriteMs) || !pauseInRange(pollMs) || !pauseInRange(beforeAnswerMs))
            return 0;
        timing.pauses = {std::chrono::milliseconds(beforeWriteMs), std::chrono::milliseconds(pollMs),
                         std::chrono::milliseconds(beforeAnswerMs)};
    } else {
        return 0;
    }
    varnox::deviceContext().usbLink().setTiming(timing);
    return 1;
}

int32_t varnox_map_port(const char* name, const char* path)
{
    varnox::PortPaths& paths = varnox::deviceContext().portPaths;
    // A null name removes every mapping at once.
    if (!name) {
        paths.clear();
        return 1;
    }
    const int n = varnox::comPortNumber(name);
    if (n <= 0)
        return 0;
    // An empty path removes only this port's mapping; any other path replaces it.
    if (!path || !*path)
        paths.erase(n);
    else
        paths[n] = path;
    return 1;
}

} // extern "C"
