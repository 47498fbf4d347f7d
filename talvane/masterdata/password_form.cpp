// SPDX-License-Identifier: MIT
#include "password_form.h"

#include "core/data_module.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/transaction.h"
#include "password_hash.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvane {

namespace {

// The new box is parented to parent, holds optional starting text and accepts at most 20
// characters.
QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& text = {})
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(20);
    return edit;
}

} // namespace

// The three password boxes are made in the initializer list. The number and name boxes are local,
// filled from the session and disabled, so they only show whose password changes.
Tfrmchangepassword::Tfrmchangepassword(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this),
      edtoldpassword(makeEdit(this, "edtoldpassword")), edtnewpassword(makeEdit(this, "edtnewpassword")),
      edtconfirm(makeEdit(this, "edtconfirm"))
{
    setObjectName(QStringLiteral("frmchangepassword"));
    setWindowTitle(QStringLiteral("密码修改"));
    auto* edtuserno = makeEdit(this, "edtuserno", session.operatorNo());
    auto* edtusername = makeEdit(this, "edtusername", session.operatorName());
    edtuserno->setEnabled(false);
    edtusername->setEnabled(false);
    // Enter in a password box moves focus to the next box.
    for (QLineEdit* edit : {edtoldpassword, edtnewpassword, edtconfirm}) {
        edit->setEchoMode(QLineEdit::Password);
        connect(edit, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    }
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("用户代码"), edtuserno);
    fields->addRow(QStringLiteral("用户名称"), edtusername);
    fields->addRow(QStringLiteral("原密码"), edtoldpassword);
    fields->addRow(QStringLiteral("新密码"), edtnewpassword);
    fields->addRow(QStringLiteral("确认密码"), edtconfirm);
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("btnsave"));
    auto* exit = new QPushButton(QStringLiteral("退出"), this);
    exit->setObjectName(QStringLiteral("btnexit"));
    // With auto-default off on both buttons, Enter in a box only moves focus and does not press 保存
    // or 退出.
    for (QPushButton* button : {save, exit})
        button->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(exit);
    buttons->addStretch();
    auto* status = new QLabel(QStringLiteral("用户只有在原密码正确的情况下，才可更改密码"), this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(status);
    connect(save, &QPushButton::clicked, this, &Tfrmchangepassword::btnsaveClick);
    connect(exit, &QPushButton::clicked, this, &Tfrmchangepassword::btnexitClick);
}

// The login trims what is typed, so the passwords here are trimmed alike: a stored password must be one that
// the login can match.
void Tfrmchangepassword::btnsaveClick()
{
    // The checks run in order: confirmation, emptiness, old password, storing. So the old password
    // is only checked once the two new entries agree and are not empty.
    const QString password = edtnewpassword->text().trimmed();
    if (password != edtconfirm->text().trimmed()) {
        services_.prompt.information(this, QStringLiteral("输入密码不一致"));
        return;
    }
    if (password.isEmpty()) {
        services_.prompt.information(this, QStringLiteral("用户密码不能为空！"));
        return;
    }
    if (!oldPasswordMatches(edtoldpassword->text().trimmed())) {
        services_.prompt.information(this, QStringLiteral("原密码错误，请重新输入原密码"));
        // Only the old-password box is cleared. The new entries stay for the next try.
        edtoldpassword->clear();
        edtoldpassword->setFocus();
        return;
    }
    if (!storePassword(password)) {
        services_.prompt.information(this, QStringLiteral("修改密码失败，请重新修改!"));
        return;
    }
    services_.prompt.information(this, QStringLiteral("密码修改成功!"));
    accept();
}

bool Tfrmchangepassword::oldPasswordMatches(const QString& password)
{
    // The stored value is read for the session's number, converted from text by toInt. No matching
    // row means no match.
    auto row = sql_.select(QStringLiteral("select password from tb_userpassword where UserNo = ?"),
                           {session_.operatorNo().toInt()});
    return row && row->next() && taldb::verifyPassword(row->value(0).toString().toStdString(), password.toStdString());
}

bool Tfrmchangepassword::storePassword(const QString& password)
{
    // If hashing fails, the method returns false before touching the database.
    const auto hash = taldb::hashPassword(password.toStdString());
    if (!hash)
        return false;
    const Sql quiet = sql_.quiet();
    // The count and the update run in one transaction. The count must be exactly 1, so a missing
    // number or a duplicated one returns false and writes nothing.
    return RunTransaction(quiet.database(), [&] {
        const auto changed = quiet.scalar(QStringLiteral("select count(*) from tb_userpassword where UserNo = ?"),
                                          {session_.operatorNo().toInt()});
        return changed && changed->toInt() == 1 &&
               quiet.execute(QStringLiteral("update tb_userpassword set password = ? where UserNo = ?"),
                             {QString::fromStdString(*hash), session_.operatorNo().toInt()});
    });
}

void Tfrmchangepassword::btnexitClick() { reject(); }

} // namespace talvane
