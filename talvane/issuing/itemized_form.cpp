// SPDX-License-Identifier: MIT
#include "itemized_form.h"

#include "capital_amount.h"
#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/dialog_runner.h"
#include "core/gbk.h"
#include "core/gbk_validator.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/window_registry.h"
#include "decimal.h"
#include "decimal_sql.h"
#include "entry_limits.h"
#include "invoice_commit.h"
#include "invoice_printer.h"
#include "invoice_record.h"
#include "issuing_presenter.h"
#include "layout/invoice_print_job.h"
#include "layout/layout_store.h"
#include "printing/print_service.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Product names are held to 20 GBK bytes: productLookup cuts to this length, and checkLines
// refuses a name of 21 bytes or more.
constexpr int kNameBytes = 20;
// The payer field is limited in GBK bytes, so the byte count matters, not the character count.
constexpr int kPayerBytes = 40;
// The quantity box's length limit; showQuantityBox also cuts a longer quantity already in the cell
// to this many characters.
constexpr int kQuantityBoxChars = 8;
// Role on the name item that holds the picked product's number. productLookup sets it and
// takeLines reads it; a name typed by hand has none.
constexpr int kProductNoRole = Qt::UserRole + 1;

// A text held to four decimals; what is no number counts as 0.
taldb::Currency4 held(const QString& text)
{
    // Rounds half up to four decimals, so "1.23456" is held as 1.2346. Text that fails to parse
    // becomes zero, which checkLines and issue both treat as a zero amount.
    return taldb::Currency4::parse(text.trimmed().toStdString(), taldb::ExcessDecimals::RoundHalfUp)
        .value_or(taldb::Currency4{});
}

// Encodes the text as GBK, keeps at most the given number of bytes, and decodes the result back to
// a QString.
QString cutToBytes(const QString& text, int bytes) { return fromGbk(gbkPrefix(toGbk(text), bytes)); }

// The grid's cell editors: number columns take digits and points only; Enter posts the edit and then moves on
// as the form says (a lookup in the name column, the next column elsewhere).
class LineDelegate final : public QStyledItemDelegate {
  public:
    LineDelegate(std::function<void()> onEnter, QObject* parent)
        : QStyledItemDelegate(parent), onEnter_(std::move(onEnter))
    {
    }
    // Only line-edit editors get validators and length limits; any other editor is returned as the
    // base delegate made it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto* editor = qobject_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
        if (!editor)
            return editor;
        editor->setObjectName(QStringLiteral("cellEditor"));
        switch (index.column()) {
        case Tfrm_makenormal::Quantity:
            // This pattern lets the quantity cell hold several points. ItemizedQuantityValid
            // refuses those later, in itemChanged and checkLines.
            editor->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), editor));
            break;
        case Tfrm_makenormal::Price:
        case Tfrm_makenormal::Amount:
            // At most one point, with digits on either side: "12.", ".5" and "12.50" all pass
            // while being typed.
            editor->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*\\.?\\d*")), editor));
            editor->setMaxLength(20);
            break;
        default:
            // The name, unit and tax editors are limited to 30 characters here; the name's byte
            // limit is checked separately in checkLines.
            editor->setMaxLength(30);
        }
        return editor;
    }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter first commits the text and closes the editor. Only after that does the queued
            // callback run, once the key event has returned, so gridEnter sees the committed cell
            // and no open editor. Returning true keeps the base delegate from handling the same
            // Enter.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                auto* editor = static_cast<QWidget*>(object);
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                QMetaObject::invokeMethod(parent(), onEnter_, Qt::QueuedConnection);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    std::function<void()> onEnter_;
};

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// Accepts at most one point. The length limit is 9 characters when a point stands after the first
// character, otherwise 8: "1234.5678" passes the length test, "123456789" fails it. The digits,
// with the point removed, must then parse and be no more than kMaxQuantityDigits; an empty text or
// a lone "." is valid.
bool ItemizedQuantityValid(const QString& quantity)
{
    const qsizetype point = quantity.indexOf(u'.');
    if (quantity.count(u'.') > 1)
        return false;
    // A leading point (point == 0) earns no extra character, so ".1234567" is held to eight
    // characters like a quantity with no point.
    if (quantity.size() > (point > 0 ? 9 : 8))
        return false;
    QString digits = quantity;
    digits.remove(u'.');
    if (digits.isEmpty())
        return true;
    bool number = false;
    const qlonglong value = digits.toLongLong(&number);
    return number && value <= kMaxQuantityDigits;
}

