// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace brevink {

class DesignerServices;

// "定位设置": a marker's position typed in millimetres. The caller fills both boxes, the title and the page's
// extent before showing it; "确定" accepts only positive whole numbers that lie on the page.
class TFrmOneSet : public QDialog {
    Q_OBJECT
  public:
    TFrmOneSet(DesignerServices& services, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setPosition(int x, int y);
    // The page's extent in millimetres: a position must lie inside it.
    void setPageExtent(int widthMm, int heightMm);
    int x() const;
    int y() const;

  public slots:
    void btnOKClick();   // "确定"
    void btnExitClick(); // "退出"

  private:
    bool checkBox(QLineEdit& box);

    DesignerServices& services_;
    QLabel* pnlTitle = nullptr;
    QLineEdit* edtX = nullptr;
    QLineEdit* edtY = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnExit = nullptr;
    int pageWidthMm_ = 0;
    int pageHeightMm_ = 0;
};

} // namespace brevink
