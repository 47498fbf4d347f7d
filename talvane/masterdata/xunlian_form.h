#pragma once

#include <QDialog>

class QRadioButton;

namespace talvane {

class TMainForm;

// "训练状态设置": switches training mode; switching it on empties the invoice, product and tax tables.
class Tfrm_xunlianset : public QDialog {
    Q_OBJECT
  public:
    explicit Tfrm_xunlianset(TMainForm& main);

  public slots:
    void BitBtn1Click(); // "设置"

  private:
    void emptyTables();

    TMainForm& main_;
    QRadioButton* normal_;
    QRadioButton* training_;
};

} // namespace talvane