Tfrm_makenormal::Tfrm_makenormal(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this),
      presenter_(std::make_unique<IssuingPresenter>(services, session, InvoiceForm::Itemized, this)),
      lines_(new QStandardItemModel(0, 6, this))
{
    setObjectName(QStringLiteral("frm_makenormal"));
    setWindowTitle(QStringLiteral("开具发票"));
    setAttribute(Qt::WA_DeleteOnClose);

    const auto button = [&](const char* name, const QString& text, void (Tfrm_makenormal::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // autoDefault off, so Enter in a field never presses a button. TabFocus keeps a mouse
        // click from taking focus away from the grid.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    ToolButton1 = button("ToolButton1", QStringLiteral("开票"), &Tfrm_makenormal::ToolButton1Click);
    ToolButton2 = button("ToolButton2", QStringLiteral("增行"), &Tfrm_makenormal::ToolButton2Click);
    ToolButton3 = button("ToolButton3", QStringLiteral("删行"), &Tfrm_makenormal::ToolButton3Click);
    ToolButton5 = button("ToolButton5", QStringLiteral("货物清单"), &Tfrm_makenormal::ToolButton5Click);
    ToolButton4 = button("ToolButton4", QStringLiteral("退出"), &Tfrm_makenormal::ToolButton4Click);
    // Kept hidden; nothing in the program shows it.
    PreviewButton = button("PreviewButton", QStringLiteral("打印预览"), &Tfrm_makenormal::PreviewButtonClick);
    PreviewButton->hide();
    auto* toolbar = new QHBoxLayout;
    for (QPushButton* b : {ToolButton1, ToolButton2, ToolButton3, ToolButton5, ToolButton4})
        toolbar->addWidget(b);
    toolbar->addStretch();

    lines_->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("单位"),
                                       QStringLiteral("单价"), QStringLiteral("金额"), QStringLiteral("税目")});
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(lines_);
    DBGrid1->setItemDelegate(new LineDelegate([this] { gridEnter(); }, this));
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Double-click is not an edit trigger, so a double-click on the name column opens the product
    // lookup instead of an editor.
    DBGrid1->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::SelectedClicked);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 10);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The name column takes the spare width; the other columns are fixed, measured in widths of
    // the digit '0'.
    DBGrid1->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    const int digit = DBGrid1->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    DBGrid1->setColumnWidth(Quantity, digit * 12);
    DBGrid1->setColumnWidth(Unit, digit * 8);
    DBGrid1->setColumnWidth(Price, digit * 12);
    DBGrid1->setColumnWidth(Amount, digit * 14);
    DBGrid1->setColumnWidth(Tax, digit * 6);
    DBGrid1->setMinimumSize(digit * 90, DBGrid1->verticalHeader()->defaultSectionSize() * 7);
    // The grid's own filter handles Enter and Delete while no cell editor is open; keys inside an
    // editor go to LineDelegate.
    DBGrid1->installEventFilter(this);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() == Name)
            productLookup(index.row());
    });
    // Stepping onto the quantity column by any means opens the quantity box (see
    // currentCellChanged).
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { currentCellChanged(current); });
    // Every cell change, whether typed or set in code, passes through itemChanged; this is why
    // code that writes cells sets computing_.
    connect(lines_, &QStandardItemModel::itemChanged, this, &Tfrm_makenormal::itemChanged);

    auto* status = new QLabel(QStringLiteral("按delete键删除其中一个项目"), this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setFrameShape(QFrame::StyledPanel);
    status->setFrameShadow(QFrame::Sunken);

    // The paper: a white sheet with the form's red print, as the everyday issuing form shows it.
    auto* paper = new QFrame(this);
    paper->setObjectName(QStringLiteral("paper"));
    paper->setStyleSheet(QStringLiteral(
        "QFrame#paper { background: #fffdf5; border: 1px solid #a33; }"
        "QFrame#paper QLabel { color: #a33; }"
        "QFrame#paper QLabel#L_sum, QFrame#paper QLabel#l_cap { color: #003; background: white;"
        " border: 1px solid #a33; padding: 1px 4px; }"
        "QFrame#paper QLineEdit { background: white; color: #003; border: 1px solid #a33; padding: 1px 2px; }"
        "QFrame#paper QLineEdit:read-only { background: #fffdf5; }"
        "QFrame#paper QTableView { background: white; color: #003; gridline-color: #a33; border: 1px solid #a33; }"
        "QFrame#paper QHeaderView::section { color: #a33; background: #fffdf5; border: 0;"
        " border-right: 1px solid #a33; border-bottom: 1px solid #a33; padding: 2px; }"
        "QFrame#Panel2 { border: 1px solid #a33; }"));
    auto* sheet = new QVBoxLayout(paper);
    sheet->setContentsMargins(16, 12, 16, 12);
    sheet->addWidget(buildHeader());
    sheet->addWidget(buildQuantityBox());
    sheet->addWidget(DBGrid1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addWidget(paper, 1);

    auto* totals = new QHBoxLayout;
    L_sum = new QLabel(this);
    L_sum->setObjectName(QStringLiteral("L_sum"));
    l_cap = new QLabel(this);
    l_cap->setObjectName(QStringLiteral("l_cap"));
    for (QLabel* label : {L_sum, l_cap}) {
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setMinimumHeight(label->fontMetrics().height() + 8);
    }
    L_sum->setMinimumWidth(digit * 14);
    L_sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totals->addWidget(new QLabel(QStringLiteral("人民币:"), this));
    totals->addWidget(l_cap, 1);
    totals->addSpacing(16);
    totals->addWidget(new QLabel(QStringLiteral("合计"), this));
    totals->addWidget(new QLabel(QStringLiteral("￥"), this));
    totals->addWidget(L_sum);
    sheet->addLayout(totals);
    layout->addWidget(status);
}

Tfrm_makenormal::~Tfrm_makenormal() = default;

QWidget* Tfrm_makenormal::buildHeader()
{
    // Only the payer field and the payment mode can be edited. The other header fields are filled
    // from the presenter and from what the device sealed.
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 4, 0, 4);
    const auto field = [&](const char* name, bool readOnly) {
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(readOnly);
        return edit;
    };
    e_invno = field("e_invno", true);
    E_waterno = field("E_waterno", true);
    E_maketime = field("E_maketime", true);
    E_guestname = field("E_guestname", false);
    LimitGbkBytes(*E_guestname, kPayerBytes);
    e_makename = field("e_makename", true);
    e_custname = field("e_custname", true);
    Edit1 = field("Edit1", true);
    Edit2 = field("Edit2", true);
    c_paymode = new QComboBox(box);
    c_paymode->setObjectName(QStringLiteral("c_paymode"));
    // The filter turns Enter in the payer field into a move to the payment mode.
    E_guestname->installEventFilter(this);

    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    E_waterno->setMinimumWidth(digit * 24);
    E_maketime->setMinimumWidth(digit * 18);
    Edit1->setMinimumWidth(digit * 22);
    grid->addWidget(caption(QStringLiteral("发票号码:"), box), 0, 0);
    grid->addWidget(e_invno, 0, 1);
    grid->addWidget(caption(QStringLiteral("税控防伪码:"), box), 0, 2);
    grid->addWidget(E_waterno, 0, 3);
    grid->addWidget(caption(QStringLiteral("开票时间"), box), 0, 4);
    grid->addWidget(E_maketime, 0, 5);
    grid->addWidget(caption(QStringLiteral("付款单位:"), box), 1, 0);
    grid->addWidget(E_guestname, 1, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("付款方式"), box), 1, 4);
    grid->addWidget(c_paymode, 1, 5);
    grid->addWidget(caption(QStringLiteral("企业名称"), box), 2, 0);
    grid->addWidget(e_custname, 2, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("开票员"), box), 2, 4);
    grid->addWidget(e_makename, 2, 5);
    grid->addWidget(caption(QStringLiteral("税务登记号"), box), 3, 0);
    grid->addWidget(Edit1, 3, 1);
    grid->addWidget(caption(QStringLiteral("机器编号"), box), 3, 2);
    grid->addWidget(Edit2, 3, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 3);
    grid->setColumnStretch(5, 2);
    return box;
}

