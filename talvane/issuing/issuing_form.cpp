// SPDX-License-Identifier: MIT
#include "issuing_form.h"

#include "capital_amount.h"
#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/gbk.h"
#include "core/gbk_validator.h"
#include "core/machine_key.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "decimal.h"
#include "decimal_sql.h"
#include "entry_limits.h"
#include "invoice_commit.h"
#include "issuing_presenter.h"
#include "printing/print_service.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

namespace talvane {

namespace {

constexpr int kNameBytes = 20;
constexpr int kUnitBytes = 8;
constexpr int kPayerBytes = 40;
constexpr int kNumberChars = 8;

// Shows why a keystroke was refused next to the field, so that a refused key is never silent.
void explainRefusal(QObject* field, const QString& reason)
{
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (edit && edit->isVisible())
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), reason, edit);
}

// Names and units: any text but ' and \, at most maxBytes GBK bytes.
class TextFilter final : public QValidator {
  public:
    TextFilter(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
    State validate(QString& input, int&) const override
    {
        if (input.contains(u'\'') || input.contains(u'\\')) {
            explainRefusal(parent(), QStringLiteral("不能输入 ' 或 \\"));
            return Invalid;
        }
        const auto gbk = toGbkExact(input);
        if (gbk && gbk->size() <= maxBytes_)
            return Acceptable;
        explainRefusal(parent(), QStringLiteral("最多%1个字节(一个汉字占两个字节)").arg(maxBytes_));
        return Invalid;
    }

  private:
    int maxBytes_;
};

// Quantities, prices and amounts: digits with at most one point and `decimals` digits after it, at most eight
// characters. The whole field is judged, so once the decimals are full only deleting is accepted. A point
// without a digit is no number yet: it may stand while typing, and leaving the field refuses it.
class NumberFilter final : public QValidator {
  public:
    NumberFilter(int decimals, QObject* parent)
        : QValidator(parent), decimals_(decimals), pattern_(QStringLiteral("^\\d*(\\.\\d{0,%1})?$").arg(decimals))
    {
    }
    State validate(QString& input, int&) const override
    {
        if (input.size() <= kNumberChars && pattern_.match(input).hasMatch())
            return input == QLatin1String(".") ? Intermediate : Acceptable;
        explainRefusal(parent(), reason(input));
        return Invalid;
    }

  private:
    QString reason(const QString& input) const
    {
        if (input.size() > kNumberChars)
            return QStringLiteral("最多%1个字符").arg(kNumberChars);
        if (input.count(u'.') > 1)
            return QStringLiteral("只能有一个小数点");
        static const QRegularExpression digitsAndPoint(QStringLiteral("^[\\d.]*$"));
        if (!digitsAndPoint.match(input).hasMatch())
            return QStringLiteral("只能输入数字和小数点");
        return QStringLiteral("小数点后最多%1位").arg(decimals_);
    }

