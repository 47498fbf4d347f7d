// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"

#include <QDialog>
#include <array>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace talvane {

class Session;

// One row of a goods list: name, model ("规格型号"), unit, quantity, unit price, amount, tax rate ("17%") and tax,
// each a text of at most 20 characters.
using GoodsRow = std::array<QString, 8>;

// "货物信息": the entry dialog for one row of the goods list, adding a row or editing the current one. Amount and
// tax are computed when the operator leaves the quantity, price or rate box, in fixed point to four decimals and
// shown with two. "..." takes a product from the product list "Form14".
//
// Boxes: Edit1 name, Edit2 model, Edit3 unit, Edit4 quantity, Edit5 price, Edit6 amount, Edit7 rate (a
// fraction such as 0.17), Edit8 tax; buttons SpeedButton1 "...", BitBtn1 "保存", BitBtn2 "退出".
class Tfrm_qdshop : public QDialog {
    Q_OBJECT
  public:
    Tfrm_qdshop(AppServices& services, Session& session, QWidget* parent = nullptr);

    // Edit mode: the boxes show `row` (the rate as a fraction), and name, model and "..." are locked.
    void editRow(const GoodsRow& row);
    // The row as "保存" stores it; valid once the dialog was accepted.
    const GoodsRow& row() const { return row_; }

  public slots:
    void SpeedButton1Click(); // "...": a product from the product list
    void BitBtn1Click();      // "保存"
    void BitBtn2Click();      // "退出"

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void computeAmount();
    void computeTax();

    Session& session_;
    std::array<QLineEdit*, 8> edits_{};
    QToolButton* SpeedButton1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    GoodsRow row_;
};

// Rate box text (a fraction, "0.17") to the stored text ("17%"): the whole percent, truncated.
QString RateToPercent(const QString& fraction);
// Stored text ("17%") to the rate box text ("0.17").
QString PercentToRate(const QString& percent);
// a x b, each held to four decimals, written with two; a text that is no number counts as 0.
QString ProductText(const QString& a, const QString& b);

} // namespace talvane