QWidget* Tfrm_makenormal::buildQuantityBox()
{
    // The quantity box stays hidden until the quantity column is entered; Button1 writes its value
    // into the current line and Button2 empties it.
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Raised);
    Edit4 = new QLineEdit(QStringLiteral("0.00"), Panel2);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setMaxLength(kQuantityBoxChars);
    // Digits and one point.
    Edit4->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*\\.?\\d*")), Edit4));
    // Enter in the box acts as "确定" (Button1Click), through eventFilter.
    Edit4->installEventFilter(this);
    Button1 = new QPushButton(QStringLiteral("确定"), Panel2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("清空"), Panel2);
    Button2->setObjectName(QStringLiteral("Button2"));
    for (QPushButton* b : {Button1, Button2})
        b->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &Tfrm_makenormal::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_makenormal::Button2Click);
    auto* row = new QHBoxLayout(Panel2);
    row->addWidget(new QLabel(QStringLiteral("商品数量"), Panel2));
    row->addWidget(Edit4);
    row->addWidget(Button1);
    row->addWidget(Button2);
    row->addStretch();
    Panel2->setFixedHeight(73);
    Panel2->hide();
    return Panel2;
}

void Tfrm_makenormal::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // openForm runs only on the first show; later shows keep the lines already typed.
    if (shown_)
        return;
    shown_ = true;
    openForm();
}