    int decimals_;
    QRegularExpression pattern_;
};

QString cutToBytes(const QString& text, int bytes) { return fromGbk(gbkPrefix(toGbk(text), bytes)); }

QLabel* caption(const QString& text, QWidget* parent, const char* name = nullptr)
{
    auto* label = new QLabel(text, parent);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

Tfrm_openinv::Tfrm_openinv(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this),
      presenter_(std::make_unique<IssuingPresenter>(services, session, InvoiceForm::Normal, this))
{
    setObjectName(QStringLiteral("frm_openinv"));
    setWindowTitle(QStringLiteral("税务管理－开票"));
    setModal(true);
    buildWindow();
}

Tfrm_openinv::~Tfrm_openinv() = default;

void Tfrm_openinv::buildWindow()
{
    const auto button = [&](const char* name, const QString& text, void (Tfrm_openinv::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    btopeninv = button("btopeninv", QStringLiteral("   开    票   "), &Tfrm_openinv::btopeninvClick);
    ToolButton2 = button("ToolButton2", QStringLiteral("删除"), &Tfrm_openinv::ToolButton2Click);
    // A click leaves the focus in the line it clears.
    ToolButton2->setFocusPolicy(Qt::NoFocus);
    ToolButton3 = button("ToolButton3", QStringLiteral("返    回"), &Tfrm_openinv::ToolButton3Click);
    Panel4 = caption(QStringLiteral("正常票"), this, "Panel4");
    Panel4->setFrameShape(QFrame::Panel);
    Panel4->setFrameShadow(QFrame::Sunken);
    Panel4->setAlignment(Qt::AlignCenter);
    Panel4->setMinimumWidth(80);
    helpTexts_ = {caption(QStringLiteral("项目输入框[F1]按键选择已经设置好的项目"), this, "Label_help1"),
                  caption(QStringLiteral("付款单位输入框[F1]按键选择已设置的单位[F2]保存"), this, "Label_help2"),
                  caption(QStringLiteral("[F12]开票"), this, "Label_help3")};

    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(btopeninv);
    toolbar->addWidget(ToolButton2);
    toolbar->addWidget(ToolButton3);
    toolbar->addWidget(Panel4);
    auto* help = new QVBoxLayout;
    for (QLabel* text : helpTexts_)
        help->addWidget(text);
    toolbar->addLayout(help);
    toolbar->addStretch();

    // The paper: a white sheet with the form's red print.
    auto* paper = new QFrame(this);
    paper->setObjectName(QStringLiteral("paper"));
    paper->setStyleSheet(QStringLiteral(
        "QFrame#paper { background: #fffdf5; border: 1px solid #a33; }"
        "QFrame#paper QLabel { color: #a33; }"
        "QFrame#paper QLineEdit { background: white; color: #003; border: 1px solid #a33; padding: 1px 2px; }"
        "QFrame#paper QLineEdit:disabled { background: #fffdf5; color: #003; }"
        "QFrame#paper QLineEdit:read-only { background: #fffdf5; }"
        // A read-only cell shows no cursor: the tax item cell that holds the focus after a choice is marked, so
        // that the clerk sees where Enter goes on from.
        "QFrame#paper QLineEdit:read-only:focus { background: #ffe9a8; border: 2px solid #1a5fb4; }"));
    auto* title = caption(QStringLiteral("湖 南 省 商 业 零 售 发 票"), paper, "Label_title");
    QFont titleFont = title->font();
    titleFont.setPointSize(titleFont.pointSize() + 8);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto* copy = caption(QStringLiteral("发   票   联      "), paper, "Label_copy");
    copy->setAlignment(Qt::AlignCenter);

    auto* sheet = new QVBoxLayout(paper);
    sheet->setContentsMargins(16, 12, 16, 12);
    sheet->addWidget(title);
    sheet->addWidget(copy);
    sheet->addWidget(buildHeader());
    sheet->addWidget(buildItems());
    sheet->addWidget(buildFooter());

    // Kept for the commit and the return mode; never shown.
    const auto hidden = [&](const char* name, const QString& text = {}) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->hide();
        return edit;
    };
    Edt_invcode = hidden("Edt_invcode");
    Edt_invno = hidden("Edt_invno");
    e_ordinvno = hidden("e_ordinvno", QStringLiteral("000"));
    edt_oldinvcode = hidden("edt_oldinvcode");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addWidget(paper);

    // Enter moves on through the payer and the item lines, line by line.
    QWidget* previous = Edt_outUnit;
    for (int line = 0; line < kLines; ++line) {
        for (int column = Name; column <= Tax; ++column) {
            QWidget::setTabOrder(previous, itemField(line, column));
            previous = itemField(line, column);
        }
    }
}

QWidget* Tfrm_openinv::buildHeader()
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 6, 0, 6);
    const auto field = [&](const char* name, const QString& label, int row, int column) {
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QString::fromLatin1(name));
        grid->addWidget(caption(label, box), row, column);
        grid->addWidget(edit, row, column + 1);
        return edit;
    };
    edt_opentime = field("edt_opentime", QStringLiteral("开票日期："), 0, 0);
    Edt_taxreg = field("Edt_taxreg", QStringLiteral("税    号："), 0, 2);
    Edt_inunit = field("Edt_inunit", QStringLiteral("收款单位:"), 1, 0);
    Edt_minvno = field("Edt_minvno", QStringLiteral("机打号码："), 1, 2);
    edt_machineno = field("edt_machineno", QStringLiteral("机器编号："), 2, 2);
    Edt_outUnit = field("Edt_outUnit", QStringLiteral("付款单位(个人)："), 2, 0);
    LimitGbkBytes(*Edt_outUnit, kPayerBytes);
    Edt_outUnit->installEventFilter(this);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    edt_opentime->setMinimumWidth(150);
    Edt_inunit->setMinimumWidth(260);
    Edt_outUnit->setMinimumWidth(260);
    return box;
}

