// SPDX-License-Identifier: MIT
#pragma once

#include "core/app_services.h"
#include "core/sql.h"

#include <QVariantList>
#include <QWidget>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace talvane {

class GridTools;
class QueryGridModel;
class Session;

// "商品资料": the product catalogue with its class tree. Products belong to leaf classes only; the list shows the
// products of every leaf below the chosen node.
class Tfrm_shopInfo : public QWidget {
    Q_OBJECT
  public:
    Tfrm_shopInfo(AppServices& services, Session& session, QWidget* parent = nullptr);

    static QString rootCaption() { return QStringLiteral("商品类别"); }

  public slots:
    void ToolButton1Click(); // "增加": a class under the root
    void ToolButton2Click(); // "子类": a child of the chosen class
    void ToolButton3Click(); // "删除": the chosen class
    void ToolButton4Click(); // "查找": show or hide the search panel
    void ToolButton5Click(); // "增加": a product of the chosen leaf class
    void ToolButton6Click(); // "删除": the current product
    void ToolButton7Click(); // "打印"
    void ToolButton8Click(); // "返回"
    void TreeView1Click(QTreeWidgetItem* node);
    void btn_saveclassClick(); // "保存" in the class entry
    void btn_findClick();      // "查询"
    void btn_findbackClick();  // "返回" of the search panel
    void DBGrid1DblClick();
    // A class node dropped onto another node of the tree.
    void TreeView1DragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target);

  private:
    struct Filter {
        QString where;
        QVariantList values;
    };
    void loadTree();
    QTreeWidgetItem* root() const;
    Filter classFilter(QTreeWidgetItem* node) const;
    void listProducts(const Filter& filter);
    QStringList listedCodes() const;
    QString currentCode() const;
    void openClassEntry(const QString& title, const QString& parent);
    void editProducts(bool adding);
    int count(const QString& statement, const QString& value) const;

    AppServices& services_;
    Session& session_;
    Sql sql_;
    QTreeWidget* TreeView1;
    QGroupBox* Panel_find;
    QLineEdit* edt_findname;
    QLineEdit* edt_findspec;
    QLineEdit* edt_findcode;
    QGroupBox* Panel_class;
    QLineEdit* edt_classname;
    QueryGridModel* model_;
    QTableView* DBGrid1;
    GridTools* tools_ = nullptr;
    QLabel* StatusBar1;
    QAction* ToolButton2;
    QAction* ToolButton5;
    QAction* ToolButton6;
    Filter filter_;
    int listed_ = 0;
    // The class entry adds under the root when the parent is empty.
    QString entryParent_;
};

} // namespace talvane
