// SPDX-License-Identifier: MIT
#include "goods_list_form.h"

#include "core/dialog_runner.h"
#include "core/grid_kit.h"
#include "core/session.h"
#include "printing/report_engine.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Matches the size of `GoodsRow`, so the columns and the entry dialog's boxes line up by index.
constexpr int kColumns = 8;
constexpr int kCellChars = 20;
// The rate column is the entry dialog's Rate box.
constexpr int kRateColumn = 6;
const char16_t* const kCaptions[kColumns] = {u"货物(劳务)名称", u"规格型号", u"单位", u"数量",
                                             u"单价",           u"金额",     u"税率", u"税额"};

} // namespace

// The model starts with no rows, and the dialog owns it as parent.
Tfrm_hwqd::Tfrm_hwqd(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session), model_(new QStandardItemModel(0, kColumns, this))
{
    setObjectName(QStringLiteral("frm_hwqd"));
    setWindowTitle(QStringLiteral("货物清单"));
    setModal(true);

    auto* title = new QLabel(QStringLiteral("货物或劳务销货清单"), this);
    title->setObjectName(QStringLiteral("Panel1"));
    title->setAlignment(Qt::AlignCenter);
    title->setFrameShape(QFrame::Panel);
    title->setFrameShadow(QFrame::Raised);
    QFont titleFont = title->font();
    titleFont.setPointSize(titleFont.pointSize() + 6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setMinimumHeight(title->sizeHint().height() + 12);

    const auto box = [&](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 30);
        return edit;
    };
    E_buyer = box("E_buyer");
    E_seller = box("E_seller");
    E_invcode = box("E_invcode");
    E_invno = box("E_invno");
    auto* header = new QGridLayout;
    header->addWidget(new QLabel(QStringLiteral("购货单位"), this), 0, 0);
    header->addWidget(E_buyer, 0, 1);
    header->addWidget(new QLabel(QStringLiteral("发票代码"), this), 0, 2);
    header->addWidget(E_invcode, 0, 3);
    header->addWidget(new QLabel(QStringLiteral("销货单位"), this), 1, 0);
    header->addWidget(E_seller, 1, 1);
    header->addWidget(new QLabel(QStringLiteral("发票号码"), this), 1, 2);
    header->addWidget(E_invno, 1, 3);
    header->setColumnStretch(1, 3);
    header->setColumnStretch(3, 2);

    QStringList captions;
    for (const char16_t* c : kCaptions)
        captions << QString::fromUtf16(c);
    model_->setHorizontalHeaderLabels(captions);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The grid shows a proxy over `model_` (see `viewRow`), so view rows and model rows differ
    // once the list is sorted or filtered.
    tools_ = new GridTools(DBGrid1, model_, this);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    // The name takes the room the other columns leave; each of them is as wide as twenty digits, a unit or a
    // rate need.
    const int digit = DBGrid1->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Widths in digit widths plus 12 pixels; the amount column, for example, is 12 digits + 12.
    // Column 0 stretches, so its value is unused.
    const int widths[kColumns] = {0, 14, 6, 10, 10, 12, 6, 10};
    for (int column = 1; column < kColumns; ++column)
        DBGrid1->setColumnWidth(column, digit * widths[column] + 12);
    DBGrid1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    DBGrid1->setMinimumWidth(digit * 110);
    connect(DBGrid1, &QTableView::doubleClicked, this, &Tfrm_hwqd::DBGrid1DblClick);

    const auto button = [&](const char* name, const QString& text, void (Tfrm_hwqd::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button("BitBtn1", QStringLiteral("增加"), &Tfrm_hwqd::BitBtn1Click));
    buttons->addWidget(button("BitBtn2", QStringLiteral("删除"), &Tfrm_hwqd::BitBtn2Click));
    buttons->addWidget(button("BitBtn3", QStringLiteral("打印"), &Tfrm_hwqd::BitBtn3Click));
    buttons->addWidget(button("BitBtn4", QStringLiteral("退出"), &Tfrm_hwqd::BitBtn4Click));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addLayout(header);
    layout->addWidget(tools_);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);
    resize(820, 440);
}