QWidget* Tfrm_openinv::buildItems()
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const std::array<QString, 6> titles{QStringLiteral("项    目"),    QStringLiteral("数 量"),
                                        QStringLiteral("单位"),        QStringLiteral("单 价"),
                                        QStringLiteral("金       额"), QStringLiteral("税  目")};
    const std::array<const char*, 6> names{"edt_name", "edt_num", "edt_unit", "edt_price", "edt_amount", "edt_tax"};
    // An amount column wide enough for a computed amount of sixteen characters.
    const std::array<int, 6> widths{220, 90, 60, 90, 150, 60};
    for (int column = Name; column <= Tax; ++column) {
        const std::size_t c = static_cast<std::size_t>(column - 1);
        auto* title = caption(titles[c], box);
        title->setAlignment(Qt::AlignCenter);
        title->setStyleSheet(QStringLiteral("border: 1px solid #a33; padding: 3px;"));
        grid->addWidget(title, 0, column - 1);
        for (int line = 0; line < kLines; ++line) {
            auto* edit = new QLineEdit(box);
            edit->setObjectName(QString::fromLatin1(names[c]) + QString::number(line + 1));
            edit->setProperty("tag", 10 * (line + 1) + column);
            edit->setMinimumWidth(widths[c]);
            edit->installEventFilter(this);
            QSizePolicy policy = edit->sizePolicy();
            policy.setRetainSizeWhenHidden(true); // the tax item list lies over a hidden cell
            edit->setSizePolicy(policy);
            items_[c][static_cast<std::size_t>(line)] = edit;
            grid->addWidget(edit, line + 1, column - 1);
            switch (column) {
            case Name:
                edit->setValidator(new TextFilter(kNameBytes, edit));
                break;
            case Unit:
                edit->setValidator(new TextFilter(kUnitBytes, edit));
                break;
            case Quantity:
                edit->setValidator(new NumberFilter(6, edit));
                break;
            case Price:
            case Amount:
                edit->setValidator(new NumberFilter(2, edit));
                break;
            case Tax:
                edit->setReadOnly(true);
                edit->setAlignment(Qt::AlignCenter);
                break;
            }
            if (column == Quantity || column == Price || column == Amount)
                edit->setAlignment(Qt::AlignRight);
            if (column == Quantity || column == Price)
                connect(edit, &QLineEdit::textEdited, this, [this, line] { computeLineAmount(line); });
            if (column == Amount)
                connect(edit, &QLineEdit::textChanged, this, [this] { computeTotal(); });
        }
    }
    grid->setColumnStretch(0, 3);

    com_tax = new QComboBox(box);
    com_tax->setObjectName(QStringLiteral("com_tax"));
    com_tax->installEventFilter(this);
    com_tax->hide();
    connect(com_tax, &QComboBox::activated, this, [this] { closeTaxList(); });
    return box;
}

QWidget* Tfrm_openinv::buildFooter()
{
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 6, 0, 0);
    const auto field = [&](const char* name) {
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    Edt_cap = field("Edt_cap");
    edt_sum = field("edt_sum");
    edt_openuser = field("edt_openuser");
    Edt_waterno = field("Edt_waterno");
    edt_sum->setReadOnly(true);
    edt_sum->setAlignment(Qt::AlignRight);
    edt_openuser->setReadOnly(true);
    grid->addWidget(caption(QStringLiteral("合计金额"), box), 0, 0);
    grid->addWidget(caption(QStringLiteral("(人民币大写)"), box), 0, 1);
    grid->addWidget(Edt_cap, 0, 2);
    grid->addWidget(caption(QStringLiteral("￥ "), box), 0, 3);
    grid->addWidget(edt_sum, 0, 4);
    grid->addWidget(caption(QStringLiteral("收款员"), box), 1, 0);
    grid->addWidget(edt_openuser, 1, 1, 1, 2);
    grid->addWidget(caption(QStringLiteral("税控码"), box), 1, 3);
    grid->addWidget(Edt_waterno, 1, 4);
    grid->setColumnStretch(2, 3);
    grid->setColumnStretch(4, 2);
    Edt_cap->setMinimumWidth(400); // the longest capitals of a five-line total
    edt_sum->setMinimumWidth(150);
    Edt_waterno->setMinimumWidth(200);
    return box;
}

