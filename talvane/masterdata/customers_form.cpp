// SPDX-License-Identifier: MIT
#include "customers_form.h"

#include "core/data_module.h"
#include "core/gbk_validator.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/query_grid_model.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

// sql_ is declared before model_ in the class, so it is built before the model that takes it.
// Reordering those members would hand the model an unbuilt Sql.
Tfrm_guest::Tfrm_guest(AppServices& services, Session&, QWidget* parent)
    : QDialog(parent), services_(services), sql_(services.data.database(), services.prompt, this),
      model_(new QueryGridModel(sql_, {GridColumn::text(QStringLiteral("客户名称"))}, this)),
      DBGrid1(new QTableView(this)), edtguestname(new QLineEdit(this)),
      btnsave(new QPushButton(QStringLiteral("保存"), this)), btndelete(new QPushButton(QStringLiteral("删除"), this))
{
    setObjectName(QStringLiteral("frm_guest"));
    setWindowTitle(QStringLiteral("客户管理"));
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    tools_ = new GridTools(DBGrid1, model_, this);
    // The grid only lists and selects one row at a time. Names are typed in the field below and
    // never edited in the grid.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    edtguestname->setObjectName(QStringLiteral("edtguestname"));
    // The issuing form's payer field holds 40 GBK bytes; a longer customer could not be picked there.
    LimitGbkBytes(*edtguestname, 40);
    auto* add = new QPushButton(QStringLiteral("新增"), this);
    add->setObjectName(QStringLiteral("btnadd"));
    btnsave->setObjectName(QStringLiteral("btnsave"));
    btndelete->setObjectName(QStringLiteral("btndelete"));
    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("btnreturn"));
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("客户名称"), edtguestname);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {add, btnsave, btndelete, back}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tools_);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    connect(DBGrid1, &QTableView::doubleClicked, this, &Tfrm_guest::DBGrid1DblClick);
    connect(add, &QPushButton::clicked, this, &Tfrm_guest::btnaddClick);
    connect(btnsave, &QPushButton::clicked, this, &Tfrm_guest::btnsaveClick);
    connect(btndelete, &QPushButton::clicked, this, &Tfrm_guest::btndeleteClick);
    connect(back, &QPushButton::clicked, this, &Tfrm_guest::btnreturnClick);
    // Entry opens only through 新增, and 删除 opens only through a double click on a listed row.
    setEntryEnabled(false);
    btndelete->setEnabled(false);
    resize(380, 420);
}

// The list is read when the window shows, so a window made and never shown asks the database nothing.
void Tfrm_guest::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        listCustomers();
}

// Setting the statement reads the whole table again. With no order by, rows come in whatever order
// the database returns.
void Tfrm_guest::listCustomers() { model_->setStatement(QStringLiteral("select guest_name from tb_guest")); }

void Tfrm_guest::setEntryEnabled(bool on)
{
    edtguestname->setEnabled(on);
    btnsave->setEnabled(on);
}

void Tfrm_guest::btnaddClick()
{
    edtguestname->clear();
    setEntryEnabled(true);
    edtguestname->setFocus();
}

// Names are compared and stored as typed: "甲公司 " is another customer than "甲公司".
void Tfrm_guest::btnsaveClick()
{
    const QString name = edtguestname->text();
    // Trimming decides only emptiness. The untrimmed text is what is looked up and stored.
    if (name.trimmed().isEmpty()) {
        services_.prompt.information(this, QStringLiteral("客户名称不能为空"));
        edtguestname->setFocus();
        return;
    }
    const auto found = sql_.scalar(QStringLiteral("select count(*) from tb_guest where guest_name = ?"), {name});
    // No count means the query failed. The name and the entry state stay as they are.
    if (!found)
        return;
    if (found->toInt() > 0) {
        services_.prompt.information(this, QStringLiteral("该客户名称已经存在"));
        // A duplicate closes the entry with the typed name still in the disabled box. The next 新增
        // clears it.
        setEntryEnabled(false);
        return;
    }
    // A failed insert has shown its message; the name stays in the box to be corrected.
    if (!sql_.execute(QStringLiteral("insert into tb_guest (guest_name) values (?)"), {name})) {
        edtguestname->setFocus();
        return;
    }
    edtguestname->clear();
    setEntryEnabled(false);
    listCustomers();
}

void Tfrm_guest::DBGrid1DblClick()
{
    if (model_->rowCount() > 0)
        btndelete->setEnabled(true);
}

void Tfrm_guest::btndeleteClick()
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return;
    // Deletion goes by name, not by row, so every row with exactly that name is removed. The row
    // used is the current one at click time, not necessarily the one double-clicked.
    const QString name = DBGrid1->model()->index(current.row(), 0).data().toString();
    if (sql_.execute(QStringLiteral("delete from tb_guest where guest_name = ?"), {name}))
        listCustomers();
    // 删除 closes again whether or not the delete succeeded, so each deletion needs a fresh double
    // click.
    btndelete->setEnabled(false);
}

void Tfrm_guest::btnreturnClick() { reject(); }

} // namespace talvane
