// SPDX-License-Identifier: MIT
#include "window_memory.h"

#include <QEvent>
#include <QHeaderView>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QWidget>

namespace talvane {

// Saves and restores a window's frame, splitter states and grid column widths in QSettings under a
// per-operator, per-window key. remember attaches a WindowMemory to the frame as child and event
// filter, restores at once, then saves on each Close or Hide of the frame. restore records each
// grid's widths in widths_ and keeps them current as sections are resized, so a model reset can
// reapply them. clampToScreen shrinks a kept frame to the available size, then shifts it inside: a
// 1920x1080 frame at (1500,100) on a 1280x800 area at the origin ends as 1280x800 at (0,0).
QRect clampToScreen(const QRect& frame, const QRect& available)
{
    // An invalid area, as given when no area function is set, leaves the frame as stored.
    if (!available.isValid())
        return frame;
    QRect r = frame;
    r.setWidth(std::min(r.width(), available.width()));
    r.setHeight(std::min(r.height(), available.height()));
    // The size is clamped first, so moving one edge inside can no longer push the opposite edge
    // out.
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

WindowMemory::WindowMemory(QWidget* frame, QWidget* content, QString user, Area area, QString settingsFile)
    : QObject(frame), frame_(frame), content_(content), user_(std::move(user)), area_(std::move(area)),
      settingsFile_(std::move(settingsFile))
{
}

WindowMemory* WindowMemory::remember(QWidget* frame, QWidget* content, const QString& user, Area area,
                                     const QString& settingsFile)
{
    // The window's object name is part of every key, so a content without one is not remembered.
    if (!frame || !content || content->objectName().isEmpty())
        return nullptr;
    // Parented to the frame, so it is deleted with it; the filter is in place before the first
    // restore.
    auto* memory = new WindowMemory(frame, content, user, std::move(area), settingsFile);
    frame->installEventFilter(memory);
    memory->restore();
    return memory;
}

std::unique_ptr<QSettings> WindowMemory::settings() const
{
    // With no file given, the application's default QSettings store; otherwise the named INI file.
    return settingsFile_.isEmpty() ? std::make_unique<QSettings>()
                                   : std::make_unique<QSettings>(settingsFile_, QSettings::IniFormat);
}

// Operator "1024", window "frm_inputInv" and part "frame" give "users/1024/frm_inputInv/frame"; an
// empty operator is written as "-".
QString WindowMemory::key(const QString& part) const
{
    // An operator number is digits, a window's name letters and underscores: neither can reach another key.
    return QStringLiteral("users/%1/%2/%3")
        .arg(user_.isEmpty() ? QStringLiteral("-") : user_, content_->objectName(), part);
}

void WindowMemory::restore()
{
    if (!frame_ || !content_)
        return;
    const auto s = settings();
    const QRect frame = s->value(key(QStringLiteral("frame"))).toRect();
    // A missing key reads as an invalid QRect, so a window never saved keeps its own geometry.
    if (frame.isValid()) {
        // The area is asked for now, so the rectangle in force at opening is the one used.
        const QRect placed = clampToScreen(frame, area_ ? area_() : QRect());
        frame_->resize(placed.size());
        frame_->move(placed.topLeft());
    }
    for (QSplitter* splitter : content_->findChildren<QSplitter*>()) {
        if (!splitter->objectName().isEmpty())
            splitter->restoreState(s->value(key(QStringLiteral("splitter/") + splitter->objectName())).toByteArray());
    }
    for (QTableView* view : content_->findChildren<QTableView*>()) {
        if (view->objectName().isEmpty())
            continue;
        QList<int> widths;
        for (const QVariant& w : s->value(key(QStringLiteral("columns/") + view->objectName())).toList())
            widths << w.toInt();
        QHeaderView* header = view->horizontalHeader();
        restoreColumns(header, widths);
        // Every resized section is recorded, growing the list with zeros up to that section; zero
        // entries are never applied.
        connect(header, &QHeaderView::sectionResized, this, [this, header](int section, int, int size) {
            QList<int>& w = widths_[header];
            while (w.size() <= section)
                w << 0;
            w[section] = size;
        });
    }
}

void WindowMemory::restoreColumns(QHeaderView* header, const QList<int>& widths)
{
    // apply reads this stored list each time it runs, so widths recorded after restoring are the
    // ones reapplied on a reset.
    widths_[header] = widths;
    const auto apply = [this, header] {
        const QList<int> w = widths_.value(header);
        for (int section = 0; section < std::min(static_cast<int>(w.size()), header->count()); ++section) {
            // Only interactive sections are set; stretched or content-sized sections keep their
            // own mode, and sections beyond the stored list are left alone.
            if (w[section] > 0 && header->sectionResizeMode(section) == QHeaderView::Interactive)
                header->resizeSection(section, w[section]);
        }
    };
    apply();
    // A grid filled anew (a new search) lays its columns out again: the remembered widths follow, after the window
    // has sized its columns to the new rows.
    if (QAbstractItemModel* model = header->model())
        connect(model, &QAbstractItemModel::modelReset, this, [apply] { QTimer::singleShot(0, apply); });
}

void WindowMemory::save() const
{
    if (!frame_ || !content_)
        return;
    auto s = settings();
    // A maximised window keeps the frame it had before, and opens maximised by its own rule.
    if (!frame_->isMaximized() && !frame_->isMinimized())
        s->setValue(key(QStringLiteral("frame")), QRect(frame_->pos(), frame_->size()));
    for (QSplitter* splitter : content_->findChildren<QSplitter*>()) {
        if (!splitter->objectName().isEmpty())
            s->setValue(key(QStringLiteral("splitter/") + splitter->objectName()), splitter->saveState());
    }
    for (QTableView* view : content_->findChildren<QTableView*>()) {
        if (view->objectName().isEmpty())
            continue;
        QVariantList widths;
        const QHeaderView* header = view->horizontalHeader();
        // The header's live sizes, one per section in order, read back by restore as a list of
        // ints.
        for (int section = 0; section < header->count(); ++section)
            widths << header->sectionSize(section);
        // A header with no sections leaves any earlier entry in place.
        if (!widths.isEmpty())
            s->setValue(key(QStringLiteral("columns/") + view->objectName()), widths);
    }
}

bool WindowMemory::eventFilter(QObject* watched, QEvent* event)
{
    // Hide as well as Close, so a window hidden rather than closed is saved too; saving twice
    // writes the same values.
    if (watched == frame_ && (event->type() == QEvent::Close || event->type() == QEvent::Hide))
        save();
    // The event is never consumed: the frame closes or hides as usual.
    return QObject::eventFilter(watched, event);
}

} // namespace talvane