QLineEdit* Tfrm_openinv::itemField(int line, int column) const
{
    return items_[static_cast<std::size_t>(column - 1)][static_cast<std::size_t>(line)];
}

int Tfrm_openinv::lineOf(QObject* field) const
{
    const int tag = field ? field->property("tag").toInt() : 0;
    return tag >= 11 && tag <= 56 ? tag / 10 - 1 : -1;
}

int Tfrm_openinv::columnOf(QObject* field) const
{
    const int tag = field ? field->property("tag").toInt() : 0;
    return tag >= 11 && tag <= 56 ? tag % 10 : 0;
}

void Tfrm_openinv::setArguments(const QVariantMap& arguments)
{
    if (!arguments.contains(QStringLiteral("ordinvno")))
        return;
    const QString number = arguments.value(QStringLiteral("ordinvno")).toString();
    const QString code = arguments.value(QStringLiteral("oldinvcode")).toString();
    returnMode_ = true;
    linesLoaded_ = arguments.value(QStringLiteral("linesLoaded")).toBool();
    btopeninv->setText(QStringLiteral("退票"));
    Panel4->setText(QStringLiteral("退票"));
    ToolButton2->setVisible(!linesLoaded_);
    for (QLabel* text : helpTexts_)
        text->hide();
    e_ordinvno->setText(number);
    edt_oldinvcode->setText(code);
    presenter_->setReturn(number, code);
    Edt_outUnit->setText(number);
    if (!linesLoaded_)
        return;
    auto rows = sql_.select(QStringLiteral("select shopname, shopnum, shopunint, shopprice, shopamount, shoptaxno "
                                           "from tb_bill_item where invno=? and invcode=?"),
                            {number, code});
    if (!rows)
        return;
    const QString table = QStringLiteral("tb_bill_item");
    for (int line = 0; line < kLines && rows->next(); ++line) {
        itemField(line, Name)->setText(rows->value(0).toString().trimmed());
        itemField(line, Quantity)->setText(rows->value(1).toString().trimmed());
        itemField(line, Unit)->setText(rows->value(2).toString().trimmed());
        itemField(line, Price)
            ->setText(taldb::textFromSqlValue(rows->value(3), table, QStringLiteral("shopprice")).value_or(QString()));
        itemField(line, Amount)
            ->setText(taldb::textFromSqlValue(rows->value(4), table, QStringLiteral("shopamount")).value_or(QString()));
        itemField(line, Tax)->setText(rows->value(5).toString().trimmed());
    }
}

// The number, code and time are read when the window opens and after each invoice, never on a mere activation:
// a message box or a switch to another program must not cost three device exchanges, nor, when one of them
// fails, the lines the clerk has typed.
void Tfrm_openinv::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    onShow();
    if (!prepare(true))
        closeLater();
}

bool Tfrm_openinv::hasTypedLines() const
{
    if (returnMode_ && linesLoaded_)
        return false;
    for (const auto& column : items_)
        for (const QLineEdit* field : column)
            if (!field->text().trimmed().isEmpty())
                return true;
    return false;
}

// Esc first closes an open tax item list; it closes the window only when no typed line would be lost, or when the
// clerk agrees to drop them.
void Tfrm_openinv::keyPressEvent(QKeyEvent* event)
{
    // F12 issues from wherever the focus is: a return with locked lines has no entry field to press it in.
    if (event->key() == Qt::Key_F12 && event->modifiers() == Qt::NoModifier) {
        btopeninvClick();
        return;
    }
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (taxCell_) {
        cancelTaxList();
        return;
    }
    if (hasTypedLines() && !services_.prompt.question(this, QStringLiteral("已输入的发票内容将丢失，确定要关闭吗？")))
        return;
    reject();
}

void Tfrm_openinv::onShow()
{
    com_tax->clear();
    if (auto rows = sql_.select(QStringLiteral("select slbh from tb_slxx where machineno = ? order by slbh"),
                                {machineKey(session_)})) {
        while (rows->next())
            com_tax->addItem(rows->value(0).toString());
    }
    if (com_tax->count() > 0)
        com_tax->setCurrentIndex(0);
    for (QLineEdit* display : {Edt_cap, Edt_minvno, Edt_waterno, edt_machineno, edt_opentime, Edt_taxreg, Edt_inunit,
                               Edt_invcode, Edt_invno})
        display->setEnabled(false);
    applyLocks(false);
    if (returnMode_)
        computeTotal();
}

