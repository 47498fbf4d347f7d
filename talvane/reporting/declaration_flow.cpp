// SPDX-License-Identifier: MIT
#include "declaration_flow.h"

#include "core/app_services.h"
#include "core/data_module.h"
#include "core/dialog_runner.h"
#include "core/gbk.h"
#include "core/last_invoicing_date.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/sql.h"
#include "core/window_registry.h"
#include "declaration_dates.h"
#include "declaration_dialogs.h"

#include <exception>

namespace talvane {

namespace {

// Device text is cut at 30 bytes.
constexpr qsizetype kMessageBytes = 30;
// The format that both the device's date text and the end date passed to the device use.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// The device's message buffer begins with this text (compared byte for byte in GBK).
bool messageBegins(const DeviceReply& reply, const char16_t* text)
{
    // The text is converted to GBK and compared against the raw message bytes. So it matches only
    // when the device's message starts with exactly these characters.
    return reply.message.startsWith(toGbk(QString::fromUtf16(text)));
}

} // namespace

DeclarationFlow::DeclarationFlow(AppServices& services, Session& session, QWidget* parent)
    : services_(services), session_(session), parent_(parent)
{
}

bool DeclarationFlow::declare(Kind kind)
{
    // Kind and result are reset on each call; declared_ is what declareUntil finally returns.
    kind_ = kind;
    declared_ = false;
    if (kind == Kind::Normal) {
        const std::optional<QString> end = normalEndDate();
        return end && declareUntil(*end);
    }
    // A natural-month declaration that goes wrong in an unforeseen way still tells the operator to try again.
    try {
        // Only this path is guarded. An exception here takes down the busy window before the retry
        // message shows.
        const std::optional<QString> end = naturalMonthEndDate();
        return end && declareUntil(*end);
    } catch (const std::exception&) {
        busy(false);
        say(QStringLiteral("申报失败.请重新申报"));
        return false;
    }
}

std::optional<QDate> DeclarationFlow::lastInvoicingDate()
{
    // No date when the card gives no text, or text that does not parse.
    const std::optional<QString> text = LastInvoicingDate(services_.device);
    if (!text)
        return std::nullopt;
    const QDate date = DeviceDate(*text);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QString> DeclarationFlow::naturalMonthEndDate()
{
    DeviceFacade& device = services_.device;
    // The busy window stays up through both device reads; deviceFailed and say take it down on
    // failure.
    busy(true);
    const DeviceTimeResult time = device.readDeviceTime();
    if (time.failed()) {
        deviceFailed(time.reply);
        return std::nullopt;
    }
    const DeclareStartResult start = device.readDeclareStart();
    if (start.failed()) {
        deviceFailed(start.reply);
        return std::nullopt;
    }
    const QDate today = DeviceDate(time.time);
    const QDate periodStart = DeviceDate(start.startDate);
    if (!today.isValid() || !periodStart.isValid()) {
        say(QStringLiteral("申报失败.请重新申报"));
        return std::nullopt;
    }
    // The end date is computed before the pending question, and a pending declaration's own end
    // date replaces it.
    QString end = NaturalMonthEndDate(today, periodStart, lastInvoicingDate()).toString(kDateFormat);

    const Pending pending = askPending();
    if (pending.stop)
        return std::nullopt;
    if (pending.endDate)
        end = *pending.endDate;
    return end;
}

std::optional<QString> DeclarationFlow::normalEndDate()
{
    DeviceFacade& device = services_.device;
    busy(true);
    const DeviceTimeResult time = device.readDeviceTime();
    if (time.failed()) {
        deviceFailed(time.reply);
        return std::nullopt;
    }
    const DeclareStartResult start = device.readDeclareStart();
    if (start.failed()) {
        deviceFailed(start.reply);
        return std::nullopt;
    }
    // Here the pending question comes before the dates are parsed, so a pending declaration goes
    // ahead even when the device's date text would not parse.
    const Pending pending = askPending();
    if (pending.stop)
        return std::nullopt;
    if (pending.endDate)
        return pending.endDate;

    const QDate today = DeviceDate(time.time);
    const QDate periodStart = DeviceDate(start.startDate);
    if (!today.isValid() || !periodStart.isValid()) {
        say(QStringLiteral("申报失败.请重新申报"));
        return std::nullopt;
    }
    const QDate latest = LatestNormalEndDate(today, periodStart, lastInvoicingDate());
    // Preset to the latest allowed date. Closing it without "确定" ends the flow with no message.
    TForm11 dialog(services_, session_, parent_);
    dialog.setEndDate(latest);
    if (services_.dialogs.run(dialog) != QDialog::Accepted)
        return std::nullopt;
    // Checked after closing: a date before the period start, or after the latest date, gets
    // "截至日期错误".
    if (!NormalEndDateAllowed(dialog.endDate(), periodStart, latest)) {
        say(QStringLiteral("截至日期错误"));
        return std::nullopt;
    }
    return dialog.endDate().toString(kDateFormat);
}

DeclarationFlow::Pending DeclarationFlow::askPending()
{
    const PendingDeclarationResult pending = services_.device.readPendingDeclaration();
    if (pending.failed()) {
        deviceFailed(pending.reply);
        // A device failure stops the flow after its message.
        return {true, std::nullopt};
    }
    // The busy window goes down before the confirm box can show.
    busy(false);
    // Nothing pending: a default Pending, so the caller goes on with its own date.
    if (!pending.pending)
        return {};
    if (!services_.prompt.confirm(parent_, QStringLiteral("是否申报上次申报记录?")))
        return {true, std::nullopt};
    // If the device gave no pending end date, the caller keeps its own.
    return {false, pending.endDate};
}

bool DeclarationFlow::declareUntil(const QString& endDate)
{
    // The dialog has no close box: Esc is the operator's only way to say no, and nothing may be declared then.
    TForm3 mediumDialog(services_, session_, parent_);
    if (services_.dialogs.run(mediumDialog) != QDialog::Accepted)
        return false;
    const DeviceFacade::DeclarationMedium medium = mediumDialog.medium();

    // A natural-month declaration shows the busy window while the medium is chosen. A normal one
    // shows it only from the declare step on.
    if (kind_ == Kind::NaturalMonth)
        busy(true);
    const CommandResult chosen = services_.device.chooseMedium(medium);
    if (chosen.failed()) {
        deviceFailed(chosen.reply);
        return false;
    }
    busy(true);
    // The busy window goes down right after, so any message below stands alone.
    const DeviceResult<DeclareOutcome> declared = services_.device.declareTax(endDate);
    busy(false);
    switch (declared.outcome) {
    case DeclareOutcome::Done:
        say(QStringLiteral("处理成功"));
        declared_ = true;
        break;
    case DeclareOutcome::CardFull:
        // A full card: the operator is asked for another card before any change.
        cardDialogue(Step::AskForCard, false);
        break;
    case DeclareOutcome::InsertDetailCard:
        say(QStringLiteral("请插入明细卡!!"));
        // For the detail card the change loop starts at once with detail set, so its success
        // completes the declaration.
        cardDialogue(Step::ChangeCard, true);
        break;
    case DeclareOutcome::OverwriteAsked:
        cardDialogue(Step::AskOverwrite, false);
        break;
    case DeclareOutcome::Failed:
    case DeclareOutcome::PinNeeded:
        deviceFailed(declared.reply);
        break;
    }
    busy(false);
    // After a successful declaration onto the removable disk, the "Form2" window opens modally
    // with diskOnly set.
    if (declared_ && medium == DeviceFacade::DeclarationMedium::RemovableDisk)
        session_.windows().runModal(QStringLiteral("Form2"), {{QStringLiteral("diskOnly"), true}}, nullptr);
    return declared_;
}

void DeclarationFlow::cardDialogue(Step step, bool detail)
{
    // Runs the card steps as a loop until End, or until Stop, which first tells the device to stop
    // sending. detail is shared with the steps, which may clear it.
    for (;;) {
        switch (step) {
        case Step::ChangeCard: {
            busy(true);
            const DeviceResult<ChangeCardOutcome> changed = services_.device.changeCard();
            busy(false);
            step = afterCardChange(changed, detail);
            break;
        }
        case Step::AskForCard:
            // "Yes" tries another card change; "No" stops the write.
            step = services_.prompt.question(parent_, QString::fromUtf16(kAskForCard)) ? Step::ChangeCard : Step::Stop;
            break;
        case Step::AskOverwrite:
            step = afterOverwriteQuestion(detail);
            break;
        case Step::Stop:
            stopWriting();
            return;
        case Step::End:
            return;
        }
    }
}

DeclarationFlow::Step DeclarationFlow::afterCardChange(const DeviceResult<ChangeCardOutcome>& changed, bool& detail)
{
    switch (changed.outcome) {
    case ChangeCardOutcome::Done:
        say(QStringLiteral("申报成功"));
        // The detail cards complete the declaration; a user card changed for a full one leaves its details to the
        // detail dialog.
        declared_ = detail;
        return Step::End;
    case ChangeCardOutcome::Failed:
        // While writing details, "没有明细数据" shows the device's message and ends the loop; other
        // failures offer another card.
        if (detail && messageBegins(changed.reply, u"没有明细数据")) {
            deviceFailed(changed.reply);
            return Step::End;
        }
        // "代码:88" gets its own message; either way the operator is then asked for another card.
        if (messageBegins(changed.reply, u"代码:88"))
            say(QStringLiteral("卡类型不匹配"));
        else
            deviceFailed(changed.reply);
        return Step::AskForCard;
    case ChangeCardOutcome::CardFull:
        return Step::AskForCard;
    case ChangeCardOutcome::OverwriteAsked:
        return Step::AskOverwrite;
    case ChangeCardOutcome::UserCardWriteError:
        // The message window is used only for a natural-month declaration writing details; other
        // cases get a plain box.
        deviceFailed(changed.reply, detail && kind_ == Kind::NaturalMonth);
        return Step::End;
    case ChangeCardOutcome::PinNeeded:
        // Not an answer the device gives here; treated as a failed card so that the operator may go on or stop.
        deviceFailed(changed.reply);
        return Step::AskForCard;
    }
    // Reached only for a value outside the enum.
    return Step::End;
}

// "Yes" overwrites with the card in the device; "No" declines, and the device either wants another card or
// ends the write.
DeclarationFlow::Step DeclarationFlow::afterOverwriteQuestion(bool& detail)
{
    // Cleared first, so a card changed after this question leaves declared_ false even when the
    // change succeeds.
    detail = false;
    if (services_.prompt.question(parent_, QStringLiteral("是否覆盖卡中已有的申报信息")))
        return Step::ChangeCard;
    const DeviceResult<StopSendOutcome> stopped = services_.device.stopSend();
    // After a decline the device may ask for another card.
    if (stopped.is(StopSendOutcome::CardFull))
        return Step::AskForCard;
    if (stopped.failed())
        deviceFailed(stopped.reply);
    return Step::End;
}

void DeclarationFlow::stopWriting()
{
    busy(true);
    const DeviceResult<StopSendOutcome> stopped = services_.device.stopSend();
    busy(false);
    // Stopping always leaves the declaration undone, whether or not stopSend succeeds.
    declared_ = false;
    if (stopped.failed())
        deviceFailed(stopped.reply);
    else
        plain(QString::fromUtf16(kStopped));
}

bool DeclarationFlow::writeBackTaxPaid()
{
    // The device is written first; the table is touched only after that succeeds.
    const CommandResult written = services_.device.writeBackTaxPaid();
    if (written.failed()) {
        deviceFailed(written.reply);
        return false;
    }
    plain(QStringLiteral("完税标志回写成功！"));
    const Sql sql(services_.data.database(), services_.prompt, parent_);
    // Sets flag to "0" on every row of tb_taxinfo, and returns the update's result.
    return sql.execute(QStringLiteral("update tb_taxinfo set flag = ?"), {QStringLiteral("0")});
}

void DeclarationFlow::busy(bool on)
{
    // setBusy is called only when the state changes, so repeated calls do nothing.
    if (session_.busy() != on)
        session_.setBusy(on);
}

// The message window stands alone: the busy window goes down before it shows.
void DeclarationFlow::say(const QString& text)
{
    busy(false);
    session_.showMessage(text);
}

// A prompt-service box, leaving the busy window as it is.
void DeclarationFlow::plain(const QString& text) { services_.prompt.information(parent_, text); }

void DeclarationFlow::deviceFailed(const DeviceReply& reply, bool inMessageWindow)
{
    busy(false);
    QString text = reply.text(kMessageBytes);
    // An empty reply text gets a fixed communication-failure text instead.
    if (text.isEmpty())
        text = QStringLiteral("与端口设备通讯失败");
    // The session's message window or a prompt box, as the caller picks; either shows only after
    // the busy window is down.
    if (inMessageWindow)
        say(text);
    else
        plain(text);
}

} // namespace talvane
