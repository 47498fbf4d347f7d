// SPDX-License-Identifier: MIT
#include "inspection_data_form.h"

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/gbk.h"
#include "core/prompt_service.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Number of leading bytes of a device reply that are turned into the text shown to the inspector,
// both for a refused write and for a refused card.
constexpr qsizetype kMessageBytes = 30;

// Builds a calendar date field shown as year-month-day; the constructor uses it for both ends of
// the period, one month before today and today.
QDateEdit* datePicker(const char* name, const QDate& date, QWidget* parent)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

// The device names a card of the wrong kind with its status 88.
bool wrongCardType(const DeviceReply& reply) { return reply.message.left(7) == toGbk(QStringLiteral("代码:88")); }

} // namespace

// Lays out the two dates, the wrapping message label, both buttons and a status bar with one
// panel; the Session is not kept.
Tfrmcheckdata::Tfrmcheckdata(AppServices& services, Session&, QWidget* parent)
    : QWidget(parent), services_(services), dtstart(datePicker("dtstart", QDate::currentDate().addMonths(-1), this)),
      dtend(datePicker("dtend", QDate::currentDate(), this)),
      BitBtn1(new QPushButton(QStringLiteral("稽查明细"), this)), s_info(new QLabel(this)),
      st_bar_panel0(new QLabel(this))
{
    setObjectName(QStringLiteral("frmcheckdata"));
    setWindowTitle(QStringLiteral("稽查明细数据"));

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("起始时间"), dtstart);
    fields->addRow(QStringLiteral("终止时间"), dtend);

    s_info->setObjectName(QStringLiteral("s_info"));
    s_info->setWordWrap(true);
    // Two lines of room, so a device message that wraps does not make the window grow.
    s_info->setMinimumHeight(s_info->fontMetrics().height() * 2);

    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    auto* back = new QPushButton(QStringLiteral("返   回"), this);
    back->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrmcheckdata::BitBtn1Click);
    connect(back, &QPushButton::clicked, this, &Tfrmcheckdata::BitBtn2Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(back);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("st_bar"));
    status->setSizeGripEnabled(false);
    st_bar_panel0->setObjectName(QStringLiteral("st_bar_panel0"));
    status->addWidget(st_bar_panel0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(s_info);
    layout->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(status);
    setMinimumWidth(360);
}

// While busy_ is set, any close request is ignored, so the window stays open through the blocking
// exchange with the device.
void Tfrmcheckdata::closeEvent(QCloseEvent* event)
{
    if (busy_)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void Tfrmcheckdata::setStatus(const QString& text) { st_bar_panel0->setText(text); }

// Re-enables the start button and clears busy_; every path out of BitBtn1Click goes through it,
// and the NoSpaceOnCard path calls it before close() so that close is not refused.
void Tfrmcheckdata::finish()
{
    BitBtn1->setEnabled(true);
    busy_ = false;
}

// The form is marked busy and the button disabled first, so neither a second start nor a close
// gets in during the device calls; then the period is checked, the write runs, and each outcome
// chooses its message.
void Tfrmcheckdata::BitBtn1Click()
{
    busy_ = true;
    BitBtn1->setEnabled(false);
    s_info->clear();
    // A period whose end precedes its start is stopped before the device is asked; equal days
    // pass.
    if (dtend->date() < dtstart->date()) {
        s_info->setText(QStringLiteral("终止日期大于起始日期！"));
        finish();
        return;
    }
    setStatus({});
    setStatus(QStringLiteral("开始稽查数据"));
    // Both days are passed as they are shown in the fields.
    const auto result = services_.device.writeInspectionData(dtstart->date(), dtend->date());
    switch (result.outcome) {
    case InspectionOutcome::Done:
        s_info->setText(QStringLiteral("稽查数据成功！"));
        break;
    case InspectionOutcome::NoSpaceOnCard:
        services_.prompt.information(this, QStringLiteral("卡没有空间.请换卡重新稽查!"));
        // The window closes at once; it must not refuse that as busy.
        finish();
        close();
        return;
    case InspectionOutcome::CardFull:
        // Only a write completed across cards counts as success; an ended change keeps the message
        // changeCards left (or none) and goes on to the common end with "稽查完成".
        if (changeCards() == CardChange::Written) {
            s_info->setText(QStringLiteral("稽查成功"));
            finish();
            return;
        }
        break;
    case InspectionOutcome::Failed:
    case InspectionOutcome::PinNeeded:
        // Every refusal is shown in the device's words, the password request too.
        s_info->setText(result.reply.text(kMessageBytes).trimmed());
        break;
    }
    // Done, Failed, PinNeeded and an ended card change all end here.
    finish();
    setStatus(QStringLiteral("稽查完成"));
}

// The card is full: the inspector puts in the next card until the device has written everything, the device
// refuses a card, or the inspector gives up. Anything but a complete write ends with stop_sendCmd, so the device
// drops the write it keeps waiting for a card.
Tfrmcheckdata::CardChange Tfrmcheckdata::changeCards()
{
    const QString full = QStringLiteral("卡已经满请换卡");
    // Each round asks the inspector for another card; declining leaves the loop, and a new card
    // that is also full only asks again.
    while (services_.prompt.confirm(this, full)) {
        const auto change = services_.device.changeCard();
        if (change.is(ChangeCardOutcome::Done))
            return CardChange::Written;
        if (change.is(ChangeCardOutcome::CardFull))
            continue;
        // A reply beginning with the device's code 88 gets the fixed wrong-card message; any other
        // refusal is shown as the reply's first 30 bytes, trimmed.
        services_.prompt.information(this, wrongCardType(change.reply) ? QStringLiteral("卡类型不匹配.请换卡重新稽查")
                                                                       : change.reply.text(kMessageBytes).trimmed());
        services_.device.stopSend();
        return CardChange::Ended;
    }
    // Reached only when the inspector declines to put in another card.
    services_.device.stopSend();
    s_info->setText(QStringLiteral("稽查已取消"));
    return CardChange::Ended;
}

void Tfrmcheckdata::BitBtn2Click() { close(); }

} // namespace talvane
