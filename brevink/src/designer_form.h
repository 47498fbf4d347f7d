// SPDX-License-Identifier: MIT
#pragma once

#include "layout/print_layout.h"
#include "page_widgets.h"

#include <QSqlDatabase>
#include <QWidget>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPagedPaintDevice;
class QPushButton;

namespace brevink {

class DesignerServices;
class TFrmOneSet;

// "发票设置": the layout designer. The page picture stands for the paper form; each marker on it is where one
// invoice value prints. Layouts are loaded by name and saved as named layouts, optionally as the default one.
class TFrmSeting : public QWidget {
    Q_OBJECT
  public:
    TFrmSeting(DesignerServices& services, QSqlDatabase db, QWidget* parent = nullptr);

    // Reading the layout names at start failed (the message has been shown); the program ends.
    bool startFailed() const { return startFailed_; }
    // The layout as the window holds it, or nothing when a box holds no valid number (its message was shown).
    std::optional<invlayout::PrintLayout> layoutFromWindow();
    LayoutMarker* marker(const QString& objectName) const;

  public slots:
    void btnOKClick();      // "确定"
    void btnExitClick();    // "退出"
    void btnFontClick();    // "字体大小设置"
    void btnPreviewClick(); // "测试页(PDF)…"
    void btnPrintClick();   // "打印测试页"
    void undoLastMove();    // Ctrl+Z

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    QWidget* buildPage();
    void addMarker(LayoutMarker* m, QPoint defaultMm);
    void readLists();
    void nameChosen(const QString& text);
    void setZoom(int zoom);
    // Pixels per millimetre at the current zoom.
    int pxX() const { return kPixelsPerMmX * zoom_; }
    int pxY() const { return kPixelsPerMmY * zoom_; }
    void loadLayout(const invlayout::PrintLayout& layout);
    void setPageSize(QSize pixels);
    void showPageSize();
    void showPosition(QPoint pagePoint);
    void clearPosition();
    void moveMarker(LayoutMarker* m, QPoint topLeft);
    void selectMarker(LayoutMarker* m);
    void dropMarker(LayoutMarker* m, QPoint pagePoint);
    void askPosition(LayoutMarker* m);
    void nudgeMarker(LayoutMarker* m, int dxMm, int dyMm);
    bool checkPaperBox(QLineEdit& box);
    bool checkDetailBox(QLineEdit& box);
    bool saveDefault(const invlayout::PrintLayout& layout);
    bool saveNamed(invlayout::PrintLayout layout, bool listed);
    std::optional<QString> printTestPage(QPagedPaintDevice& device);

    struct Move {
        LayoutMarker* marker;
        QPoint from;
    };

    DesignerServices& services_;
    QSqlDatabase db_;
    bool startFailed_ = false;
    bool shownOnce_ = false;
    bool loading_ = false;
    static constexpr int kLargestZoom = 4;
    int zoom_ = 1;
    QString loadedName_; // the name whose layout the page shows
    int fontSize_ = 8;
    QString defaultName_;
    std::vector<LayoutMarker*> markers_;
    LayoutMarker* selected_ = nullptr;
    std::vector<Move> moves_;

    QComboBox* cbInvoiceName = nullptr;
    QLineEdit* edtCurX = nullptr;
    QLineEdit* edtCurY = nullptr;
    QLineEdit* edtPaperLength = nullptr; // "发票宽 ："
    QLineEdit* edtPaperWidtch = nullptr; // "发票高："
    QLineEdit* weitiao = nullptr;
    QCheckBox* chkDefault = nullptr;
    QPushButton* btnFont = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnExit = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnPrint = nullptr;
    QAction* actUndo = nullptr;
    QLabel* pnlHeader = nullptr;
    WorkArea* work_ = nullptr;
    PagePanel* pnlPage = nullptr;
    LayoutMarker* pnlDetail = nullptr;
    QComboBox* cbLines = nullptr;
    QComboBox* cbZoom = nullptr;
    QLineEdit* edtDetailWidth = nullptr;
    QLineEdit* edtDetailHeight = nullptr;
    TFrmOneSet* FrmOneSet = nullptr;
};

} // namespace brevink
