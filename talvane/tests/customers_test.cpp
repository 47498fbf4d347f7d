// SPDX-License-Identifier: MIT
#include "app/main_form.h"
#include "app/window_catalog.h"
#include "core/data_module.h"
#include "core/window_registry.h"
#include "masterdata/customers_form.h"
#include "masterdata/payment_modes_form.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

class MasterListsTest : public ::testing::Test {
  protected:
    // `open` returns `std::nullopt` on success, so any other value fails setup, and gtest then
    // skips the test body.
    void SetUp() override { ASSERT_EQ(t_.data.open(sqliteConnectionString(createSqliteDatabase(dir_))), std::nullopt); }
    void exec(const QString& statement)
    {
        QSqlQuery q(t_.data.database());
        // The statement text goes into the failure message so a broken seed names its SQL. A
        // failed ASSERT here only leaves `exec`; the calling test goes on.
        ASSERT_TRUE(q.exec(statement)) << statement.toStdString();
    }
    // Returns the first column of every row, sorted, so a check does not depend on row order. A
    // statement that fails yields an empty list rather than a test failure.
    QStringList column(const QString& statement)
    {
        QStringList out;
        QSqlQuery q(t_.data.database());
        if (q.exec(statement)) {
            while (q.next())
                out << q.value(0).toString();
        }
        // QString sorts by UTF-16 code units. That is why the expected lists put 乙 (U+4E59) before
        // 甲 (U+7532), and 支 (U+652F) before 现 (U+73B0).
        out.sort();
        return out;
    }

    // `dir_` is declared before `t_`, so it exists when `t_` takes its path, and it is destroyed
    // after `t_`.
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
};

class CustomersTest : public MasterListsTest {
  protected:
    void SetUp() override
    {
        // The base opens the database first. The seed row is inserted before the window is built,
        // so the first grid row already holds it.
        MasterListsTest::SetUp();
        exec(QStringLiteral("insert into tb_guest values ('甲公司')"));
        window_ = std::make_unique<Tfrm_guest>(t_.services, t_.session);
        window_->show();
        // The driver is made after `show()` and refers to the window, which must outlive it.
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    WindowDriver& ui() { return *ui_; }
    // Looks the widget up by object name and dereferences the result, so the name must match a
    // child of the window.
    bool enabled(const char* name) { return ui().find<QWidget>(QString::fromLatin1(name))->isEnabled(); }
    QStringList customers() { return column(QStringLiteral("select guest_name from tb_guest")); }
    // Runs the whole add, type and save sequence without checking the outcome. Callers judge it
    // from the prompt messages and the table.
    void add(const QString& name)
    {
        ui().press(QStringLiteral("btnadd"));
        ui().type(QStringLiteral("edtguestname"), name);
        ui().press(QStringLiteral("btnsave"));
    }

    std::unique_ptr<Tfrm_guest> window_;
    // `ui_` is declared after `window_`, so it is destroyed first and never refers to a deleted
    // window.
    std::unique_ptr<WindowDriver> ui_;
};

TEST_F(CustomersTest, NewNamesAreStoredAsTypedAndAnExistingOneIsRefused)
{
    EXPECT_EQ(ui().cell(QStringLiteral("DBGrid1"), 0, 0), QStringLiteral("甲公司"));
    // Before Add the form is in its browse state: the name box, Save and Delete are all disabled.
    EXPECT_FALSE(enabled("edtguestname") || enabled("btnsave") || enabled("btndelete"));

    ui().press(QStringLiteral("btnadd"));
    EXPECT_TRUE(enabled("edtguestname") && enabled("btnsave"));
    // A name made only of blanks counts as empty. It is refused with one prompt, and Save stays
    // enabled so the name can be corrected.
    ui().type(QStringLiteral("edtguestname"), QStringLiteral("   "));
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"客户名称不能为空"});
    EXPECT_TRUE(enabled("btnsave"));

    // The scripted prompt collects every message, so each step clears it before checking its own.
    t_.prompt.clear();
    add(QStringLiteral("甲公司"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"该客户名称已经存在"});
    // A refused duplicate returns the form to its browse state, unlike the blank name above.
    EXPECT_FALSE(enabled("edtguestname") || enabled("btnsave"));

    t_.prompt.clear();
    add(QStringLiteral("乙商店"));
    // With a trailing blank the name differs from the stored one. Names are kept untrimmed, so
    // this makes a third row.
    add(QStringLiteral("甲公司 "));
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
    EXPECT_EQ(customers(), (QStringList{"乙商店", "甲公司", "甲公司 "}));
    EXPECT_EQ(ui().text(QStringLiteral("edtguestname")), QString());
    EXPECT_FALSE(enabled("edtguestname") || enabled("btnsave"));
    // After a successful save the name box is emptied, the form returns to browse, and the grid
    // reloads all three rows.
    EXPECT_EQ(ui().find<QAbstractItemView>(QStringLiteral("DBGrid1"))->model()->rowCount(), 3);
}

