// SPDX-License-Identifier: MIT
#include "product_edit_form.h"

#include "core/data_module.h"
#include "core/gbk.h"
#include "core/gbk_validator.h"
#include "core/machine_key.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "decimal_sql.h"
#include "decimal_text.h"
#include "pinyin_initials.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolBar>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Handed to decimalFromSql together with the column name whenever a stored price is read.
const QString kItemTable = QStringLiteral("tb_item");

// The selling price goes onto invoices as a unit price, which the device's request carries as a 32-bit count of
// fen.
bool outPriceFitsTheDevice(const QString& text)
{
    // 4294967295 fen is 42949672.95 yuan, the maximum that save's message quotes.
    constexpr std::int64_t kMaxRequestFen = 4'294'967'295;
    const auto price = taldb::parseDecimal<2>(text.trimmed());
    // Text that does not parse passes this check and is stored as 0 by priceValue. Example:
    // "42949672.96" gives 4294967296 fen, one over the limit, so save refuses it.
    return !price || price->minorUnits() <= kMaxRequestFen;
}

// A typed reference price: digits with at most two decimals; text that is no number counts as 0.
QVariant priceValue(const QString& text)
{
    // Parsed at the stored scale of four decimals, so a typed "12.5" is stored as 12.5000.
    const auto price = taldb::parseDecimal<4>(text.trimmed());
    return taldb::toSqlValue(price.value_or(taldb::Currency4()));
}

} // namespace

QString PriceText(const QVariant& stored, const QString& column)
{
    // When no price is read from the stored value, the box is left empty rather than showing 0.
    const auto price = taldb::decimalFromSql<4>(stored, kItemTable, column);
    if (!price)
        return {};
    QString text = taldb::toQString(*price);
    // Four decimals are stored; trailing zeros beyond the second are dropped.
    while (text.endsWith(u'0') && text.size() - text.indexOf(u'.') > 3)
        text.chop(1);
    // Example for a text of 12.5000: it becomes 12.500, then 12.50 and stops at two decimals;
    // 7.1230 becomes 7.123.
    return text;
}

