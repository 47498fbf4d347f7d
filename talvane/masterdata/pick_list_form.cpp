// SPDX-License-Identifier: MIT
#include "pick_list_form.h"

#include "core/grid_kit.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

namespace {

// These defaults are used when the arguments leave the caption or the columns empty.
QString defaultCaption() { return QStringLiteral("根据商品简码查找商品信息"); }
QStringList defaultColumns() { return {QStringLiteral("商品编码"), QStringLiteral("商品名称")}; }

} // namespace

// The services and session are not used. The rows arrive only through setArguments.
Tfrm_findshop_bycode::Tfrm_findshop_bycode(AppServices&, Session&, QWidget* parent)
    : QDialog(parent), DBGrid1(new QTableView(this)), model_(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("frm_findshop_bycode"));
    setWindowTitle(defaultCaption());
    setModal(true);

    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    tools_ = new GridTools(DBGrid1, model_, this);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid instead of stepping through its cells.
    DBGrid1->setTabKeyNavigation(false);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    // The filter sends Enter in the grid to DBGrid1CellClick (see eventFilter).
    DBGrid1->installEventFilter(this);
    // A click chooses: the operator came from the keyboard with F1 and wants one gesture back to the line.
    connect(DBGrid1, &QTableView::clicked, this, &Tfrm_findshop_bycode::DBGrid1CellClick);
    connect(DBGrid1, &QTableView::doubleClicked, this, &Tfrm_findshop_bycode::DBGrid1CellClick);
    // Narrowing the list keeps a row chosen, so that Enter in the filter box takes it at once.
    connect(tools_->filterEdit(), &QLineEdit::textChanged, this, &Tfrm_findshop_bycode::keepARowCurrent);
    connect(tools_->filterEdit(), &QLineEdit::returnPressed, this,
            [this] { DBGrid1CellClick(DBGrid1->currentIndex()); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tools_);
    layout->addWidget(DBGrid1);
    model_->setHorizontalHeaderLabels(defaultColumns());
    resize(460, 320);
}

// Expected keys: "caption", "columns", and "rows", a list where each row is a list of strings.
// model_->clear() also drops the headers, so they are set again. Columns are widened to their
// contents once all rows are in.
void Tfrm_findshop_bycode::setArguments(const QVariantMap& arguments)
{
    const QString caption = arguments.value(QStringLiteral("caption")).toString();
    setWindowTitle(caption.isEmpty() ? defaultCaption() : caption);
    QStringList columns = arguments.value(QStringLiteral("columns")).toStringList();
    if (columns.isEmpty())
        columns = defaultColumns();
    model_->clear();
    model_->setColumnCount(static_cast<int>(columns.size()));
    model_->setHorizontalHeaderLabels(columns);
    for (const QVariant& row : arguments.value(QStringLiteral("rows")).toList()) {
        QList<QStandardItem*> items;
        for (const QString& cell : row.toStringList()) {
            auto* item = new QStandardItem(cell);
            setGridRoles(*item, GridKind::Text);
            items << item;
        }
        model_->appendRow(items);
    }
    DBGrid1->resizeColumnsToContents();
    // After filling, the first row is made current so that Enter chooses it without any arrow key.
    keepARowCurrent();
}

// selectRow(0) also makes row 0 current. Nothing happens on an empty list or when a row is already
// current.
void Tfrm_findshop_bycode::keepARowCurrent()
{
    if (!DBGrid1->currentIndex().isValid() && DBGrid1->model()->rowCount() > 0)
        DBGrid1->selectRow(0);
}

// The map is empty when the dialog closed without a choice. Otherwise "chosen" holds the
// first-column text of the chosen row.
QVariantMap Tfrm_findshop_bycode::results() const
{
    if (!hasChoice_)
        return {};
    return {{QStringLiteral("chosen"), chosen_}};
}

// Focus goes to the grid, so arrow keys and Enter work at once.
void Tfrm_findshop_bycode::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    DBGrid1->setFocus();
}

void Tfrm_findshop_bycode::DBGrid1CellClick(const QModelIndex& index)
{
    // A double click sends clicked and then doubleClicked. hasChoice_ lets only the first one
    // count, so accept() runs once.
    if (!index.isValid() || hasChoice_)
        return;
    // The index is the view's: the list may be sorted or narrowed.
    chosen_ = index.siblingAtColumn(0).data().toString();
    hasChoice_ = true;
    accept();
}

// Enter or Return in the grid chooses the current row, and returning true keeps the dialog from
// handling the same key again. Every other event goes on to QDialog.
bool Tfrm_findshop_bycode::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            DBGrid1CellClick(DBGrid1->currentIndex());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace talvane
