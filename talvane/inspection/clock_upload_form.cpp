// SPDX-License-Identifier: MIT
#include "clock_upload_form.h"

#include "core/app_services.h"
#include "core/device_facade.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace talvane {

TForm1::TForm1(AppServices& services, Session&, QWidget* parent)
    : QWidget(parent), services_(services), Panel1(new QLabel(this)), Timer1(new QTimer(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("时间上传"));

    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setAlignment(Qt::AlignCenter);
    QFont font = Panel1->font();
    font.setBold(true);
    // The panel's font is bold and 1.5 times the inherited point size.
    font.setPointSizeF(font.pointSizeF() * 1.5);
    Panel1->setFont(font);
    Panel1->setStyleSheet(QStringLiteral("color: red;"));
    // Room for "yyyy-mm-dd hh:mm:ss" in the panel's font.
    Panel1->setMinimumSize(QFontMetrics(font).horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 32,
                           QFontMetrics(font).height() * 2);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    // A tick once a second (1000 ms) while the timer runs.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const QString& text, void (TForm1::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button("Button1", QStringLiteral("上传"), &TForm1::Button1Click);
    button("Button2", QStringLiteral("停止"), &TForm1::Button2Click);
    button("Button3", QStringLiteral("退出"), &TForm1::Button3Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1, 1);
    layout->addLayout(buttons);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The timer is stopped first so no new read starts. If a read is still running, the close is
    // ignored, and the operator closes again once it has finished.
    Timer1->stop();
    // A read in progress finishes first; the window goes afterwards.
    if (reading_)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

// start() on a running timer restarts its one-second interval.
void TForm1::Button1Click() { Timer1->start(); }

void TForm1::Button2Click() { Timer1->stop(); }

void TForm1::Button3Click()
{
    Timer1->stop();
    close();
}

void TForm1::Timer1Timer()
{
    // A tick that comes while the read of the last one still waits is skipped.
    if (reading_)
        return;
    // reading_ is set around the device read, so a tick or a close request that arrives meanwhile
    // does not start another read.
    reading_ = true;
    const AllTimeResult now = services_.device.readAllTime();
    reading_ = false;
    // A failed read shows no message; the panel keeps the last time that was read.
    if (!now.failed())
        Panel1->setText(now.time);
}

} // namespace talvane
