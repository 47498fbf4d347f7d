// SPDX-License-Identifier: MIT
#include "declaration_dialogs.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace talvane {

// Services and session are not used; the date comes from outside through setEndDate.
TForm11::TForm11(AppServices&, Session&, QWidget* parent)
    : QDialog(parent), dt_end(new QDateEdit(this)), Button1(new QPushButton(QStringLiteral("确定"), this))
{
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral("正常申报"));
    // A title bar with only a close box, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* group = new QGroupBox(QStringLiteral("申报截至日期"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    dt_end->setObjectName(QStringLiteral("dt_end"));
    dt_end->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dt_end->setCalendarPopup(true);
    // Three times the width of "0000-00-00" in the editor's font.
    dt_end->setMinimumWidth(dt_end->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) * 3);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(dt_end);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Enter presses "确定".
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm11::Button1Click);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
}

void TForm11::setEndDate(const QDate& date) { dt_end->setDate(date); }

QDate TForm11::endDate() const { return dt_end->date(); }

// No limit check here; the caller checks the date after the dialog is accepted.
void TForm11::Button1Click() { accept(); }

// Services and session are not used.
TForm3::TForm3(AppServices&, Session&, QWidget* parent)
    : QDialog(parent), r1(new QRadioButton(QStringLiteral("卡申报"), this)),
      r2(new QRadioButton(QStringLiteral("U盘申报"), this)), Button1(new QPushButton(QStringLiteral("选择"), this))
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("明细申报申报方式－选择"));
    // No border icons: the operator leaves with "选择". Wide enough for the whole caption.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Twice the caption's width in the dialog's font.
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) * 2);
    r1->setObjectName(QStringLiteral("r1"));
    r2->setObjectName(QStringLiteral("r2"));
    // The card is preselected.
    r1->setChecked(true);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    auto* choices = new QHBoxLayout;
    choices->addWidget(r1);
    choices->addWidget(r2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
}

DeviceFacade::DeclarationMedium TForm3::medium() const
{
    using Medium = DeviceFacade::DeclarationMedium;
    // The removable disk only when the dialog was accepted with r2 checked. A rejected dialog, or
    // r1 checked, gives the card.
    return result() == QDialog::Accepted && r2->isChecked() ? Medium::RemovableDisk : Medium::Card;
}

void TForm3::Button1Click() { accept(); }

} // namespace talvane