Tfrm_InputShopInfo::Tfrm_InputShopInfo(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this),
      Edit1(new QLineEdit(this)), Edit2(new QLineEdit(this)), Edit3(new QLineEdit(this)), Edit4(new QLineEdit(this)),
      Edit5(new QLineEdit(this)), Edit6(new QLineEdit(this)), Edit7(new QLineEdit(this)), Edit8(new QLineEdit(this)),
      ComboBox1(new QComboBox(this)), Label_taxname(new QLabel(this))
{
    setObjectName(QStringLiteral("frm_InputShopInfo"));
    setWindowTitle(QStringLiteral("商品信息－编辑"));
    setModal(true);

    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each toolbar entry gets an object name and a connection to its slot; only the first two
    // actions are kept in members, because updateNavigation enables and disables them.
    auto addAction = [&](const char* name, const QString& text, void (Tfrm_InputShopInfo::*slot)()) {
        QAction* action = toolbar->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    ToolButton1 = addAction("ToolButton1", QStringLiteral("上一记录"), &Tfrm_InputShopInfo::ToolButton1Click);
    ToolButton2 = addAction("ToolButton2", QStringLiteral("下一记录"), &Tfrm_InputShopInfo::ToolButton2Click);
    addAction("ToolButton3", QStringLiteral("保存退出"), &Tfrm_InputShopInfo::ToolButton3Click);
    addAction("ToolButton4", QStringLiteral("取消退出"), &Tfrm_InputShopInfo::ToolButton4Click);
    addAction("ToolButton5", QStringLiteral("保存新增"), &Tfrm_InputShopInfo::ToolButton5Click);

    // Byte limits are those of the device's and the invoice's fields, counted in GBK.
    const struct {
        QLineEdit* edit;
        const char* name;
        int bytes;
    } boxes[] = {{Edit1, "Edit1", 16}, {Edit2, "Edit2", 20}, {Edit3, "Edit3", 20}, {Edit4, "Edit4", 20},
                 {Edit5, "Edit5", 6},  {Edit6, "Edit6", 9},  {Edit7, "Edit7", 9},  {Edit8, "Edit8", 40}};
    for (const auto& box : boxes) {
        box.edit->setObjectName(QString::fromLatin1(box.name));
        box.edit->installEventFilter(this);
        // Edit6 and Edit7 get a number validator and a character cap below instead of a GBK byte
        // limit; their byte counts in the table are not used.
        if (box.edit != Edit6 && box.edit != Edit7)
            LimitGbkBytes(*box.edit, box.bytes);
    }
    // Up to nine integer digits and up to two decimals; "", "12." and ".5" also match in full.
    const QRegularExpression price(QStringLiteral("[0-9]{0,9}(\\.[0-9]{0,2})?"));
    for (QLineEdit* edit : {Edit6, Edit7}) {
        edit->setValidator(new QRegularExpressionValidator(price, edit));
        // The cap counts the point and the decimals too: "999999.99" is nine characters and fits,
        // "1234567.89" cannot be typed, and "999999999" fits but exceeds what save accepts for the
        // selling price.
        edit->setMaxLength(9);
        edit->setAlignment(Qt::AlignRight);
    }
    // Only user edits trigger this, and setText does not emit textEdited, so the slot never calls
    // itself. The upper-case text replaces the typed one only while it stays within 16 GBK bytes.
    // The cursor is put back because setText moves it to the end.
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const QString upper = text.toUpper(); upper != text && gbkLength(upper) <= 16) {
            const int cursor = Edit1->cursorPosition();
            Edit1->setText(upper);
            Edit1->setCursorPosition(cursor);
        }
    });
    // The class comes from startNew or from the stored row. Only the insert writes it; the update
    // leaves class_name as it is.
    Edit8->setReadOnly(true);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->installEventFilter(this);
    ComboBox1->setMinimumContentsLength(6);
    Label_taxname->setObjectName(QStringLiteral("Label_taxname"));
    Label_taxname->setMinimumWidth(160);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &Tfrm_InputShopInfo::ComboBox1Change);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("编码"), Edit1);
    fields->addRow(QStringLiteral("名称"), Edit2);
    fields->addRow(QStringLiteral("商品简码"), Edit3);
    fields->addRow(QStringLiteral("型号规格"), Edit4);
    fields->addRow(QStringLiteral("标准单位"), Edit5);
    fields->addRow(QStringLiteral("参考进价"), Edit6);
    fields->addRow(QStringLiteral("参考出货价"), Edit7);
    fields->addRow(QStringLiteral("商品类型"), Edit8);
    auto* tax = new QHBoxLayout;
    tax->addWidget(ComboBox1);
    tax->addWidget(Label_taxname, 1);
    fields->addRow(QStringLiteral("税目索引"), tax);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addLayout(fields);
    resize(420, 360);
    // index_ is still -1 here, so both navigation actions start disabled.
    updateNavigation();
}

// Dropping the list disables navigation. The tax box is emptied, so save asks for a tax item until
// one is chosen. Edit8 is not touched by clearProductBoxes and gets the class here.
void Tfrm_InputShopInfo::startNew(const QString& className)
{
    codes_.clear();
    index_ = -1;
    clearProductBoxes();
    Edit1->setReadOnly(false);
    Edit8->setText(className);
    ComboBox1->clear();
    updateNavigation();
}

void Tfrm_InputShopInfo::startEdit(const QStringList& codes, int index)
{
    // codes_ is replaced before showProduct checks the index against it; an index outside the new
    // list shows nothing.
    codes_ = codes;
    showProduct(index);
}

