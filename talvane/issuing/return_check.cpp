// SPDX-License-Identifier: MIT
#include "return_check.h"

#include "core/device_facade.h"
#include "core/prompt_service.h"
#include "invoice_commit.h"

namespace talvane {

namespace {

// The length of a device refusal that the operator is shown.
constexpr qsizetype kRefusalMessageBytes = 30;
constexpr qsizetype kNumberDigits = 8;

// The record a return of `number` would reverse: the newest one of that number that is not itself a return.
const InvoiceDataRecord* reversedRecord(const InvoiceDataResult& readout, const QString& number)
{
    const InvoiceDataRecord* reversed = nullptr;
    for (const InvoiceDataRecord& record : readout.records) {
        if (record.invoiceNo.trimmed() == number && record.kind != 2)
            reversed = &record;
    }
    return reversed;
}

bool chosenIsReversed(PromptService& prompt, const Sql& sql, const QString& machineNo, const QString& number,
                      const QString& code, const InvoiceDataRecord* reversed, QWidget* parent)
{
    const auto stored = sql.scalar(
        QStringLiteral("select watercode from tb_bill where invno=? and invcode=? and machineno=? and status=1"),
        {number, code, machineNo});
    if (!stored)
        return false;
    const QString waterCode = stored->toString().trimmed();
    if (reversed && reversed->kind == 1 && !waterCode.isEmpty() && reversed->waterCode.trimmed() == waterCode)
        return true;
    prompt.warning(
        parent, QStringLiteral("税控器按号码%1退票时冲红的不是所选的发票（发票代码%2），不能退票。").arg(number, code));
    return false;
}

// A typed number: which of this counter's stored invoices of that number the device's record is.
bool typedIsReversed(PromptService& prompt, const Sql& sql, const QString& machineNo, const QString& number,
                     const InvoiceDataRecord* reversed, Invoice& invoice, QWidget* parent)
{
    if (!reversed || reversed->kind != 1) {
        prompt.warning(parent, QStringLiteral("税控器中没有号码%1可以冲红的正常发票，不能退票。").arg(number));
        return false;
    }
    const QString waterCode = reversed->waterCode.trimmed();
    auto rows = sql.select(
        QStringLiteral("select invcode, watercode, status from tb_bill where invno=? and machineno=? order by invcode"),
        {number, machineNo});
    if (!rows)
        return false;
    QString storedNormal;
    while (rows->next()) {
        const QString code = rows->value(0).toString().trimmed();
        if (rows->value(1).toString().trimmed() == waterCode && !waterCode.isEmpty()) {
            if (rows->value(2).toInt() == 1) {
                // The database marks the invoice by its stored number and code.
                invoice.returnedNo = number;
                invoice.returnedCode = code;
                return true;
            }
            prompt.warning(parent,
                           QStringLiteral("号码%1的发票（发票代码%2）已退票或作废，不能再退票。").arg(number, code));
            return false;
        }
        if (rows->value(2).toInt() == 1 && storedNormal.isEmpty())
            storedNormal = code;
    }
    if (storedNormal.isEmpty())
        return true;
    prompt.warning(parent, QStringLiteral("税控器按号码%1退票时冲红的不是本机数据库中号码%1的发票（发票代码%2），"
                                          "不能退票。请从列表中选择要退的发票。")
                               .arg(number, storedNormal));
    return false;
}

} // namespace

bool ReturnReversesChosenInvoice(DeviceFacade& device, PromptService& prompt, const Sql& sql, const QString& machineNo,
                                 Invoice& invoice, QWidget* parent)
{
    if (!invoice.isReturn())
        return true;
    // A typed number comes as the operator typed it; the device and the database keep eight digits.
    const QString number = invoice.returnedNo.trimmed().rightJustified(kNumberDigits, u'0');
    const QString code = invoice.returnedCode.trimmed();
    const InvoiceDataResult readout =
        device.readInvoicesByNumber(invoice.returnedNo.trimmed(), invoice.returnedNo.trimmed());
    if (readout.failed()) {
        prompt.information(parent, readout.reply.text(kRefusalMessageBytes));
        return false;
    }
    const InvoiceDataRecord* reversed = reversedRecord(readout, number);
    if (!code.isEmpty())
        return chosenIsReversed(prompt, sql, machineNo, number, code, reversed, parent);
    return typedIsReversed(prompt, sql, machineNo, number, reversed, invoice, parent);
}

} // namespace talvane
