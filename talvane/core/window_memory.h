// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QHeaderView;
class QSettings;
class QWidget;

namespace talvane {

// The frame moved, and shrunk where it must be, so that it lies wholly within `available`: a window kept from a
// larger display opens on the smaller one.
QRect clampToScreen(const QRect& frame, const QRect& available);

// Keeps how a user left a window: its frame, the positions of its splitters and the column widths of its grids,
// per operator and window (QSettings, under "users/<operator>/<window>"), and restores them when the window opens
// again. The frame is the window itself, or the MDI frame around it; `area` gives the rectangle it must open in (the
// screen, or the MDI area), asked for at the moment of restoring.
class WindowMemory : public QObject {
    Q_OBJECT
  public:
    using Area = std::function<QRect()>;

    // Restores now and saves whenever the frame is hidden or closed. The memory lives as long as the frame.
    static WindowMemory* remember(QWidget* frame, QWidget* content, const QString& user, Area area,
                                  const QString& settingsFile = {});

    void restore();
    void save() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    WindowMemory(QWidget* frame, QWidget* content, QString user, Area area, QString settingsFile);
    std::unique_ptr<QSettings> settings() const;
    QString key(const QString& part) const;
    void restoreColumns(QHeaderView* header, const QList<int>& widths);

    QPointer<QWidget> frame_;
    QPointer<QWidget> content_;
    QString user_;
    Area area_;
    QString settingsFile_;
    // Widths restored or set by the operator, reapplied when a grid's model is filled anew.
    QHash<QHeaderView*, QList<int>> widths_;
};

} // namespace talvane