// The payer and item fields: locked while an invoice is committed; in return mode the payer (the returned
// number) stays locked, and loaded lines stay locked.
void Tfrm_openinv::applyLocks(bool committing)
{
    Edt_outUnit->setEnabled(!committing && !returnMode_);
    const bool itemsOpen = !committing && !(returnMode_ && linesLoaded_);
    for (const auto& column : items_)
        for (QLineEdit* field : column)
            field->setEnabled(itemsOpen);
}

void Tfrm_openinv::closeLater() { QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection); }

bool Tfrm_openinv::prepareNumber()
{
    if (!presenter_->prepareNumber())
        return false;
    const Invoice& invoice = presenter_->invoice();
    Edt_invno->setText(invoice.number);
    Edt_minvno->setText(invoice.number);
    Edt_invcode->setText(invoice.code);
    return session_.training() || !invoice.code.isEmpty();
}

// The device's next number, the payee and the time. In training mode the taxpayer row is not needed (switching
// training on empties it): the payee stays empty and becomes "*" at the commit. The payer field gets the focus
// on the first show and after an invoice, not when the window is merely active again (after a pick list has
// put the focus on a quantity field, say).
bool Tfrm_openinv::prepare(bool focusPayer)
{
    presenter_->startNext();
    if (!prepareNumber())
        return false;
    if (!session_.training()) {
        if (!presenter_->prepareSeller())
            return false;
        Edt_inunit->setText(presenter_->invoice().payee);
        Edt_taxreg->setText(presenter_->invoice().taxNumber);
    }
    if (presenter_->prepareTime())
        edt_opentime->setText(presenter_->invoice().issueTime.left(20));
    else if (!session_.training())
        return false;
    Panel4->setText(returnMode_ ? QStringLiteral("退 票") : QStringLiteral("正常票"));
    for (QLineEdit* cell : items_[Tax - 1])
        cell->show();
    edt_openuser->setText(session_.operatorName());
    if (!returnMode_ && focusPayer)
        Edt_outUnit->setFocus();
    com_tax->hide();
    return true;
}

// Quantity x unit price as the invoice computes it, shown with two decimals; what is no number yet counts as
// none.
void Tfrm_openinv::computeLineAmount(int line)
{
    const auto amount = LineAmount(InvoiceQuantity::parse(itemField(line, Quantity)->text()),
                                   ParseTypedPrice(itemField(line, Price)->text()));
    itemField(line, Amount)->setText(amount ? QString::fromStdString(amount->toString()) : QString());
    computeTotal();
}

void Tfrm_openinv::computeTotal()
{
    taldb::Money total;
    for (QLineEdit* amount : items_[Amount - 1]) {
        if (const auto sum = total.plus(ParseTypedAmount(amount->text()).value_or(taldb::Money{})))
            total = *sum;
    }
    edt_sum->setText(QString::fromStdString(total.toString()));
    Edt_cap->setText(CapitalAmount(total));
}

// The used lines (0..4) when every used line has its name, amount and tax item; empty after a message otherwise.
std::vector<int> Tfrm_openinv::checkLines()
{
    std::vector<int> used;
    for (int line = 0; line < kLines; ++line) {
        int filled = 0;
        for (int column : {static_cast<int>(Name), static_cast<int>(Amount), static_cast<int>(Tax)})
            filled += itemField(line, column)->text().trimmed().isEmpty() ? 0 : 1;
        if (filled == 0)
            continue;
        if (filled < 3) {
            services_.prompt.information(this, QStringLiteral("第%1行数据有空!").arg(LineWord(line)));
            return {};
        }
        used.push_back(line);
    }
    if (used.empty()) {
        services_.prompt.information(this, QStringLiteral("请输入开票内容"));
        return used;
    }
    if (const QString refusal = numbersRefusal(used); !refusal.isEmpty()) {
        services_.prompt.information(this, refusal);
        return {};
    }
    return used;
}

