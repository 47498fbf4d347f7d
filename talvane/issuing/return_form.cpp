// SPDX-License-Identifier: MIT
#include "return_form.h"

#include "core/data_module.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/query_grid_model.h"
#include "core/session.h"
#include "core/window_registry.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace talvane {

namespace {

constexpr int kNormalInvoice = 1;
constexpr int kNumberDigits = 8;

// Grid columns by position; the invoice code rides along hidden, for the hand-over.
enum Column { InvNo, NetPrice, OpenTime, InvCode };

// Shows its column's text centred.
class CentredDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
    }
};

QString dayText(QDate day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

// The given width, or more when the widest text the column shows (its caption or a sample value) needs it.
int columnWidth(const QTableView& view, int given, const QString& caption, const QString& sample)
{
    const int text = std::max(view.horizontalHeader()->fontMetrics().horizontalAdvance(caption),
                              view.fontMetrics().horizontalAdvance(sample));
    return std::max(given, text + 16);
}

QPushButton* button(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Enter in the number field moves on; it must not press a default button of the dialog.
    b->setAutoDefault(false);
    return b;
}

} // namespace

ReturnSearch returnSearch(QDate day, const QString& typedNumber, const std::optional<QString>& machineNo)
{
    // opentime is "yyyy-mm-dd hh:mm": every time of the day sorts at or after the day's own ten characters and
    // before the next day's, so the half-open range finds 23:59 under its day and 00:00 of the next day under the
    // next, and the index on opentime answers it.
    ReturnSearch search{QStringLiteral("select invno, netprice, opentime, invcode from tb_bill where status = ? "
                                       "and opentime >= ? and opentime < ?"),
                        {kNormalInvoice, dayText(day), dayText(day.addDays(1))}};
    const QString number = typedNumber.trimmed();
    if (!number.isEmpty()) {
        search.statement += QStringLiteral(" and invno = ?");
        search.values << number.rightJustified(kNumberDigits, u'0');
    }
    if (machineNo) {
        search.statement += QStringLiteral(" and machineno = ?");
        search.values << machineNo->trimmed();
    }
    search.statement += QStringLiteral(" order by opentime, invno");
    return search;
}

Tfrmbackinv::Tfrmbackinv(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this)
{
    setObjectName(QStringLiteral("frmbackinv"));
    setWindowTitle(QStringLiteral("退票"));

    edtinvno = new QLineEdit(this);
    edtinvno->setObjectName(QStringLiteral("edtinvno"));
    edtinvno->setMaxLength(kNumberDigits);
    edtinvno->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtinvno));
    connect(edtinvno, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });

    DateTimePicker1 = new QDateEdit(QDate::currentDate(), this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateTimePicker1->setCalendarPopup(true);

    adofind = new QueryGridModel(
        sql_,
        {GridColumn::text(QStringLiteral("发票号码")),
         GridColumn::decimal(QStringLiteral("开票金额"), QStringLiteral("tb_bill"), QStringLiteral("netprice")),
         GridColumn::date(QStringLiteral("开票时间"))},
        this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // Sorted or filtered, the grid's rows are not the model's: a chosen row goes through tools_->sourceRow().
    tools_ = new GridTools(DBGrid1, adofind, this);
    // Enter in the filter takes the clerk on to the rows it left, as Enter on the day does.
    connect(tools_->filterEdit(), &QLineEdit::returnPressed, this, &Tfrmbackinv::focusListedInvoices);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setItemDelegateForColumn(InvNo, new CentredDelegate(DBGrid1));
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 8);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &Tfrmbackinv::DBGrid1DblClick);
    // Enter on a listed invoice opens it as a double click does. Taken from the grid's own keys rather than its
    // activated signal, which some platforms also send for a double click and would open the invoice twice.
    DBGrid1->installEventFilter(this);
    // Enter on the day searches and takes the clerk to the list.
    DateTimePicker1->installEventFilter(this);
    for (QWidget* inner : DateTimePicker1->findChildren<QWidget*>())
        inner->installEventFilter(this);

    b_find = button(QStringLiteral("b_find"), QStringLiteral("查找"), this);
    b_close = button(QStringLiteral("b_close"), QStringLiteral("返回"), this);
    b_re = button(QStringLiteral("b_re"), QStringLiteral("退票"), this);
    b_re->hide();
    connect(b_find, &QPushButton::clicked, this, &Tfrmbackinv::b_findClick);
    connect(b_close, &QPushButton::clicked, this, &Tfrmbackinv::b_closeClick);
    connect(b_re, &QPushButton::clicked, this, &Tfrmbackinv::b_reClick);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("发票号码"), edtinvno);
    fields->addRow(QStringLiteral("开票时间"), DateTimePicker1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(b_find);
    buttons->addWidget(b_re);
    buttons->addWidget(b_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(tools_);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);

    // An empty statement gives the grid its captions before the first search; without a database the window says
    // nothing until the operator searches.
    if (sql_.database().isOpen())
        adofind->setStatement(QStringLiteral("select invno, netprice, opentime, invcode from tb_bill where 1 = 0"));
    layoutColumns();
}

