// SPDX-License-Identifier: MIT
#include "operator_accounts_form.h"

#include "core/data_module.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/query_grid_model.h"
#include "core/session.h"
#include "core/transaction.h"
#include "password_hash.h"
#include "schema.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, int maxLength)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(maxLength);
    return edit;
}

} // namespace

// sql_ is built on the shared database and prompt service. model_ is given sql_ and three text
// columns in the order of the select in listOperators: number, name, level. The header declares
// sql_ before model_, so sql_ already exists when the model receives it. buildControls runs last
// because it wraps model_ in GridTools.
Tfrmusermanager::Tfrmusermanager(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this),
      model_(
          new QueryGridModel(sql_,
                             {GridColumn::text(QStringLiteral("用户编号")),
                              GridColumn::text(QStringLiteral("用户名称")), GridColumn::text(QStringLiteral("级别"))},
                             this))
{
    setObjectName(QStringLiteral("frmusermanager"));
    setWindowTitle(QStringLiteral("用户管理"));
    buildControls();
}

// The list is read when the window shows, so a window made and never shown asks the database nothing.
void Tfrmusermanager::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Only a show made by the program itself reloads the list.
    QWidget::showEvent(event);
    if (!event->spontaneous())
        listOperators();
}

void Tfrmusermanager::buildControls()
{
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // tools_ sits between the grid and model_. The grid's rows may differ from model_'s rows,
    // which is why selectedNumber maps them through tools_->sourceRow.
    tools_ = new GridTools(DBGrid1, model_, this);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    edtuserno = makeEdit(this, "edtuserno", 10);
    // The number is never typed. It comes from btnaddClick (next free number), DBGrid1CellClick or
    // btnmodifyClick (the chosen row).
    edtuserno->setReadOnly(true);
    edtusername = makeEdit(this, "edtusername", 8);
    cmbprivilege = new QComboBox(this);
    cmbprivilege->setObjectName(QStringLiteral("cmbprivilege"));
    cmbprivilege->addItems({QStringLiteral("开票员"), QStringLiteral("管理员")});
    // No level is shown at first, and readEntry rejects index -1 with the level message. The index
    // is stored as the privilege: 0 is 开票员 and 1 is 管理员.
    cmbprivilege->setCurrentIndex(-1);
    edtpassword = makeEdit(this, "edtpassword", 20);
    edtconfirm = makeEdit(this, "edtconfirm", 20);
    for (QLineEdit* edit : {edtpassword, edtconfirm})
        edit->setEchoMode(QLineEdit::Password);
    // Enter moves to the next box, so the form can be filled from the keyboard alone.
    for (QLineEdit* edit : {edtusername, edtpassword, edtconfirm})
        connect(edit, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("用户编号"), edtuserno);
    fields->addRow(QStringLiteral("用户名称"), edtusername);
    fields->addRow(QStringLiteral("用户级别"), cmbprivilege);
    fields->addRow(QStringLiteral("用户密码"), edtpassword);
    fields->addRow(QStringLiteral("确认密码"), edtconfirm);

    btnadd = makeButton(this, "btnadd", QStringLiteral("新增"));
    btnmodify = makeButton(this, "btnmodify", QStringLiteral("修改"));
    btnsave = makeButton(this, "btnsave", QStringLiteral("保存"));
    btndelete = makeButton(this, "btndelete", QStringLiteral("删除"));
    auto* btnreturn = makeButton(this, "btnreturn", QStringLiteral("返回"));
    // Only 新增 and 返回 start enabled. 修改 and 删除 wait for a row chosen in the grid, and 保存 waits for
    // a fresh number from 新增.
    for (QPushButton* button : {btnmodify, btnsave, btndelete})
        button->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {btnadd, btnmodify, btnsave, btndelete, btnreturn})
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tools_);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // Only a mouse click fills the boxes. Moving the current row with the keyboard leaves them as
    // they are.
    connect(DBGrid1, &QTableView::clicked, this, &Tfrmusermanager::DBGrid1CellClick);
    connect(btnadd, &QPushButton::clicked, this, &Tfrmusermanager::btnaddClick);
    connect(btnmodify, &QPushButton::clicked, this, &Tfrmusermanager::btnmodifyClick);
    connect(btnsave, &QPushButton::clicked, this, &Tfrmusermanager::btnsaveClick);
    connect(btndelete, &QPushButton::clicked, this, &Tfrmusermanager::btndeleteClick);
    connect(btnreturn, &QPushButton::clicked, this, &Tfrmusermanager::btnreturnClick);
    resize(460, 420);
}