// The first quantity, price, amount or total of the used lines that the device cannot take, in words; empty when
// all can go.
QString Tfrm_openinv::numbersRefusal(const std::vector<int>& used) const
{
    for (int line : used) {
        const std::array<std::pair<Column, QString>, 3> fields{
            {{Quantity, QStringLiteral("数量")}, {Price, QStringLiteral("单价")}, {Amount, QStringLiteral("金额")}}};
        for (const auto& [column, what] : fields) {
            const QString text = itemField(line, column)->text();
            const EntryCheck check = column == Quantity ? CheckQuantity(text) : CheckMoney(text);
            if (const QString refusal = EntryRefusal(check, what, line); !refusal.isEmpty())
                return refusal;
        }
        if (const QString refusal = lineAmountRefusal(line); !refusal.isEmpty())
            return refusal;
    }
    const auto total = taldb::Money::parse(edt_sum->text().toStdString());
    return EntryRefusal(total ? CheckMoney(*total) : EntryCheck::OutOfRange, QStringLiteral("合计金额"));
}

// Hands the used lines and the payer to the presenter, which makes exact values of them.
bool Tfrm_openinv::takeLines(const std::vector<int>& used)
{
    std::vector<TypedLine> typed;
    for (int line : used)
        typed.push_back({itemField(line, Name)->text(), itemField(line, Quantity)->text(),
                         itemField(line, Unit)->text(), itemField(line, Price)->text(), itemField(line, Amount)->text(),
                         itemField(line, Tax)->text(), QString()});
    presenter_->setPayer(Edt_outUnit->text());
    presenter_->prepareOperator();
    return presenter_->setLines(typed);
}

// What the device sealed: its time, the seller it names, its machine number and the tax-control code.
void Tfrm_openinv::showInvoice()
{
    const Invoice& invoice = presenter_->invoice();
    edt_opentime->setText(invoice.issueTime);
    Edt_inunit->setText(invoice.payee);
    Edt_taxreg->setText(invoice.taxNumber);
    edt_machineno->setText(invoice.machineNo);
    Edt_waterno->setText(invoice.waterCode);
}

void Tfrm_openinv::btopeninvClick()
{
    if (busy_)
        return;
    busy_ = true;
    btopeninv->setEnabled(false);
    const bool issued = issue();
    busy_ = false;
    btopeninv->setEnabled(true);
    applyLocks(false);
    if (!issued)
        return;
    if (returnMode_) {
        accept();
        return;
    }
    clearFields();
    if (!prepare(true))
        closeLater();
}

bool Tfrm_openinv::issue()
{
    if (Edt_outUnit->text().isEmpty())
        Edt_outUnit->setText(QStringLiteral("000000"));
    if (Edt_minvno->text().trimmed().isEmpty()) {
        services_.prompt.information(this, QStringLiteral("发票号码为空不能开票"));
        return false;
    }
    if (!services_.printing.requirePrinter(this, QStringLiteral("请先安装打印机")))
        return false;
    computeTotal();
    if (edt_sum->text() == QLatin1String("0.00")) {
        services_.prompt.information(this, QStringLiteral("不能开零金额的票"));
        return false;
    }
    if (taxCell_) {
        taxCell_->show();
        taxCell_ = nullptr;
    }
    com_tax->hide();
    const std::vector<int> used = checkLines();
    if (used.empty())
        return false;

    applyLocks(true);
    if (!takeLines(used))
        return false;
    const IssuingPresenter::IssueOutcome outcome = presenter_->issue();
    // A recovery or a changed number may have moved the number on.
    Edt_invno->setText(presenter_->invoice().number);
    Edt_minvno->setText(presenter_->invoice().number);
    Edt_invcode->setText(presenter_->invoice().code);
    switch (outcome) {
    case IssuingPresenter::IssueOutcome::Issued:
        showInvoice();
        services_.prompt.information(this, QStringLiteral("开票成功"));
        return true;
    case IssuingPresenter::IssueOutcome::NotStored:
        // Issued and printed, but not stored: the staged copy is kept and the next "开票" stores it. The form
        // moves on to the next number so that the same invoice is not issued twice.
        showInvoice();
        return true;
    case IssuingPresenter::IssueOutcome::NumberChanged:
    case IssuingPresenter::IssueOutcome::Stopped:
        break;
    }
    return false;
}

void Tfrm_openinv::clearFields()
{
    for (QLineEdit* field : {edt_opentime, Edt_taxreg, Edt_inunit, Edt_minvno, edt_machineno, Edt_outUnit, Edt_cap,
                             edt_sum, edt_openuser, Edt_waterno})
        field->clear();
    for (const auto& column : items_)
        for (QLineEdit* field : column)
            field->clear();
    // Emptying the amounts wrote a zero total.
    edt_sum->clear();
    Edt_cap->clear();
}

