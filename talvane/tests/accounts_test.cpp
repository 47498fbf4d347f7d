// SPDX-License-Identifier: MIT
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "core/data_module.h"
#include "core/window_registry.h"
#include "masterdata/operator_accounts_form.h"
#include "masterdata/password_form.h"
#include "password_hash.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// One operator row as account() reads it back: the name, the stored hash text and the privilege
// number. Every Account the fixture builds takes all three fields from the query, so the -1
// default is never what a test compares.
struct Account {
    QString name;
    QString hash;
    int privilege = -1;
};

// Operators 1 "管理员" (administrator, "secret"), 2 "李四" (clerk, "clerk") and 5 "王五" (clerk, "boss"); the
// administrator is logged in.
class AccountsTest : public ::testing::Test {
  protected:
    // Opens a fresh SQLite database in the temporary folder and adds operators 2 and 5 with
    // privilege 0. Operator 1 is never added here, yet the tests read it back with privilege 1 and
    // password "secret", so it already exists once the database is open.
    void SetUp() override
    {
        ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt);
        QSqlDatabase db = t_.data.database();
        ASSERT_EQ(taldb::addOperator(db, 2, QStringLiteral("李四"), QStringLiteral("clerk"), 0), std::nullopt);
        ASSERT_EQ(taldb::addOperator(db, 5, QStringLiteral("王五"), QStringLiteral("boss"), 0), std::nullopt);
        // The session marks operator 1 as logged in with privilege 1. The window tests rely on
        // this when they expect row 0 to refuse being changed or deleted.
        t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    }

    // Reads one operator by number straight from the table, past the windows, so each test checks
    // what was really written. It returns nullopt when the query fails or no row matches; the
    // delete test uses that to prove a row is gone.
    std::optional<Account> account(int number)
    {
        QSqlQuery q(t_.data.database());
        q.prepare(QStringLiteral("select UserName, password, Privilige from tb_userpassword where UserNo = ?"));
        q.addBindValue(number);
        if (!q.exec() || !q.next())
            return std::nullopt;
        return Account{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()};
    }
    // Checks the password through taldb::verifyPassword against the stored hash rather than
    // comparing text. A missing operator counts as a wrong password.
    bool passwordIs(int number, const QString& password)
    {
        const auto a = account(number);
        return a && taldb::verifyPassword(a->hash.toStdString(), password.toStdString());
    }
    // Counts every row of the operator table. It returns -1 when the count query yields nothing,
    // which never matches the 3 or 2 the tests expect.
    int operators()
    {
        QSqlQuery q(t_.data.database());
        q.exec(QStringLiteral("select count(*) from tb_userpassword"));
        return q.next() ? q.value(0).toInt() : -1;
    }
    // A trigger that refuses the given kind of write; "update of password" lets the other columns change.
    void failWritesTo(const char* trigger, const char* event)
    {
        QSqlQuery q(t_.data.database());
        // Both the trigger name and the event are pasted in as given, so the event can be a whole
        // kind of write or one column's update. raise(abort) makes SQLite fail the statement and
        // undo what that statement had changed.
        ASSERT_TRUE(q.exec(QStringLiteral("create trigger %1 before %2 on tb_userpassword begin "
                                          "select raise(abort, 'refused'); end")
                               .arg(QLatin1String(trigger), QLatin1String(event))));
    }

    // dir_ is declared before t_ on purpose: members are initialised in declaration order, and t_
    // takes dir_.path() in its initialiser.
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
};

// Builds on the accounts fixture with one shown operator-management window and a driver over it.
// The window is only built after AccountsTest::SetUp, so its grid already lists all three
// operators.
class OperatorWindowTest : public AccountsTest {
  protected:
    void SetUp() override
    {
        AccountsTest::SetUp();
        window_ = std::make_unique<Tfrmusermanager>(t_.services, t_.session);
        window_->show();
        driver_ = std::make_unique<WindowDriver>(*window_);
    }
    WindowDriver& ui() { return *driver_; }
    // Takes a Latin-1 object name so the tests can pass plain literals, and reports whether that
    // widget accepts input.
    bool enabled(const char* name) { return ui().find<QWidget>(QString::fromLatin1(name))->isEnabled(); }
    // Fills the boxes as an operator types them; an empty privilege leaves the list as it is.
    void fill(const QString& name, const QString& privilege, const QString& password, const QString& confirm)
    {
        // Each box is cleared before typing so it holds only the given text, whatever a selected
        // row or an earlier fill left in it.
        ui().clear(QStringLiteral("edtusername"));
        ui().type(QStringLiteral("edtusername"), name);
        if (!privilege.isEmpty())
            ui().pick(QStringLiteral("cmbprivilege"), privilege);
        ui().clear(QStringLiteral("edtpassword"));
        ui().type(QStringLiteral("edtpassword"), password);
        ui().clear(QStringLiteral("edtconfirm"));
        ui().type(QStringLiteral("edtconfirm"), confirm);
    }

