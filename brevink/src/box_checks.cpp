// SPDX-License-Identifier: MIT
#include "box_checks.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

namespace brevink {

// Trimming comes before the conversion, and toInt reports failure through ok. With most = 1000, "
// 250 " gives 250, while "0", "-3", "1001", "12.5" and "" all give nothing.
std::optional<int> positiveWhole(const QString& text, int most)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value <= 0 || value > most)
        return std::nullopt;
    return value;
}

void moveFocusOn(QWidget& field)
{
    // The synthetic Tab goes straight to the field, so Qt's own Tab handling moves the focus along
    // the tab chain, just as a real Tab key would.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(&field, &tab);
}

LeaveCheck::LeaveCheck(QLineEdit& box, std::function<bool()> check, QObject* parent)
    : QObject(parent), box_(box), check_(std::move(check))
{
    box_.installEventFilter(this);
}

bool LeaveCheck::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other object pass untouched.
    if (watched != &box_)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            moveFocusOn(box_);
            // Swallowing Enter means the line edit never sees it.
            return true;
        }
        return false;
    }
    // While check_ runs, a refusal's message box takes the focus away from the box again;
    // checking_ keeps that second FocusOut from queuing another check.
    if (event->type() != QEvent::FocusOut || checking_)
        return false;
    // Losing the focus to a message box or another window is no leaving of the box.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return false;
    // This is the widget that is receiving the focus.
    QWidget* next = QApplication::focusWidget();
    if (next && std::find(exempt_.begin(), exempt_.end(), next) != exempt_.end())
        return false;
    // The message box must not open inside the focus change itself.
    QTimer::singleShot(0, this, [this] {
        // A box that has been hidden, as when its window closes, is not checked.
        if (checking_ || !box_.isVisible())
            return;
        checking_ = true;
        if (!check_())
            box_.setFocus(Qt::OtherFocusReason);
        checking_ = false;
    });
    return false;
}

} // namespace brevink
