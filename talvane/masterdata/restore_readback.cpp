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
// The device's record names neither the operator nor the time of day: the invoice keeps its day alone, and the
// operator is named as not known rather than left blank.
const QString kUnknownOperator = QStringLiteral("未知(税控器读回)");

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
             record.issueDate.trimmed(), kUnknownOperator, blank, record.kind,
             isReturn && !former.isEmpty() ? former.rightJustified(kNumberDigits, u'0') : blank, blank, blank, code,
             record.waterCode.trimmed(), machineNo}))
        return false;
    if (!isReturn || former.isEmpty())
        return true;
    return sql.execute(QStringLiteral("update tb_bill set status = 4 where machineno = ? and invcode = ? and invno = ? "
                                      "and status = 1"),
                       {machineNo, code, former.rightJustified(kNumberDigits, u'0')});
}

// The records of one roll to be stored, by number, out of the read-out that holds them.
struct RollRecords {
    QString code;
    InvoiceDataResult readout;
    std::map<int, qsizetype> byNumber;
};

// Stores the records the database does not hold yet; the numbers stored go to `result`.
bool storeMissing(const Sql& sql, const QString& machineNo, const RollRecords& roll, ReadBack& result)
{
    for (const auto& [number, index] : roll.byNumber) {
        const InvoiceDataRecord& record = roll.readout.records[index];
        // A void has no tax-control code; an invoice or return without a sound one is not stored.
        if (record.kind < 1 || record.kind > 3 || (record.kind != 3 && !IsWaterCode(record.waterCode.trimmed())))
            continue;
        const auto known = sql.scalar(QStringLiteral("select count(*) from tb_bill where machineno = ? and invcode = "
                                                     "? and invno = ?"),
                                      {machineNo, roll.code, eightDigits(number)});
        if (!known)
            return false;
        if (known->toInt() > 0)
            continue;
        if (!storeRecord(sql, machineNo, roll.code, record))
            return false;
        result.numbers << eightDigits(number);
        result.codes << roll.code;
    }
    return true;
}

bool sameCode(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

// The number range of the roll that holds `number`, as the device's summary of it gives it, when that roll has
// the code `code`: the device names the newest roll holding a number, so a later roll with the same numbers
// hides an earlier one.
std::optional<std::pair<int, int>> rollRange(DeviceFacade& device, int number, const QString& code)
{
    const RollUsageResult usage = device.readRollUsage(QString::number(number));
    if (usage.failed() || !sameCode(usage.usage.invoiceCode, code))
        return std::nullopt;
    bool startRead = false;
    bool endRead = false;
    const int start = usage.usage.startNo.trimmed().toInt(&startRead);
    const int end = usage.usage.endNo.trimmed().toInt(&endRead);
    if (!startRead || !endRead || start > number || end < number)
        return std::nullopt;
    return std::make_pair(start, end);
}

bool nothingFound(const CommandResult& result)
{
    return result.reply.text(kReplyBytes).trimmed() == QStringLiteral("未找到相关记录");
}

// The roll in use when the backup was made, when the device has since moved on to another code: the invoices it
// sealed after the backup are read back when the device can tell them apart, that is when its summary names that
// roll for the last number stored of it (no later roll uses its numbers again) and its read-out holds one record
// per number of the rest of the roll. Otherwise the roll is named to the operator as not read back.
std::optional<QString> readEarlierRoll(DeviceFacade& device, const Sql& sql, const QString& machineNo,
                                       const QString& currentCode, std::optional<RollRecords>& out, QStringList& unread)
{
    auto newest = sql.select(QStringLiteral("select invcode, invno from tb_bill where machineno = ? and invcode <> ? "
                                            "order by opentime desc, invno desc limit 1"),
                             {machineNo, currentCode});
    if (!newest)
        return QStringLiteral("数据库错误");
    if (!newest->next())
        return std::nullopt;
    RollRecords roll;
    roll.code = newest->value(0).toString().trimmed();
    const int last = newest->value(1).toString().trimmed().toInt();
    const QString name = QStringLiteral("发票代码 %1 号码 %2 之后").arg(roll.code, eightDigits(last));
    const auto range = rollRange(device, last, roll.code);
    if (!range) {
        unread << name;
        return std::nullopt;
    }
    if (range->second <= last)
        return std::nullopt;
    roll.readout = device.readInvoicesByNumber(eightDigits(last + 1), eightDigits(range->second));
    if (roll.readout.failed()) {
        // No record of the rest of the roll: nothing was sealed after the backup's last invoice of it.
        if (nothingFound(roll.readout))
            return std::nullopt;
        return roll.readout.reply.text(kReplyBytes).trimmed();
    }
    for (qsizetype i = 0; i < roll.readout.records.size(); ++i) {
        const int number = roll.readout.records[i].invoiceNo.trimmed().toInt();
        if (number <= last || number > range->second)
            continue;
        if (!roll.byNumber.emplace(number, i).second) {
            unread << name;
            return std::nullopt;
        }
    }
    out = std::move(roll);
    return std::nullopt;
}

} // namespace

