// SPDX-License-Identifier: MIT
// Connecting: the port choice and the greeting.
#include "commands/command_support.h"
#include "link/port_names.h"
#include "varnox.h"

namespace {

constexpr std::uint8_t kCmdGreeting = 0x00;
constexpr int kGreetingTimeoutMs = 7000;

bool openLink(varnox::DeviceContext& ctx, const char* port)
{
    if (varnox::isSerialPortName(port)) {
        ctx.closeSerialPort();
        if (!ctx.openSerialPort(port, varnox::serialDevicePath(port, ctx.portPaths).c_str()))
            return false;
        ctx.deviceKind = varnox::kSerial;
        return true;
    }
    // Any other name is the USB link; an open serial port stays open and idle.
    if (!ctx.usbLink().open())
        return false;
    ctx.deviceKind = varnox::kUsb;
    return true;
}

} // namespace

extern "C" {

void varnox_set_idle_hook(void (*hook)(void)) { varnox::deviceContext().wait.setIdleHook(hook); }

void varnox_cancel(void) { varnox::deviceContext().requestCancel(); }

int32_t device_onlineCmd(char* msg, const char* port)
{
    auto& ctx = varnox::deviceContext();
    if (msg)
        msg[0] = 0;
    if (!openLink(ctx, port)) {
        const bool inUse = !varnox::isSerialPortName(port) && ctx.usbLink().inUse();
        varnox::copyOut(msg, varnox::utf8ToGbk(inUse ? "税控器正被其他程序使用" : "打开端口失败"));
        return 0;
    }
    varnox::connectLine(ctx);
    return varnox::exchangeLong(ctx, kCmdGreeting, nullptr, 0, kGreetingTimeoutMs, msg);
}

} // extern "C"
