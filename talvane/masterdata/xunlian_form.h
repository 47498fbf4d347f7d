// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QRadioButton;

namespace talvane {

struct AppServices;
class Session;

// "训练状态设置": switches training mode; switching it on empties the invoice, product and tax tables.
class Tfrm_xunlianset : public QDialog {
    Q_OBJECT
  public:
    Tfrm_xunlianset(AppServices& services, Session& session, QWidget* parent = nullptr);

  public slots:
    void BitBtn1Click(); // "设置"

  private:
    bool emptyTables();

    AppServices& services_;
    Session& session_;
    QRadioButton* normal_;
    QRadioButton* training_;
};

} // namespace talvane
