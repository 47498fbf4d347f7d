// SPDX-License-Identifier: MIT
#include "product_list_form.h"

#include "core/data_module.h"
#include "core/grid_kit.h"
#include "core/machine_key.h"
#include "core/query_grid_model.h"
#include "core/session.h"
#include "decimal_sql.h"
#include "product_edit_form.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Indexes into the select's column order; Unit, OutPrice and TaxNo are read for the result but
// hidden in the grid.
enum Column { Name, Spec, Code, Unit, OutPrice, TaxNo };

} // namespace

TForm14::TForm14(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), session_(session), sql_(services.data.database(), services.prompt, this),
      model_(new QueryGridModel(sql_,
                                {GridColumn::text(QStringLiteral("商品名称")),
                                 GridColumn::text(QStringLiteral("规格型号")),
                                 GridColumn::text(QStringLiteral("商品编码"))},
                                this)),
      DBGrid1(new QTableView(this))
{
    setObjectName(QStringLiteral("Form14"));
    setWindowTitle(QStringLiteral("货物信息列表"));
    setModal(true);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    tools_ = new GridTools(DBGrid1, model_, this);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    connect(DBGrid1, &QTableView::doubleClicked, this, &TForm14::DBGrid1DblClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tools_);
    layout->addWidget(DBGrid1);
    resize(480, 360);

    // The order of the select's columns must match the Column enum, because both the grid's hidden
    // columns and the cell reads use its values.
    model_->setStatement(
        QStringLiteral("select item_name, spec, item_no, unit1, out_price, tax_no from tb_item order by item_no"));
    for (int column : {Unit, OutPrice, TaxNo})
        DBGrid1->setColumnHidden(column, true);
    DBGrid1->setColumnWidth(Name, 180);
    DBGrid1->setColumnWidth(Spec, 140);
}

void TForm14::DBGrid1DblClick(const QModelIndex& index)
{
    // Returns for a double click that hits no valid row, and for an empty list.
    if (!index.isValid() || model_->rowCount() == 0)
        return;
    // Cells are read from the clicked row through EditRole, so the tax lookup and PriceText
    // receive the values that were read from the database.
    const auto cell = [&](int column) { return index.model()->index(index.row(), column).data(Qt::EditRole); };
    // The rate stays "0" when the product has no numeric tax item, when the lookup finds nothing,
    // or when the stored rate is null or cannot be read.
    QString rate = QStringLiteral("0");
    bool number = false;
    const int slbh = cell(TaxNo).toString().trimmed().toInt(&number);
    if (number) {
        const auto stored = sql_.scalar(QStringLiteral("select taxrate from tb_slxx where machineno = ? and slbh = ?"),
                                        {machineKey(session_), slbh});
        if (stored && stored->isValid() && !stored->isNull())
            rate = taldb::textFromSqlValue(*stored, QStringLiteral("tb_slxx"), QStringLiteral("taxrate"))
                       .value_or(QStringLiteral("0"));
    }
    // The result describes one invoice line: quantity 1, amount and tax 0, and the product's
    // reference selling price, so a stored 12.5000 gives "12.50".
    chosen_ = {{QStringLiteral("name"), cell(Name).toString().trimmed()},
               {QStringLiteral("spec"), cell(Spec).toString().trimmed()},
               {QStringLiteral("unit"), cell(Unit).toString().trimmed()},
               {QStringLiteral("quantity"), QStringLiteral("1")},
               {QStringLiteral("price"), PriceText(cell(OutPrice), QStringLiteral("out_price"))},
               {QStringLiteral("amount"), QStringLiteral("0")},
               {QStringLiteral("tax"), QStringLiteral("0")},
               {QStringLiteral("taxrate"), rate},
               {QStringLiteral("code"), cell(Code).toString().trimmed()}};
    // Only a row that was double-clicked ends the dialog with accept; chosen_ is filled just
    // before that.
    accept();
}

} // namespace talvane
