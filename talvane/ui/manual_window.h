// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;

namespace talvane {

// "使用手册": the manual for clerks and administrators, with a search box that marks every place the text occurs and
// steps from one to the next.
class ManualWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ManualWindow(const QString& manualFile, QWidget* parent = nullptr);

    // The places the last search found.
    int found() const { return found_; }

  public slots:
    void findClick(); // "查找": the next place after the cursor, from the top again after the last

  private:
    void markAll(const QString& text);

    QLineEdit* edt_find_;
    QTextBrowser* manual_;
    QLabel* result_;
    QString marked_;
    int found_ = 0;
};

} // namespace talvane