void Tfrm_hwqd::setArguments(const QVariantMap& arguments)
{
    // A missing argument leaves its box empty.
    E_buyer->setText(arguments.value(QStringLiteral("buyer")).toString());
    E_seller->setText(arguments.value(QStringLiteral("seller")).toString());
    E_invcode->setText(arguments.value(QStringLiteral("invcode")).toString());
    E_invno->setText(arguments.value(QStringLiteral("invno")).toString());
}

void Tfrm_hwqd::putRow(int row, const GoodsRow& values)
{
    for (int column = 0; column < kColumns; ++column) {
        // Each cell keeps at most 20 characters.
        auto* item = new QStandardItem(values[static_cast<std::size_t>(column)].left(kCellChars));
        // Quantities, prices, amounts, rates and taxes sort by value.
        const bool number = column >= 3;
        setGridRoles(*item, number ? GridKind::Decimal : GridKind::Text);
        // The rate shows as a whole percent ("17%").
        if (column == kRateColumn) {
            // The sort key drops the "%", so "17%" sorts as 17; text that yields no key gets an
            // empty sort value.
            const auto percent = gridDecimalKey(item->text().remove(u'%'), 0);
            item->setData(percent ? QVariant(*percent) : QVariant(), GridSortRole);
        }
        if (number)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // `setItem` replaces any item already in the cell, so the same call both fills a new row
        // and overwrites an edited one.
        model_->setItem(row, column, item);
    }
}

void Tfrm_hwqd::BitBtn1Click()
{
    Tfrm_qdshop entry(services_, session_, this);
    // A cancelled entry adds no row.
    if (services_.dialogs.run(entry) != QDialog::Accepted)
        return;
    // New rows go at the end of the model; the selection uses `viewRow` because the view may show
    // that row elsewhere.
    const int row = model_->rowCount();
    model_->insertRow(row);
    putRow(row, entry.row());
    DBGrid1->selectRow(viewRow(row));
}

// Model row to view row through the grid's proxy.
int Tfrm_hwqd::viewRow(int modelRow) const { return tools_->proxy()->mapFromSource(model_->index(modelRow, 0)).row(); }

void Tfrm_hwqd::BitBtn2Click()
{
    // The rows shown may be sorted or narrowed: the current one is found in the list itself, and a row the filter
    // hides is never removed.
    if (DBGrid1->model()->rowCount() == 0)
        return;
    // With no current row, the first shown row is removed; the view row is mapped back to the
    // model row before removal.
    const int shown = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
    model_->removeRow(tools_->sourceRow(shown));
}

void Tfrm_hwqd::DBGrid1DblClick(const QModelIndex& index)
{
    if (model_->rowCount() == 0)
        return;
    // An invalid index edits model row 0; a valid one is mapped from the view row to the model
    // row.
    const int row = index.isValid() ? tools_->sourceRow(index.row()) : 0;
    GoodsRow values;
    for (int column = 0; column < kColumns; ++column)
        values[static_cast<std::size_t>(column)] = model_->item(row, column)->text();
    Tfrm_qdshop entry(services_, session_, this);
    entry.editRow(values);
    if (services_.dialogs.run(entry) != QDialog::Accepted)
        return;
    // The edited values overwrite the same model row in place.
    putRow(row, entry.row());
}

void Tfrm_hwqd::BitBtn3Click()
{
    Report report;
    report.templateName = QStringLiteral("\\report\\货物货劳务清单.rav");
    // The buyer and seller go to the report as "inplace" and "outplace"; code and number keep
    // their names.
    report.parameters = {{QStringLiteral("inplace"), E_buyer->text()},
                         {QStringLiteral("outplace"), E_seller->text()},
                         {QStringLiteral("invcode"), E_invcode->text()},
                         {QStringLiteral("invno"), E_invno->text()}};
    report.connection = QStringLiteral("RvDataSetConnection1");
    // Rows go in model order, not as sorted on screen, numbered from 1 in "no", with cells as
    // "str1" to "str8" in column order.
    for (int row = 0; row < model_->rowCount(); ++row) {
        ReportRow values{{QStringLiteral("no"), QString::number(row + 1)}};
        for (int column = 0; column < kColumns; ++column)
            values.insert(QStringLiteral("str%1").arg(column + 1), model_->item(row, column)->text());
        report.rows.append(values);
    }
    services_.reports.run(this, report);
}

void Tfrm_hwqd::BitBtn4Click() { reject(); }

} // namespace talvane
