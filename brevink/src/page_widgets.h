// SPDX-License-Identifier: MIT
#pragma once

#include "layout/print_layout.h"

#include <QFrame>
#include <QPoint>

namespace brevink {

// The page picture stands for the paper at 3 pixels per millimetre across and 2 down.
inline constexpr int kPixelsPerMmX = 3;
inline constexpr int kPixelsPerMmY = 2;

// One draggable marker on the page: where one invoice value prints. A left press starts dragging at once; the
// marker stays where it is until it is dropped. Any other button asks for the typed position. With the focus,
// the arrow keys nudge it by a millimetre.
class LayoutMarker : public QFrame {
    Q_OBJECT
  public:
    LayoutMarker(const QString& caption, int invlayout::PrintLayout::*xColumn, int invlayout::PrintLayout::*yColumn,
                 QWidget* page);

    const QString& caption() const { return caption_; }
    int invlayout::PrintLayout::*xColumn() const { return xColumn_; }
    int invlayout::PrintLayout::*yColumn() const { return yColumn_; }
    bool dragging() const { return dragging_; }
    void setSelected(bool selected);

  signals:
    void dragStarted(LayoutMarker* marker);
    // Positions in page pixels.
    void dragMoved(LayoutMarker* marker, QPoint pagePoint);
    void dropped(LayoutMarker* marker, QPoint pagePoint);
    void hovered(LayoutMarker* marker);
    void positionRequested(LayoutMarker* marker);
    void nudged(LayoutMarker* marker, int dxMm, int dyMm);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QPoint pagePoint(const QMouseEvent& event) const;
    void paintState();

    QString caption_;
    int invlayout::PrintLayout::*xColumn_;
    int invlayout::PrintLayout::*yColumn_;
    bool dragging_ = false;
    bool selected_ = false;
};

// The paper: shows the pointer position and is resized by its right edge, bottom edge or corner.
class PagePanel : public QFrame {
    Q_OBJECT
  public:
    enum class ResizeMode { None, Right, Bottom, Corner };

    explicit PagePanel(QWidget* parent);
    ResizeMode resizeMode() const { return mode_; }
    // Which edge a point in page pixels lies on.
    ResizeMode edgeAt(QPoint point) const;

  signals:
    void pointerMoved(QPoint pagePoint);
    void resizedByPointer(QSize size);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    ResizeMode mode_ = ResizeMode::None;
};

// The white work area around the page: the pointer leaving the page clears the position boxes.
class WorkArea : public QWidget {
    Q_OBJECT
  public:
    explicit WorkArea(QWidget* parent);

  signals:
    void pointerOutsidePage();

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace brevink