    std::unique_ptr<Tfrmusermanager> window_;
    std::unique_ptr<WindowDriver> driver_;
};

// The grid has exactly three columns, and the third is the privilege label, so no password column
// is shown. Row 2 holding operator 5 shows the rows are listed by number.
TEST_F(OperatorWindowTest, ListsOperatorsWithoutPasswordsAndProposesTheNumberAfterTheHighest)
{
    auto* grid = ui().find<QAbstractItemView>(QStringLiteral("DBGrid1"));
    ASSERT_EQ(grid->model()->columnCount(), 3);
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("级别"));
    // Column 2 holds the privilege, so row 0 (operator 1, privilege 1) shows a label rather than
    // the number 1.
    EXPECT_EQ(ui().cell(QStringLiteral("DBGrid1"), 0, 2), QStringLiteral("管理员"));
    EXPECT_EQ(ui().cell(QStringLiteral("DBGrid1"), 2, 0), QStringLiteral("5"));
    EXPECT_EQ(ui().cell(QStringLiteral("DBGrid1"), 2, 2), QStringLiteral("开票员"));
    // Before any row is selected, none of modify, save or delete may be used.
    EXPECT_FALSE(enabled("btnmodify") || enabled("btnsave") || enabled("btndelete"));

    // Selecting row 1 loads operator 2 into the boxes but leaves the password box empty. Modify
    // and delete become usable, while save stays off until add is pressed.
    ui().selectRow(QStringLiteral("DBGrid1"), 1);
    EXPECT_EQ(ui().text(QStringLiteral("edtuserno")), QStringLiteral("2"));
    EXPECT_EQ(ui().text(QStringLiteral("edtusername")), QStringLiteral("李四"));
    EXPECT_EQ(ui().text(QStringLiteral("cmbprivilege")), QStringLiteral("开票员"));
    EXPECT_EQ(ui().text(QStringLiteral("edtpassword")), QString());
    EXPECT_TRUE(enabled("btnmodify") && enabled("btndelete"));
    EXPECT_FALSE(enabled("btnsave"));

    // Add proposes 6, one past the highest number 5, not the row count plus one (3 + 1 = 4). It
    // also clears the name box and swaps which buttons are usable.
    ui().press(QStringLiteral("btnadd"));
    EXPECT_EQ(ui().text(QStringLiteral("edtuserno")), QStringLiteral("6"));
    EXPECT_EQ(ui().text(QStringLiteral("edtusername")), QString());
    EXPECT_TRUE(enabled("btnsave"));
    EXPECT_FALSE(enabled("btnmodify") || enabled("btndelete"));
}

