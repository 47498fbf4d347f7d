// SPDX-License-Identifier: MIT
#include "pin_password_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvane {

namespace {

// The device reads the password as eight hexadecimal digits; anything after them it never sees.
constexpr int kPasswordChars = 8;

} // namespace

// Neither the services nor the session is used here; the line edit is parented to the dialog, so
// Qt deletes it together with the form.
Tfrmpass::Tfrmpass(AppServices&, Session&, QWidget* parent) : QDialog(parent), edtpassword(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmpass"));
    setWindowTitle(QStringLiteral("输入身份验证密码"));

    edtpassword->setObjectName(QStringLiteral("edtpassword"));
    edtpassword->setEchoMode(QLineEdit::Password);
    // The length cap stops typing and pasting after kPasswordChars characters, so results() never
    // returns more than eight.
    edtpassword->setMaxLength(kPasswordChars);
    auto* caption = new QLabel(QStringLiteral("密码："), this);
    caption->setBuddy(edtpassword);
    auto* field = new QHBoxLayout;
    field->addWidget(caption);
    field->addWidget(edtpassword, 1);

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    // As the default button, Enter in the password box presses 确定; cancel is never auto-default,
    // so Enter confirms even while it has the focus.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("BitBtn2"));
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &Tfrmpass::BitBtn1Click);
    connect(cancel, &QPushButton::clicked, this, &Tfrmpass::BitBtn2Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(field);
    layout->addLayout(buttons);
    setMinimumWidth(300);
}

// Every opening starts with an empty box, whatever arguments arrive, so a password typed for an
// earlier request is never offered again.
void Tfrmpass::setArguments(const QVariantMap&) { edtpassword->clear(); }

// The typed text is returned after 取消 too, so the caller must use the dialog's result to tell a
// confirmed password from a cancelled one.
QVariantMap Tfrmpass::results() const { return {{QStringLiteral("password"), edtpassword->text()}}; }

void Tfrmpass::BitBtn1Click() { accept(); }

void Tfrmpass::BitBtn2Click() { reject(); }

} // namespace talvane