void Tfrm_makenormal::closeEvent(QCloseEvent* event)
{
    // While busy_ is set a close is ignored. Because the form deletes itself on close, this keeps
    // it from being destroyed under a running issue or number read.
    if (busy_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void Tfrm_makenormal::reset()
{
    // The seller name and the operator are not cleared here; loadCurrentInvoice replaces the
    // seller only when prepareSeller succeeds.
    lines_->removeRows(0, lines_->rowCount());
    for (QLineEdit* field : {e_invno, E_waterno, E_guestname, E_maketime, Edit1, Edit2})
        field->clear();
    L_sum->clear();
    l_cap->clear();
    Panel2->hide();
}

void Tfrm_makenormal::openForm()
{
    reset();
    const invlayout::LayoutLookup layout = invlayout::readDefaultLayout(services_.data.database());
    if (!layout.layout) {
        // With no layout, maxLines_ stays 0, so "增行" refuses every line, and no invoice number is
        // read.
        services_.prompt.information(this, QStringLiteral("没有发牌打印设置"));
        maxLines_ = 0;
        return;
    }
    // The device record holds ten lines at most; a layout that offers more cannot be issued beyond them.
    maxLines_ = std::min(layout.layout->NPrintLines, kInvoiceRecordSlots);
    e_makename->setText(session_.operatorName());
    c_paymode->clear();
    // When the query gives no result the combo stays empty, and the payment mode passed on is
    // empty text.
    if (auto modes = sql_.select(QStringLiteral("select paymode from tb_paymode"))) {
        while (modes->next())
            c_paymode->addItem(modes->value(0).toString());
    }
    if (c_paymode->count() > 0)
        c_paymode->setCurrentIndex(0);
    loadCurrentInvoice();
    E_guestname->setFocus();
}

bool Tfrm_makenormal::loadInvoiceNumber()
{
    if (!presenter_->prepareNumber())
        return false;
    e_invno->setText(presenter_->invoice().number);
    return true;
}

bool Tfrm_makenormal::loadCurrentInvoice()
{
    // busy_ holds across the device and database reads, so a close that arrives meanwhile is
    // refused.
    busy_ = true;
    presenter_->startNext();
    if (presenter_->prepareSeller()) {
        e_custname->setText(presenter_->invoice().payee);
        Edit1->setText(presenter_->invoice().taxNumber);
    }
    const bool loaded = loadInvoiceNumber();
    // Time, operator and machine number are read only once a number is read. A failed time read
    // leaves the time field empty but goes on.
    if (loaded) {
        if (presenter_->prepareTime())
            E_maketime->setText(presenter_->invoice().issueTime);
        presenter_->prepareOperator();
        presenter_->prepareMachineNo();
        Edit2->setText(presenter_->invoice().machineNo);
    }
    busy_ = false;
    return loaded;
}

// A missing item reads as empty text, so callers need not check for rows whose items do not exist
// yet.
QString Tfrm_makenormal::cellText(int row, int column) const
{
    const QStandardItem* item = lines_->item(row, column);
    return item ? item->text() : QString();
}

void Tfrm_makenormal::setCell(int row, int column, const QString& text)
{
    // Setting text on an existing item raises itemChanged, so calls made inside itemChanged's work
    // run under computing_.
    if (QStandardItem* item = lines_->item(row, column))
        item->setText(text);
    else
        lines_->setItem(row, column, new QStandardItem(text));
}

void Tfrm_makenormal::ToolButton2Click()
{
    const int rows = lines_->rowCount();
    // Example: with maxLines_ 0, after a missing layout, rows >= maxLines_ always holds and every
    // new line is refused with the message.
    if (rows >= maxLines_) {
        services_.prompt.messageWindow(this, QStringLiteral("达到开票最大项目数"));
        return;
    }
    // No new line is added while the last line has no name, and nothing is said about it.
    if (rows > 0 && cellText(rows - 1, Name).trimmed().isEmpty())
        return;
    QList<QStandardItem*> items;
    for (int column = Name; column <= Tax; ++column) {
        auto* item = new QStandardItem;
        // The unit and the tax item come from the product; the quantity is typed in the quantity box.
        if (column == Unit || column == Tax)
            item->setEditable(false);
        if (column == Quantity || column == Price || column == Amount)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    lines_->appendRow(items);
    DBGrid1->setFocus();
    // The new row's index equals the old row count, so focus lands on the new line's name cell.
    DBGrid1->setCurrentIndex(lines_->index(rows, Name));
}

void Tfrm_makenormal::ToolButton3Click()
{
    if (lines_->rowCount() == 0)
        return;
    if (!services_.prompt.question(this, QStringLiteral("删除的数据不能恢复!真的要删除吗？")))
        return;
    deleteCurrentLine();
}

void Tfrm_makenormal::deleteCurrentLine()
{
    const QModelIndex current = DBGrid1->currentIndex();
    // With no current cell, the last line is removed. Removing a row raises no itemChanged, so the
    // total is recomputed here.
    lines_->removeRow(current.isValid() ? current.row() : lines_->rowCount() - 1);
    computeTotal();
}

void Tfrm_makenormal::ToolButton4Click() { close(); }

void Tfrm_makenormal::ToolButton5Click() { openGoodsList(); }

void Tfrm_makenormal::openGoodsList()
{
    // The goods list gets the buyer, the seller, the number and the code as the form holds them
    // now; its results are not read.
    session_.windows().runModal(QStringLiteral("frm_hwqd"),
                                {{QStringLiteral("buyer"), E_guestname->text()},
                                 {QStringLiteral("seller"), e_custname->text()},
                                 {QStringLiteral("invno"), e_invno->text()},
                                 {QStringLiteral("invcode"), presenter_->invoice().code}},
                                nullptr);
}

void Tfrm_makenormal::currentCellChanged(const QModelIndex& current)
{
    // During issuing the grid is disabled, so selection changes made then do not open the box.
    if (current.isValid() && current.column() == Quantity && DBGrid1->isEnabled())
        showQuantityBox();
}

void Tfrm_makenormal::showQuantityBox()
{
    const QString quantity = cellText(DBGrid1->currentIndex().row(), Quantity);
    // An empty quantity shows "0.00". Without a current cell, the row is -1, cellText gives empty
    // text, and the box shows "0.00" too.
    Edit4->setText(quantity.isEmpty() ? QStringLiteral("0.00") : quantity.left(kQuantityBoxChars));
    Panel2->show();
    Edit4->setFocus();
    Edit4->selectAll();
}

void Tfrm_makenormal::Button1Click()
{
    const QModelIndex current = DBGrid1->currentIndex();
    // An empty box commits as "0.00", which ItemizedQuantityValid accepts: the point at index 1
    // allows 9 characters, and the digits "000" give 0.
    if (Edit4->text().isEmpty())
        Edit4->setText(QStringLiteral("0.00"));
    Panel2->hide();
    if (!current.isValid())
        return;
    // Writing the cell raises itemChanged, which checks the quantity and recomputes the amount and
    // total before focus moves to the price.
    setCell(current.row(), Quantity, Edit4->text());
    DBGrid1->setFocus();
    DBGrid1->setCurrentIndex(lines_->index(current.row(), Price));
}

void Tfrm_makenormal::Button2Click() { Edit4->clear(); }

// Enter in the grid: a lookup in the name column, the quantity box in the quantity column, the next column
// elsewhere, and a new line after the last column.
void Tfrm_makenormal::gridEnter()
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return;
    switch (current.column()) {
    case Name:
        productLookup(current.row());
        return;
    case Quantity:
        showQuantityBox();
        return;
    case Tax:
        // Enter on the last column adds a line, which ToolButton2Click may refuse (line limit, or
        // a last line with no name).
        ToolButton2Click();
        return;
    default:
        // Unit, price and amount move one column right; the unit cell cannot be edited but can
        // still be the current cell.
        DBGrid1->setCurrentIndex(lines_->index(current.row(), current.column() + 1));
    }
}

void Tfrm_makenormal::productLookup(int row)
{
    // The name cell's text is matched anywhere inside the product's shortcode. An empty name gives
    // "%%", which matches every non-null shortcode.
    const QString pattern = QStringLiteral("%") + cellText(row, Name) + QStringLiteral("%");
    QVariantList found;
    if (auto products = sql_.select(
            QStringLiteral("select item_no, item_name from tb_item where shortcode like ? order by item_no"),
            {pattern})) {
        while (products->next())
            found << QStringList{products->value(0).toString(), products->value(1).toString()};
    }
    // With no match, nothing is shown and the line stays as typed.
    if (found.isEmpty())
        return;
    QVariantMap results;
    session_.windows().runModal(
        QStringLiteral("frm_findshop_bycode"),
        {{QStringLiteral("columns"), QStringList{QStringLiteral("商品编码"), QStringLiteral("商品名称")}},
         {QStringLiteral("rows"), found}},
        &results);
    // The picker's "chosen" value is read as the item_no of the first column. With no choice,
    // nothing changes.
    if (!results.contains(QStringLiteral("chosen")))
        return;
    const QString code = results.value(QStringLiteral("chosen")).toString();
    auto product =
        sql_.select(QStringLiteral("select item_name, unit1, out_price, tax_no from tb_item where item_no=?"), {code});
    // The row is checked against the current row count before any cell is written.
    if (!product || !product->next() || row >= lines_->rowCount())
        return;
    setCell(row, Name, cutToBytes(product->value(0).toString().trimmed(), kNameBytes));
    // The product number goes on the name item so that takeLines can pass it with the line.
    lines_->item(row, Name)->setData(code, kProductNoRole);
    setCell(row, Unit, product->value(1).toString().trimmed());
    setCell(row, Tax, product->value(3).toString().trimmed());
    // Setting the price raises itemChanged, which recomputes the amount from whatever quantity the
    // line already holds. A price the helper cannot render leaves the cell empty.
    setCell(row, Price,
            taldb::textFromSqlValue(product->value(2), QStringLiteral("tb_item"), QStringLiteral("out_price"), 2)
                .value_or(QString()));
    DBGrid1->setFocus();
    // Moving to the quantity column triggers currentCellChanged, which opens the quantity box for
    // the picked product.
    DBGrid1->setCurrentIndex(lines_->index(row, Quantity));
}

// Amounts follow the quantity and the price; the total follows the amounts.
void Tfrm_makenormal::itemChanged(QStandardItem* item)
{
    // computing_ stops the re-entry that this handler's own setCell calls would cause.
    if (computing_ || !item)
        return;
    const int row = item->row();
    const auto amountOf = [&] {
        const auto amount =
            LineAmount(InvoiceQuantity::parse(cellText(row, Quantity)), ParseTypedPrice(cellText(row, Price)));
        // When LineAmount gives no amount (for example, a missing quantity or price), the amount
        // cell shows "0.00".
        return amount ? QString::fromStdString(amount->toString()) : QStringLiteral("0.00");
    };
    computing_ = true;
    switch (item->column()) {
    case Quantity:
        // A quantity on a line with no name sets the amount to "0"; checkLines refuses such a line
        // anyway.
        if (cellText(row, Name).trimmed().isEmpty()) {
            setCell(row, Amount, QStringLiteral("0"));
        } else if (!ItemizedQuantityValid(item->text())) {
            item->setText(QString());
            setCell(row, Amount, QStringLiteral("0.00"));
            // computing_ is released before computeTotal and the message, and the return skips the
            // range check, since the line now has no quantity and a zero amount.
            computing_ = false;
            computeTotal();
            services_.prompt.information(this, QStringLiteral("数量输入错误"));
            return;
        } else {
            setCell(row, Amount, amountOf());
        }
        break;
    case Price:
        setCell(row, Amount, amountOf());
        break;
    // A typed amount is kept as typed, not matched against quantity × price, but it is still
    // range-checked and totalled below.
    default:
        break;
    }
    computing_ = false;
    // The amount written above returned early under computing_, so the range check and the total
    // run once, here.
    if (item->column() == Quantity || item->column() == Price || item->column() == Amount) {
        refuseOutOfRange(row, item->column());
        computeTotal();
    }
}

// A price or amount, typed or computed, that the device cannot carry is refused where it was made: the clerk is
// told why and the cell is emptied (a computed amount takes its price with it).
void Tfrm_makenormal::refuseOutOfRange(int row, int changedColumn)
{
    // Only the amount is cleared when it was typed directly. When the change came from the
    // quantity or price, the price is cleared too, so the clerk retypes it; computing_ keeps the
    // clears from re-entering itemChanged.
    const QString refusal = rangeRefusal(row);
    if (refusal.isEmpty())
        return;
    computing_ = true;
    if (changedColumn != Amount)
        setCell(row, Price, QString());
    setCell(row, Amount, QString());
    computing_ = false;
    services_.prompt.information(this, refusal);
}

void Tfrm_makenormal::computeTotal()
{
    // Each line's amount to the fen, as the invoice stores it.
    taldb::Money total;
    for (int row = 0; row < lines_->rowCount(); ++row) {
        // An unreadable amount counts as zero. A sum that plus cannot form is skipped, so the
        // total keeps its previous value.
        if (const auto sum = total.plus(ParseTypedAmount(cellText(row, Amount)).value_or(taldb::Money{})))
            total = *sum;
    }
    L_sum->setText(QString::fromStdString(total.toString()));
    // The capital-numeral total is made from the same Money value, so the two totals always agree.
    l_cap->setText(ItemizedCapitalAmount(total));
}

bool Tfrm_makenormal::checkLines()
{
    // The first failing line stops the check: its reason is shown and the cursor goes to its name.
    for (int row = 0; row < lines_->rowCount(); ++row) {
        const QString name = cellText(row, Name);
        const QString amount = cellText(row, Amount).trimmed();
        QString refusal;
        if (name.trimmed().isEmpty())
            refusal = QStringLiteral("商品名称不能为空！");
        else if (toGbk(name).size() >= kNameBytes + 1)
            refusal = QStringLiteral("商品名称超过合法长度！");
        else if (amount.isEmpty())
            refusal = QStringLiteral("商品金额不能为空！");
        else if (amount == QLatin1String("0"))
            refusal = QStringLiteral("商品金额不能为0！");
        else if (!ItemizedQuantityValid(cellText(row, Quantity).trimmed()))
            refusal = QStringLiteral("数量输入错误");
        else if (held(amount) == taldb::Currency4{})
            refusal = QStringLiteral("商品金额不能为0！");
        else
            refusal = rangeRefusal(row);
        if (!refusal.isEmpty()) {
            services_.prompt.information(this, refusal);
            DBGrid1->setCurrentIndex(lines_->index(row, Name));
            return false;
        }
    }
    return true;
}

// A unit price or amount that the device's request cannot carry, in words; empty when the line can go.
QString Tfrm_makenormal::rangeRefusal(int row) const
{
    // The unit price is checked before the amount, so a line with both out of range names the
    // price first; the row is passed so the message can name the line.
    if (const QString refusal = EntryRefusal(CheckMoney(cellText(row, Price)), QStringLiteral("单价"), row);
        !refusal.isEmpty())
        return refusal;
    return EntryRefusal(CheckMoney(cellText(row, Amount)), QStringLiteral("金额"), row);
}

// Hands the lines, the payer and the payment mode to the presenter, which makes exact values of them.
bool Tfrm_makenormal::takeLines()
{
    std::vector<TypedLine> typed;
    for (int row = 0; row < lines_->rowCount(); ++row) {
        // Every row is passed, in grid order. A name item without a product number gives empty
        // text.
        const QStandardItem* name = lines_->item(row, Name);
        typed.push_back({cellText(row, Name), cellText(row, Quantity), cellText(row, Unit), cellText(row, Price),
                         cellText(row, Amount), cellText(row, Tax),
                         name ? name->data(kProductNoRole).toString() : QString()});
    }
    presenter_->setPayer(E_guestname->text());
    presenter_->setPaymode(c_paymode->currentText());
    // A false result here means a number field in some line could not be read; issue reports it as
    // a quantity error.
    return presenter_->setLines(typed);
}

// What the device sealed: its time, the seller it names, its machine number and the tax-control code.
void Tfrm_makenormal::showInvoice()
{
    const Invoice& invoice = presenter_->invoice();
    E_maketime->setText(invoice.issueTime);
    e_custname->setText(invoice.payee);
    Edit1->setText(invoice.taxNumber);
    Edit2->setText(invoice.machineNo);
    E_waterno->setText(invoice.waterCode);
}

void Tfrm_makenormal::ToolButton1Click()
{
    if (busy_)
        return;
    // The layout is read again on each click. A database failure and a missing layout get
    // different messages, and neither sets busy_.
    const invlayout::LayoutLookup layout = invlayout::readDefaultLayout(services_.data.database());
    if (layout.failed()) {
        services_.prompt.error(this, QStringLiteral("数据库连接错误！"));
        return;
    }
    if (!layout.layout) {
        services_.prompt.information(this, QStringLiteral("没有设置发票格式"));
        return;
    }
    // busy_ and the disabled button keep a second click and a close out until issue returns.
    busy_ = true;
    ToolButton1->setEnabled(false);
    issue();
    busy_ = false;
    ToolButton1->setEnabled(true);
}

void Tfrm_makenormal::issue()
{
    Panel2->hide();
    // The total is recomputed first so that L_sum matches the cells at this moment, not the last
    // edit.
    computeTotal();
    if (held(L_sum->text()) == taldb::Currency4{}) {
        services_.prompt.information(this, QStringLiteral("不能开0金额的发票"));
        return;
    }
    // An empty payer is filled with "000000" before the remaining checks, and stays filled even if
    // they stop.
    if (E_guestname->text().isEmpty())
        E_guestname->setText(QStringLiteral("000000"));
    if (lines_->rowCount() == 0) {
        services_.prompt.information(this, QStringLiteral("开票项目不能为空"));
        return;
    }
    if (!checkLines())
        return;
    const auto total = taldb::Money::parse(L_sum->text().toStdString());
    if (const QString refusal =
            EntryRefusal(total ? CheckMoney(*total) : EntryCheck::OutOfRange, QStringLiteral("合计金额"));
        !refusal.isEmpty()) {
        services_.prompt.information(this, refusal);
        return;
    }
    // Both printer checks run before anything reaches the device, so no number is used when
    // printing cannot happen.
    if (!services_.printing.requirePrinter(this, QStringLiteral("请先安装打印机")))
        return;
    if (!printerUsable()) {
        services_.prompt.information(this, QStringLiteral("请检测打印机是否正确安装"));
        return;
    }

    if (!takeLines()) {
        services_.prompt.information(this, QStringLiteral("数量输入错误"));
        return;
    }
    // The operator loads the paper form while the message is up; the print job starts when it is closed.
    presenter_->setLoadPaperNotice(QStringLiteral("开票成功.请装入纸质发票开始打印!"));
    // The disabled grid takes no edits, and no quantity box opens while the presenter issues.
    DBGrid1->setEnabled(false);
    const IssuingPresenter::IssueOutcome outcome = presenter_->issue();
    // The number is shown whatever the outcome; after NumberChanged it is the number just re-read.
    e_invno->setText(presenter_->invoice().number);
    switch (outcome) {
    case IssuingPresenter::IssueOutcome::Issued:
    case IssuingPresenter::IssueOutcome::NotStored:
        showInvoice();
        // Training starts the next invoice at once and relabels the button "新开票".
        if (session_.training()) {
            reset();
            loadCurrentInvoice();
            ToolButton1->setText(QStringLiteral("新开票"));
            break;
        }
        // Issued: the number is used, whether or not the rows are stored yet (the recovery stores them).
        if (services_.prompt.question(this, QStringLiteral("是否打印销货货物清单？")))
            openGoodsList();
        reset();
        loadCurrentInvoice();
        ToolButton1->setText(QStringLiteral("开票"));
        break;
    case IssuingPresenter::IssueOutcome::NumberChanged:
    // Nothing was issued, so the lines stay in the grid for another try.
    case IssuingPresenter::IssueOutcome::Stopped:
        break;
    }
    DBGrid1->setEnabled(true);
}

// A print folder is always usable; a system printer must be the default one and answer for its settings.
bool Tfrm_makenormal::printerUsable() const
{
    // A non-empty print folder is accepted without any system printer check.
    if (!services_.printing.printFolder().isEmpty())
        return true;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return false;
    QPrinter printer(info, QPrinter::HighResolution);
    // The default printer must be valid and report a non-empty page; HighResolution only matters
    // for building the printer.
    return printer.isValid() && !printer.pageLayout().fullRectPoints().isEmpty();
}

// The invoice as the form holds it, laid onto the default layout, in a preview window.
void Tfrm_makenormal::PreviewButtonClick()
{
    const invlayout::LayoutLookup layout = invlayout::readDefaultLayout(services_.data.database());
    if (layout.failed() || !layout.layout) {
        services_.prompt.information(this, QStringLiteral("没有设置发票格式"));
        return;
    }
    // The layout is copied so the preview callback can keep it after this lookup goes out of
    // scope.
    const invlayout::PrintLayout form = *layout.layout;
    // The invoice as the form holds it; a line whose numbers cannot be read previews its name and unit.
    Invoice invoice = presenter_->invoice();
    // Header fields are taken from the widgets, overriding the presenter's copy, so the preview
    // shows what is on screen now.
    invoice.payer = E_guestname->text();
    invoice.issueTime = E_maketime->text();
    invoice.waterCode = E_waterno->text();
    invoice.machineNo = Edit2->text();
    invoice.number = e_invno->text();
    invoice.operatorName = e_makename->text();
    invoice.lines.clear();
    for (int row = 0; row < lines_->rowCount(); ++row) {
        const TypedLine typed{cellText(row, Name),
                              cellText(row, Quantity),
                              cellText(row, Unit),
                              cellText(row, Price),
                              cellText(row, Amount),
                              cellText(row, Tax),
                              QString()};
        invoice.lines.push_back(EntryLine(typed).value_or(InvoiceLine{typed.name, {}, typed.unit, {}, {}, {}, {}}));
    }
    const invlayout::InvoicePrint print =
        PrintedForm(invoice, session_.training(), {Edit1->text(), e_custname->text()});
    QPrintPreviewDialog preview(this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    // The layout and the printed form are captured by value, so each repaint draws the same data;
    // printInvoice's result is ignored.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [form, print](QPrinter* printer) { static_cast<void>(invlayout::printInvoice(*printer, form, print)); });
    services_.dialogs.run(preview);
}

bool Tfrm_makenormal::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses are handled; every other event goes on unchanged.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == Edit4 && enter) {
        Button1Click();
        return true;
    }
    if (watched == E_guestname && enter) {
        c_paymode->setFocus();
        return true;
    }
    if (watched == DBGrid1) {
        if (enter) {
            gridEnter();
            return true;
        }
        // Delete is taken only when there are lines. It is consumed even when the clerk answers
        // no, so the grid never sees it; on an empty grid it passes through.
        if (key->key() == Qt::Key_Delete && lines_->rowCount() > 0) {
            if (services_.prompt.question(this, QStringLiteral("确认删除吗？")))
                deleteCurrentLine();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace talvane
