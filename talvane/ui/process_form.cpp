// SPDX-License-Identifier: MIT
#include "process_form.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace talvane {
namespace {

std::function<void()>& cancelAction()
{
    static std::function<void()> action;
    return action;
}

} // namespace

void Tfrm_process::setCancelAction(std::function<void()> action) { cancelAction() = std::move(action); }

Tfrm_process::Tfrm_process(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), spinner_(new QLabel(this)),
      cancel_(new QPushButton(QStringLiteral("取消"), this)), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("frm_process"));
    // The one window that takes the operator's input while a device command waits (see the device layer).
    setProperty("takesInputWhileWaiting", true);
    cancel_->setObjectName(QStringLiteral("btn_cancel"));
    connect(cancel_, &QPushButton::clicked, this, [] {
        if (cancelAction())
            cancelAction()();
    });
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    auto* text = new QLabel(QStringLiteral("正在进行处理................."), panel);
    text->setObjectName(QStringLiteral("Label1"));
    spinner_->setObjectName(QStringLiteral("Label2"));
    spinner_->setMinimumWidth(12);
    auto* inner = new QHBoxLayout(panel);
    inner->addWidget(text);
    inner->addWidget(spinner_);
    inner->addSpacing(8);
    inner->addWidget(cancel_);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, &Tfrm_process::tick);
}

QString Tfrm_process::spinnerText(int counter)
{
    static const char* const frames[] = {"/", "-", "\\", "\\", "|", "/"};
    return QString::fromLatin1(frames[counter % 6]);
}

void Tfrm_process::showBusy()
{
    // A read-out that shows its own progress, with its cancel button, already tells the operator that the program
    // works; the busy window would only cover it, and blink at every packet.
    if (const QWidget* modal = QApplication::activeModalWidget(); modal && modal->property("showsProgress").toBool())
        return;
    centreOnParent();
    show();
    raise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tfrm_process::hideBusy() { hide(); }

// Over the middle of the main window, where the operator looks, wherever that window stands on the screen.
void Tfrm_process::centreOnParent()
{
    adjustSize();
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    move(frame.topLeft());
}

void Tfrm_process::showEvent(QShowEvent* event)
{
    counter_ = 0;
    spinner_->setText(spinnerText(counter_));
    timer_->start();
    QWidget::showEvent(event);
}

void Tfrm_process::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

void Tfrm_process::tick()
{
    ++counter_;
    spinner_->setText(spinnerText(counter_));
}

} // namespace talvane
