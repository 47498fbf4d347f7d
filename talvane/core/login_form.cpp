// SPDX-License-Identifier: MIT
#include "login_form.h"

#include "app_control.h"
#include "data_module.h"
#include "password_hash.h"
#include "prompt_service.h"
#include "sql.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace talvane {

// The name field starts filled and the password field starts with one space; BitBtn1Click trims
// both, so an untouched password is checked as empty.
Tfrmlog::Tfrmlog(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), services_(services),
      session_(session), edtusername_(new QLineEdit(QStringLiteral("管理员"), this)),
      edtpassword_(new QLineEdit(QStringLiteral(" "), this))
{
    setObjectName(QStringLiteral("frmlog"));
    setWindowTitle(QStringLiteral("登录"));
    edtusername_->setObjectName(QStringLiteral("edtusername"));
    edtusername_->setMaxLength(8);
    edtpassword_->setObjectName(QStringLiteral("edtpassword"));
    edtpassword_->setMaxLength(20);
    edtpassword_->setEchoMode(QLineEdit::Password);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("BitBtn2"));
    // No button is the default, so Enter never clicks a button through QDialog's default-button
    // handling; the returnPressed connections below decide what Enter does.
    for (QPushButton* button : {ok, quit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* picture = new QLabel(QStringLiteral("岚众税控器管理软件"), this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setAlignment(Qt::AlignCenter);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("用户名"), edtusername_);
    fields->addRow(QStringLiteral("密  码"), edtpassword_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // Enter in the name field only moves focus to the password; Enter in the password field tries
    // the login.
    connect(edtusername_, &QLineEdit::returnPressed, edtpassword_, [this] { edtpassword_->setFocus(); });
    connect(edtpassword_, &QLineEdit::returnPressed, this, &Tfrmlog::BitBtn1Click);
    connect(ok, &QPushButton::clicked, this, &Tfrmlog::BitBtn1Click);
    connect(quit, &QPushButton::clicked, this, &Tfrmlog::BitBtn2Click);
}

bool Tfrmlog::lookUp(const QString& name, const QString& password)
{
    const Sql sql(services_.data.database(), services_.prompt, this);
    // Several rows may share a user name; they are tried in UserNo order, and the first whose
    // stored hash matches the password wins.
    auto adofind = sql.select(QStringLiteral("select UserNo, UserName, password, Privilige from tb_userpassword "
                                             "where UserName=? order by UserNo"),
                              {name});
    // A failed select counts the same as a wrong name or password.
    if (!adofind)
        return false;
    while (adofind->next()) {
        if (!taldb::verifyPassword(adofind->value(2).toString().toStdString(), password.toStdString()))
            continue;
        result_.operatorNo = adofind->value(0).toString();
        result_.operatorName = adofind->value(1).toString();
        // Only a matching row fills result_, so a failed lookUp leaves the previous result in
        // place.
        result_.privilege = adofind->value(3).toInt();
        return true;
    }
    return false;
}

void Tfrmlog::BitBtn1Click()
{
    const QString name = edtusername_->text().trimmed();
    const QString password = edtpassword_->text().trimmed();
    if (!lookUp(name, password)) {
        // On failure the password is cleared and focus goes back to the name field, which keeps
        // its text.
        services_.prompt.information(this, QStringLiteral("登录错误,请重新输入用户名和密码"));
        edtpassword_->clear();
        edtusername_->setFocus();
        return;
    }
    // The session is updated before accept(), so code reading the session after the dialog returns
    // sees the new operator.
    session_.setOperator(result_.operatorNo, result_.operatorName, result_.privilege);
    accept();
}

void Tfrmlog::BitBtn2Click()
{
    services_.control.endProgram();
    // done() is called directly because reject() is overridden to do nothing.
    done(QDialog::Rejected);
}

void Tfrmlog::reject() {}

void Tfrmlog::closeEvent(QCloseEvent* event)
{
    // The window may close only after a successful login or once the program is ending; any other
    // close request is ignored.
    if (QDialog::result() == QDialog::Accepted || services_.control.endRequested())
        event->accept();
    else
        event->ignore();
}

} // namespace talvane
