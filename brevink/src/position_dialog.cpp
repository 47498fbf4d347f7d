// SPDX-License-Identifier: MIT
#include "position_dialog.h"

#include "box_checks.h"
#include "services.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

namespace brevink {

namespace {

// Passed to positiveWhole as its limit in checkBox, so the only upper bound on a coordinate is the
// page check in btnOKClick.
constexpr int kAnyNumber = std::numeric_limits<int>::max();

} // namespace

TFrmOneSet::TFrmOneSet(DesignerServices& services, QWidget* parent) : QDialog(parent), services_(services)
{
    // Scripted services pick their dialog scripts by this object name.
    setObjectName(QStringLiteral("FrmOneSet"));
    setWindowTitle(QStringLiteral("定位设置"));

    pnlTitle = new QLabel(this);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    pnlTitle->setAlignment(Qt::AlignCenter);
    pnlTitle->setFrameShape(QFrame::StyledPanel);
    pnlTitle->setMinimumHeight(32);

    auto* group = new QGroupBox(QStringLiteral("设置"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    edtX = new QLineEdit(group);
    edtX->setObjectName(QStringLiteral("edtX"));
    edtY = new QLineEdit(group);
    edtY->setObjectName(QStringLiteral("edtY"));
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("坐标  X："), edtX);
    form->addRow(QStringLiteral("坐标  Y："), edtY);

    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // As the default button, Enter in either box presses "确定" and so goes through btnOKClick's
    // checks.
    btnOK->setDefault(true);
    btnExit = new QPushButton(QStringLiteral("退出"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnExit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pnlTitle);
    layout->addWidget(group);
    layout->addLayout(buttons);

    // Each box gets a LeaveCheck that runs checkBox on it. Both buttons are exempted, and
    // btnOKClick checks the two boxes itself.
    for (QLineEdit* box : {edtX, edtY}) {
        auto* check = new LeaveCheck(
            *box, [this, box] { return checkBox(*box); }, this);
        check->exempt(btnOK);
        check->exempt(btnExit);
    }
    connect(btnOK, &QPushButton::clicked, this, &TFrmOneSet::btnOKClick);
    connect(btnExit, &QPushButton::clicked, this, &TFrmOneSet::btnExitClick);
}

void TFrmOneSet::setTitle(const QString& title) { pnlTitle->setText(title); }

void TFrmOneSet::setPosition(int xMm, int yMm)
{
    edtX->setText(QString::number(xMm));
    edtY->setText(QString::number(yMm));
}

void TFrmOneSet::setPageExtent(int widthMm, int heightMm)
{
    pageWidthMm_ = widthMm;
    pageHeightMm_ = heightMm;
}

// The text is trimmed before conversion, so " 40 " reads as 40.
int TFrmOneSet::x() const { return edtX->text().trimmed().toInt(); }
int TFrmOneSet::y() const { return edtY->text().trimmed().toInt(); }

bool TFrmOneSet::checkBox(QLineEdit& box)
{
    if (positiveWhole(box.text(), kAnyNumber))
        return true;
    services_.error(this, QStringLiteral("\n输入的数值不合法!"));
    return false;
}

void TFrmOneSet::btnOKClick()
{
    // X is checked before Y and the first bad box ends the loop. One press therefore gives at most
    // one message and puts the focus in that box.
    for (QLineEdit* box : {edtX, edtY}) {
        if (!checkBox(*box)) {
            box->setFocus();
            return;
        }
    }
    // A marker placed beyond the paper would print nothing on the form.
    const bool onPage = (pageWidthMm_ <= 0 || x() < pageWidthMm_) && (pageHeightMm_ <= 0 || y() < pageHeightMm_);
    // A width or height of 0 or less, the value before setPageExtent is called, sets no limit on
    // that axis. On a 190 x 100 mm page, X = 189 passes and X = 190 is refused. When X fits, only
    // Y can be at fault, so the focus goes to edtY; otherwise it goes to edtX.
    if (!onPage) {
        services_.error(
            this, QStringLiteral("\n坐标超出发票范围(宽 %1 毫米，高 %2 毫米)!").arg(pageWidthMm_).arg(pageHeightMm_));
        (x() < pageWidthMm_ ? edtY : edtX)->setFocus();
        return;
    }
    // Sets the result to Accepted; the caller then reads x() and y().
    accept();
}

void TFrmOneSet::btnExitClick() { reject(); }

} // namespace brevink