// Any non-zero Privilige is listed as 管理员. This matches the combo box, where 管理员 is index 1, and
// the "<> 0" test in isLastAdministrator.
void Tfrmusermanager::listOperators()
{
    // The password column stays out of the grid: it holds hashes, which say nothing to an operator.
    model_->setStatement(QStringLiteral("select UserNo, UserName, case when Privilige <> 0 then '管理员' else '开票员' "
                                        "end from tb_userpassword order by UserNo"));
}

// current.row() is the view's row. It is turned into model_'s row by tools_->sourceRow before
// column 0, the UserNo, is read. The result is empty when no row is current.
std::optional<int> Tfrmusermanager::selectedNumber() const
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    return model_->index(tools_->sourceRow(current.row()), 0).data().toInt();
}

void Tfrmusermanager::DBGrid1CellClick()
{
    const auto number = selectedNumber();
    if (!number)
        return;
    // The name and level are read fresh from the table, not from the grid. If the row has gone
    // since the list was read, or the query fails, the boxes keep their old contents.
    auto row =
        sql_.select(QStringLiteral("select UserName, Privilige from tb_userpassword where UserNo = ?"), {*number});
    if (!row || !row->next())
        return;
    edtuserno->setText(QString::number(*number));
    edtusername->setText(row->value(0).toString());
    cmbprivilege->setCurrentIndex(row->value(1).toInt() != 0 ? 1 : 0);
    // The stored hash cannot be shown, so both password boxes start empty. 保存 is turned off, so a
    // chosen account can only be changed, never added a second time.
    edtpassword->clear();
    edtconfirm->clear();
    btnmodify->setEnabled(true);
    btndelete->setEnabled(true);
    btnsave->setEnabled(false);
}

void Tfrmusermanager::btnaddClick()
{
    btndelete->setEnabled(false);
    btnmodify->setEnabled(false);
    // On an empty table max(UserNo) is null, so the new number is 1. If the highest number is 7,
    // the new one is 8. If the query fails, the method returns with 修改 and 删除 already disabled and
    // 保存 still off.
    const auto highest = sql_.scalar(QStringLiteral("select max(UserNo) from tb_userpassword"));
    if (!highest)
        return;
    edtuserno->setText(QString::number(highest->isNull() ? 1 : highest->toInt() + 1));
    edtusername->clear();
    edtpassword->clear();
    edtconfirm->clear();
    btnsave->setEnabled(true);
    edtusername->setFocus();
}

std::optional<Tfrmusermanager::Entry> Tfrmusermanager::readEntry(bool passwordRequired)
{
    // The number comes from the read-only box, and an empty box gives 0. The name and password are
    // trimmed.
    Entry entry{edtuserno->text().toInt(), edtusername->text().trimmed(), cmbprivilege->currentIndex(),
                edtpassword->text().trimmed()};
    // Only the first failure is reported, checked in this order: name, level, password,
    // confirmation. The confirmation is compared even when no password is required. On 修改, a new
    // password must therefore be typed twice, while two empty boxes pass.
    const char16_t* failure = nullptr;
    if (entry.name.isEmpty())
        failure = u"用户名不能为空！";
    else if (entry.privilege < 0)
        failure = u"用户级别不能为空！";
    else if (passwordRequired && entry.password.isEmpty())
        failure = u"用户密码不能为空！";
    else if (edtpassword->text().trimmed() != edtconfirm->text().trimmed())
        failure = u"输入密码不一致";
    if (failure) {
        services_.prompt.information(this, QString::fromUtf16(failure));
        return std::nullopt;
    }
    return entry;
}

bool Tfrmusermanager::nameTakenByAnother(const QString& name, int number)
{
    // Only rows with the same name and a different number count, so an account that keeps its own
    // name passes. A failed query counts as "not taken".
    const auto found = sql_.scalar(
        QStringLiteral("select count(*) from tb_userpassword where UserName = ? and UserNo <> ?"), {name, number});
    if (!found || found->toInt() == 0)
        return false;
    services_.prompt.information(this, QStringLiteral("该用户名已经存在"));
    edtusername->setFocus();
    return true;
}

// Without an administrator nobody could manage the accounts again, so the last one keeps his privilege.
bool Tfrmusermanager::isLastAdministrator(int number)
{
    // Two counts are made: administrators other than this number, and whether this number is an
    // administrator. Example: administrators 1 and 4, asking about 4, gives others = 1, so the
    // result is false. With 4 as the only administrator, others = 0 and self = 1, so the result is
    // true. If either query fails, the result is false.
    const auto others = sql_.quiet().scalar(
        QStringLiteral("select count(*) from tb_userpassword where Privilige <> 0 and UserNo <> ?"), {number});
    const auto self = sql_.quiet().scalar(
        QStringLiteral("select count(*) from tb_userpassword where Privilige <> 0 and UserNo = ?"), {number});
    return others && self && others->toInt() == 0 && self->toInt() > 0;
}