// Each case gets a fresh window, so nothing carries over between cases. Exactly one message per
// case shows that checking stops at the first bad box. The count staying at 3 shows nothing was
// written.
TEST_F(AccountsTest, AddingChecksTheBoxesInOrderAndRefusesATakenName)
{
    struct Case {
        const char* name;
        const char* privilege;
        const char* password;
        const char* confirm;
        const char* message;
    };
    // The cases go in the order the boxes are checked. The "  " name and password show that
    // whitespace-only input counts as empty.
    const Case cases[] = {
        {"  ", "开票员", "pw", "pw", "用户名不能为空！"},     {"赵六", "", "pw", "pw", "用户级别不能为空！"},
        {"赵六", "开票员", "  ", "  ", "用户密码不能为空！"}, {"赵六", "开票员", "pw", "px", "输入密码不一致"},
        {"李四", "管理员", "pw", "pw", "该用户名已经存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Tfrmusermanager window(t_.services, t_.session);
        window.show();
        WindowDriver ui(window);
        ui.press(QStringLiteral("btnadd"));
        ui.type(QStringLiteral("edtusername"), QString::fromUtf8(c.name));
        // The empty privilege string gives a false first character, so that case leaves the list
        // unpicked.
        if (*c.privilege)
            ui.pick(QStringLiteral("cmbprivilege"), QString::fromUtf8(c.privilege));
        ui.type(QStringLiteral("edtpassword"), QString::fromUtf8(c.password));
        ui.type(QStringLiteral("edtconfirm"), QString::fromUtf8(c.confirm));
        // The prompt log is cleared just before saving, so any message from opening the window or
        // pressing add is not counted.
        t_.prompt.clear();
        ui.press(QStringLiteral("btnsave"));
        EXPECT_EQ(t_.prompt.messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(operators(), 3);
    }
}

// Both the name and the password have spaces around them, and number 6 is the one add proposed.
// The stored name must come back trimmed.
TEST_F(OperatorWindowTest, AddingStoresATrimmedNameAndOnlyAHashOfThePassword)
{
    ui().press(QStringLiteral("btnadd"));
    fill(QStringLiteral(" 赵六 "), QStringLiteral("管理员"), QStringLiteral(" open sesame "),
         QStringLiteral(" open sesame "));
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"添加用户成功"});
    const auto added = account(6);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, QStringLiteral("赵六"));
    EXPECT_EQ(added->privilege, 1);
    // The typed words must not appear anywhere in the stored column, so it holds a derived hash
    // and not the text.
    EXPECT_FALSE(added->hash.contains(QStringLiteral("open")));
    // The login trims what it is given, so the stored password is the trimmed one.
    EXPECT_TRUE(passwordIs(6, QStringLiteral("open sesame")));
    // After a successful save, save is off again and the new operator is row 3, after 1, 2 and 5.
    // The password box is emptied.
    EXPECT_FALSE(enabled("btnsave"));
    EXPECT_EQ(ui().cell(QStringLiteral("DBGrid1"), 3, 1), QStringLiteral("赵六"));
    EXPECT_EQ(ui().text(QStringLiteral("edtpassword")), QString());
}

// Leaving both password boxes empty changes only the name and the privilege (to 1). Operator 2
// still logs in with "clerk".
TEST_F(OperatorWindowTest, ChangingKeepsThePasswordUnlessANewOneIsTypedTwice)
{
    ui().selectRow(QStringLiteral("DBGrid1"), 1);
    fill(QStringLiteral("小李"), QStringLiteral("管理员"), {}, {});
    ui().press(QStringLiteral("btnmodify"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"修改用户成功"});
    auto changed = account(2);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->name, QStringLiteral("小李"));
    EXPECT_EQ(changed->privilege, 1);
    EXPECT_TRUE(passwordIs(2, QStringLiteral("clerk")));
    EXPECT_EQ(ui().cell(QStringLiteral("DBGrid1"), 1, 1), QStringLiteral("小李"));

    // The privilege 0 chosen here is refused together with the mismatched password. The retry
    // below is what finally stores it.
    ui().selectRow(QStringLiteral("DBGrid1"), 1);
    fill(QStringLiteral("小李"), QStringLiteral("开票员"), QStringLiteral("fresh"), QStringLiteral("frezh"));
    t_.prompt.clear();
    ui().press(QStringLiteral("btnmodify"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"输入密码不一致"});
    EXPECT_TRUE(passwordIs(2, QStringLiteral("clerk")));

    // The row is not selected again, because the window still holds operator 2 after the refused
    // change. Privilege 0 read back afterwards shows the whole record was written along with the
    // new password.
    fill(QStringLiteral("小李"), QStringLiteral("开票员"), QStringLiteral("fresh"), QStringLiteral("fresh"));
    t_.prompt.clear();
    ui().press(QStringLiteral("btnmodify"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"修改用户成功"});
    EXPECT_TRUE(passwordIs(2, QStringLiteral("fresh")));
    EXPECT_EQ(account(2)->privilege, 0);
}

// Row 2 is operator 5. Renaming it to operator 2's name is refused with one message, and the
// stored name stays.
TEST_F(OperatorWindowTest, RenamingToAnotherOperatorsNameIsRefused)
{
    ui().selectRow(QStringLiteral("DBGrid1"), 2);
    fill(QStringLiteral("李四"), QStringLiteral("开票员"), {}, {});
    ui().press(QStringLiteral("btnmodify"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"该用户名已经存在"});
    EXPECT_EQ(account(5)->name, QStringLiteral("王五"));
}

