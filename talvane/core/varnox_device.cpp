#include "varnox_device.h"

#include "gbk.h"

#include <QCoreApplication>
#include <array>
#include <cstring>
#include <varnox.h>

namespace talvane {

namespace {

// The library writes message and value texts without a length; these buffers are far larger than any text
// it produces, and callers still see only the bytes of the buffer size they ask for.
constexpr size_t kMessageBytes = 256;
constexpr size_t kValueBytes = 1024;
// The device keeps at most 9 bytes of the operator text.
constexpr qsizetype kOperatorBytes = 9;

void keepWindowsPainted() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

QByteArray textOf(const char* buffer, size_t size)
{
    return QByteArray(buffer, static_cast<qsizetype>(strnlen(buffer, size)));
}

using Getter = int32_t (*)(const char*, char*);

Getter getterOf(ElementFamily family)
{
    switch (family) {
    case ElementFamily::MachineInfo:
        return get_machine_inf_element;
    case ElementFamily::UserInfo:
        return get_user_inf_element;
    case ElementFamily::TaxInfo:
        return get_tax_inf_element;
    case ElementFamily::DeliverInv:
        return get_deliver_inv_inf_element;
    }
    return nullptr;
}

using Command = int32_t (*)(char*);

Command commandOf(DeviceCommand command)
{
    switch (command) {
    case DeviceCommand::MachineInfo:
        return get_machine_infCmd;
    case DeviceCommand::UserInfo:
        return get_user_infCmd;
    case DeviceCommand::TaxInfo:
        return get_tax_infCmd;
    case DeviceCommand::SendDeliverInv:
        return send_deliver_invCmd;
    }
    return nullptr;
}

} // namespace

VarnoxDevice::VarnoxDevice() { varnox_set_idle_hook(keepWindowsPainted); }

VarnoxDevice::~VarnoxDevice() { varnox_set_idle_hook(nullptr); }

template <typename Call> DeviceReply VarnoxDevice::guarded(Call call)
{
    if (busy_)
        return DeviceReply{0, toGbk(QStringLiteral("税控器正在处理其他命令"))};
    busy_ = true;
    std::array<char, kMessageBytes> msg{};
    const int32_t code = call(msg.data());
    busy_ = false;
    return DeviceReply{code, textOf(msg.data(), msg.size() - 1)};
}

DeviceReply VarnoxDevice::online(const QString& port)
{
    const QByteArray name = toGbk(port);
    return guarded([&](char* msg) { return device_onlineCmd(msg, name.constData()); });
}

DeviceReply VarnoxDevice::userEnter(const QString& operatorName)
{
    const QByteArray text = gbkPrefix(toGbk(operatorName), kOperatorBytes);
    return guarded([&](char* msg) { return User_Enter(text.constData(), msg); });
}

DeviceReply VarnoxDevice::run(DeviceCommand command)
{
    const Command call = commandOf(command);
    return guarded([&](char* msg) { return call ? call(msg) : 0; });
}

DeviceReply VarnoxDevice::deviceState(QString* stateText)
{
    std::array<char, kValueBytes> out{};
    DeviceReply reply = guarded([&](char* msg) { return get_device_stateCmd(msg, out.data()); });
    if (stateText)
        *stateText = fromGbk(textOf(out.data(), out.size() - 1));
    return reply;
}

DeviceReply VarnoxDevice::currentInvoice(QString* invoiceCode, QString* invoiceNo)
{
    std::array<char, kValueBytes> code{};
    std::array<char, kValueBytes> number{};
    DeviceReply reply = guarded([&](char* msg) { return send_current_invCmd(msg, code.data(), number.data()); });
    if (invoiceCode)
        *invoiceCode = fromGbk(textOf(code.data(), 20));
    if (invoiceNo)
        *invoiceNo = fromGbk(textOf(number.data(), 9));
    return reply;
}

std::optional<QString> VarnoxDevice::element(ElementFamily family, const QString& key, int bufferBytes)
{
    const Getter getter = getterOf(family);
    if (!getter || bufferBytes <= 0)
        return std::nullopt;
    std::array<char, kValueBytes> out{};
    const QByteArray name = toGbk(key);
    if (getter(name.constData(), out.data()) <= 0)
        return std::nullopt;
    const size_t limit = std::min(static_cast<size_t>(bufferBytes), out.size() - 1);
    return fromGbk(textOf(out.data(), limit));
}

} // namespace talvane
