// SPDX-License-Identifier: MIT
#include "seller.h"

#include "app_services.h"
#include "data_module.h"
#include "device_facade.h"
#include "prompt_service.h"
#include "session.h"

#include <QSqlError>
#include <QSqlQuery>

namespace talvane {

namespace {

// The one message shown for any failure to read the taxpayer row.
const QString kDatabaseFailure = QStringLiteral("数据库连接错误！");

} // namespace

SellerRead ReadTaxpayerSeller(const QSqlDatabase& db, const QString& machineNo)
{
    SellerRead read;
    QSqlQuery row(db);
    // Only the first row is read, so a forward-only cursor is enough.
    row.setForwardOnly(true);
    // A counter that has no machine number yet keeps its row under an empty one.
    if (!row.prepare(QStringLiteral("select taxreg, corpname from tb_identinfo where machineno = coalesce(?, '')"))) {
        read.databaseError = row.lastError().text();
        return read;
    }
    row.addBindValue(machineNo);
    if (!row.exec()) {
        read.databaseError = row.lastError().text();
        return read;
    }
    // With no matching row, the source stays None and no error is set, so a missing row is told
    // apart from a failed read.
    if (row.next()) {
        read.seller = {row.value(0).toString(), row.value(1).toString()};
        read.source = SellerSource::TaxpayerRow;
    }
    return read;
}

SellerRead ReadSeller(const QSqlDatabase& db, DeviceFacade& device, const Session& session)
{
    // A training session returns an empty seller with source None and no error, without touching
    // the database or the device.
    if (session.training())
        return {};
    SellerRead read = ReadTaxpayerSeller(db, session.machineNo());
    // The card is asked when there is no row, and also when reading the row failed; the error is
    // kept in the result.
    if (read.source == SellerSource::TaxpayerRow)
        return read;
    const UserInfoResult card = device.readUserInfo();
    // When the device fails, the result carries an empty seller, source None and any earlier
    // database error.
    if (card.failed())
        return read;
    // Both card values are trimmed of surrounding whitespace before use.
    read.seller = {card.info.taxNumber.trimmed(), card.info.userName.trimmed()};
    read.source = SellerSource::UserCard;
    return read;
}

Seller ReadSeller(AppServices& services, const Session& session, QWidget* parent)
{
    const SellerRead read = ReadSeller(services.data.database(), services.device, session);
    // After the message, whatever seller the card gave is still returned.
    if (read.databaseError)
        services.prompt.error(parent, kDatabaseFailure);
    return read.seller;
}

std::optional<Seller> ReadTaxpayerSeller(AppServices& services, const Session& session, QWidget* parent)
{
    const SellerRead read = ReadTaxpayerSeller(services.data.database(), session.machineNo());
    // Only a database error gives nullopt; a counter with no row gets an empty Seller.
    if (read.databaseError) {
        services.prompt.error(parent, kDatabaseFailure);
        return std::nullopt;
    }
    return read.seller;
}

} // namespace talvane