// A new statement resets the grid's columns: hide the code and set the widths again.
void Tfrmbackinv::layoutColumns()
{
    DBGrid1->setColumnHidden(InvCode, true);
    DBGrid1->setColumnWidth(InvNo, columnWidth(*DBGrid1, 70, QStringLiteral("发票号码"), QStringLiteral("00000000")));
    DBGrid1->setColumnWidth(NetPrice,
                            columnWidth(*DBGrid1, 70, QStringLiteral("开票金额"), QStringLiteral("9999999.99")));
    DBGrid1->setColumnWidth(OpenTime,
                            columnWidth(*DBGrid1, 80, QStringLiteral("开票时间"), QStringLiteral("0000-00-00 00:00")));
    // The window never gets so small that a column or the first rows are cut off.
    const int columns = DBGrid1->columnWidth(InvNo) + DBGrid1->columnWidth(NetPrice) + DBGrid1->columnWidth(OpenTime);
    const int chrome = DBGrid1->verticalHeader()->sizeHint().width() +
                       DBGrid1->verticalScrollBar()->sizeHint().width() + 2 * DBGrid1->frameWidth();
    DBGrid1->setMinimumSize(columns + chrome, DBGrid1->horizontalHeader()->sizeHint().height() +
                                                  4 * DBGrid1->verticalHeader()->defaultSectionSize() +
                                                  2 * DBGrid1->frameWidth());
}

// Counters sharing one database each return their own invoices only: where the stored rows carry the machine number,
// the list keeps to this counter's (with no device connected, to none). Rows without that column list as before;
// a return of another counter's invoice is refused at the commit all the same, as this device holds no such record.
std::optional<QString> Tfrmbackinv::counterFilter() const
{
    if (!sql_.database().record(QStringLiteral("tb_bill")).contains(QStringLiteral("machineno")))
        return std::nullopt;
    return session_.machineNo();
}

void Tfrmbackinv::b_findClick()
{
    const ReturnSearch search = returnSearch(DateTimePicker1->date(), edtinvno->text(), counterFilter());
    adofind->setStatement(search.statement, search.values);
    layoutColumns();
    const bool found = adofind->rowCount() > 0;
    b_re->setVisible(!found && !edtinvno->text().trimmed().isEmpty());
    if (found)
        DBGrid1->selectRow(0);
}

void Tfrmbackinv::focusListedInvoices()
{
    if (DBGrid1->model()->rowCount() == 0)
        return;
    if (!DBGrid1->currentIndex().isValid())
        DBGrid1->selectRow(0);
    DBGrid1->setFocus(Qt::TabFocusReason);
}

void Tfrmbackinv::DBGrid1DblClick()
{
    const QModelIndex current = DBGrid1->currentIndex();
    const int row = current.isValid() ? tools_->sourceRow(current.row()) : -1;
    if (row < 0)
        return;
    DBGrid1->setEnabled(false);
    const QString number = adofind->index(row, InvNo).data(Qt::EditRole).toString();
    const QString code = adofind->index(row, InvCode).data(Qt::EditRole).toString();
    if (handOver(number, code, true))
        close();
    DBGrid1->setEnabled(true);
}

bool Tfrmbackinv::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                       (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier);
    if (!enter)
        return QDialog::eventFilter(watched, event);
    if (watched == DBGrid1) {
        DBGrid1DblClick();
        return true;
    }
    if (watched == DateTimePicker1 || DateTimePicker1->isAncestorOf(qobject_cast<QWidget*>(watched))) {
        b_findClick();
        focusListedInvoices();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrmbackinv::b_reClick()
{
    if (handOver(edtinvno->text().trimmed(), QString(), false))
        close();
}

void Tfrmbackinv::b_closeClick() { close(); }

bool Tfrmbackinv::handOver(const QString& number, const QString& code, bool linesLoaded)
{
    const QVariantMap arguments{{QStringLiteral("ordinvno"), number},
                                {QStringLiteral("oldinvcode"), code},
                                {QStringLiteral("linesLoaded"), linesLoaded}};
    if (session_.windows().runModal(QStringLiteral("frm_openinv"), arguments, nullptr) < 0) {
        services_.prompt.information(this, QStringLiteral("无法打开开票窗口"));
        return false;
    }
    return true;
}

} // namespace talvane