// Row 0 is the operator the fixture logged in. Modify and delete are each refused with their own
// message, in the order pressed, and the record keeps its name and privilege.
TEST_F(OperatorWindowTest, TheLoggedInOperatorIsNeitherChangedNorDeleted)
{
    ui().selectRow(QStringLiteral("DBGrid1"), 0);
    fill(QStringLiteral("老板"), QStringLiteral("开票员"), {}, {});
    ui().press(QStringLiteral("btnmodify"));
    ui().press(QStringLiteral("btndelete"));
    EXPECT_EQ(t_.prompt.messages, (QStringList{"登录用户不能修改", "登录用户不能删除"}));
    const auto kept = account(1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, QStringLiteral("管理员"));
    EXPECT_EQ(kept->privilege, 1);
}

// Logging in as operator 2 (privilege 0) means row 0 is refused under the last-administrator rule,
// not the logged-in rule. Operator 1 is the only row with privilege 1, so demoting or deleting it
// is refused. Operator 5 is a clerk and is deleted, which leaves 2 rows and delete disabled.
TEST_F(AccountsTest, TheLastAdministratorIsNeitherDemotedNorDeletedButAClerkIs)
{
    t_.session.setOperator(QStringLiteral("2"), QStringLiteral("李四"), 0);
    Tfrmusermanager window(t_.services, t_.session);
    window.show();
    WindowDriver ui(window);
    ui.selectRow(QStringLiteral("DBGrid1"), 0);
    ui.pick(QStringLiteral("cmbprivilege"), QStringLiteral("开票员"));
    ui.press(QStringLiteral("btnmodify"));
    ui.press(QStringLiteral("btndelete"));
    EXPECT_EQ(t_.prompt.messages, (QStringList{"不能取消最后一个管理员的权限", "不能删除最后一个管理员"}));
    ASSERT_TRUE(account(1));
    EXPECT_EQ(account(1)->privilege, 1);

    t_.prompt.clear();
    ui.selectRow(QStringLiteral("DBGrid1"), 2);
    ui.press(QStringLiteral("btndelete"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"删除成功"});
    EXPECT_FALSE(account(5));
    EXPECT_EQ(operators(), 2);
    EXPECT_FALSE(ui.find<QWidget>(QStringLiteral("btndelete"))->isEnabled());
}

// An insert trigger makes the add fail. The window reports one failure message, and the table
// still has its 3 operators.
TEST_F(OperatorWindowTest, AFailedWriteLeavesTheTableAsItWasAndSaysSo)
{
    failWritesTo("no_insert", "insert");
    ui().press(QStringLiteral("btnadd"));
    fill(QStringLiteral("赵六"), QStringLiteral("开票员"), QStringLiteral("pw"), QStringLiteral("pw"));
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"添加用户失败！"});
    EXPECT_EQ(operators(), 3);

    // The name is changed before the password, so this also shows the name change rolled back.
    failWritesTo("no_password", "update of password");
    // The insert trigger is still in place. Here the update of the password column is refused, and
    // the message log is cleared first so only this change's message counts.
    t_.prompt.clear();
    ui().selectRow(QStringLiteral("DBGrid1"), 1);
    fill(QStringLiteral("小李"), QStringLiteral("管理员"), QStringLiteral("pw"), QStringLiteral("pw"));
    ui().press(QStringLiteral("btnmodify"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"修改用户失败！"});
    EXPECT_EQ(account(2)->name, QStringLiteral("李四"));
    EXPECT_TRUE(passwordIs(2, QStringLiteral("clerk")));
}

