// SPDX-License-Identifier: MIT
#include "clock_adjust_form.h"

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/prompt_service.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <utility>

namespace talvane {

namespace {

// Device replies are shown as at most 30 bytes of their text.
constexpr qsizetype kMessageBytes = 30;

} // namespace

Tfrmadjusttime::Tfrmadjusttime(AppServices& services, Session&, QWidget* parent)
    : QWidget(parent), services_(services), edtnowtime(new QLineEdit(this)), dttime(new QTimeEdit(this)),
      bitadjust(new QPushButton(QStringLiteral("调整"), this))
{
    setObjectName(QStringLiteral("frmadjusttime"));
    setWindowTitle(QStringLiteral("调整时间"));

    edtnowtime->setObjectName(QStringLiteral("edtnowtime"));
    edtnowtime->setReadOnly(true);
    // "yyyy-mm-dd hh:mm" must show whole.
    edtnowtime->setMinimumWidth(edtnowtime->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 24);
    dttime->setObjectName(QStringLiteral("dttime"));
    dttime->setDisplayFormat(QStringLiteral("HH:mm"));
    dttime->setTime(QTime::currentTime());
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("税控器现时间："), edtnowtime);
    fields->addRow(QStringLiteral("调 整 后时间："), dttime);

    bitadjust->setObjectName(QStringLiteral("bitadjust"));
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("bitreturn"));
    connect(bitadjust, &QPushButton::clicked, this, &Tfrmadjusttime::bitadjustClick);
    connect(back, &QPushButton::clicked, this, &Tfrmadjusttime::bitreturnClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bitadjust);
    buttons->addWidget(back);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);
}

void Tfrmadjusttime::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // std::exchange returns the old flag, so FormShow reads the device only on the first show, not
    // when the window is shown again.
    if (!std::exchange(shown_, true))
        FormShow();
}

void Tfrmadjusttime::closeEvent(QCloseEvent* event)
{
    // While running_ is set by a device call, a close request is ignored.
    if (running_)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void Tfrmadjusttime::FormShow()
{
    // running_ covers the device read, so closeEvent refuses to close the window during it.
    running_ = true;
    const DeviceTimeResult now = services_.device.readDeviceTime();
    running_ = false;
    // On failure the device's reply is shown, and the current-time field stays as it was.
    if (now.failed())
        services_.prompt.information(this, now.reply.text(kMessageBytes).trimmed());
    else
        edtnowtime->setText(now.time);
}

void Tfrmadjusttime::bitadjustClick()
{
    running_ = true;
    // The button is disabled during the call, so it cannot start a second adjustment; it is
    // enabled again before the outcome is shown.
    bitadjust->setEnabled(false);
    const auto result = services_.device.adjustTime(dttime->time());
    bitadjust->setEnabled(true);
    running_ = false;
    if (result.is(AdjustTimeOutcome::Done))
        services_.prompt.information(this, QStringLiteral("调整时间成功！"));
    else
        // A refusal (including the device's request for a password) is said in the device's words; saying
        // nothing would leave the inspector believing the clock was set.
        services_.prompt.information(this, result.reply.text(kMessageBytes).trimmed());
}

// close() goes through closeEvent, so "返回" does nothing while a device call is running.
void Tfrmadjusttime::bitreturnClick() { close(); }

} // namespace talvane
