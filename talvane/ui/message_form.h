// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QLabel;

namespace talvane {

// The stay-on-top message window of the declaration, read-out and inspection flows.
class Tfrm_message : public QDialog {
    Q_OBJECT
  public:
    explicit Tfrm_message(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

  private:
    QLabel* s_show_;
};

} // namespace talvane