// This is the common ending of adding and changing an account: turn off 保存, report the message,
// then re-read the list.
void Tfrmusermanager::finishWrite(const QString& message)
{
    btnsave->setEnabled(false);
    services_.prompt.information(this, message);
    listOperators();
}

void Tfrmusermanager::btnsaveClick()
{
    // A password is required when adding. The name check excludes this account's own number.
    const auto entry = readEntry(true);
    if (!entry || nameTakenByAnother(entry->name, entry->number))
        return;
    // The lambda's value becomes added. It is true when addOperator returns a value that tests
    // false.
    const bool added = RunTransaction(sql_.database(), [&] {
        QSqlDatabase db = sql_.database();
        return !taldb::addOperator(db, entry->number, entry->name, entry->password, entry->privilege);
    });
    if (!added) {
        services_.prompt.information(this, QStringLiteral("添加用户失败！"));
        return;
    }
    edtpassword->clear();
    edtconfirm->clear();
    finishWrite(QStringLiteral("添加用户成功"));
}

void Tfrmusermanager::btnmodifyClick()
{
    // The account changed is the grid's current row, not what the number box held. That number is
    // written into the box so that readEntry picks it up.
    const auto number = selectedNumber();
    if (!number)
        return;
    // The session's number is compared as text, so the logged-in account cannot be changed here.
    if (QString::number(*number) == session_.operatorNo()) {
        services_.prompt.information(this, QStringLiteral("登录用户不能修改"));
        return;
    }
    edtuserno->setText(QString::number(*number));
    const auto entry = readEntry(false);
    if (!entry || nameTakenByAnother(entry->name, entry->number))
        return;
    // An empty password box keeps the stored password: the window cannot show it, so it cannot offer it again.
    std::optional<std::string> hash;
    // The hash is made before the transaction starts. An empty password leaves hash empty, so only
    // the name and level are updated. If hashing fails, nothing is written.
    if (!entry->password.isEmpty() && !(hash = taldb::hashPassword(entry->password.toStdString()))) {
        services_.prompt.information(this, QStringLiteral("修改用户失败！"));
        return;
    }
    bool lastAdministrator = false;
    const Sql quiet = sql_.quiet();
    // Inside one transaction the steps run in order: the last-administrator check, the name and
    // level update, then the password update if there is a hash. The first false stops the rest.
    // lastAdministrator records why the lambda stopped, so the right message can be chosen
    // afterwards.
    const bool changed = RunTransaction(sql_.database(), [&] {
        // Only a demotion to level 0 can leave no administrator. Keeping level 1 skips the check.
        if (entry->privilege == 0 && isLastAdministrator(entry->number)) {
            lastAdministrator = true;
            return false;
        }
        if (!quiet.execute(QStringLiteral("update tb_userpassword set UserName = ?, Privilige = ? where UserNo = ?"),
                           {entry->name, entry->privilege, entry->number}))
            return false;
        return !hash || quiet.execute(QStringLiteral("update tb_userpassword set password = ? where UserNo = ?"),
                                      {QString::fromStdString(*hash), entry->number});
    });
    if (!changed) {
        services_.prompt.information(this, lastAdministrator ? QStringLiteral("不能取消最后一个管理员的权限")
                                                             : QStringLiteral("修改用户失败！"));
        return;
    }
    edtpassword->clear();
    edtconfirm->clear();
    finishWrite(QStringLiteral("修改用户成功"));
}

void Tfrmusermanager::btndeleteClick()
{
    const auto number = selectedNumber();
    if (!number)
        return;
    if (QString::number(*number) == session_.operatorNo()) {
        services_.prompt.information(this, QStringLiteral("登录用户不能删除"));
        return;
    }
    bool lastAdministrator = false;
    const bool deleted = RunTransaction(sql_.database(), [&] {
        // The check runs in the same transaction as the delete. isLastAdministrator is false for a
        // 开票员, so deleting one is never blocked here.
        if (isLastAdministrator(*number)) {
            lastAdministrator = true;
            return false;
        }
        return sql_.quiet().execute(QStringLiteral("delete from tb_userpassword where UserNo = ?"), {*number});
    });
    if (!deleted) {
        services_.prompt.information(this, lastAdministrator ? QStringLiteral("不能删除最后一个管理员")
                                                             : QStringLiteral("删除用户失败！"));
        return;
    }
    // The row is gone, so 修改 and 删除 stay off until another row is clicked. The boxes still hold
    // the deleted account's values.
    btndelete->setEnabled(false);
    btnmodify->setEnabled(false);
    services_.prompt.information(this, QStringLiteral("删除成功"));
    listOperators();
}

void Tfrmusermanager::btnreturnClick() { close(); }

} // namespace talvane