ReadBack readBackSealedSinceBackup(DeviceFacade& device, const Sql& sql, const QString& machineNo)
{
    const auto failed = [](const QString& error) {
        ReadBack r;
        r.error = error;
        return r;
    };
    const InvoiceCodeResult code = device.readInvoiceCode();
    if (code.failed())
        return failed(code.reply.text(kReplyBytes).trimmed());
    const CurrentInvoiceResult current = device.readCurrentInvoice();
    if (current.failed())
        return failed(current.reply.text(kReplyBytes).trimmed());
    RollRecords roll;
    roll.code = code.invoiceCode.trimmed();
    auto first = firstMissing(sql, machineNo, roll.code);
    if (!first)
        return failed(QStringLiteral("数据库错误"));
    // A roll that is used up has no current number: every number up to its last may have been sealed.
    bool numeric = true;
    const bool ready = current.is(CurrentInvoiceOutcome::Ready);
    const int last = ready ? current.invoiceNo.trimmed().toInt(&numeric) - 1 : 99999999;
    if (!numeric || last < 0 || roll.code.isEmpty())
        return failed(QStringLiteral("税控器应答格式错误"));
    // The backup was made while another roll was in use only when it holds no invoice of the current code.
    const bool currentRollNew = *first == 1;
    // The current roll's numbers start where the device's summary says: the numbers below belong to other rolls.
    if (ready) {
        if (const auto range = rollRange(device, last + 1, roll.code))
            first = std::max(*first, range->first);
    }
    ReadBack result;
    std::optional<RollRecords> earlier;
    if (currentRollNew) {
        if (auto error = readEarlierRoll(device, sql, machineNo, roll.code, earlier, result.unreadRolls))
            return failed(*error);
    }
    if (*first <= last) {
        roll.readout = device.readInvoicesByNumber(eightDigits(*first), eightDigits(last));
        if (roll.readout.failed())
            return failed(roll.readout.reply.text(kReplyBytes).trimmed());
        // Numbers repeat across rolls, and the device answers with the records of every roll, oldest first:
        // within a roll a number is sealed once, so the newest record of each number is the current roll's.
        for (qsizetype i = 0; i < roll.readout.records.size(); ++i) {
            const int number = roll.readout.records[i].invoiceNo.trimmed().toInt();
            if (number >= *first && number <= last)
                roll.byNumber[number] = i;
        }
    }
    const bool stored = RunTransaction(sql.database(), [&] {
        return (!earlier || storeMissing(sql, machineNo, *earlier, result)) &&
               storeMissing(sql, machineNo, roll, result);
    });
    if (!stored)
        return failed(QStringLiteral("数据库错误"));
    return result;
}

QString describeReadBack(const ReadBack& readBack)
{
    if (readBack.error)
        return QStringLiteral(
                   "未能从税控器读回备份之后开具的发票（%1）。请连接税控器后重新还原，或核对税控器中的发票。")
            .arg(readBack.error->isEmpty() ? QStringLiteral("税控器无应答") : *readBack.error);
    QStringList parts;
    if (readBack.numbers.isEmpty() && readBack.unreadRolls.isEmpty())
        parts << QStringLiteral("备份之后税控器没有开具新的发票。");
    if (!readBack.numbers.isEmpty()) {
        // Grouped by code, in the order they were stored: numbers repeat across codes.
        QStringList codes;
        for (const QString& code : readBack.codes) {
            if (!codes.contains(code))
                codes << code;
        }
        QStringList groups;
        for (const QString& code : codes) {
            QStringList numbers;
            for (qsizetype i = 0; i < readBack.numbers.size(); ++i) {
                if (readBack.codes.value(i) == code)
                    numbers << readBack.numbers[i];
            }
            groups << QStringLiteral("发票代码 %1：号码 %2").arg(code, numbers.join(QStringLiteral("、")));
        }
        parts << QStringLiteral("备份之后税控器开具的发票 %1 张（%2）已从税控器读回到数据库，其中没有商品明细，"
                                "开票时间只有日期，开票人记为“%3”。")
                     .arg(readBack.numbers.size())
                     .arg(groups.join(QStringLiteral("；")), kUnknownOperator);
    }
    if (!readBack.unreadRolls.isEmpty())
        parts << QStringLiteral("%1的发票（如有）税控器无法按发票卷区分，未能读回，请核对税控器中的发票。")
                     .arg(readBack.unreadRolls.join(QStringLiteral("、")));
    return parts.join(u'\n');
}

} // namespace talvane
