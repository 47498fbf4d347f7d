// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

class QSqlDatabase;
class QWidget;

namespace talvane {

struct AppServices;
class DeviceFacade;
class Session;

// The seller an invoice or a report names.
struct Seller {
    QString taxNo;
    QString name;
};

enum class SellerSource {
    TaxpayerRow, // this counter's row of tb_identinfo
    UserCard,    // the user card, through the device: the counter has no row
    None,        // nothing named it: no row and no answer from the device, or a training session
};

struct SellerRead {
    Seller seller;
    SellerSource source = SellerSource::None;
    std::optional<QString> databaseError; // the taxpayer row could not be read: the driver's text
};

// The taxpayer row of the counter with this machine number (empty: a counter without one). Only the row: no row
// is no error, and the device is not asked.
SellerRead ReadTaxpayerSeller(const QSqlDatabase& db, const QString& machineNo);

// The seller as an invoice names it: the counter's taxpayer row, or, when there is none (or it cannot be read),
// the user card through the device. A device that does not answer leaves both empty. A training invoice prints
// asterisks in the seller's place, so a training session names no seller and asks the device nothing.
SellerRead ReadSeller(const QSqlDatabase& db, DeviceFacade& device, const Session& session);

// The two readers for windows, which show a database error as every select shows it ("数据库连接错误！").
// ReadSeller goes on to the user card after the message, as before; the taxpayer row alone gives nothing after
// it, and the window stops.
Seller ReadSeller(AppServices& services, const Session& session, QWidget* parent);
std::optional<Seller> ReadTaxpayerSeller(AppServices& services, const Session& session, QWidget* parent);

} // namespace talvane