TEST_F(CustomersTest, TheNameBoxHoldsFortyGbkBytes)
{
    ui().press(QStringLiteral("btnadd"));
    ui().type(QStringLiteral("edtguestname"), QString(25, QChar(u'商')));
    // Each 商 counts two GBK bytes. Of 25 typed (50 bytes), only the first 20 (40 bytes) are kept.
    EXPECT_EQ(ui().text(QStringLiteral("edtguestname")), QString(20, QChar(u'商')));
}

TEST_F(CustomersTest, ADoubleClickedCustomerIsDeletedAtOnce)
{
    // A second customer is added so that exactly one row remains after the delete.
    add(QStringLiteral("乙商店"));
    ui().doubleClickRow(QStringLiteral("DBGrid1"), 0);
    ASSERT_TRUE(enabled("btndelete"));
    // The name is read from the grid rather than assumed, so the check holds whichever row the
    // grid shows first.
    const QString chosen = ui().cell(QStringLiteral("DBGrid1"), 0, 0);
    ui().press(QStringLiteral("btndelete"));
    EXPECT_FALSE(customers().contains(chosen));
    EXPECT_EQ(customers().size(), 1);
    EXPECT_FALSE(enabled("btndelete"));
    // The delete happens without any confirmation prompt.
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
}

TEST_F(CustomersTest, AFailedInsertKeepsTheNameToCorrect)
{
    // The trigger aborts every insert into tb_guest, so the save fails inside the database itself.
    exec(QStringLiteral("create trigger refuse before insert on tb_guest begin select raise(abort, 'no'); end"));
    add(QStringLiteral("乙商店"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"数据库连接错误"});
    EXPECT_EQ(ui().text(QStringLiteral("edtguestname")), QStringLiteral("乙商店"));
    EXPECT_TRUE(enabled("btnsave"));
    // After the failure the table still holds only the seeded customer.
    EXPECT_EQ(customers(), QStringList{"甲公司"});
}

class PaymentModesTest : public MasterListsTest {
  protected:
    // This window is opened per test, after the test has seeded tb_paymode, so the rows exist
    // before the window is created.
    void open()
    {
        window_ = std::make_unique<Tfrm_paymode>(t_.services, t_.session);
        window_->show();
        ui_ = std::make_unique<WindowDriver>(*window_);
    }
    WindowDriver& ui() { return *ui_; }
    QStringList modes() { return column(QStringLiteral("select paymode from tb_paymode")); }
    void save(const QString& mode)
    {
        ui().press(QStringLiteral("btnadd"));
        ui().type(QStringLiteral("edtpaymode"), mode);
        ui().press(QStringLiteral("btnsave"));
    }

    std::unique_ptr<Tfrm_paymode> window_;
    // Destroyed before `window_`, as in CustomersTest.
    std::unique_ptr<WindowDriver> ui_;
};

