// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QDialog>
#include <QStringList>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;

namespace talvane {

class Session;

// The reference price boxes' text of a stored price (1/10000): at least two decimals, more only when the price
// has them, so what is shown is exactly what is stored.
QString PriceText(const QVariant& stored, const QString& column);

// "商品信息－编辑": one product of the catalogue. Opened by the catalogue for a new product of a class, or for one
// product of its list, which "上一记录" and "下一记录" walk through.
class Tfrm_InputShopInfo : public QDialog {
    Q_OBJECT
  public:
    Tfrm_InputShopInfo(AppServices& services, Session& session, QWidget* parent = nullptr);

    // A new product of this class: the boxes empty, the code editable.
    void startNew(const QString& className);
    // The product codes of the catalogue's list, in its order, showing the one at index; the code is read-only.
    void startEdit(const QStringList& codes, int index);
    // True once a product was stored, so the opener lists its products again.
    bool saved() const { return saved_; }

  public slots:
    void ToolButton1Click(); // "上一记录"
    void ToolButton2Click(); // "下一记录"
    void ToolButton3Click(); // "保存退出"
    void ToolButton4Click(); // "取消退出"
    void ToolButton5Click(); // "保存新增"
    void ComboBox1Change();  // a tax item chosen: its name beside the box

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool save(const QString& missingTaxText);
    void showProduct(int index);
    void fillTaxItems();
    void updateNavigation();
    void clearProductBoxes();

    AppServices& services_;
    Session& session_; // whose tax items the product may name
    Sql sql_;
    QLineEdit* Edit1;     // 编码
    QLineEdit* Edit2;     // 名称
    QLineEdit* Edit3;     // 商品简码
    QLineEdit* Edit4;     // 型号规格
    QLineEdit* Edit5;     // 标准单位
    QLineEdit* Edit6;     // 参考进价
    QLineEdit* Edit7;     // 参考出货价
    QLineEdit* Edit8;     // 商品类型
    QComboBox* ComboBox1; // 税目索引
    QLabel* Label_taxname;
    QAction* ToolButton1;
    QAction* ToolButton2;
    QStringList codes_;
    int index_ = -1;
    bool saved_ = false;
};

} // namespace talvane
