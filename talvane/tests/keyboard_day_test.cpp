// SPDX-License-Identifier: MIT
// A clerk's day at the counter with the keyboard alone, through the real main window against devsim: log in,
// issue three invoices from "开正常 票" (F2), return one of them (F3), void the next blank invoice (F4), and leave
// with Ctrl+Q. Every step is a key event on the window that has the focus; no control is clicked or set by hand.
//
// KEYBOARD_DAY_SHOTS=folder: a picture of each step, named after it.
#include "app/main_form.h"
#include "app/startup.h"
#include "app/window_catalog.h"
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/varnox_device.h"
#include "devsim_process.h"
#include "layout/fonts.h"
#include "support/issuing_setup.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;
using devsim::testing::DevsimProcess;
using devsim::testing::TempDir;

namespace {

// The machine number a fresh devsim device reports, as the session keeps it (characters 5 to 16).
const QString kDevsimMachine = QStringLiteral("000000000017");

// Types text into the window's focused control key by key.
void typeKeys(QWidget& window, const QString& text)
{
    for (const QChar ch : text) {
        QWidget* focused = window.focusWidget();
        ASSERT_NE(focused, nullptr);
        if (ch.unicode() < 0x80)
            QTest::keyClick(focused, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, focused, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// A key on the window's control that has the focus, which must be the one named.
void keyIn(QWidget& window, const QString& expected, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focused = window.focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_EQ(focused->objectName(), expected)
        << "active: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "-");
    QTest::keyClick(focused, key, modifiers);
}

// Text typed into the focused field, which must be the one named, then Enter; with replace, Ctrl+A first takes
// the place of what the field holds.
void enter(QWidget& window, const QString& expected, const QString& text, bool replace = false)
{
    QWidget* focused = window.focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_EQ(focused->objectName(), expected);
    if (replace)
        QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(typeKeys(window, text));
    QTest::keyClick(focused, Qt::Key_Return);
}

// The one visible top-level window of that object name, made the active one.
QWidget* frontWindow(const char* name)
{
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String(name) && top->isVisible())
            window = top;
    if (window) {
        window->activateWindow();
        static_cast<void>(QTest::qWaitForWindowActive(window, 1000));
        QApplication::setActiveWindow(window);
    }
    return window;
}

void saveShot(QWidget& window, const QString& step)
{
    const QString folder = qEnvironmentVariable("KEYBOARD_DAY_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    window.grab().save(QDir(folder).filePath(step + QStringLiteral(".png")));
}

class KeyboardDay : public ::testing::Test {
  protected:
    void SetUp() override
    {
        invlayout::installFontSubstitutions();
        ASSERT_TRUE(devsim_.started());
        qputenv("VARNOX_COM1", QByteArray::fromStdString(devsim_.linkPath()));
        // The device as the counter finds it in the morning: initialised, a roll entered.
        ASSERT_TRUE(deviceReadyToIssue(device_));
        const QString dbPath = createSqliteDatabase(dir_);
        ASSERT_EQ(t_.data.open(sqliteConnectionString(dbPath)), std::nullopt);
        ASSERT_TRUE(prepareIssuing(dir_.path(), t_.data.database(), {kDevsimMachine}));
        t_.data.storeConnectionString(sqliteConnectionString(dbPath));
        ASSERT_TRUE(IniFile(declareIniPath(dir_.path()))
                        .write(QStringLiteral("comset"), QStringLiteral("value"), QStringLiteral("com1")));
        registerWindows(registry_);
        main_ = std::make_unique<TMainForm>(services_, t_.session, registry_);
    }
    void TearDown() override { main_.reset(); }

    QStringList rows(const char* statement)
    {
        QStringList out;
        QSqlQuery q(t_.data.database());
        EXPECT_TRUE(q.exec(QString::fromUtf8(statement))) << statement;
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << q.value(i).toString();
            out << columns.join(u'|');
        }
        return out;
    }

    // One invoice in the issuing form: the payer, then each line's name, quantity, unit and price with Enter, the
    // amount passed with Enter, the first tax item taken with Enter in its list, Enter on from the cell; F12.
    void typeInvoice(QWidget& form, const QString& payer, const QStringList& lines)
    {
        ASSERT_NO_FATAL_FAILURE(enter(form, QStringLiteral("Edt_outUnit"), payer));
        int n = 1;
        for (const QString& line : lines) {
            const QStringList f = line.split(u'|');
            const QString k = QString::number(n++);
            ASSERT_NO_FATAL_FAILURE(enter(form, QStringLiteral("edt_name") + k, f[0]));
            ASSERT_NO_FATAL_FAILURE(enter(form, QStringLiteral("edt_num") + k, f[1]));
            ASSERT_NO_FATAL_FAILURE(enter(form, QStringLiteral("edt_unit") + k, f[2]));
            ASSERT_NO_FATAL_FAILURE(enter(form, QStringLiteral("edt_price") + k, f[3]));
            ASSERT_NO_FATAL_FAILURE(enter(form, QStringLiteral("edt_amount") + k, QString()));
            ASSERT_NO_FATAL_FAILURE(keyIn(form, QStringLiteral("com_tax"), Qt::Key_Return));
            ASSERT_NO_FATAL_FAILURE(enter(form, QStringLiteral("edt_tax") + k, QString()));
        }
        saveShot(form, QStringLiteral("invoice-") + payer);
        QTest::keyClick(form.focusWidget(), Qt::Key_F12);
    }

    TempDir simDir_;
    DevsimProcess devsim_{DEVSIM_BINARY, simDir_.path(), {"--fresh"}};
    VarnoxDevice device_;
    QTemporaryDir dir_;
    TestServices t_{dir_.path()};
    AppServices services_{t_.prompt, t_.dialogs, t_.control, device_, t_.data, t_.printing, t_.reports};
    WindowRegistry registry_;
    std::unique_ptr<TMainForm> main_;
};

TEST_F(KeyboardDay, LogInThreeInvoicesAReturnAVoidAndLeaveWithKeysAlone)
{
    // Log in: the name over the one offered, Enter, the password over the blank offered, Enter.
    t_.dialogs.expect(QStringLiteral("frmlog"), [](QDialog& login) {
        login.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&login, 1000));
        ASSERT_NO_FATAL_FAILURE(enter(login, QStringLiteral("edtusername"), QStringLiteral("管理员"), true));
        saveShot(login, QStringLiteral("1-login"));
        ASSERT_NO_FATAL_FAILURE(enter(login, QStringLiteral("edtpassword"), QStringLiteral("secret"), true));
    });
    ASSERT_TRUE(startProgram(services_, t_.session, *main_))
        << t_.prompt.messages.join(u'|').toStdString() << " / " << t_.dialogs.shown.join(u'|').toStdString();
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get(), 2000));
    // The queued start of the session goes online and reads the machine number.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t_.session.machineNo().isEmpty(); }, 5000))
        << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(t_.session.operatorName(), QStringLiteral("管理员"));
    saveShot(*main_, QStringLiteral("2-main"));

    // F2: three invoices in one sitting of the issuing form, then Esc leaves it (nothing typed is lost).
    t_.dialogs.expect(QStringLiteral("frm_openinv"), [this](QDialog& form) {
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 1000));
        // The window system's activation of a dialog over the main window does not reach the offscreen
        // platform's focus handling; the application is told which window is in front.
        QApplication::setActiveWindow(&form);
        ASSERT_EQ(QApplication::activeWindow(), &form);
        WindowDriver ui(form);
        ASSERT_EQ(ui.text(QStringLiteral("Edt_minvno")), QStringLiteral("00000001"));
        ASSERT_NO_FATAL_FAILURE(typeInvoice(form, QStringLiteral("甲"), {QStringLiteral("苹果|3|斤|2.50")}));
        ASSERT_EQ(ui.text(QStringLiteral("Edt_minvno")), QStringLiteral("00000002"));
        ASSERT_NO_FATAL_FAILURE(typeInvoice(form, QStringLiteral("乙"),
                                            {QStringLiteral("茶叶|0.5|斤|120"), QStringLiteral("杯子|2|个|4")}));
        ASSERT_EQ(ui.text(QStringLiteral("Edt_minvno")), QStringLiteral("00000003"));
        ASSERT_NO_FATAL_FAILURE(typeInvoice(form, QStringLiteral("丙"), {QStringLiteral("毛巾|1|条|9.90")}));
        ASSERT_EQ(ui.text(QStringLiteral("Edt_minvno")), QStringLiteral("00000004"));
        saveShot(form, QStringLiteral("3-after-three"));
        ASSERT_NO_FATAL_FAILURE(keyIn(form, QStringLiteral("Edt_outUnit"), Qt::Key_Escape));
        EXPECT_FALSE(form.isVisible());
    });
    QTest::keyClick(main_.get(), Qt::Key_F2);
    EXPECT_EQ(t_.dialogs.shown.count(QStringLiteral("frm_openinv")), 1);
    EXPECT_EQ(t_.prompt.messages.count(QStringLiteral("开票成功")), 3) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(rows("select invno, netprice, guestname, itemcount from tb_bill order by invno"),
              (QStringList{"00000001|750|甲|1", "00000002|6800|乙|2", "00000003|990|丙|1"}));

    // F3: the return window. Invoice 2 by its number, Enter on to the day, Enter there searches and puts the
    // focus on the list, Enter on the listed invoice opens it in the issuing form, F12 issues the return.
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get(), 1000));
    QTest::keyClick(main_.get(), Qt::Key_F3);
    QWidget* back = frontWindow("frmbackinv");
    ASSERT_NE(back, nullptr);
    ASSERT_NO_FATAL_FAILURE(enter(*back, QStringLiteral("edtinvno"), QStringLiteral("2")));
    QTest::keyClick(back->focusWidget(), Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(keyIn(*back, QStringLiteral("DBGrid1"), Qt::Key_Down));
    saveShot(*back, QStringLiteral("4-return-found"));
    t_.dialogs.expect(QStringLiteral("frm_openinv"), [](QDialog& form) {
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 1000));
        QApplication::setActiveWindow(&form);
        WindowDriver ui(form);
        ASSERT_EQ(ui.text(QStringLiteral("Panel4")), QStringLiteral("退 票"));
        ASSERT_EQ(ui.text(QStringLiteral("edt_sum")), QStringLiteral("68.00"));
        saveShot(form, QStringLiteral("5-return"));
        ASSERT_NE(form.focusWidget(), nullptr);
        QTest::keyClick(form.focusWidget(), Qt::Key_F12);
    });
    ASSERT_NO_FATAL_FAILURE(keyIn(*back, QStringLiteral("DBGrid1"), Qt::Key_Return));
    EXPECT_FALSE(back->isVisible()) << "the return window closes once the return is issued";
    EXPECT_EQ(t_.prompt.messages.count(QStringLiteral("开票成功")), 4) << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(rows("select invno, netprice, status, ordinvno from tb_bill where invno in ('00000002', '00000004') "
                   "order by invno"),
              (QStringList{"00000002|6800|4| ", "00000004|6800|2|00000002"}));

    // F4: the void window voids the next blank invoice with F12 and closes with F10.
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get(), 1000));
    QTest::keyClick(main_.get(), Qt::Key_F4);
    QWidget* spoil = frontWindow("frmvalidinv");
    ASSERT_NE(spoil, nullptr);
    ASSERT_NE(spoil->focusWidget(), nullptr);
    ASSERT_EQ(spoil->findChild<QLineEdit*>(QStringLiteral("edtinvno"))->text(), QStringLiteral("00000005"));
    QTest::keyClick(spoil->focusWidget(), Qt::Key_F12);
    EXPECT_TRUE(t_.prompt.messages.contains(QStringLiteral("废票成功!")))
        << t_.prompt.messages.join(u'\n').toStdString();
    EXPECT_EQ(rows("select invno, status from tb_bill where status = 3"), QStringList{"00000005|3"});
    saveShot(*spoil, QStringLiteral("6-void"));
    QTest::keyClick(spoil->focusWidget(), Qt::Key_F10);
    EXPECT_FALSE(spoil->isVisible());

    // Ctrl+Q ends the day.
    main_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get(), 1000));
    QTest::keyClick(main_.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(t_.control.ended);
}

} // namespace
