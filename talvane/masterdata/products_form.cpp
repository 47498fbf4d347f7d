// SPDX-License-Identifier: MIT
#include "products_form.h"

#include "class_tree.h"
#include "core/data_module.h"
#include "core/dialog_runner.h"
#include "core/gbk_validator.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/query_grid_model.h"
#include "core/session.h"
#include "core/transaction.h"
#include "printing/report_engine.h"
#include "product_edit_form.h"

#include <QAction>
#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

namespace talvane {

namespace {

// The class tree: a node moves by drag and drop, and the window decides what the drop does.
class ClassTree final : public QTreeWidget {
  public:
    using DropHandler = std::function<void(QTreeWidgetItem* dragged, QTreeWidgetItem* target)>;
    // The handler is called for each drop with the node being dragged and the node under the
    // cursor; the tree itself never moves anything, so what happens is decided entirely in the
    // window's handler.
    ClassTree(QWidget* parent, DropHandler onDrop) : QTreeWidget(parent), onDrop_(std::move(onDrop))
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        // InternalMove lets Qt start a drag inside this tree and show where it would land; the
        // move itself is stopped in dropEvent below.
        setDragDropMode(QAbstractItemView::InternalMove);
    }

  protected:
    // Only a class without children can be dragged; the root stays where it is.
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // The dragged node is taken to be the current item. A node passes only if it has a parent,
        // which leaves out the top-level root, and has no children.
        QTreeWidgetItem* dragged = currentItem();
        if (dragged && dragged->parent() && dragged->childCount() == 0)
            QTreeWidget::dragMoveEvent(event);
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override
    {
        // The target may be null when the drop lands on empty space; the handler receives it as it
        // is and then does nothing.
        QTreeWidgetItem* target = itemAt(event->position().toPoint());
        // Setting IgnoreAction while still accepting the drop keeps Qt's InternalMove from moving
        // or removing the item. The tree only changes in the handler, and only after the table has
        // been updated.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        onDrop_(currentItem(), target);
    }

