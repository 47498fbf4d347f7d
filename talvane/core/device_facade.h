#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace talvane {

// The result of one device command: the library's 32-bit result and the GBK text of its message buffer.
struct DeviceReply {
    int32_t code = 0;
    QByteArray message;

    bool ok() const { return code >= 1; }
    // The first `bytes` bytes of the message buffer as the operator sees them, trailing blanks removed.
    QString text(qsizetype bytes) const;
};

// Commands whose only argument is the message buffer.
enum class DeviceCommand {
    MachineInfo,    // get_machine_infCmd
    UserInfo,       // get_user_infCmd
    TaxInfo,        // get_tax_infCmd
    SendDeliverInv, // send_deliver_invCmd
};

// Families of element getters reading the library's result store.
enum class ElementFamily {
    MachineInfo, // get_machine_inf_element
    UserInfo,    // get_user_inf_element
    TaxInfo,     // get_tax_inf_element
    DeliverInv,  // get_deliver_inv_inf_element
};

// Every window reaches the device through this interface. The real one calls varnox; tests script another.
class DeviceFacade {
  public:
    virtual ~DeviceFacade() = default;

    virtual DeviceReply online(const QString& port) = 0;
    virtual DeviceReply userEnter(const QString& operatorName) = 0;
    virtual DeviceReply run(DeviceCommand command) = 0;
    // Result 0..6 as get_device_stateCmd gives it; the state's text goes to stateText when given.
    virtual DeviceReply deviceState(QString* stateText) = 0;
    // send_current_invCmd: 1 with the current invoice code and number, 2 when the invoices are used up, else 0.
    virtual DeviceReply currentInvoice(QString* invoiceCode, QString* invoiceNo) = 0;
    // The value of a key, cut to the caller's buffer size (in bytes, terminator included); none when the
    // getter does not find it.
    virtual std::optional<QString> element(ElementFamily family, const QString& key, int bufferBytes) = 0;
};

} // namespace talvane