void Tfrm_openinv::ToolButton2Click()
{
    // A click on the button takes the focus from the line; the line is the one last entered.
    const int line = currentLine_;
    currentLine_ = -1;
    // The focus leaves first: leaving a quantity or price field computes its line's amount. What the line holds
    // is about to go, so it is not checked on the way out.
    checkingField_ = true;
    Edt_outUnit->setFocus();
    checkingField_ = false;
    if (line >= 0) {
        for (int column = Name; column <= Tax; ++column)
            itemField(line, column)->clear();
    }
}

void Tfrm_openinv::ToolButton3Click() { reject(); }

bool Tfrm_openinv::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == com_tax) {
        if (event->type() == QEvent::FocusOut && com_tax->isVisible() && !com_tax->view()->isVisible())
            closeTaxList();
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                closeTaxList();
                return true;
            }
            if (key == Qt::Key_Escape) {
                cancelTaxList();
                return true;
            }
            // A closed combo box takes an arrow key as a choice and would close the list on the next entry; the
            // clerk walks the entries with the arrows and takes one with Enter.
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                const int step = key == Qt::Key_Down ? 1 : -1;
                com_tax->setCurrentIndex(std::clamp(com_tax->currentIndex() + step, 0, com_tax->count() - 1));
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field)
        return QDialog::eventFilter(watched, event);
    const int line = lineOf(field);
    const int column = columnOf(field);
    if (event->type() == QEvent::FocusIn)
        currentLine_ = line;
    if (event->type() == QEvent::FocusOut && isNumberColumn(column) && !checkingField_) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A message box or another program taking the focus is no leaving of the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !fieldAccepted(field))
            QMetaObject::invokeMethod(field, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
    }
    if (event->type() == QEvent::FocusIn && column == Tax) {
        openTaxList(field);
        return false;
    }
    if (event->type() == QEvent::FocusOut && (column == Quantity || column == Price))
        computeLineAmount(line);
    if (event->type() == QEvent::FocusIn && column == Quantity && line == 1)
        computeLineAmount(line);
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (isNumberColumn(column) && !fieldAccepted(field))
            return true;
        focusNextChild();
        return true;
    case Qt::Key_F12:
        btopeninvClick();
        return true;
    case Qt::Key_F1:
        if (field == Edt_outUnit)
            customerLookup();
        else if (column >= Name && column <= Price)
            productLookup(line);
        return true;
    case Qt::Key_F2:
        if (field == Edt_outUnit)
            saveCustomer();
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

bool Tfrm_openinv::pick(const QVariantMap& arguments, QString* chosen)
{
    QVariantMap results;
    session_.windows().runModal(QStringLiteral("frm_findshop_bycode"), arguments, &results);
    if (!results.contains(QStringLiteral("chosen")))
        return false;
    *chosen = results.value(QStringLiteral("chosen")).toString();
    return true;
}

void Tfrm_openinv::productLookup(int line)
{
    lookupLine_ = line + 1;
    const QString pattern = QStringLiteral("%") + itemField(line, Name)->text() + QStringLiteral("%");
    QVariantList rows;
    if (auto found = sql_.select(QStringLiteral("select item_no, item_name from tb_item where shortcode like ? "
                                                "order by item_no"),
                                 {pattern})) {
        while (found->next())
            rows << QStringList{found->value(0).toString(), found->value(1).toString()};
    }
    if (rows.isEmpty())
        return;
    QString code;
    if (!pick({{QStringLiteral("columns"), QStringList{QStringLiteral("商品编码"), QStringLiteral("商品名称")}},
               {QStringLiteral("rows"), rows}},
              &code))
        return;
    auto product =
        sql_.select(QStringLiteral("select item_name, tax_no, unit1, out_price from tb_item where item_no=?"), {code});
    if (!product || !product->next())
        return;
    const int k = lookupLine_ - 1;
    itemField(k, Name)->setText(cutToBytes(product->value(0).toString(), kNameBytes));
    itemField(k, Tax)->setText(product->value(1).toString().trimmed());
    itemField(k, Unit)->setText(cutToBytes(product->value(2).toString(), kUnitBytes));
    itemField(k, Price)->setText(
        taldb::textFromSqlValue(product->value(3), QStringLiteral("tb_item"), QStringLiteral("out_price"), 2)
            .value_or(QString()));
    itemField(k, Quantity)->setFocus();
}