TEST_F(PaymentModesTest, ModesAreStoredTrimmedAndComparedTrimmed)
{
    exec(QStringLiteral("insert into tb_paymode values ('现金')"));
    open();
    auto* strip = ui().find<QWidget>(QStringLiteral("Panel1"));
    // Panel1 is hidden while browsing and appears only after Add.
    EXPECT_TRUE(strip->isHidden());
    ui().press(QStringLiteral("btnadd"));
    EXPECT_FALSE(strip->isHidden());
    ui().press(QStringLiteral("btnsave"));
    EXPECT_EQ(t_.prompt.messages, QStringList{"请填写付款方式内容"});

    t_.prompt.clear();
    // Leading and trailing blanks are trimmed before the duplicate check, so this matches the
    // stored 现金.
    save(QStringLiteral(" 现金  "));
    EXPECT_EQ(t_.prompt.messages, QStringList{"该名称已经存在"});
    // After a refused duplicate the strip stays open for correction.
    EXPECT_FALSE(strip->isHidden());

    t_.prompt.clear();
    save(QStringLiteral("  支票 "));
    EXPECT_EQ(t_.prompt.messages, QStringList{"保存成功"});
    EXPECT_TRUE(strip->isHidden());
    EXPECT_EQ(modes(), (QStringList{"支票", "现金"}));
    // The new mode appears as the second grid row, after the seeded one, and is stored trimmed.
    EXPECT_EQ(ui().cell(QStringLiteral("DBGrid1"), 1, 0), QStringLiteral("支票"));
}

TEST_F(PaymentModesTest, TheLastModeIsNeverDeleted)
{
    exec(QStringLiteral("insert into tb_paymode values ('现金')"));
    exec(QStringLiteral("insert into tb_paymode values ('支票')"));
    open();
    ui().selectRow(QStringLiteral("DBGrid1"), 1);
    ui().press(QStringLiteral("btndelete"));
    EXPECT_EQ(modes(), QStringList{"现金"});
    ui().selectRow(QStringLiteral("DBGrid1"), 0);
    // Only one mode remains, so Delete leaves it in place and shows no prompt.
    ui().press(QStringLiteral("btndelete"));
    EXPECT_EQ(modes(), QStringList{"现金"});
    EXPECT_TRUE(t_.prompt.messages.isEmpty());
}

TEST_F(PaymentModesTest, TwinRowsOfOneModeAreNotTheOtherModesThatMustStay)
{
    exec(QStringLiteral("insert into tb_paymode values ('现金')"));
    exec(QStringLiteral("insert into tb_paymode values ('现金')"));
    open();
    ui().selectRow(QStringLiteral("DBGrid1"), 0);
    ui().press(QStringLiteral("btndelete"));
    // Two rows holding the same mode count as one mode, so deleting either row is refused and both
    // rows stay.
    EXPECT_EQ(modes(), (QStringList{"现金", "现金"}));
}

TEST_F(MasterListsTest, TheMenuOpensTheCustomerDialogAndThePaymentModesOnce)
{
    // An operator is set in the session before the main form is built.
    t_.session.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    WindowRegistry registry;
    // The registry is filled before it is handed to `TMainForm`.
    registerWindows(registry);
    TMainForm main(t_.services, t_.session, registry);
    // The handler checks the title of the frm_guest dialog and rejects it, so the modal call
    // returns and the test continues.
    t_.dialogs.expect(QStringLiteral("frm_guest"), [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("客户管理"));
        d.reject();
    });
    main.dispatch(QStringLiteral("N65"));
    EXPECT_EQ(t_.dialogs.shown, QStringList{"frm_guest"});

    main.dispatch(QStringLiteral("N6"));
    main.dispatch(QStringLiteral("N6"));
    // The second N6 dispatch opens no further subwindow, so exactly one MDI child exists.
    ASSERT_EQ(main.mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(main.mdiArea()->subWindowList().first()->widget()->windowTitle(), QStringLiteral("付款方式"));
}

} // namespace