  private:
    DropHandler onDrop_;
};

// Gathers the names of the leaf classes at or below the node, in tree order. The root is skipped
// even when it has no children. For root → A → {A1, A2} plus root → B, the leaves are A1, A2 and
// B.
void collectLeaves(QTreeWidgetItem* node, QStringList& leaves)
{
    if (node->childCount() == 0) {
        if (node->parent())
            leaves << node->text(0);
        return;
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectLeaves(node->child(i), leaves);
}

// The child of the root that holds the node.
QTreeWidgetItem* topClass(QTreeWidgetItem* node)
{
    // Climbs until the node's parent is the root. For A1 under A this gives A, for A it gives A
    // itself, and for the root it gives the root.
    while (node->parent() && node->parent()->parent())
        node = node->parent();
    return node;
}

// The grid's columns follow this select order, so item_no is column 7; kCodeColumn and the model's
// column list must change together with it.
const QString kProductColumns =
    QStringLiteral("select item_name, class_name, spec, unit1, out_price, in_price, tax_no, item_no from tb_item");
constexpr int kCodeColumn = 7;

} // namespace

// model_ is built on sql_, and this works only because the header declares sql_ before model_;
// members are initialised in declaration order, not in the order written here.
Tfrm_shopInfo::Tfrm_shopInfo(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this),
      TreeView1(new ClassTree(this, [this](QTreeWidgetItem* d, QTreeWidgetItem* t) { TreeView1DragDrop(d, t); })),
      Panel_find(new QGroupBox(QStringLiteral("商品查找"), this)), edt_findname(new QLineEdit(this)),
      edt_findspec(new QLineEdit(this)), edt_findcode(new QLineEdit(this)),
      Panel_class(new QGroupBox(QStringLiteral("增加类型"), this)), edt_classname(new QLineEdit(this)),
      model_(new QueryGridModel(
          sql_,
          {GridColumn::text(QStringLiteral("商品名称")), GridColumn::text(QStringLiteral("分类")),
           GridColumn::text(QStringLiteral("规格型号")), GridColumn::text(QStringLiteral("单位")),
           GridColumn::decimal(QStringLiteral("参考出货价"), QStringLiteral("tb_item"), QStringLiteral("out_price"), 2),
           GridColumn::decimal(QStringLiteral("参考进价"), QStringLiteral("tb_item"), QStringLiteral("in_price"), 2),
           GridColumn::text(QStringLiteral("税目")), GridColumn::text(QStringLiteral("商品编码"))},
          this)),
      DBGrid1(new QTableView(this)), StatusBar1(new QLabel(this))
{
    setObjectName(QStringLiteral("frm_shopInfo"));
    setWindowTitle(QStringLiteral("商品资料"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The helper returns the action so that the three whose enabled state changes later can be
    // kept.
    auto addAction = [&](const char* name, const QString& text, void (Tfrm_shopInfo::*slot)()) {
        QAction* action = toolbar->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    addAction("ToolButton1", QStringLiteral("增加"), &Tfrm_shopInfo::ToolButton1Click);
    ToolButton2 = addAction("ToolButton2", QStringLiteral("子类"), &Tfrm_shopInfo::ToolButton2Click);
    addAction("ToolButton3", QStringLiteral("删除"), &Tfrm_shopInfo::ToolButton3Click);
    toolbar->addSeparator();
    addAction("ToolButton4", QStringLiteral("查找"), &Tfrm_shopInfo::ToolButton4Click);
    toolbar->addSeparator();
    ToolButton5 = addAction("ToolButton5", QStringLiteral("增加"), &Tfrm_shopInfo::ToolButton5Click);
    ToolButton6 = addAction("ToolButton6", QStringLiteral("删除"), &Tfrm_shopInfo::ToolButton6Click);
    addAction("ToolButton7", QStringLiteral("打印"), &Tfrm_shopInfo::ToolButton7Click);
    toolbar->addSeparator();
    addAction("ToolButton8", QStringLiteral("返回"), &Tfrm_shopInfo::ToolButton8Click);

    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    // Every change of the current class lists its products again through TreeView1Click.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { TreeView1Click(node); });

    // The search boxes compare whole texts; Enter goes on to the next box.
    edt_findname->setObjectName(QStringLiteral("edt_findname"));
    edt_findspec->setObjectName(QStringLiteral("edt_findspec"));
    edt_findcode->setObjectName(QStringLiteral("edt_findcode"));
    // Enter moves the focus on to the next box rather than starting a search.
    for (QLineEdit* edit : {edt_findname, edt_findspec, edt_findcode})
        connect(edit, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    auto* find = new QPushButton(QStringLiteral("查询"), this);
    find->setObjectName(QStringLiteral("btn_find"));
    auto* findBack = new QPushButton(QStringLiteral("返回"), this);
    findBack->setObjectName(QStringLiteral("btn_findback"));
    connect(find, &QPushButton::clicked, this, &Tfrm_shopInfo::btn_findClick);
    connect(findBack, &QPushButton::clicked, this, &Tfrm_shopInfo::btn_findbackClick);
    auto* findFields = new QFormLayout;
    findFields->addRow(QStringLiteral("商品名称"), edt_findname);
    findFields->addRow(QStringLiteral("规格型号"), edt_findspec);
    findFields->addRow(QStringLiteral("商品简码"), edt_findcode);
    auto* findButtons = new QHBoxLayout;
    findButtons->addStretch();
    findButtons->addWidget(find);
    findButtons->addWidget(findBack);
    auto* findLayout = new QVBoxLayout(Panel_find);
    findLayout->addLayout(findFields);
    findLayout->addLayout(findButtons);
    Panel_find->setObjectName(QStringLiteral("Panel_find"));
    Panel_find->hide();

    // A class name is stored in tb_item.class_name as well; both hold 40 bytes.
    edt_classname->setObjectName(QStringLiteral("edt_classname"));
    // Limits the length in GBK bytes, not in characters, so a name that fits the box also fits
    // both columns.
    LimitGbkBytes(*edt_classname, 40);
    connect(edt_classname, &QLineEdit::returnPressed, this, &Tfrm_shopInfo::btn_saveclassClick);
    auto* saveClass = new QPushButton(QStringLiteral("保存"), this);
    saveClass->setObjectName(QStringLiteral("btn_saveclass"));
    saveClass->setAutoDefault(false);
    connect(saveClass, &QPushButton::clicked, this, &Tfrm_shopInfo::btn_saveclassClick);
    auto* classLayout = new QFormLayout(Panel_class);
    auto* classRow = new QHBoxLayout;
    classRow->addWidget(edt_classname, 1);
    classRow->addWidget(saveClass);
    classLayout->addRow(QStringLiteral("类型名称"), classRow);
    Panel_class->setObjectName(QStringLiteral("Panel_class"));
    Panel_class->hide();

    auto* classes = new QGroupBox(QStringLiteral("商品分类"), this);
    classes->setObjectName(QStringLiteral("GroupBox1"));
    auto* classesLayout = new QVBoxLayout(classes);
    classesLayout->addWidget(TreeView1, 1);
    classesLayout->addWidget(Panel_find);
    classesLayout->addWidget(Panel_class);

    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    tools_ = new GridTools(DBGrid1, model_, this);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid is read-only; products are changed only through the entry dialog.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    connect(DBGrid1, &QTableView::doubleClicked, this, &Tfrm_shopInfo::DBGrid1DblClick);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    auto* products = new QGroupBox(QStringLiteral("商品列表"), this);
    products->setObjectName(QStringLiteral("GroupBox2"));
    auto* productsLayout = new QVBoxLayout(products);
    productsLayout->addWidget(tools_);
    productsLayout->addWidget(DBGrid1, 1);
    productsLayout->addWidget(StatusBar1);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(classes);
    splitter->addWidget(products);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 640});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(toolbar);
    layout->addWidget(splitter, 1);
    resize(940, 560);

    // ToolButton5 stays off until a leaf class is chosen; loadTree then sets it, along with
    // ToolButton2 and ToolButton6, through TreeView1Click.
    ToolButton5->setEnabled(false);
    loadTree();
}

// The first top-level item is treated as the root caption node. Its parent is null, which is how
// the other methods tell it apart from a class.
QTreeWidgetItem* Tfrm_shopInfo::root() const { return TreeView1->topLevelItem(0); }

// Rows whose parent never appears (an orphan, or classes that are each other's parents) are left out of the tree;
// building it ends after the pass that places nothing more.
void Tfrm_shopInfo::loadTree()
{
    // With signals blocked, clearing and refilling the tree does not emit currentItemChanged for
    // each step; the list is filled once, by the direct call at the end.
    const QSignalBlocker block(TreeView1);
    TreeView1->clear();
    FillClassTree(*TreeView1, sql_,
                  QStringLiteral("select class_name, class_parent from tb_class order by class_parent asc"),
                  rootCaption());
    TreeView1->setCurrentItem(root());
    TreeView1Click(root());
}

// A null node, or a root without classes, gives "1 = 0", which matches no product. For node A with
// leaves A1 and A2, the result is "class_name = ? or class_name = ?" with the values [A1, A2]. A
// class that has children contributes only its leaves.
Tfrm_shopInfo::Filter Tfrm_shopInfo::classFilter(QTreeWidgetItem* node) const
{
    QStringList leaves;
    if (node)
        collectLeaves(node, leaves);
    if (leaves.isEmpty())
        return {QStringLiteral("1 = 0"), {}};
    QStringList tests;
    QVariantList values;
    for (const QString& leaf : leaves) {
        tests << QStringLiteral("class_name = ?");
        values << leaf;
    }
    return {tests.join(QStringLiteral(" or ")), values};
}

void Tfrm_shopInfo::listProducts(const Filter& filter)
{
    // The filter is kept so that deleting, printing and listing the codes for the edit dialog all
    // work on the same rows as the grid.
    filter_ = filter;
    model_->setStatement(kProductColumns + QStringLiteral(" where ") + filter.where +
                             QStringLiteral(" order by item_no"),
                         filter.values);
    // The code column stays in the model but is hidden, because currentCode still reads from it.
    DBGrid1->setColumnHidden(kCodeColumn, true);
    // Columns fit their header and the rows read so far, with some air between them.
    DBGrid1->resizeColumnsToContents();
    // Adds 16 pixels to every shown column; the hidden code column is left as it is.
    for (int column = 0; column < kCodeColumn; ++column)
        DBGrid1->setColumnWidth(column, DBGrid1->columnWidth(column) + 16);
    // The total is counted separately in the database, since the model may have read only part of
    // the rows. A failed count shows as 0 records.
    const auto n = sql_.scalar(QStringLiteral("select count(*) from tb_item where ") + filter.where, filter.values);
    listed_ = n ? n->toInt() : 0;
    StatusBar1->setText(QStringLiteral("记录数：") + QString::number(listed_));
    // Deleting is possible only when at least one row is listed, and the first row is then chosen.
    ToolButton6->setEnabled(listed_ > 0);
    if (listed_ > 0)
        DBGrid1->selectRow(0);
}

// The code of the row chosen in the grid, or of the first row shown; empty when the filter shows none. The grid
// may be sorted or narrowed, so the row is read through the view's own model.
QString Tfrm_shopInfo::currentCode() const
{
    const QAbstractItemModel* shown = DBGrid1->model();
    // With no rows, the index for row 0 is invalid, so its data is an empty QVariant and the code
    // comes back empty.
    const int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
    return shown->index(row, kCodeColumn).data().toString();
}

// Reads the codes in item_no order, the same order the grid's statement uses, so the chosen code's
// position in this list matches its place in the listing. A failed query gives an empty list.
QStringList Tfrm_shopInfo::listedCodes() const
{
    QStringList codes;
    if (auto rows = sql_.select(QStringLiteral("select item_no from tb_item where ") + filter_.where +
                                    QStringLiteral(" order by item_no"),
                                filter_.values)) {
        while (rows->next())
            codes << rows->value(0).toString();
    }
    return codes;
}

// Returns -1 when the query fails, so callers can tell a failure apart from zero.
int Tfrm_shopInfo::count(const QString& statement, const QString& value) const
{
    const auto n = sql_.scalar(statement, {value});
    return n ? n->toInt() : -1;
}

void Tfrm_shopInfo::TreeView1Click(QTreeWidgetItem* node)
{
    // Adding a child needs a class node, and adding a product needs a leaf class.
    const bool belowRoot = node && node->parent();
    ToolButton2->setEnabled(belowRoot);
    ToolButton5->setEnabled(belowRoot && node->childCount() == 0);
    listProducts(classFilter(node));
}

void Tfrm_shopInfo::openClassEntry(const QString& title, const QString& parent)
{
    // An empty parent means the new class goes directly under the root.
    entryParent_ = parent;
    Panel_class->setTitle(title);
    Panel_find->hide();
    Panel_class->show();
    edt_classname->clear();
    edt_classname->setFocus();
}

void Tfrm_shopInfo::ToolButton1Click() { openClassEntry(QStringLiteral("增加类型"), QString()); }

void Tfrm_shopInfo::ToolButton2Click()
{
    QTreeWidgetItem* node = TreeView1->currentItem();
    // The root or no selection cannot take a child class.
    if (!node || !node->parent()) {
        services_.prompt.information(this, QStringLiteral("没有选中父类型"));
        return;
    }
    openClassEntry(QStringLiteral("增加类型"), node->text(0));
}

void Tfrm_shopInfo::btn_saveclassClick()
{
    const QString name = edt_classname->text().trimmed();
    if (name.isEmpty()) {
        services_.prompt.information(this, QStringLiteral("类型名称不能为空！"));
        edt_classname->setFocus();
        return;
    }
    // A class left out of the tree (its parent is missing) still holds its name in the table.
    if (FindTreeNode(root(), name) ||
        count(QStringLiteral("select count(*) from tb_class where class_name = ?"), name) != 0) {
        // A failed count (-1) is also non-zero, so in that case the name is refused as well and
        // nothing is saved.
        services_.prompt.information(this, QStringLiteral("商品类型名称已经存在"));
        edt_classname->setFocus();
        return;
    }
    // A named parent is looked up by text. It is refused if it is not found, or if the match is
    // the root's own caption.
    QTreeWidgetItem* parent = entryParent_.isEmpty() ? root() : FindTreeNode(root(), entryParent_);
    if (!parent || (parent == root() && !entryParent_.isEmpty())) {
        services_.prompt.information(this, QStringLiteral("没有选中父类型"));
        return;
    }
    // The parent stops being a leaf: its products go to the new child, in the same block as the class itself.
    const bool stored = RunTransaction(sql_.database(), [&] {
        // A top-level class is stored without a class_parent.
        if (entryParent_.isEmpty())
            return sql_.execute(QStringLiteral("insert into tb_class (class_name) values (?)"), {name});
        // The products are moved first and the class is inserted second. For example, when Drinks
        // gets the child Juice, every product of Drinks becomes a product of Juice, so no product
        // is left on a class that has stopped being a leaf.
        return sql_.execute(QStringLiteral("update tb_item set class_name = ? where class_name = ?"),
                            {name, entryParent_}) &&
               sql_.execute(QStringLiteral("insert into tb_class (class_name, class_parent) values (?, ?)"),
                            {name, entryParent_});
    });
    // If storing fails, neither the tree nor the panel changes.
    if (!stored) {
        edt_classname->setFocus();
        return;
    }
    // The node is added only after the database has accepted the class; the two image roles give
    // the normal and the selected icon.
    auto* node = new QTreeWidgetItem(parent, QStringList{name});
    node->setData(0, kImageRole, 1);
    node->setData(0, kSelectedImageRole, 2);
    parent->setExpanded(true);
    Panel_class->hide();
    // Making the new node current emits currentItemChanged, which lists its products, including
    // any it took over from its parent.
    TreeView1->setCurrentItem(node);
}

void Tfrm_shopInfo::ToolButton3Click()
{
    QTreeWidgetItem* node = TreeView1->currentItem();
    if (!node || !node->parent()) {
        services_.prompt.information(this, QStringLiteral("请选择商品分类"));
        return;
    }
    if (!services_.prompt.question(this, QStringLiteral("确认要删除商品类型吗？删除的数据的数据不能恢复！")))
        return;
    const QString name = node->text(0);
    // Children are counted in the table too: a class whose child is hidden by a broken tree is still a parent.
    const int children = count(QStringLiteral("select count(*) from tb_class where class_parent = ?"), name);
    // If the count fails, the method stops without a message or any change.
    if (children < 0)
        return;
    // The children are checked both in the tree and in the table.
    if (node->childCount() > 0 || children > 0) {
        services_.prompt.information(this, QStringLiteral("本类下面有子类不能删除!"));
        return;
    }
    const int products = count(QStringLiteral("select count(*) from tb_item where class_name = ?"), name);
    if (products < 0)
        return;
    if (products > 0) {
        services_.prompt.information(this, QStringLiteral("本类下有商品不能删除!"));
        return;
    }
    // The class row is deleted in a transaction, and the node leaves the tree only once that has
    // succeeded.
    if (!RunTransaction(sql_.database(), [&] {
            return sql_.execute(QStringLiteral("delete from tb_class where class_name = ?"), {name}) &&
                   sql_.execute(QStringLiteral("delete from tb_item where class_name = ?"), {name});
        }))
        return;
    delete node;
    // After the deletion no leaf class is left chosen here, so adding products is turned off.
    ToolButton5->setEnabled(false);
}

void Tfrm_shopInfo::TreeView1DragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target)
{
    // Only a leaf class below the root can move, and only onto another class. The root is refused
    // as a target.
    if (!dragged || !target || dragged->childCount() > 0 || !dragged->parent() || !target->parent())
        return;
    // A move within the same top-level class is ignored. A1 dropped on A2, both under A, does
    // nothing; A1 dropped on B goes on to the checks below.
    if (topClass(dragged) == topClass(target))
        return;
    // The target becomes a parent, and products belong only to leaves, so it must hold none. A
    // failed count (-1) refuses the move too.
    const int products = count(QStringLiteral("select count(*) from tb_item where class_name = ?"), target->text(0));
    if (products != 0)
        return;
    if (!services_.prompt.question(this, QStringLiteral("确实要调整商品吗？")))
        return;
    // Only class_parent changes; the moved class keeps its name, and so its products stay with it.
    if (!sql_.execute(QStringLiteral("update tb_class set class_parent = ? where class_name = ?"),
                      {target->text(0), dragged->text(0)}))
        return;
    // The node is moved by hand here, because dropEvent stopped Qt from moving it.
    dragged->parent()->removeChild(dragged);
    target->addChild(dragged);
    target->setExpanded(true);
    TreeView1->setCurrentItem(target);
    // If the target was already current, setCurrentItem emits nothing, so this direct call makes
    // sure the list is refreshed.
    TreeView1Click(target);
}

void Tfrm_shopInfo::ToolButton4Click()
{
    Panel_class->hide();
    // Hiding the class panel first means at most one of the two panels shows at a time.
    Panel_find->setVisible(!Panel_find->isVisible());
    if (Panel_find->isVisible())
        edt_findname->setFocus();
}

void Tfrm_shopInfo::btn_findClick()
{
    // The column names are fixed here; only the typed texts are bound as values.
    const struct {
        QLineEdit* box;
        const char* column;
    } boxes[] = {{edt_findname, "item_name"}, {edt_findspec, "spec"}, {edt_findcode, "shortcode"}};
    QStringList tests;
    QVariantList values;
    for (const auto& b : boxes) {
        // Blank boxes are skipped. If every box is blank, the list goes back to the current class.
        if (const QString text = b.box->text().trimmed(); !text.isEmpty()) {
            tests << QString::fromLatin1(b.column) + QStringLiteral(" = ?");
            values << text;
        }
    }
    if (tests.isEmpty()) {
        listProducts(classFilter(TreeView1->currentItem()));
        return;
    }
    // The boxes are joined with "and", and the search is not limited to the chosen class. A name
    // "pen" with a spec "A4" gives "item_name = ? and spec = ?".
    listProducts({tests.join(QStringLiteral(" and ")), values});
}

void Tfrm_shopInfo::btn_findbackClick() { Panel_find->hide(); }

void Tfrm_shopInfo::editProducts(bool adding)
{
    Tfrm_InputShopInfo dialog(services_, session_, this);
    if (adding) {
        // This assumes a current node; ToolButton5Click calls it only for a leaf class.
        dialog.startNew(TreeView1->currentItem()->text(0));
    } else {
        const QString code = currentCode();
        if (code.isEmpty())
            return;
        const QStringList codes = listedCodes();
        // If the code is not in the list, indexOf gives -1, and the dialog starts at the first
        // code instead.
        dialog.startEdit(codes, std::max(0, static_cast<int>(codes.indexOf(code))));
    }
    services_.dialogs.run(dialog);
    // After a save, the list returns to the current class even if a search was shown before.
    if (dialog.saved())
        listProducts(classFilter(TreeView1->currentItem()));
}

void Tfrm_shopInfo::ToolButton5Click()
{
    QTreeWidgetItem* node = TreeView1->currentItem();
    // The leaf check is repeated here, since the action can fire whatever the state of the tree.
    if (node && node->parent() && node->childCount() == 0)
        editProducts(true);
}

void Tfrm_shopInfo::DBGrid1DblClick()
{
    // Nothing listed, or no class chosen, means there is no product to edit.
    if (!TreeView1->currentItem() || listed_ == 0)
        return;
    editProducts(false);
}

void Tfrm_shopInfo::ToolButton6Click()
{
    if (listed_ == 0)
        return;
    const QString code = currentCode();
    if (code.isEmpty())
        return;
    if (!services_.prompt.question(this, QStringLiteral("确认要删除商品信息吗？删除的数据的数据不能恢复！")))
        return;
    // Listing again with filter_ keeps a search result in place after the deletion.
    if (sql_.execute(QStringLiteral("delete from tb_item where item_no = ?"), {code}))
        listProducts(filter_);
}

void Tfrm_shopInfo::ToolButton7Click()
{
    Report report;
    report.templateName = QStringLiteral("\\report\\shopINfo_RP.rav");
    QTreeWidgetItem* node = TreeView1->currentItem();
    // The class parameter is the current node's text; with no node it falls back to the text for
    // all products.
    report.parameters = {{QStringLiteral("shop_class"), node ? node->text(0).trimmed() : QStringLiteral("所有商品")},
                         {QStringLiteral("user_name"), session_.operatorName()}};
    report.connection = QStringLiteral("RvDataSetConnection1");
    // The report's rows use the same filter and order as the grid.
    auto rows = sql_.select(QStringLiteral("select item_no, item_name, shortcode, spec, unit1, in_price, out_price, "
                                           "class_name, tax_no from tb_item where ") +
                                filter_.where + QStringLiteral(" order by item_no"),
                            filter_.values);
    // If the query fails, no report is run.
    if (!rows)
        return;
    while (rows->next()) {
        report.rows.append({{QStringLiteral("item_no"), rows->value(0).toString()},
                            {QStringLiteral("item_name"), rows->value(1).toString()},
                            {QStringLiteral("shortcode"), rows->value(2).toString()},
                            {QStringLiteral("spec"), rows->value(3).toString()},
                            {QStringLiteral("unit1"), rows->value(4).toString()},
                            {QStringLiteral("in_price"), PriceText(rows->value(5), QStringLiteral("in_price"))},
                            {QStringLiteral("out_price"), PriceText(rows->value(6), QStringLiteral("out_price"))},
                            {QStringLiteral("class_name"), rows->value(7).toString()},
                            {QStringLiteral("tax_no"), rows->value(8).toString()}});
    }
    services_.reports.run(this, report);
}

void Tfrm_shopInfo::ToolButton8Click() { close(); }

} // namespace talvane
