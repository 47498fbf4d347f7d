// SPDX-License-Identifier: MIT
#include "invoice_use_info_form.h"

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/prompt_service.h"
#include "core/session.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <utility>

namespace talvane {

namespace {

// How many bytes of a device reply are read as its message text, for every prompt below that shows
// the device's own words; the text is trimmed after that cut.
constexpr qsizetype kMessageBytes = 30;

// Both date fields start at today's date and show a calendar popup; the object name is set from
// `name` so each field can be found by name.
QDateEdit* datePicker(const char* name, QWidget* parent)
{
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

// The two prompts the card-change loop shows between cards, shared so that writeUseInfo,
// writeWithPassword and changeCards word them the same.
QString cardFull() { return QStringLiteral("卡已经满请换卡"); }
QString insertUserCard() { return QStringLiteral("插入用户卡"); }

} // namespace

// The date fields and the write button are built in the initializer list with the form as parent.
// They are members because BitBtn1Click reads the dates and disables the button while a write
// runs. The back button is only a local.
Tfrm_inputuseinfo::Tfrm_inputuseinfo(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), dtstart(datePicker("dtstart", this)),
      dtend(datePicker("dtend", this)), BitBtn1(new QPushButton(QStringLiteral("写使用信息"), this))
{
    setObjectName(QStringLiteral("frm_inputuseinfo"));
    setWindowTitle(QStringLiteral("写入发票使用信息"));

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("起始时间"), dtstart);
    fields->addRow(QStringLiteral("终止时间"), dtend);

    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    auto* back = new QPushButton(QStringLiteral("返   回"), this);
    back->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrm_inputuseinfo::BitBtn1Click);
    connect(back, &QPushButton::clicked, this, &Tfrm_inputuseinfo::BitBtn2Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(back);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(320);
}

// running_ is true only inside BitBtn1Click. A close that arrives during the write is ignored, for
// instance through the event loop of a modal prompt or the password dialog. The form stays open
// until the whole device exchange, card changes included, has returned.
void Tfrm_inputuseinfo::closeEvent(QCloseEvent* event)
{
    if (running_)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void Tfrm_inputuseinfo::BitBtn1Click()
{
    // Only a start after the end is refused. Equal dates pass, so a one-day period such as
    // 2024-05-01 to 2024-05-01 is written.
    if (dtstart->date() > dtend->date()) {
        services_.prompt.information(this, QStringLiteral("起始时间大于终止时间"));
        return;
    }
    // The flag and the disabled button cover the whole exchange, every prompt and card change
    // included. A second click cannot start a write while one is waiting for the operator.
    running_ = true;
    BitBtn1->setEnabled(false);
    writeUseInfo();
    BitBtn1->setEnabled(true);
    running_ = false;
}

void Tfrm_inputuseinfo::writeUseInfo()
{
    // The device's outcome alone picks the reaction. The dates are passed as picked, after the
    // order check above.
    const auto result = services_.device.writeInvoiceInfo(dtstart->date(), dtend->date());
    switch (result.outcome) {
    // The device refused. Its reply text is the only explanation shown.
    case InvoiceInfoOutcome::Failed:
        services_.prompt.information(this, result.reply.text(kMessageBytes).trimmed());
        return;
    case InvoiceInfoOutcome::Written:
        services_.prompt.information(this, QStringLiteral("写数据成功！"));
        return;
    // No password is involved yet, so changeCards is given none. "成功" appears only when the device
    // reports everything written. On "取消", changeCards has already stopped the device and nothing
    // more is shown.
    case InvoiceInfoOutcome::CardFull:
        if (changeCards(cardFull(), std::nullopt))
            services_.prompt.information(this, QStringLiteral("成功"));
        return;
    // The device wants the identity password before it writes.
    case InvoiceInfoOutcome::PinNeeded:
        writeWithPassword();
        return;
    }
}

void Tfrm_inputuseinfo::writeWithPassword()
{
    QVariantMap results;
    // The password comes from the modal "frmpass" window. Any result other than Accepted ends here
    // with a failure message, and nothing is sent to the device.
    if (session_.windows().runModal(QStringLiteral("frmpass"), {}, &results) != QDialog::Accepted) {
        services_.prompt.information(this, QStringLiteral("稽查数据失败"));
        return;
    }
    // A missing "password" entry gives an empty string, which is still sent to verifyPin.
    const QString password = results.value(QStringLiteral("password")).toString();
    const auto pin = services_.device.verifyPin(password);
    // An accepted password means the write went through on the current card. A full card leads
    // into the card loop. Any other answer shows the device's text.
    if (pin.is(VerifyPinOutcome::Accepted))
        services_.prompt.information(this, QStringLiteral("写数据成功"));
    else if (pin.is(VerifyPinOutcome::CardFull)) {
        // The password is handed on, so the loop can answer the device again on the next card
        // without asking the operator.
        if (changeCards(cardFull(), password))
            services_.prompt.information(this, QStringLiteral("成功"));
    } else
        services_.prompt.information(this, pin.reply.text(kMessageBytes).trimmed());
}

// The operator changes the card after each prompt until the device has written everything (true). "取消" gives
// up: stop_sendCmd tells the device to drop the write it keeps waiting for a card (false). After a password, the
// device may ask for it again on the next card, and gets it without a new prompt.
bool Tfrm_inputuseinfo::changeCards(const QString& firstPrompt, const std::optional<QString>& password)
{
    // prompt is what the operator sees next. ask says whether to show it before the next
    // changeCard. reverified records whether an accepted password has already skipped one prompt
    // since the operator last answered.
    QString prompt = firstPrompt;
    bool ask = true;
    bool reverified = false;
    for (;;) {
        // Cancelling the prompt is the only way out besides Done. stopSend runs first so the
        // device is not left waiting for a card.
        if (ask && !services_.prompt.confirm(this, prompt)) {
            services_.device.stopSend();
            return false;
        }
        // Every round prompts again unless the overwrite branch below clears ask.
        ask = true;
        const auto change = services_.device.changeCard();
        if (change.is(ChangeCardOutcome::Done))
            return true;
        // Another full card: the operator is asked for the next one with the same card-full text.
        if (change.is(ChangeCardOutcome::CardFull)) {
            prompt = cardFull();
        } else if (!password || change.is(ChangeCardOutcome::PinNeeded)) {
            prompt = insertUserCard();
        } else if (change.is(ChangeCardOutcome::OverwriteAsked)) {
            // The stored password is sent again for the card now in the device.
            const auto again = services_.device.verifyPin(*password);
            // Straight on with an accepted password, once: a device that keeps asking gets the operator's say.
            ask = again.failed() || std::exchange(reverified, true);
            prompt = again.failed() ? again.reply.text(kMessageBytes).trimmed() : insertUserCard();
            // A failed verify with no text of its own still gets a prompt the operator can act on.
            if (prompt.isEmpty())
                prompt = insertUserCard();
            // continue skips the reset below, so reverified carries over between consecutive
            // overwrite requests.
            continue;
        } else {
            // Where the loop would repeat without a word, the device's own words say what is wrong.
            prompt = change.reply.text(kMessageBytes).trimmed();
            if (prompt.isEmpty())
                prompt = insertUserCard();
        }
        // Any round that went to the operator for another reason resets reverified. A later
        // overwrite request then gets one unprompted try again.
        reverified = false;
    }
}

// Goes through closeEvent, so it does nothing while a write is running.
void Tfrm_inputuseinfo::BitBtn2Click() { close(); }

} // namespace talvane