// The dialog works on the session's operator 1. Each refused case leaves "secret" as the password,
// and the new-password box keeps its text. Only the wrong-old-password case also empties the old
// box.
TEST_F(AccountsTest, ChangingTheOwnPasswordNeedsTheOldOneAndTheNewOneTwice)
{
    struct Case {
        const char* old;
        const char* fresh;
        const char* confirm;
        const char* message;
        const char* oldBoxAfter;
    };
    const Case cases[] = {
        {"secret", "new", "neu", "输入密码不一致", "secret"},
        {"secret", "", "", "用户密码不能为空！", "secret"},
        {"wrong", "new", "new", "原密码错误，请重新输入原密码", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new dialog per case, so the boxes start empty and no earlier case's text remains.
        Tfrmchangepassword dialog(t_.services, t_.session);
        dialog.show();
        WindowDriver ui(dialog);
        ui.type(QStringLiteral("edtoldpassword"), QString::fromUtf8(c.old));
        ui.type(QStringLiteral("edtnewpassword"), QString::fromUtf8(c.fresh));
        ui.type(QStringLiteral("edtconfirm"), QString::fromUtf8(c.confirm));
        t_.prompt.clear();
        ui.press(QStringLiteral("btnsave"));
        EXPECT_EQ(t_.prompt.messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(ui.text(QStringLiteral("edtoldpassword")), QString::fromUtf8(c.oldBoxAfter));
        EXPECT_EQ(ui.text(QStringLiteral("edtnewpassword")), QString::fromUtf8(c.fresh));
        EXPECT_TRUE(passwordIs(1, QStringLiteral("secret")));
    }

    // A fresh dialog fills the number and name from the session and does not let the name be
    // edited. The new-password box masks its input.
    Tfrmchangepassword dialog(t_.services, t_.session);
    dialog.show();
    WindowDriver ui(dialog);
    EXPECT_EQ(ui.text(QStringLiteral("edtuserno")), QStringLiteral("1"));
    EXPECT_EQ(ui.text(QStringLiteral("edtusername")), QStringLiteral("管理员"));
    EXPECT_FALSE(ui.find<QWidget>(QStringLiteral("edtusername"))->isEnabled());
    EXPECT_EQ(ui.find<QLineEdit>(QStringLiteral("edtnewpassword"))->echoMode(), QLineEdit::Password);
    ui.type(QStringLiteral("edtoldpassword"), QStringLiteral("secret"));
    // Return in the old-password box moves focus to the new-password box instead of saving.
    ui.key(QStringLiteral("edtoldpassword"), Qt::Key_Return);
    EXPECT_EQ(dialog.focusWidget(), ui.find<QWidget>(QStringLiteral("edtnewpassword")));
    ui.type(QStringLiteral("edtnewpassword"), QStringLiteral("better one"));
    ui.type(QStringLiteral("edtconfirm"), QStringLiteral("better one"));
    t_.prompt.clear();
    ui.press(QStringLiteral("btnsave"));
    // Success accepts the dialog and stores only a new verifier for operator 1. The old password
    // no longer works, the privilege stays 1, and operator 2's password is untouched.
    EXPECT_EQ(t_.prompt.messages, QStringList{"密码修改成功!"});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(passwordIs(1, QStringLiteral("better one")));
    EXPECT_FALSE(passwordIs(1, QStringLiteral("secret")));
    EXPECT_EQ(account(1)->privilege, 1);
    EXPECT_TRUE(passwordIs(2, QStringLiteral("clerk")));
}

TEST_F(AccountsTest, AFailedPasswordChangeKeepsTheOldPassword)
{
    // The trigger refuses every update of the table, so the dialog's write fails. It reports one
    // failure, and "secret" still verifies.
    failWritesTo("no_update", "update");
    Tfrmchangepassword dialog(t_.services, t_.session);
    dialog.show();
    WindowDriver ui(dialog);
    ui.type(QStringLiteral("edtoldpassword"), QStringLiteral("secret"));
    ui.type(QStringLiteral("edtnewpassword"), QStringLiteral("new"));
    ui.type(QStringLiteral("edtconfirm"), QStringLiteral("new"));
    ui.press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"修改密码失败，请重新修改!"});
    EXPECT_TRUE(passwordIs(1, QStringLiteral("secret")));
}

// Dispatching N22 twice leaves one subwindow, the operator window, so a second request does not
// open another copy. N23 opens the password dialog modally.
TEST_F(AccountsTest, TheMenuOpensTheOperatorWindowOnceAndThePasswordDialog)
{
    t_.session.setMachineNo(QStringLiteral("123456789012"));
    WindowRegistry registry;
    registerWindows(registry);
    TMainForm main(t_.services, t_.session, registry);
    EXPECT_TRUE(main.dispatch(QStringLiteral("N22")));
    main.dispatch(QStringLiteral("N22"));
    ASSERT_EQ(main.mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(main.mdiArea()->subWindowList().first()->widget()->objectName(), QStringLiteral("frmusermanager"));

    // The registered handler checks the dialog's title and rejects it, so the dispatch returns.
    // dialogs.shown then lists that one dialog name.
    t_.dialogs.expect(QStringLiteral("frmchangepassword"), [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("密码修改"));
        d.reject();
    });
    main.dispatch(QStringLiteral("N23"));
    EXPECT_EQ(t_.dialogs.shown, QStringList{"frmchangepassword"});
}

} // namespace