void Tfrm_InputShopInfo::showProduct(int index)
{
    // An out-of-range request, such as 上一记录 at the first product, returns with nothing changed;
    // the actions are disabled in that case anyway.
    if (index < 0 || index >= codes_.size())
        return;
    auto row = sql_.select(QStringLiteral("select item_no, item_name, shortcode, spec, unit1, in_price, out_price, "
                                          "class_name, tax_no from tb_item where item_no = ?"),
                           {codes_.at(index)});
    // A failed query leaves index_ and the boxes unchanged.
    if (!row)
        return;
    // index_ moves once the query has run, whether or not the code still has a row.
    index_ = index;
    if (row->next()) {
        // Columns 0 to 4 of the select map in order onto Edit1 to Edit5, trimmed of surrounding
        // spaces.
        QLineEdit* const texts[] = {Edit1, Edit2, Edit3, Edit4, Edit5};
        for (int i = 0; i < 5; ++i)
            texts[i]->setText(row->value(i).toString().trimmed());
        Edit6->setText(PriceText(row->value(5), QStringLiteral("in_price")));
        Edit7->setText(PriceText(row->value(6), QStringLiteral("out_price")));
        Edit8->setText(row->value(7).toString().trimmed());
        // The list is filled first so it holds every tax item of the machine. A stored number that
        // is missing from the list is still added, so the product shows it. For an empty tax,
        // findText gives -1 and no entry is current.
        fillTaxItems();
        const QString tax = row->value(8).toString().trimmed();
        if (!tax.isEmpty() && ComboBox1->findText(tax) < 0)
            ComboBox1->addItem(tax);
        ComboBox1->setCurrentIndex(ComboBox1->findText(tax));
        // Called directly because setCurrentIndex emits nothing when the index stays the same.
        ComboBox1Change();
    }
    // The code of a shown product cannot be edited, so saving goes to that same row.
    Edit1->setReadOnly(true);
    updateNavigation();
}

void Tfrm_InputShopInfo::updateNavigation()
{
    // Example with three codes: index 0 enables only 下一记录, index 2 enables only 上一记录, and index -1
    // (a new product) disables both.
    ToolButton1->setEnabled(index_ > 0);
    ToolButton2->setEnabled(index_ >= 0 && index_ + 1 < codes_.size());
}

void Tfrm_InputShopInfo::clearProductBoxes()
{
    // Edit8 and the tax box are left alone, so 保存新增 keeps the class and the tax item for the next
    // product.
    for (QLineEdit* edit : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7})
        edit->clear();
}

// Entering the box offers every tax item; the one already chosen stays chosen, so passing through the box never
// changes a product's tax item.
void Tfrm_InputShopInfo::fillTaxItems()
{
    // The choice is read before the box is cleared. Signals are blocked so that clearing and
    // refilling never call ComboBox1Change; the callers update the label themselves.
    const QString current = ComboBox1->currentText();
    const QSignalBlocker block(ComboBox1);
    ComboBox1->clear();
    // Only the tax items of this session's machine are listed, in slbh order; a failed query
    // leaves the list empty apart from the kept entry.
    if (auto rows = sql_.select(QStringLiteral("select slbh from tb_slxx where machineno = ? order by slbh"),
                                {machineKey(session_)})) {
        while (rows->next())
            ComboBox1->addItem(rows->value(0).toString());
    }
    // Example: a product with tax 7, on a machine that lists only 1 to 5, gets 7 added as the last
    // entry and chosen; with nothing chosen before, the first item becomes current.
    const int keep = ComboBox1->findText(current);
    if (keep >= 0)
        ComboBox1->setCurrentIndex(keep);
    else if (!current.isEmpty())
        ComboBox1->addItem(current), ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
    else
        ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
}

void Tfrm_InputShopInfo::ComboBox1Change()
{
    bool number = false;
    // The box holds slbh numbers. Text that is not a number, such as an empty box, skips the
    // lookup and leaves the label blank.
    const int slbh = ComboBox1->currentText().toInt(&number);
    QString name;
    if (number) {
        if (auto found =
                sql_.scalar(QStringLiteral("select taxitem_name from tb_slxx where machineno = ? and slbh = ?"),
                            {machineKey(session_), slbh}))
            name = found->toString().trimmed();
    }
    // A single space is shown in place of empty text when no name is found.
    Label_taxname->setText(name.isEmpty() ? QStringLiteral(" ") : name);
}

