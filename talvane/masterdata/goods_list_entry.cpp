// SPDX-License-Identifier: MIT
#include "goods_list_entry.h"

#include "core/session.h"
#include "core/window_registry.h"
#include "decimal.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Each value indexes `edits_` and `GoodsRow` in caption order; the boxes from Quantity onward take
// numbers, so their order also fixes which boxes get the digit validator and where Enter moves
// next.
enum Box { Name, Spec, Unit, Quantity, Price, Amount, Rate, Tax };

// A box's text held to four decimals; what is no number counts as 0.
taldb::Currency4 held(const QString& text)
{
    // Decimals beyond four round half up, so "1.23456" is held as 1.2346.
    return taldb::Currency4::parse(text.trimmed().toStdString(), taldb::ExcessDecimals::RoundHalfUp)
        .value_or(taldb::Currency4{});
}

} // namespace

QString ProductText(const QString& a, const QString& b)
{
    // The factors keep four decimals and the text shows two, for example "2" and "3.5" give
    // 7.0000, written "7.00"; when the product has no value, the box shows "0.00".
    const auto product = taldb::multiply<4>(held(a), held(b));
    if (!product)
        return QStringLiteral("0.00");
    return QString::fromStdString(product->toString(2));
}

QString RateToPercent(const QString& fraction)
{
    // The fraction times 100 is cut to a whole number, so "0.17" and "0.175" both give "17%"; if
    // the product has no value, the result is "0%".
    const auto percent = held(fraction).times(taldb::Decimal<0>::fromMinorUnits(100));
    const auto whole = percent ? percent->rescaled<0>(taldb::Rounding::Truncate) : taldb::Decimal<0>{};
    return QString::fromStdString(whole.toString()) + QStringLiteral("%");
}

QString PercentToRate(const QString& percent)
{
    // The last character is taken as the "%" and dropped, and the minor units are divided by 100:
    // "17%" is 170000 minor units, giving 1700, that is 0.1700, shown as "0.17".
    const auto number = held(percent.left(percent.size() - 1));
    return QString::fromStdString(taldb::Currency4::fromMinorUnits(number.minorUnits() / 100).toString(2));
}

Tfrm_qdshop::Tfrm_qdshop(AppServices&, Session& session, QWidget* parent) : QDialog(parent), session_(session)
{
    setObjectName(QStringLiteral("frm_qdshop"));
    setWindowTitle(QStringLiteral("货物信息"));
    setModal(true);

    static const char16_t* const kCaptions[] = {u"货物名称", u"规格型号", u"单位",     u"数    量",
                                                u"单价",     u"金额(￥)", u"税    率", u"税额"};
    // Limits per box, in Box order; the list grid also cuts each cell to 20 characters.
    static const int kMaxLength[] = {20, 20, 10, 20, 20, 20, 20, 20};
    auto* form = new QFormLayout;
    // Numbers: digits and points only.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), this);
    // Each box gets the event filter so that `eventFilter` sees its focus-out and Enter key.
    for (int i = 0; i < 8; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setMaxLength(kMaxLength[i]);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24);
        if (i >= Quantity)
            edit->setValidator(digits);
        edit->installEventFilter(this);
        edits_[static_cast<std::size_t>(i)] = edit;
        // Only the name row has the "..." chooser beside its box.
        if (i == Name) {
            SpeedButton1 = new QToolButton(this);
            SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
            SpeedButton1->setText(QStringLiteral("..."));
            connect(SpeedButton1, &QToolButton::clicked, this, &Tfrm_qdshop::SpeedButton1Click);
            auto* nameRow = new QHBoxLayout;
            nameRow->addWidget(edit);
            nameRow->addWidget(SpeedButton1);
            form->addRow(QString::fromUtf16(kCaptions[i]), nameRow);
        } else {
            form->addRow(QString::fromUtf16(kCaptions[i]), edit);
        }
    }
    BitBtn1 = new QPushButton(QStringLiteral("保存"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("退出"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Without auto-default, Enter in a box is not taken by a button; `eventFilter` handles Enter
    // instead.
    for (QPushButton* b : {BitBtn1, BitBtn2})
        b->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrm_qdshop::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &Tfrm_qdshop::BitBtn2Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void Tfrm_qdshop::editRow(const GoodsRow& row)
{
    // The rate is stored as "17%" but edited as a fraction, so only that box is converted.
    for (int i = 0; i < 8; ++i)
        edits_[static_cast<std::size_t>(i)]->setText(i == Rate ? PercentToRate(row[Rate])
                                                               : row[static_cast<std::size_t>(i)]);
    edits_[Name]->setEnabled(false);
    edits_[Spec]->setEnabled(false);
    SpeedButton1->setEnabled(false);
}

void Tfrm_qdshop::computeAmount()
{
    // Leaving quantity or price updates the amount only; the tax follows the new amount once the
    // rate box loses focus.
    edits_[Amount]->setText(ProductText(edits_[Quantity]->text(), edits_[Price]->text()));
}

void Tfrm_qdshop::computeTax() { edits_[Tax]->setText(ProductText(edits_[Amount]->text(), edits_[Rate]->text())); }

void Tfrm_qdshop::SpeedButton1Click()
{
    QVariantMap chosen;
    // `chosen` stays empty when no product is picked, and the boxes are then left untouched.
    session_.windows().runModal(QStringLiteral("Form14"), {}, &chosen);
    if (chosen.isEmpty())
        return;
    // A key missing from `chosen` empties its box.
    const auto set = [&](Box box, const char* key) {
        edits_[box]->setText(chosen.value(QString::fromLatin1(key)).toString().trimmed());
    };
    set(Name, "name");
    set(Spec, "spec");
    set(Unit, "unit");
    set(Quantity, "quantity");
    set(Price, "price");
    set(Amount, "amount");
    set(Tax, "tax");
    set(Rate, "taxrate");
}

void Tfrm_qdshop::BitBtn1Click()
{
    // All eight boxes are copied, then the rate is replaced by its whole-percent text, so stored
    // rows hold "17%".
    for (int i = 0; i < 8; ++i)
        row_[static_cast<std::size_t>(i)] = edits_[static_cast<std::size_t>(i)]->text();
    row_[Rate] = RateToPercent(edits_[Rate]->text());
    accept();
}

void Tfrm_qdshop::BitBtn2Click() { reject(); }

bool Tfrm_qdshop::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == edits_[Quantity] || watched == edits_[Price])
            computeAmount();
        else if (watched == edits_[Rate])
            computeTax();
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the tax box, the last one, saves as "保存" does.
            if (watched == edits_[Tax]) {
                BitBtn1Click();
                return true;
            }
            // Enter in any other box moves focus to the next one in Box order; returning true
            // keeps the dialog from acting on the key.
            for (std::size_t i = 0; i + 1 < edits_.size(); ++i) {
                if (watched == edits_[i]) {
                    edits_[i + 1]->setFocus();
                    return true;
                }
            }
        }
    }
    // Every event not consumed above goes on to the base filter.
    return QDialog::eventFilter(watched, event);
}

} // namespace talvane
