// SPDX-License-Identifier: MIT
#include "restore_readback.h"

#include "core/device_facade.h"
#include "core/device_values.h"
#include "core/transaction.h"
#include "decimal.h"
#include "decimal_sql.h"

#include <cstdlib>
#include <map>

namespace talvane {

namespace {

constexpr qsizetype kReplyBytes = 30;
constexpr int kNumberDigits = 8;

QString eightDigits(int number) { return QString::number(number).rightJustified(kNumberDigits, u'0'); }

// The first number of the roll `code` that the database does not hold for this counter: the read-out starts there.
std::optional<int> firstMissing(const Sql& sql, const QString& machineNo, const QString& code)
{
    const auto stored = sql.scalar(QStringLiteral("select max(invno) from tb_bill where machineno = ? and invcode = ?"),
                                   {machineNo, code});
    if (!stored)
        return std::nullopt;
    return stored->isNull() ? 1 : stored->toString().trimmed().toInt() + 1;
}

bool storeRecord(const Sql& sql, const QString& machineNo, const QString& code, const InvoiceDataRecord& record)
{
    const auto amount = taldb::Money::parse(record.amount.trimmed().toStdString());
    const taldb::Money total = amount ? taldb::Money::fromMinorUnits(std::abs(amount->minorUnits())) : taldb::Money();
    const bool isReturn = record.kind == 2;
    const QString blank = QStringLiteral(" ");
    const QString former = record.formerInvoice.trimmed();
    if (!sql.execute(
            QStringLiteral("insert into tb_bill (invno, netprice, capprice, opentime, oprator, paymode, status, "
                           "ordinvno, reserve, guestname, itemcount, invcode, watercode, machineno) values "
                           "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)"),
            {record.invoiceNo.trimmed().rightJustified(kNumberDigits, u'0'), taldb::toSqlValue(total), blank,
             record.issueDate.trimmed() + QStringLiteral(" 00:00"), blank, blank, record.kind,
             isReturn && !former.isEmpty() ? former.rightJustified(kNumberDigits, u'0') : blank, blank, blank, code,
             record.waterCode.trimmed(), machineNo}))
        return false;
    if (!isReturn || former.isEmpty())
        return true;
    return sql.execute(QStringLiteral("update tb_bill set status = 4 where machineno = ? and invcode = ? and invno = ? "
                                      "and status = 1"),
                       {machineNo, code, former.rightJustified(kNumberDigits, u'0')});
}

} // namespace

ReadBack readBackSealedSinceBackup(DeviceFacade& device, const Sql& sql, const QString& machineNo)
{
    const InvoiceCodeResult roll = device.readInvoiceCode();
    if (roll.failed())
        return {{}, roll.reply.text(kReplyBytes).trimmed()};
    const CurrentInvoiceResult current = device.readCurrentInvoice();
    if (current.failed())
        return {{}, current.reply.text(kReplyBytes).trimmed()};
    const QString code = roll.invoiceCode.trimmed();
    const auto first = firstMissing(sql, machineNo, code);
    if (!first)
        return {{}, QStringLiteral("数据库错误")};
    // A roll that is used up has no current number: every number up to its last may have been sealed.
    bool numeric = true;
    const int last =
        current.is(CurrentInvoiceOutcome::Ready) ? current.invoiceNo.trimmed().toInt(&numeric) - 1 : 99999999;
    if (!numeric || last < 0 || code.isEmpty())
        return {{}, QStringLiteral("税控器应答格式错误")};
    if (*first > last)
        return {};
    const InvoiceDataResult readout = device.readInvoicesByNumber(eightDigits(*first), eightDigits(last));
    if (readout.failed())
        return {{}, readout.reply.text(kReplyBytes).trimmed()};
    // Numbers repeat across rolls, and the device answers with the records of every roll, oldest first: within a
    // roll a number is sealed once, so the newest record of each number is the current roll's.
    std::map<int, const InvoiceDataRecord*> newest;
    for (const InvoiceDataRecord& record : readout.records) {
        const int number = record.invoiceNo.trimmed().toInt();
        if (number >= *first && number <= last)
            newest[number] = &record;
    }
    ReadBack result;
    const bool stored = RunTransaction(sql.database(), [&] {
        for (const auto& [number, record] : newest) {
            // A void has no tax-control code; an invoice or return without a sound one is not stored.
            if (record->kind < 1 || record->kind > 3 ||
                (record->kind != 3 && !IsWaterCode(record->waterCode.trimmed())))
                continue;
            const auto known =
                sql.scalar(QStringLiteral("select count(*) from tb_bill where machineno = ? and invcode = "
                                          "? and invno = ?"),
                           {machineNo, code, eightDigits(number)});
            if (!known)
                return false;
            if (known->toInt() > 0)
                continue;
            if (!storeRecord(sql, machineNo, code, *record))
                return false;
            result.numbers << eightDigits(number);
        }
        return true;
    });
    if (!stored)
        return {{}, QStringLiteral("数据库错误")};
    return result;
}

QString describeReadBack(const ReadBack& readBack)
{
    if (readBack.error)
        return QStringLiteral(
                   "未能从税控器读回备份之后开具的发票（%1）。请连接税控器后重新还原，或核对税控器中的发票。")
            .arg(readBack.error->isEmpty() ? QStringLiteral("税控器无应答") : *readBack.error);
    if (readBack.numbers.isEmpty())
        return QStringLiteral("备份之后税控器没有开具新的发票。");
    return QStringLiteral("备份之后税控器开具的发票 %1 张（号码 %2）已从税控器读回到数据库，其中没有商品明细。")
        .arg(readBack.numbers.size())
        .arg(readBack.numbers.join(QStringLiteral("、")));
}

} // namespace talvane