void Tfrm_openinv::customerLookup()
{
    lookupLine_ = 0;
    QVariantList rows;
    if (auto found = sql_.select(QStringLiteral("select guest_name from tb_guest order by guest_name"))) {
        while (found->next())
            rows << QStringList{found->value(0).toString()};
    }
    if (rows.isEmpty())
        return;
    QString name;
    if (pick({{QStringLiteral("caption"), QStringLiteral("客户信息")},
              {QStringLiteral("columns"), QStringList{QStringLiteral("客户名称")}},
              {QStringLiteral("rows"), rows}},
             &name))
        Edt_outUnit->setText(cutToBytes(name, kPayerBytes));
}

// A name the customers hold already is refused by the database; that is no error for the operator.
void Tfrm_openinv::saveCustomer()
{
    const QString payer = Edt_outUnit->text();
    if (!payer.isEmpty())
        sql_.quiet().execute(QStringLiteral("insert into tb_guest (guest_name) values(?)"), {payer});
    Edt_outUnit->setFocus();
}

void Tfrm_openinv::openTaxList(QLineEdit* cell)
{
    // While an invoice is committed the locked fields pass the focus along; no list opens then.
    if (busy_ || !cell->text().isEmpty() || com_tax->count() == 0 || !cell->isEnabled())
        return;
    taxCell_ = cell;
    const QRect r = cell->geometry();
    com_tax->setGeometry(r.left(), r.top() + 1, r.width() + 2, r.height() + 2);
    cell->hide();
    com_tax->show();
    com_tax->raise();
    com_tax->setFocus();
}

// Esc in the list: nothing is chosen, and the focus goes back to the line's amount, from where the clerk can
// enter the cell again.
void Tfrm_openinv::cancelTaxList()
{
    QLineEdit* cell = taxCell_;
    if (!cell)
        return;
    taxCell_ = nullptr;
    com_tax->hide();
    cell->show();
    itemField(lineOf(cell), Amount)->setFocus();
}

bool Tfrm_openinv::isNumberColumn(int column) { return column == Quantity || column == Price || column == Amount; }

// The field's own check when the clerk leaves it: what is there must be a number the device can carry, and a
// quantity or price must not make a line amount beyond it. A refusal says why and keeps the field.
bool Tfrm_openinv::fieldAccepted(QLineEdit* field)
{
    const int line = lineOf(field);
    const int column = columnOf(field);
    QString refusal;
    if (column == Quantity)
        refusal = EntryRefusal(CheckQuantity(field->text()), QStringLiteral("数量"), line);
    else if (column == Price)
        refusal = EntryRefusal(CheckMoney(field->text()), QStringLiteral("单价"), line);
    else
        refusal = EntryRefusal(CheckMoney(field->text()), QStringLiteral("金额"), line);
    if (refusal.isEmpty() && column != Amount)
        refusal = lineAmountRefusal(line);
    if (refusal.isEmpty())
        return true;
    checkingField_ = true;
    services_.prompt.information(this, refusal);
    checkingField_ = false;
    return false;
}

// Why the line's amount cannot be issued, or nothing: quantity x price beyond the device's range.
QString Tfrm_openinv::lineAmountRefusal(int line) const
{
    const QString quantity = itemField(line, Quantity)->text().trimmed();
    const QString price = itemField(line, Price)->text().trimmed();
    if (CheckQuantity(quantity) != EntryCheck::Valid || CheckMoney(price) != EntryCheck::Valid)
        return {};
    const auto q = taldb::Quantity::parse(quantity.toStdString(), taldb::ExcessDecimals::RoundHalfUp);
    const auto p = taldb::Money::parse(price.toStdString(), taldb::ExcessDecimals::RoundHalfUp);
    const auto amount = q && p ? taldb::multiply<4>(*q, *p) : std::nullopt;
    const EntryCheck check = amount ? CheckMoney(amount->rescaled<2>(taldb::Rounding::HalfUp)) : EntryCheck::OutOfRange;
    return EntryRefusal(check, QStringLiteral("金额"), line);
}

void Tfrm_openinv::closeTaxList()
{
    QLineEdit* cell = taxCell_;
    if (!cell)
        return;
    taxCell_ = nullptr;
    cell->setText(com_tax->currentText());
    com_tax->hide();
    cell->show();
    cell->setFocus();
}

} // namespace talvane
