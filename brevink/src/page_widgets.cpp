// SPDX-License-Identifier: MIT
#include "page_widgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace brevink {

// The two member pointers name the PrintLayout fields that hold this marker's x and y.
LayoutMarker::LayoutMarker(const QString& caption, int invlayout::PrintLayout::*xColumn,
                           int invlayout::PrintLayout::*yColumn, QWidget* page)
    : QFrame(page), caption_(caption), xColumn_(xColumn), yColumn_(yColumn)
{
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    // Tracking sends moves without a pressed button here too, so hovering emits hovered.
    setMouseTracking(true);
    // Only a click gives focus, and the arrow-key nudges need focus.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("左键拖动；右键输入位置；方向键移动 1 毫米"));
    // selected_ starts false, so a new marker shows the unselected colours.
    paintState();
}

void LayoutMarker::setSelected(bool selected)
{
    selected_ = selected;
    paintState();
}

void LayoutMarker::paintState()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, selected_ ? QColor(0xff, 0xe0, 0x8a) : QColor(0xdc, 0xe9, 0xf7));
    p.setColor(QPalette::WindowText, selected_ ? QColor(0xb0, 0x60, 0x00) : QColor(0x30, 0x50, 0x80));
    setPalette(p);
}

// The press position is relative to the marker; adding the marker's position on the page gives a
// page point. A marker at (30,20) pressed at (5,4) gives (35,24).
QPoint LayoutMarker::pagePoint(const QMouseEvent& event) const { return pos() + event.position().toPoint(); }

void LayoutMarker::mousePressEvent(QMouseEvent* event)
{
    // Any button takes focus, so the arrow keys then move this marker.
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        setCursor(Qt::ClosedHandCursor);
        emit dragStarted(this);
    } else {
        emit positionRequested(this);
    }
    event->accept();
}

void LayoutMarker::mouseMoveEvent(QMouseEvent* event)
{
    // The marker does not move itself while dragging; whoever receives dragMoved decides what
    // happens.
    if (dragging_)
        emit dragMoved(this, pagePoint(*event));
    else
        emit hovered(this);
    event->accept();
}

void LayoutMarker::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the left release ends a drag; releasing another button mid-drag leaves it going.
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
        emit dropped(this, pagePoint(*event));
    }
    event->accept();
}

void LayoutMarker::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        emit nudged(this, -1, 0);
        break;
    case Qt::Key_Right:
        emit nudged(this, 1, 0);
        break;
    case Qt::Key_Up:
        emit nudged(this, 0, -1);
        break;
    case Qt::Key_Down:
        emit nudged(this, 0, 1);
        break;
    default:
        // Other keys go to QFrame, and the event is not accepted here.
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}

PagePanel::PagePanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlPage"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xfb, 0xf8, 0xee));
    p.setColor(QPalette::WindowText, QColor(0x9a, 0x9a, 0x9a));
    setPalette(p);
    setMouseTracking(true);
}

PagePanel::ResizeMode PagePanel::edgeAt(QPoint point) const
{
    // The grab band is the last two pixels. On a 300-pixel-wide page, x 298 and 299 count as the
    // right edge.
    const bool right = point.x() >= width() - 2;
    const bool bottom = point.y() >= height() - 2;
    if (right && bottom)
        return ResizeMode::Corner;
    if (right)
        return ResizeMode::Right;
    if (bottom)
        return ResizeMode::Bottom;
    return ResizeMode::None;
}

void PagePanel::mousePressEvent(QMouseEvent* event)
{
    // The mode is fixed at the press and kept until release, so the pointer may leave the band
    // without the resize stopping.
    mode_ = edgeAt(event->position().toPoint());
    event->accept();
}

void PagePanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // Emitted on every move, including during a resize.
    emit pointerMoved(point);
    if (mode_ != ResizeMode::None) {
        // Never smaller than one millimetre each way.
        QSize size = this->size();
        // Right and Corner change the width, Bottom and Corner the height. A Corner drag to (-5,1)
        // asks for 3 by 2 pixels. The panel is not resized here; the receiver of the signal
        // resizes it.
        if (mode_ != ResizeMode::Bottom)
            size.setWidth(std::max(point.x(), kPixelsPerMmX));
        if (mode_ != ResizeMode::Right)
            size.setHeight(std::max(point.y(), kPixelsPerMmY));
        emit resizedByPointer(size);
        return;
    }
    // With no resize under way, the cursor shows which edge a press here would grab.
    switch (edgeAt(point)) {
    case ResizeMode::Corner:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case ResizeMode::Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case ResizeMode::Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case ResizeMode::None:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void PagePanel::mouseReleaseEvent(QMouseEvent* event)
{
    mode_ = ResizeMode::None;
    event->accept();
}

WorkArea::WorkArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlWork"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setMouseTracking(true);
}

void WorkArea::mouseMoveEvent(QMouseEvent* event)
{
    // Emitted for each move the work area receives itself.
    emit pointerOutsidePage();
    event->accept();
}

} // namespace brevink