bool Tfrm_InputShopInfo::eventFilter(QObject* watched, QEvent* event)
{
    // Refilled on every focus entry, so the list matches tb_slxx at that moment and still keeps
    // the current choice.
    if (watched == ComboBox1 && event->type() == QEvent::FocusIn)
        fillTaxItems(), ComboBox1Change();
    // Leaving the name box rewrites the short code from the name and replaces anything typed into
    // 商品简码 before.
    if (watched == Edit2 && event->type() == QEvent::FocusOut)
        Edit3->setText(ShortCodeFromName(Edit2->text().trimmed()));
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter moves on like Tab and is consumed here, so the dialog never receives it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
        // The tax item is chosen from the list only; a typed key would pick an entry by its first digit.
        if (watched == ComboBox1 && key != Qt::Key_Tab && key != Qt::Key_Backtab)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The two save actions pass different messages for a missing tax item.
bool Tfrm_InputShopInfo::save(const QString& missingTaxText)
{
    const QString code = Edit1->text();
    const struct {
        bool missing;
        QString text;
        QWidget* box;
    } checks[] = {{code.trimmed().isEmpty(), QStringLiteral("商品编码不能为空！"), Edit1},
                  {Edit2->text().trimmed().isEmpty(), QStringLiteral("商品名称不能为空！"), Edit2},
                  {ComboBox1->currentText().trimmed().isEmpty(), missingTaxText, ComboBox1},
                  {!outPriceFitsTheDevice(Edit7->text()),
                   QStringLiteral("参考出货价超出税控器的范围(最大42949672.95元)"), Edit7}};
    // The checks run in order and stop at the first failure: with the code and the name both
    // empty, only the code is reported and focused.
    for (const auto& check : checks) {
        if (check.missing) {
            services_.prompt.information(this, check.text);
            check.box->setFocus();
            return false;
        }
    }
    const auto existing = sql_.scalar(QStringLiteral("select count(*) from tb_item where item_no = ?"), {code});
    // If the count cannot be read, nothing is saved.
    if (!existing)
        return false;
    const QVariant inPrice = priceValue(Edit6->text());
    const QVariant outPrice = priceValue(Edit7->text());
    const QString tax = ComboBox1->currentText().trimmed();
    bool ok = false;
    // An existing code, whether it is the shown product or a new code that is already in use, is
    // overwritten only after the user agrees.
    if (existing->toInt() > 0) {
        if (!services_.prompt.question(this, QStringLiteral("该商品编码已经存在，要覆盖吗？")))
            return false;
        ok = sql_.execute(QStringLiteral("update tb_item set item_name = ?, shortcode = ?, spec = ?, unit1 = ?, "
                                         "in_price = ?, out_price = ?, tax_no = ? where item_no = ?"),
                          {Edit2->text(), Edit3->text(), Edit4->text(), Edit5->text(), inPrice, outPrice, tax, code});
    } else {
        ok = sql_.execute(
            QStringLiteral("insert into tb_item (item_no, item_name, shortcode, spec, unit1, in_price, "
                           "out_price, class_name, tax_no) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {code, Edit2->text(), Edit3->text(), Edit4->text(), Edit5->text(), inPrice, outPrice, Edit8->text(), tax});
    }
    // saved_ stays true once any save has succeeded, even if a later one fails.
    saved_ = saved_ || ok;
    return ok;
}

void Tfrm_InputShopInfo::ToolButton1Click() { showProduct(index_ - 1); }

void Tfrm_InputShopInfo::ToolButton2Click() { showProduct(index_ + 1); }

void Tfrm_InputShopInfo::ToolButton3Click()
{
    if (save(QStringLiteral("税种税目不能为空")))
        accept();
}

// Answering no keeps the form open. Products already stored with 保存新增 stay stored.
void Tfrm_InputShopInfo::ToolButton4Click()
{
    if (services_.prompt.question(this, QStringLiteral("资料不保存吗？")))
        reject();
}

void Tfrm_InputShopInfo::ToolButton5Click()
{
    if (!save(QStringLiteral("税种税目名称不能为空")))
        return;
    // After a save the list is dropped, so navigation is disabled and the next product is a new
    // one with an editable code.
    clearProductBoxes();
    Edit1->setReadOnly(false);
    index_ = -1;
    updateNavigation();
    Edit1->setFocus();
}

} // namespace talvane
