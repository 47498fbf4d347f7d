// SPDX-License-Identifier: MIT
#include "invoice_surrender_form.h"

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/prompt_service.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Number of leading bytes of a device reply shown as the failure message.
constexpr qsizetype kMessageBytes = 30;
// The password field takes at most 8 characters.
constexpr int kPasswordChars = 8;

QDateEdit* datePicker(const char* name, QWidget* parent)
{
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

} // namespace

// Lays out the password and both days, which start at today, over the two buttons; the Session is
// not kept.
Tfrmreadunitinv::Tfrmreadunitinv(AppServices& services, Session&, QWidget* parent)
    : QWidget(parent), services_(services), edtpassword(new QLineEdit(this)), dtstart(datePicker("dtstart", this)),
      dtend(datePicker("dtend", this)), BitBtn1(new QPushButton(QStringLiteral("确定"), this))
{
    setObjectName(QStringLiteral("frmreadunitinv"));
    setWindowTitle(QStringLiteral("发票缴销"));

    edtpassword->setObjectName(QStringLiteral("edtpassword"));
    edtpassword->setEchoMode(QLineEdit::Password);
    edtpassword->setMaxLength(kPasswordChars);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("密    码："), edtpassword);
    fields->addRow(QStringLiteral("起始时间"), dtstart);
    fields->addRow(QStringLiteral("终止时间"), dtend);

    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrmreadunitinv::BitBtn1Click);
    connect(back, &QPushButton::clicked, this, &Tfrmreadunitinv::BitBtn2Click);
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

void Tfrmreadunitinv::closeEvent(QCloseEvent* event)
{
    // While a write runs, any close request is ignored.
    if (running_)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

// running_ and the disabled button cover the whole exchange, the password step included, so it
// cannot be started twice or closed meanwhile.
void Tfrmreadunitinv::BitBtn1Click()
{
    running_ = true;
    BitBtn1->setEnabled(false);
    writeInvoiceUse();
    BitBtn1->setEnabled(true);
    running_ = false;
}

void Tfrmreadunitinv::writeInvoiceUse()
{
    // One write for the chosen period; each outcome ends in one message, except PinNeeded, which
    // goes on to verifyPassword.
    const auto result = services_.device.writeInvoiceInfo(dtstart->date(), dtend->date());
    switch (result.outcome) {
    case InvoiceInfoOutcome::CardFull:
        services_.prompt.information(this, QStringLiteral("卡已满，请换卡！"));
        return;
    case InvoiceInfoOutcome::PinNeeded:
        // Uses the password already typed in edtpassword; nothing asks for it again.
        verifyPassword();
        return;
    case InvoiceInfoOutcome::Written:
        services_.prompt.information(this, QStringLiteral("写入发票信息成功"));
        return;
    case InvoiceInfoOutcome::Failed:
        services_.prompt.information(this, result.reply.text(kMessageBytes).trimmed());
        return;
    }
}

void Tfrmreadunitinv::verifyPassword()
{
    // Any failure gives the fixed failure message; a result that is neither failed nor CardFull
    // counts as written.
    const auto pin = services_.device.verifyPin(edtpassword->text());
    if (pin.failed())
        services_.prompt.information(this, QStringLiteral("发票写入失败！"));
    else if (pin.is(VerifyPinOutcome::CardFull))
        // The password was taken but the card has no room: nothing was written.
        services_.prompt.information(this, QStringLiteral("卡已满，请换卡！"));
    else
        services_.prompt.information(this, QStringLiteral("写入发票信息成功"));
}

void Tfrmreadunitinv::BitBtn2Click() { close(); }

} // namespace talvane
