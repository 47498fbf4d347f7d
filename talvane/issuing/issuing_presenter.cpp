// SPDX-License-Identifier: MIT
#include "issuing_presenter.h"

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/gbk.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "invoice_commit.h"
#include "invoice_printer.h"

namespace talvane {

namespace {

// Byte limit for the device's reply text shown when the number or code read fails; the time read
// uses the shorter kTimeMessageBytes.
constexpr qsizetype kInvoiceMessageBytes = 30;
constexpr qsizetype kTimeMessageBytes = 20;
// The device's invoice code is cut to its first twenty characters before it goes on the invoice.
constexpr int kCodeChars = 20;

} // namespace

// Each number field is parsed only when its trimmed text is not empty, so an empty field keeps
// InvoiceLine's default. One field that fails to parse drops the whole line, and setLines then
// refuses all lines. The tax item is trimmed; the name and unit are kept as typed.
std::optional<InvoiceLine> EntryLine(const TypedLine& typed)
{
    InvoiceLine line;
    line.name = typed.name;
    line.unit = typed.unit;
    line.taxItem = typed.taxItem.trimmed();
    line.productNo = typed.productNo;
    if (!typed.quantity.trimmed().isEmpty()) {
        line.quantity = InvoiceQuantity::parse(typed.quantity);
        if (!line.quantity)
            return std::nullopt;
    }
    if (!typed.price.trimmed().isEmpty()) {
        line.price = ParseTypedPrice(typed.price);
        if (!line.price)
            return std::nullopt;
    }
    // Unlike the quantity and price, which stay optional, a parsed amount is stored as a plain
    // value.
    if (!typed.amount.trimmed().isEmpty()) {
        const auto amount = ParseTypedAmount(typed.amount);
        if (!amount)
            return std::nullopt;
        line.amount = *amount;
    }
    return line;
}

IssuingPresenter::IssuingPresenter(AppServices& services, Session& session, InvoiceForm form, QWidget* view)
    : services_(services), session_(session), view_(view)
{
    invoice_.form = form;
}

bool IssuingPresenter::prepareNumber()
{
    // Training mode takes the number and code from the session and never asks the device.
    if (session_.training()) {
        const int counter = session_.trainingCounter();
        // Only a counter above the limit is refused; a counter equal to kTrainingInvoiceLimit is
        // still issued.
        if (counter > kTrainingInvoiceLimit) {
            services_.prompt.information(view_, QStringLiteral("发票已经用完"));
            return false;
        }
        invoice_.number = PadLeft(QString::number(counter), QStringLiteral("0"), 7);
        invoice_.code = session_.trainingCode();
        return true;
    }
    const CurrentInvoiceResult current = services_.device.readCurrentInvoice();
    if (!current.is(CurrentInvoiceOutcome::Ready)) {
        services_.prompt.information(view_, current.reply.text(kInvoiceMessageBytes));
        return false;
    }
    invoice_.number = current.invoiceNo;
    const InvoiceCodeResult code = services_.device.readInvoiceCode();
    // A missing code does not stop issuing: the device's message is shown, the code is emptied and
    // the result is still true.
    if (code.failed()) {
        services_.prompt.information(view_, code.reply.text(kInvoiceMessageBytes));
        invoice_.code.clear();
        return true;
    }
    invoice_.code = code.invoiceCode.left(kCodeChars);
    return true;
}

bool IssuingPresenter::prepareSeller()
{
    const Seller seller = ReadSeller(services_, session_, view_);
    invoice_.payee = seller.name;
    invoice_.taxNumber = seller.taxNo;
    // Either a name or a tax number is enough; both fields are set from the seller even when the
    // result is false.
    return !seller.name.isEmpty() || !seller.taxNo.isEmpty();
}

bool IssuingPresenter::prepareTime()
{
    const DeviceTimeResult time = services_.device.readDeviceTime();
    if (time.failed()) {
        services_.prompt.information(view_, time.reply.text(kTimeMessageBytes));
        return false;
    }
    invoice_.issueTime = time.time;
    return true;
}

void IssuingPresenter::prepareOperator() { invoice_.operatorName = session_.operatorName(); }

void IssuingPresenter::prepareMachineNo()
{
    // The program holds the machine number as the invoice shows it (twelve characters).
    invoice_.machineNo = session_.machineNo();
}

void IssuingPresenter::startNext()
{
    // Only the form, the kind and the returned invoice's number and code carry over. Number, code,
    // payer, lines and times start empty, so the prepare calls must run again before the next
    // issue.
    Invoice next;
    next.form = invoice_.form;
    next.kind = invoice_.kind;
    next.returnedNo = invoice_.returnedNo;
    next.returnedCode = invoice_.returnedCode;
    invoice_ = next;
}

void IssuingPresenter::setReturn(const QString& returnedNo, const QString& returnedCode)
{
    invoice_.kind = InvoiceKind::Return;
    invoice_.returnedNo = returnedNo.trimmed();
    invoice_.returnedCode = returnedCode.trimmed();
}

bool IssuingPresenter::setLines(const std::vector<TypedLine>& typed)
{
    // All or nothing: the lines are built into a local vector, so the first unreadable line
    // returns before invoice_.lines is touched.
    std::vector<InvoiceLine> lines;
    for (const TypedLine& t : typed) {
        const auto line = EntryLine(t);
        if (!line)
            return false;
        lines.push_back(*line);
    }
    invoice_.lines = std::move(lines);
    return true;
}

IssuingPresenter::IssueOutcome IssuingPresenter::issue()
{
    InvoiceCommit commit(services_, session_, view_);
    commit.loadPaperNotice = loadPaperNotice_;
    // An invoice that an earlier run issued but did not store is stored before the next one; while that fails
    // (the database or the recovery has said why), no further invoice is issued.
    if (!session_.training()) {
        // Recovery runs before every issue outside training, so an invoice left unstored is
        // settled before a new number is used.
        const RecoveryOutcome recovery = commit.recover();
        if (!RecoveryAllowsIssuing(recovery))
            return IssueOutcome::Stopped;
        // The invoice the earlier run left may have taken the number the form shows.
        if (recovery != RecoveryOutcome::Nothing && !prepareNumber())
            return IssueOutcome::Stopped;
    }
    if (session_.training()) {
        // Training skips both the recovery and the device commit; the training commit's result
        // becomes the shown invoice.
        invoice_ = commit.trainingCommit(invoice_);
        return IssueOutcome::Issued;
    }
    const CommitResult result = commit.commit(invoice_);
    switch (result.outcome) {
    case CommitOutcome::Stored:
    // A failed store still takes the sealed invoice, because the device has already sealed it; the
    // recovery stores its rows later.
    case CommitOutcome::StoreFailed:
        invoice_ = result.sealed;
        return result.outcome == CommitOutcome::Stored ? IssueOutcome::Issued : IssueOutcome::NotStored;
    case CommitOutcome::NumberChanged:
        // The outcome is NumberChanged whether or not this re-read succeeds; a failed read has
        // already shown its message.
        prepareNumber();
        return IssueOutcome::NumberChanged;
    case CommitOutcome::Refused:
    case CommitOutcome::StageFailed:
        break;
    }
    return IssueOutcome::Stopped;
}

} // namespace talvane
