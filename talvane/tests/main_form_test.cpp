// SPDX-License-Identifier: MIT
#include "app/command_table.h"
#include "app/main_form.h"
#include "app/startup.h"
#include "app/window_catalog.h"
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/login_form.h"
#include "core/session.h"
#include "core/setup_checklist.h"
#include "decimal_sql.h"
#include "decimal_text.h"
#include "masterdata/port_form.h"
#include "support/fakes.h"
#include "support/temp_database.h"
#include "support/test_services.h"
#include "support/window_driver.h"
#include "ui/process_form.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::fixtures;

namespace {

// Finds a button by object name anywhere under the dialog and clicks it. A missing button fails
// the test, but ASSERT in a void helper returns only from the helper, so the calling script
// carries on.
void click(QDialog& dialog, const char* name)
{
    auto* button = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

// Sets the text directly rather than typing keys, so only textChanged fires, not textEdited. A
// missing field is reported under its object name.
void typeInto(QDialog& dialog, const char* name, const QString& text)
{
    auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
}

// Builds the script for the login dialog: name, password, then the confirming button. The lambda
// captures by value, so the script can run after the caller's strings are gone.
ScriptedDialogs::Script loginAs(const QString& name, const QString& password)
{
    return [=](QDialog& d) {
        typeInto(d, "edtusername", name);
        typeInto(d, "edtpassword", password);
        click(d, "BitBtn1");
    };
}

// Each test gets its own temporary directory, SQLite database, fake services and window registry.
// The main form is built lazily through main().
class MainFormTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The database file exists before anything opens it. Start-up and the settings dialog are
        // pointed at this path through the config or the scripted file prompts.
        dbPath_ = createSqliteDatabase(dir_);
        {
            // The seeding Tdata lives only inside this block, so it is destroyed before the test's
            // own Tdata works with the same file.
            Tdata seed(dir_.path());
            ASSERT_EQ(seed.open(sqliteConnectionString(dbPath_)), std::nullopt);
            QSqlDatabase db = seed.database();
            // Adds two operators with privileges 0 and 2. The privilege tests log in as each of
            // them to see the clerk's and the administrator's menus.
            taldb::addOperator(db, 2, QStringLiteral("李四"), QStringLiteral("clerk"), 0);
            taldb::addOperator(db, 3, QStringLiteral("王五"), QStringLiteral("boss"), 2);
        }
        // The device reports this sixteen-character machine number. The first start-up test
        // expects the session to hold 123456789012, which is the last twelve of these characters.
        device_.elements[ElementFamily::MachineInfo].insert(QStringLiteral("machineno"),
                                                            QStringLiteral("0000123456789012"));
    }

    // Writes a config that already names the test database. Start-up then goes straight to login
    // with no first-start dialog.
    void writeConfig() { data_.storeConnectionString(sqliteConnectionString(dbPath_)); }
    // Stores the serial port in the declare ini. The device's online call echoes it back as
    // "device_onlineCmd:<port>", which is how the tests see which port was used.
    void writePort(const QString& port)
    {
        IniFile(declareIniPath(dir_.path())).write(QStringLiteral("comset"), QStringLiteral("value"), port);
    }
    TMainForm& main()
    {
        if (!main_) {
            registerWindows(registry_);
            main_ = std::make_unique<TMainForm>(services_, session_, registry_);
        }
        return *main_;
    }
    // Start-up up to the queued first connection.
    bool start()
    {
        // Runs the start-up dialogs synchronously. The first connection is queued, and
        // processEvents delivers it, so device calls and status texts can be checked as soon as
        // this returns.
        const bool started = startProgram(services_, session_, main());
        QCoreApplication::processEvents();
        return started;
    }
    // A QMenu's own visibility describes its popup, so for menus the visibility of the menu action
    // in its parent is what counts. An action that does not exist is reported as not visible
    // rather than failing.
    bool visible(const char* name)
    {
        if (auto* menu = main().findChild<QMenu*>(QString::fromLatin1(name)))
            return menu->menuAction()->isVisible();
        auto* action = main().findChild<QAction*>(QString::fromLatin1(name));
        return action && action->isVisible();
    }
    // Puts the session into the connected state without any dialog or device call. A non-empty
    // machine number is what the guard test treats as connected, and an empty one as not
    // connected.
    void connectWithoutStartup()
    {
        session_.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
        session_.setMachineNo(QStringLiteral("123456789012"));
    }

    // Members are built in declaration order. dir_ must come before t_, which is constructed from
    // dir_.path(), and before dbPath_, which SetUp fills inside it.
    QTemporaryDir dir_;
    QString dbPath_;
    TestServices t_{dir_.path()};
    // Aliases into the fixture services, so the tests can write prompt_ and device_ instead of
    // t_.prompt and t_.device.
    ScriptedPrompt& prompt_ = t_.prompt;
    ScriptedDialogs& dialogs_ = t_.dialogs;
    FakeControl& control_ = t_.control;
    FakeDevice& device_ = t_.device;
    Tdata& data_ = t_.data;
    AppServices& services_ = t_.services;
    Session& session_ = t_.session;
    WindowRegistry registry_;
    // Declared last, so it is destroyed first: the main form goes before the registry, session and
    // services it refers to.
    std::unique_ptr<TMainForm> main_;
};

TEST(FindOpenWindow, MatchesTheExactName)
{
    // addSubWindow wraps the widget in a frame that the area owns, so the raw new needs no delete.
    QMdiArea area;
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("frm_inputInv"));
    area.addSubWindow(widget);
    EXPECT_NE(FindOpenWindow(area, QStringLiteral("frm_inputInv")), nullptr);
    // The lookup compares names exactly. A name that differs only in the case of one letter finds
    // nothing.
    EXPECT_EQ(FindOpenWindow(area, QStringLiteral("frm_inputinv")), nullptr);
}

// The first start has no config. The settings dialog chooses an existing database, the connect
// dialog must test it before confirming, and the login then triggers the device connection on the
// stored port.
TEST_F(MainFormTest, FirstStartWithoutConfigRunsTheSettingsDialogThenLoginThenConnects)
{
    writePort(QStringLiteral("com2"));
    prompt_.files.push_back(dbPath_);
    dialogs_.expect(QStringLiteral("frmfirststart"), [](QDialog& d) {
        // The first-start dialog says why it appears, naming the database.
        EXPECT_TRUE(d.findChild<QLabel*>(QStringLiteral("lblwhy"))->text().contains(QStringLiteral("数据库")));
        click(d, "btnexisting");
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    dialogs_.expect(QStringLiteral("frmdbconnect"), [](QDialog& d) {
        // BitBtn2 stays disabled until a test connection succeeds.
        EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("BitBtn2"))->isEnabled());
        click(d, "BitBtn1"); // test without a file
        // SpeedButton1 browses and takes the next path from prompt_.files, here the seeded
        // database. The second test then succeeds and produces "连接成功".
        click(d, "SpeedButton1");
        click(d, "BitBtn1");
        ASSERT_TRUE(d.findChild<QPushButton*>(QStringLiteral("BitBtn2"))->isEnabled());
        click(d, "BitBtn2");
    });
    // Name and password are padded with spaces and still log in. The device's User_Enter call
    // receives the name without them.
    dialogs_.expect(QStringLiteral("frmlog"), loginAs(QStringLiteral(" 管理员 "), QStringLiteral(" secret ")));
    ASSERT_TRUE(start());
    // Exactly two messages appear: the complaint from testing with no file chosen, and the success
    // of the second test.
    EXPECT_EQ(prompt_.messages, (QStringList{"请选择数据库文件！", "连接成功"}));
    // The verified choice is written to the config ini with this exact connection-string layout,
    // embedding the chosen path.
    EXPECT_EQ(IniFile(configIniPath(dir_.path())).read(QStringLiteral("库房管理系统"), QStringLiteral("系统配置")),
              QStringLiteral("Provider = SQLite;Persist Security Info = False;Data Source=") + dbPath_ +
                  QStringLiteral(";Mode = ReadWrite;"));
    // The first three device calls, in order: go online on the stored port, announce the user,
    // then read the machine info that fills session_.machineNo().
    EXPECT_EQ(device_.calls.mid(0, 3),
              (QStringList{"device_onlineCmd:com2", "User_Enter:管理员", "get_machine_infCmd"}));
    EXPECT_EQ(session_.machineNo(), QStringLiteral("123456789012"));
    EXPECT_EQ(main().windowTitle(), QStringLiteral("岚众税控器管理软件"));
    // The operator's level text and code appear in the status bar once start-up is done.
    EXPECT_EQ(main().findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text(), QStringLiteral("  用户级别：管理员"));
    EXPECT_TRUE(
        main().findChild<QLabel*>(QStringLiteral("StatusPanel0"))->text().contains(QStringLiteral("用户编码：1")));
}

// The new-database path: browse for a file that does not exist yet, name an administrator, and
// create. Mismatched passwords keep the dialog open with a message. The matching retry creates the
// database and hands over to login as the new administrator.
TEST_F(MainFormTest, FirstStartMakesANewDatabaseWithItsAdministrator)
{
    writePort(QStringLiteral("com1"));
    const QString fresh = dir_.filePath(QStringLiteral("新库.db"));
    // btnbrowse takes this path from the scripted file prompts.
    prompt_.files.push_back(fresh);
    dialogs_.expect(QStringLiteral("frmfirststart"), [](QDialog& d) {
        click(d, "btnnew");
        click(d, "btnbrowse");
        typeInto(d, "edtadmin", QStringLiteral("张三"));
        typeInto(d, "edtpassword", QStringLiteral("pw1"));
        typeInto(d, "edtpassword2", QStringLiteral("pw2"));
        click(d, "btncreate");
        // After the mismatch the dialog has not been accepted and is still open, so the script can
        // correct the second password and try again.
        EXPECT_EQ(d.result(), QDialog::Rejected);
        typeInto(d, "edtpassword2", QStringLiteral("pw1"));
        click(d, "btncreate");
    });
    dialogs_.expect(QStringLiteral("frmlog"), loginAs(QStringLiteral("张三"), QStringLiteral("pw1")));
    ASSERT_TRUE(start());
    // The mismatch message, followed by the creation notice telling the user to log in with the
    // new administrator.
    EXPECT_EQ(prompt_.messages, (QStringList{"两次输入的密码不一致", "数据库已创建，请用新的管理员登录"}));
    EXPECT_EQ(session_.operatorName(), QStringLiteral("张三"));
    EXPECT_TRUE(session_.administrator());
    EXPECT_TRUE(data_.storedConnectionString().contains(fresh));
    // Creating a database needs no frmdbconnect step: only the first-start dialog and the login
    // are shown.
    EXPECT_EQ(dialogs_.shown, (QStringList{"frmfirststart", "frmlog"}));
}

// With a stored connection to a missing file, start-up opens the connect dialog. Leaving it
// without a verified connection ends the program, both when closed outright and after a failed
// test followed by BitBtn3.
TEST_F(MainFormTest, SettingsDialogLeftUnverifiedEndsTheProgram)
{
    data_.storeConnectionString(sqliteConnectionString(dir_.filePath(QStringLiteral("gone.db"))));
    dialogs_.expect(QStringLiteral("frmdbconnect"), [](QDialog& d) { d.close(); });
    EXPECT_FALSE(start());
    EXPECT_TRUE(control_.ended);
    EXPECT_EQ(dialogs_.shown, QStringList{"frmdbconnect"});

    // The fake keeps ended set from the first run. It is reset so the second run's result is its
    // own.
    control_.ended = false;
    prompt_.files.push_back(dir_.filePath(QStringLiteral("nothing.db")));
    dialogs_.expect(QStringLiteral("frmdbconnect"), [](QDialog& d) {
        click(d, "SpeedButton1");
        click(d, "BitBtn1");
        EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("BitBtn2"))->isEnabled());
        click(d, "BitBtn3");
    });
    // Cleared so that the single message counted below comes from the failed test in the second
    // run only.
    prompt_.messages.clear();
    EXPECT_FALSE(start());
    EXPECT_TRUE(control_.ended);
    ASSERT_EQ(prompt_.messages.size(), 1);
    // The failure message starts with a fixed heading and a newline, then gives the cause, which
    // names the file that could not be opened.
    EXPECT_TRUE(prompt_.messages[0].startsWith(QStringLiteral("数据库连接失败！\n")));
    EXPECT_TRUE(prompt_.messages[0].contains(QStringLiteral("nothing.db")))
        << "names the cause: " << prompt_.messages[0].toStdString();
}

// A wrong password clears only the password field. A quoted text that would match every row if
// pasted into an SQL condition is refused like any other wrong password. A real user with another
// user's password is refused too. BitBtn2 then gives up, ending the program before any device
// call.
TEST_F(MainFormTest, LoginRefusesWrongPasswordsAndKeepsTheName)
{
    writeConfig();
    writePort(QStringLiteral("com1"));
    dialogs_.expect(QStringLiteral("frmlog"), [](QDialog& d) {
        typeInto(d, "edtusername", QStringLiteral("管理员"));
        typeInto(d, "edtpassword", QStringLiteral("wrong"));
        click(d, "BitBtn1");
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("edtpassword"))->text(), QString());
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("edtusername"))->text(), QStringLiteral("管理员"));
        typeInto(d, "edtpassword", QStringLiteral("' or '1'='1"));
        click(d, "BitBtn1");
        typeInto(d, "edtusername", QStringLiteral("李四"));
        typeInto(d, "edtpassword", QStringLiteral("secret"));
        click(d, "BitBtn1");
        EXPECT_EQ(d.result(), QDialog::Rejected);
        click(d, "BitBtn2");
    });
    EXPECT_FALSE(start());
    EXPECT_TRUE(control_.ended);
    // One refusal message for each of the three attempts.
    EXPECT_EQ(prompt_.messages.count(QStringLiteral("登录错误,请重新输入用户名和密码")), 3);
    EXPECT_TRUE(device_.calls.isEmpty());
}

// Privilege 2 counts as administrator here. Logging in again through ToolButton11 as the
// privilege-0 clerk hides the administrator menus and tool buttons and keeps the everyday ones.
TEST_F(MainFormTest, PrivilegeTwoIsAdministratorAndReloginAsClerkHidesAdministratorItems)
{
    writeConfig();
    writePort(QStringLiteral("com1"));
    dialogs_.expect(QStringLiteral("frmlog"), loginAs(QStringLiteral("王五"), QStringLiteral("boss")));
    ASSERT_TRUE(start());
    EXPECT_EQ(session_.privilege(), 2);
    for (const char* name : {"N8", "N18", "N2", "N22", "N28", "N52", "ToolButton1", "ToolButton12", "ToolButton8"})
        EXPECT_TRUE(visible(name)) << name;
    // N53 stays hidden even for an administrator.
    EXPECT_FALSE(visible("N53"));

    dialogs_.expect(QStringLiteral("frmlog"), loginAs(QStringLiteral("李四"), QStringLiteral("clerk")));
    // Cleared so that the check below sees only the calls made by the re-login, which go online on
    // the stored port again and announce the new user.
    device_.calls.clear();
    main().findChild<QAction*>(QStringLiteral("ToolButton11"))->trigger();
    EXPECT_EQ(session_.operatorName(), QStringLiteral("李四"));
    EXPECT_EQ(main().findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text(), QStringLiteral("  用户级别：开票员"));
    for (const char* name : {"N8", "N18", "N2", "N22", "N28", "N52", "N53", "ToolButton1", "ToolButton12",
                             "ToolButton8", "ToolButton7", "ToolButton9"})
        EXPECT_FALSE(visible(name)) << name;
    for (const char* name :
         {"ToolButton2", "ToolButton3", "ToolButton4", "ToolButton5", "ToolButton10", "ToolButton11"})
        EXPECT_TRUE(visible(name)) << name;
    EXPECT_EQ(device_.calls.mid(0, 2), (QStringList{"device_onlineCmd:com1", "User_Enter:李四"}));
    EXPECT_TRUE(prompt_.messages.contains(QStringLiteral("联机成功!")));
}

// When the device cannot be reached at start-up, its message is shown exactly once and the program
// keeps running disconnected. Device commands are then refused with the connect-first message.
TEST_F(MainFormTest, StartWithoutDeviceShowsItsMessageOnceAndStaysUsable)
{
    writeConfig();
    writePort(QStringLiteral("com1"));
    device_.onlineReply = FakeDevice::failure(QStringLiteral("打开端口失败"));
    dialogs_.expect(QStringLiteral("frmlog"), loginAs(QStringLiteral("管理员"), QStringLiteral("secret")));
    ASSERT_TRUE(start());
    EXPECT_EQ(prompt_.messages, QStringList{"打开端口失败"});
    EXPECT_FALSE(session_.connected());
    EXPECT_FALSE(main().dispatch(QStringLiteral("ToolButton2")));
    EXPECT_EQ(prompt_.messages.last(), QStringLiteral("请先连接税控器"));

    // Connected device, but the machine number cannot be read: no message, still not connected.
    device_.onlineReply = DeviceReply{1, {}};
    // Without machine-info elements the device cannot supply a machine number, so startSession
    // leaves the session disconnected and says nothing.
    device_.elements.clear();
    prompt_.messages.clear();
    main().startSession();
    EXPECT_TRUE(prompt_.messages.isEmpty());
    EXPECT_FALSE(session_.connected());

    // "联机" that fails leaves the previous machine number; a later one that succeeds sets it.
    session_.setMachineNo(QStringLiteral("111111111111"));
    // N37 is the manual connect command. On failure the earlier machine number stays and the
    // device's own message is shown.
    device_.onlineReply = FakeDevice::failure(QStringLiteral("设备无响应"));
    main().dispatch(QStringLiteral("N37"));
    EXPECT_EQ(session_.machineNo(), QStringLiteral("111111111111"));
    EXPECT_EQ(prompt_.messages.last(), QStringLiteral("设备无响应"));
}

// When no port is stored, Form12 is shown after login with the USB choice preselected. The port
// chosen there is used for the connection and written to the declare ini.
TEST_F(MainFormTest, FirstStartWithoutPortAsksForItAndConnectsThere)
{
    writeConfig();
    dialogs_.expect(QStringLiteral("frmlog"), loginAs(QStringLiteral("管理员"), QStringLiteral("secret")));
    dialogs_.expect(QStringLiteral("Form12"), [](QDialog& d) {
        EXPECT_TRUE(d.findChild<QRadioButton*>(QStringLiteral("port_usb"))->isChecked());
        d.findChild<QRadioButton*>(QStringLiteral("port_com2"))->setChecked(true);
        click(d, "Button1");
    });
    ASSERT_TRUE(start());
    EXPECT_EQ(device_.calls.first(), QStringLiteral("device_onlineCmd:com2"));
    EXPECT_EQ(IniFile(declareIniPath(dir_.path())).read(QStringLiteral("comset"), QStringLiteral("value")),
              QStringLiteral("com2"));
}

// Preselection matches the stored text exactly. "COM3" in capitals and the unknown "lpt1" both
// fall back to the USB choice.
TEST_F(MainFormTest, PortDialogPreselectsTheStoredPortExactly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"com3", "port_com3"}, {"com5", "port_com5"}, {"COM3", "port_usb"}, {"usb", "port_usb"}, {"lpt1", "port_usb"}};
    for (const auto& [stored, expected] : cases) {
        writePort(QString::fromLatin1(stored));
        // The dialog reads the stored port in its constructor, so each case builds a fresh one
        // after writing.
        TForm12 dialog(services_, session_);
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(QString::fromLatin1(expected))->isChecked()) << stored;
    }
    // Closed without "确认": nothing written; with it, the hint follows.
    writePort(QStringLiteral("com1"));
    dialogs_.expect(QStringLiteral("Form12"), [](QDialog& d) {
        d.findChild<QRadioButton*>(QStringLiteral("port_com4"))->setChecked(true);
        d.reject();
    });
    // N54 opens the port dialog. Rejecting it after changing the choice shows no hint.
    main().dispatch(QStringLiteral("N54"));
    EXPECT_TRUE(prompt_.messages.isEmpty());
    dialogs_.expect(QStringLiteral("Form12"), [](QDialog& d) {
        d.findChild<QRadioButton*>(QStringLiteral("port_com4"))->setChecked(true);
        click(d, "Button1");
    });
    main().dispatch(QStringLiteral("N54"));
    // Confirming shows the hint to power-cycle the device and stores the new port.
    EXPECT_EQ(prompt_.messages, QStringList{"请先关闭税控器电源，再重新连接税控器"});
    EXPECT_EQ(IniFile(declareIniPath(dir_.path())).read(QStringLiteral("comset"), QStringLiteral("value")),
              QStringLiteral("com4"));
}

// Each row sets the connection, training flag, device state, current-invoice reply and training
// counter, then dispatches one command. The row's message is the only prompt expected, and an
// empty message means dispatch reports that every guard passed. The rows show a different check
// order per command. ToolButton1, when disconnected and in training, gives the training message.
// ToolButton3 in the same state gives the connect-first message.
TEST_F(MainFormTest, GuardsRefuseInOrderWithTheirMessages)
{
    struct Case {
        const char* item;
        bool connected;
        bool training;
        int state;
        int currentInvoice;
        int counter;
        // ToolButton3 in training at counter 200 passes even with a failing current-invoice reply.
        // At 201 it is refused as used up, so the training counter is checked against 200 instead
        // of asking the device.
        QString message; // empty: every guard passes
    };
    const QString noDevice = QStringLiteral("请先连接税控器");
    const QString training = QStringLiteral("训练状态没有该功能");
    const Case cases[] = {
        {"ToolButton1", false, true, 4, 1, 0, training},
        {"ToolButton1", false, false, 4, 1, 0, noDevice},
        {"ToolButton2", false, false, 4, 1, 0, noDevice},
        {"N15", true, true, 4, 1, 0, {}},
        {"ToolButton3", false, true, 4, 1, 0, noDevice},
        {"ToolButton3", true, false, 4, 0, 0, QStringLiteral("无当前发票")},
        {"ToolButton3", true, true, 4, 0, 200, {}},
        {"ToolButton3", true, true, 4, 0, 201, QStringLiteral("发票已经用完")},
        {"N44", true, false, 4, 1, 0, {}},
        {"ToolButton4", true, true, 4, 1, 201, QStringLiteral("发票已经用完")},
        {"N45", true, true, 4, 0, 201, {}},
        {"N46", true, false, 4, 0, 0, QStringLiteral("无当前发票")},
        {"ToolButton5", true, false, 4, 2, 0, QStringLiteral("无当前发票")},
        {"N4", true, true, 4, 1, 0, training},
        {"N39", false, false, 4, 1, 0, noDevice},
        {"N3", true, true, 4, 1, 0, training},
        {"N5", false, true, 4, 1, 0, noDevice},
        {"N5", true, true, 4, 1, 0, {}},
        {"N10", true, true, 4, 1, 0, training},
        {"N31", false, false, 4, 1, 0, noDevice},
        {"N25", true, true, 4, 1, 0, training},
        {"N30", false, true, 4, 1, 0, training},
        {"N30", true, false, 1, 1, 0, QStringLiteral("未初始化状态")},
        {"N30", true, false, 4, 1, 0, {}},
        {"N36", true, false, 4, 1, 0, QStringLiteral("非自检状态")},
        {"N36", true, true, 1, 1, 0, {}},
        {"n80", false, false, 1, 1, 0, noDevice},
        {"n80", true, false, 4, 1, 0, QStringLiteral("税控器已经初始化")},
        {"n42", false, true, 4, 1, 0, training},
        {"N41", false, false, 4, 1, 0, QStringLiteral("[window] ") + noDevice},
        {"N20", false, true, 4, 1, 0, noDevice},
        {"N29", true, true, 4, 1, 0, training},
        {"N16", false, true, 4, 1, 0, {}},
        {"N22", false, true, 4, 1, 0, {}},
    };
    // The issuing form has tests of its own; here a window that is no dialog stands in for it, so that passing
    // the guards of "开正常 票" runs nothing.
    main();
    // Registered after main() so it replaces the catalogue's issuing form. Being a plain widget,
    // not a dialog, it opens in the MDI area without blocking the loop.
    registry_.add(QStringLiteral("frm_openinv"), [](AppServices&, Session&, QWidget*) { return new QWidget; });
    for (const Case& c : cases) {
        // An empty machine number is how the session is put into the disconnected state.
        session_.setMachineNo(c.connected ? QStringLiteral("123456789012") : QString());
        session_.setTraining(c.training);
        session_.setTrainingCounter(c.counter);
        device_.state = c.state;
        // Only code 1 gets the plain reply. Every other code gets a failure carrying that code, so
        // ToolButton5 with code 2 is refused like code 0.
        device_.currentInvoiceReply = c.currentInvoice == 1
                                          ? DeviceReply{1, {}}
                                          : FakeDevice::failure(QStringLiteral("无当前发票"), c.currentInvoice);
        prompt_.messages.clear();
        const bool passed = main().dispatch(QString::fromLatin1(c.item));
        // dispatch returns true exactly when all guards let the command through.
        EXPECT_EQ(passed, c.message.isEmpty()) << c.item;
        EXPECT_EQ(prompt_.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.item;
    }
    // Items whose window has not been registered are present but disabled.
    for (const Command& command : commandTable()) {
        const bool opensWindow =
            command.action == Action::Once || command.action == Action::Modal || command.action == Action::Modeless;
        for (const QString& name : command.names) {
            if (const auto* item = main().findChild<QAction*>(name);
                item && opensWindow && !registry_.has(command.window)) {
                EXPECT_FALSE(item->isEnabled()) << name.toStdString();
            }
        }
    }
    EXPECT_TRUE(main().findChild<QAction*>(QStringLiteral("N37"))->isEnabled());
    EXPECT_TRUE(main().findChild<QAction*>(QStringLiteral("N54"))->isEnabled());
}

// N13, ToolButton2 and N14 all lead to frm_inputInv. While one is open, triggering again reuses it
// instead of building a second. After the frame is closed and deleted, a new one is built.
TEST_F(MainFormTest, WindowsOpenOnceAndAgainAfterClosing)
{
    connectWithoutStartup();
    int created = 0;
    // The main window registers every window first; the counting stand-in then takes the roll window's place.
    main();
    registry_.add(QStringLiteral("frm_inputInv"), [&](AppServices&, Session&, QWidget*) {
        ++created;
        return new QWidget;
    });
    EXPECT_TRUE(main().findChild<QAction*>(QStringLiteral("N13"))->isEnabled());
    main().findChild<QAction*>(QStringLiteral("N13"))->trigger();
    main().findChild<QAction*>(QStringLiteral("ToolButton2"))->trigger();
    EXPECT_EQ(created, 1);
    ASSERT_EQ(main().mdiArea()->subWindowList().size(), 1);
    main().mdiArea()->subWindowList().first()->close();
    // Closing the frame finishes only when the deferred deletions it posted are delivered. Until
    // then the area still lists it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main().mdiArea()->subWindowList().isEmpty());
    main().dispatch(QStringLiteral("N14"));
    EXPECT_EQ(created, 2);
}

// Whether the inner window accepts, rejects or deletes itself, its MDI frame disappears too, so no
// empty frame stays behind.
TEST_F(MainFormTest, AWindowThatEndsItselfTakesItsFrameAlong)
{
    connectWithoutStartup();
    main();
    struct Case {
        const char* how;
        std::function<void(QWidget*)> end;
    };
    const Case cases[] = {
        {"dialog accepted", [](QWidget* w) { static_cast<QDialog*>(w)->accept(); }},
        {"dialog rejected", [](QWidget* w) { static_cast<QDialog*>(w)->reject(); }},
        {"widget deleted", [](QWidget* w) { w->deleteLater(); }},
    };
    for (const Case& c : cases) {
        // Registered again on each pass, so every case opens a fresh dialog in an empty area.
        registry_.add(QStringLiteral("frm_inputInv"), [](AppServices&, Session&, QWidget*) { return new QDialog; });
        QWidget* window = main().open(QStringLiteral("frm_inputInv"));
        ASSERT_NE(window, nullptr) << c.how;
        ASSERT_EQ(main().mdiArea()->subWindowList().size(), 1) << c.how;
        c.end(window);
        // Ending the inner window and removing its frame can each post further events and
        // deletions, so a few rounds are delivered before the area is checked.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_TRUE(main().mdiArea()->subWindowList().isEmpty()) << c.how;
    }
}

// Training invoices have tables of their own: switching training on removes this counter's earlier training
// invoices (their numbers start again at 1) after a question, and no real row of any table, nor another counter's
// training invoices.
TEST_F(MainFormTest, TrainingOnRemovesOnlyThisCountersEarlierTrainingInvoices)
{
    // One row is placed in each real table. Two training invoices are added, one for this machine
    // and one for another. Switching to training after a yes to the confirmation must leave only
    // the other machine's training invoice.
    writeConfig();
    ASSERT_EQ(data_.openFromConfig(), std::nullopt);
    QSqlQuery q(data_.database());
    const char* const realTables[] = {"tb_bill",    "tb_bill_item", "tb_identinfo", "tb_item",
                                      "tb_taxinfo", "tb_slxx",      "tb_bill_shop", "tb_guest"};
    // A tax item needs its number, which is part of its key.
    for (const char* table : realTables)
        ASSERT_TRUE(q.exec(qstrcmp(table, "tb_slxx") == 0
                               ? QStringLiteral("insert into tb_slxx (slbh) values (1)")
                               : QStringLiteral("insert into %1 default values").arg(QString::fromLatin1(table))))
            << table;
    // Sets the session's machine number 123456789012, which the first training invoice is stored
    // under.
    connectWithoutStartup();
    for (const char* machine : {"123456789012", "210987654321"})
        ASSERT_TRUE(q.exec(QStringLiteral("insert into tb_billtrain (invno, invcode, machineno) values ('00000001', "
                                          "'00000000000000000001', '%1')")
                               .arg(QString::fromLatin1(machine))));
    // n80 refuses unless the device state matches the one the guard test lets through, so the
    // state is set to that value here.
    device_.state = 1;
    // One yes is queued for the single confirmation question.
    prompt_.answers.push_back(true);
    dialogs_.expect(QStringLiteral("frm_xunlianset"), [](QDialog& d) {
        EXPECT_TRUE(d.findChild<QRadioButton*>(QStringLiteral("rb_normal"))->isChecked());
        d.findChild<QRadioButton*>(QStringLiteral("rb_training"))->setChecked(true);
        click(d, "BitBtn1");
    });
    main().dispatch(QStringLiteral("n80"));
    EXPECT_TRUE(session_.training());
    // The training counter restarts at 1, and the training code is taken as the one stored with
    // the removed invoice.
    EXPECT_EQ(session_.trainingCounter(), 1);
    EXPECT_EQ(session_.trainingCode(), QStringLiteral("00000000000000000001"));
    EXPECT_EQ(main().windowTitle(), QStringLiteral("岚众税控器管理软件－训练状态"));
    // The question names the machine and how many of its training invoices will go, here 1.
    EXPECT_EQ(
        prompt_.texts(PromptKind::Question),
        QStringList{"本机（税控器 123456789012）的训练发票 1 张将被删除，正式发票不受影响。确认切换到训练状态吗？"});
    // Runs a query on the shared QSqlQuery and collects the first column of every row as text.
    auto rows = [&](const QString& statement) {
        q.exec(statement);
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    for (const char* table : realTables)
        EXPECT_EQ(rows(QStringLiteral("select count(*) from %1").arg(QString::fromLatin1(table))), QStringList{"1"})
            << table;
    EXPECT_EQ(rows(QStringLiteral("select machineno from tb_billtrain")), QStringList{"210987654321"});

    // Switching back starts with training preselected. Returning to normal restores the plain
    // title and leaves the real bill untouched.
    dialogs_.expect(QStringLiteral("frm_xunlianset"), [](QDialog& d) {
        EXPECT_TRUE(d.findChild<QRadioButton*>(QStringLiteral("rb_training"))->isChecked());
        d.findChild<QRadioButton*>(QStringLiteral("rb_normal"))->setChecked(true);
        click(d, "BitBtn1");
    });
    main().dispatch(QStringLiteral("n80"));
    EXPECT_FALSE(session_.training());
    EXPECT_EQ(main().windowTitle(), QStringLiteral("岚众税控器管理软件"));
    EXPECT_EQ(rows(QStringLiteral("select count(*) from tb_bill")), QStringList{"1"});
}

TEST_F(MainFormTest, MenuTreeToolbarAndSmallCommands)
{
    const std::pair<const char*, const char*> captions[] = {
        {"N1", "基本信息管理"}, {"N8", "发票管理"}, {"N43", "开票"},    {"N18", "纳税申报"},
        {"N9", "税控数据上传"}, {"N7", "统计查询"}, {"N2", "税务稽查"}, {"N58", "税控器自检"},
        {"N21", "系统管理"},    {"N17", "帮助"},    {"N19", "纳税申报"}};
    // The captions as given; a top-level menu adds its mnemonic letter, each a different one.
    QStringList letters;
    // Matches a trailing "(&X)" mnemonic, four characters, which chop(4) then removes to compare
    // the bare caption.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&([A-Z])\\)$"));
    for (const auto& [name, caption] : captions) {
        QString title = main().findChild<QMenu*>(QString::fromLatin1(name))->title();
        if (const QRegularExpressionMatch m = mnemonic.match(title); m.hasMatch()) {
            letters << m.captured(1);
            title.chop(4);
        }
        EXPECT_EQ(title, QString::fromUtf8(caption)) << name;
    }
    // Ten of the eleven menus carry a mnemonic. N19 sits inside N18 rather than on the bar and has
    // none.
    EXPECT_EQ(letters.size(), 10) << "every top-level menu has a mnemonic";
    letters.removeDuplicates();
    EXPECT_EQ(letters.size(), 10) << "no two menus share one";
    // The everyday commands' keys, in their menus and the tool tips of their tool buttons.
    const std::tuple<const char*, const char*, const char*> keys[] = {
        {"N44", "F2", "ToolButton3"}, {"N45", "F3", "ToolButton4"},      {"N46", "F4", "ToolButton5"},
        {"N13", "F6", "ToolButton2"}, {"N57", "Ctrl+Q", "ToolButton10"}, {"N37", "F9", nullptr}};
    // Each everyday command's shortcut is set on its menu action, and its tool button's tip ends
    // with the same key in brackets. N37 has no tool button, hence the nullptr.
    for (const auto& [item, key, button] : keys) {
        EXPECT_EQ(main().findChild<QAction*>(QString::fromLatin1(item))->shortcut(),
                  QKeySequence(QString::fromLatin1(key)))
            << item;
        if (button) {
            const QString tip = main().findChild<QAction*>(QString::fromLatin1(button))->toolTip();
            EXPECT_TRUE(tip.endsWith(QStringLiteral("(%1)").arg(QString::fromLatin1(key)))) << tip.toStdString();
        }
    }
    // The tool button and the menu item have different texts, one with a space and one without.
    EXPECT_EQ(main().findChild<QAction*>(QStringLiteral("ToolButton3"))->text(), QStringLiteral("开正常 票"));
    EXPECT_EQ(main().findChild<QAction*>(QStringLiteral("N44"))->text(), QStringLiteral("开正常票"));
    for (const char* hidden : {"N27", "N24", "N32"})
        EXPECT_FALSE(visible(hidden)) << hidden;

    dialogs_.expect(QStringLiteral("Form5"), [](QDialog& d) {
        EXPECT_TRUE(d.findChild<QLabel*>(QStringLiteral("Label1"))->text().startsWith(QStringLiteral("版本 ")));
        click(d, "BitBtn1");
    });
    // N38 opens the about dialog, Form5, whose label starts with the version text.
    main().dispatch(QStringLiteral("N38"));
    EXPECT_EQ(dialogs_.shown, QStringList{"Form5"});
    // N57 ends the program through the control service.
    main().dispatch(QStringLiteral("N57"));
    EXPECT_TRUE(control_.ended);
}

// At 853 pixels wide each of the first three panels still shows its whole text inside the status
// bar. At 1280 the first two panels keep their fixed widths of 250 and 400.
TEST_F(MainFormTest, StatusPanelsHoldTheirTextsInANarrowWindowAndKeepTheirWidthsInAWideOne)
{
    writePort(QStringLiteral("com1"));
    session_.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 1);
    auto panel = [&](int i) { return main().findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i)); };
    main().resize(853, 600);
    main().show();
    QCoreApplication::processEvents();
    ASSERT_EQ(main().width(), 853);
    for (int i = 0; i < 3; ++i) {
        const QLabel* p = panel(i);
        // The panel's content width must cover the pixel width of its text, so no text is clipped.
        EXPECT_GE(p->contentsRect().width(), p->fontMetrics().horizontalAdvance(p->text())) << p->text().toStdString();
        EXPECT_LE(p->geometry().right(), main().statusBar()->width()) << i;
    }
    main().resize(1280, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel(0)->width(), 250);
    EXPECT_EQ(panel(1)->width(), 400);
}

// At the smallest screen the program supports every menu of an administrator's menu bar is shown whole, none
// pushed behind the menu bar's overflow button. MENU_BAR_SHOT=file.png keeps a picture of the bar.
TEST_F(MainFormTest, EveryMenuFitsTheMenuBarAtEightHundredPixels)
{
    // At 800 pixels wide every visible menu of an administrator's bar has its own place: ten in
    // all, none with an empty geometry and none past the right edge.
    writePort(QStringLiteral("com1"));
    session_.setOperator(QStringLiteral("1"), QStringLiteral("管理员"), 2);
    main().resize(800, 600);
    main().show();
    QCoreApplication::processEvents();
    ASSERT_EQ(main().width(), 800);
    QMenuBar* bar = main().menuBar();
    int shown = 0;
    for (QAction* menu : bar->actions()) {
        if (!menu->isVisible())
            continue;
        ++shown;
        // An action that does not fit gets an empty geometry, because it is moved behind the bar's
        // extension button.
        const QRect place = bar->actionGeometry(menu);
        EXPECT_FALSE(place.isEmpty()) << menu->text().toStdString() << " is behind the overflow button";
        EXPECT_LE(place.right(), bar->width()) << menu->text().toStdString();
    }
    EXPECT_EQ(shown, 10);
    // Only when the variable is set is a picture of the bar saved to the named file.
    if (const QString shot = qEnvironmentVariable("MENU_BAR_SHOT"); !shot.isEmpty())
        bar->grab().save(shot);
}

TEST_F(MainFormTest, BusyWindowFollowsPostedEventsAndSpins)
{
    // postBusy takes effect through the event loop: the busy window is unchanged until events are
    // processed.
    Tfrm_process* busy = main().busyWindow();
    session_.postBusy(true);
    EXPECT_FALSE(busy->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(busy->isVisible());
    session_.postBusy(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(busy->isVisible());
    // Fixes the spinner's frame text for its first seven indices.
    const QStringList frames{"/", "-", "\\", "\\", "|", "/", "/"};
    for (int i = 0; i < frames.size(); ++i)
        EXPECT_EQ(Tfrm_process::spinnerText(i), frames[i]) << i;
}

// N52 opens the connect dialog already filled with the database in use, in a field wide enough to
// show its whole path. Testing and confirming reconnects without ending the program.
TEST_F(MainFormTest, DatabaseSettingsFromTheMenuStartFromTheDatabaseInUse)
{
    writeConfig();
    writePort(QStringLiteral("com1"));
    ASSERT_EQ(data_.openFromConfig(), std::nullopt);
    dialogs_.expect(QStringLiteral("frmdbconnect"), [&](QDialog& d) {
        auto* name = d.findChild<QLineEdit*>(QStringLiteral("edtdbname"));
        EXPECT_EQ(name->text(), dbPath_);
        EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(dbPath_));
        click(d, "BitBtn1");
        click(d, "BitBtn2");
    });
    main().dispatch(QStringLiteral("N52"));
    EXPECT_EQ(prompt_.messages, QStringList{"连接成功"});
    EXPECT_TRUE(data_.isOpen());
    EXPECT_FALSE(control_.ended);
}

TEST_F(MainFormTest, EveryMenuItemSitsUnderItsMenu)
{
    // Each pair is an item and the menu whose action list must contain it. N19Action is N19's
    // entry in N18, and N41 and n42 sit in N19 itself.
    const std::pair<const char*, const char*> parents[] = {
        {"N65", "N1"},        {"N6", "N1"},   {"N40", "N1"},  {"N39", "N1"},  {"N13", "N8"},  {"N14", "N8"},
        {"N15", "N8"},        {"N3", "N8"},   {"N31", "N8"},  {"N44", "N43"}, {"N45", "N43"}, {"N46", "N43"},
        {"N19Action", "N18"}, {"N41", "N19"}, {"n42", "N19"}, {"N20", "N18"}, {"N29", "N18"}, {"N27", "N18"},
        {"N4", "N9"},         {"N5", "N9"},   {"N10", "N9"},  {"N11", "N9"},  {"N12", "N9"},  {"N16", "N7"},
        {"N47", "N7"},        {"N48", "N7"},  {"N25", "N2"},  {"N26", "N2"},  {"N32", "N2"},  {"N24", "N2"},
        {"N36", "N58"},       {"N30", "N58"}, {"N22", "N21"}, {"N23", "N21"}, {"N28", "N21"}, {"N52", "N21"},
        {"N62", "N21"},       {"N63", "N21"}, {"N54", "N21"}, {"n80", "N21"}, {"N37", "N21"}, {"N56", "N21"},
        {"N57", "N21"},       {"N38", "N17"}, {"N53", "N1"},  {"N70", "N17"},
    };
    for (const auto& [item, menu] : parents) {
        auto* parent = main().findChild<QMenu*>(QString::fromLatin1(menu));
        ASSERT_NE(parent, nullptr) << menu;
        auto* action = main().findChild<QAction*>(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        EXPECT_TRUE(parent->actions().contains(action)) << item << " is not under " << menu;
    }
}

// N70 in the help menu opens the diagnostics dialog and is enabled without a connection.
TEST_F(MainFormTest, HelpMenuExportsTheDiagnostics)
{
    auto* action = main().findChild<QAction*>(QStringLiteral("N70"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("导出诊断信息"));
    EXPECT_TRUE(action->isEnabled());
    dialogs_.expect(QStringLiteral("frm_diagnostics"), [](QDialog& d) { d.close(); });
    main().dispatch(QStringLiteral("N70"));
    EXPECT_EQ(dialogs_.shown, QStringList{"frm_diagnostics"});
}

// N45 and N46 build a new window each time, even when one is already open. They are top-level,
// non-modal and parented to the main form rather than placed in the MDI area.
TEST_F(MainFormTest, ReturnAndVoidFromTheMenuOpenANewFreeStandingWindowEachTime)
{
    connectWithoutStartup();
    // The factories below set no object name. Finding two windows named frmbackinv shows that the
    // opener names each window after its registry entry.
    main(); // the catalogue first, so that the stand-ins below replace its windows
    int created = 0;
    for (const char* name : {"frmbackinv", "frmvalidinv"}) {
        registry_.add(QString::fromLatin1(name), [&](AppServices&, Session&, QWidget* parent) {
            ++created;
            return new QDialog(parent);
        });
    }
    for (const char* item : {"N45", "N45", "N46"})
        EXPECT_TRUE(main().dispatch(QString::fromLatin1(item))) << item;
    EXPECT_EQ(created, 3);
    EXPECT_TRUE(main().mdiArea()->subWindowList().isEmpty());
    const auto windows = main().findChildren<QDialog*>(QStringLiteral("frmbackinv"));
    ASSERT_EQ(windows.size(), 2);
    for (QDialog* window : windows) {
        // A QDialog with a parent is still a top-level window, so it shows as a separate window.
        EXPECT_TRUE(window->isWindow());
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isModal());
        window->close();
    }
}

// The return window from the menu stays open after its command and hands the invoice to the issuing form later: the
// day's figures count the return as soon as the window closes, not at the next command.
TEST_F(MainFormTest, TheDaysFiguresCountAReturnAsSoonAsItsFreeStandingWindowCloses)
{
    // The day's invoice count in StatusPanelToday already counts one bill stored now. Picking it
    // in the return window opens the issuing form, which stores a return. The count must reach two
    // when that window closes, without any further command.
    ASSERT_EQ(data_.open(sqliteConnectionString(dbPath_)), std::nullopt);
    connectWithoutStartup();
    // Stores one bill row dated now, for this session's machine, with the given number, amount and
    // status. The ASSERTs inside return only from the lambda.
    const auto store = [&](const char* invno, const char* amount, int status) {
        QSqlQuery q(data_.database());
        ASSERT_TRUE(q.prepare(QStringLiteral("insert into tb_bill (invno, netprice, capprice, opentime, oprator, "
                                             "paymode, status, ordinvno, reserve, guestname, itemcount, invcode, "
                                             "watercode, machineno) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")));
        for (const QVariant& v : QVariantList{
                 QString::fromLatin1(invno), taldb::toSqlValue(*taldb::parseDecimal<2>(QString::fromLatin1(amount))),
                 QStringLiteral("玖元整"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                 QStringLiteral("管理员"), QStringLiteral("现金"), status, QStringLiteral(" "), QStringLiteral(" "),
                 QStringLiteral("甲"), 1, QStringLiteral("11000613200000000001"), QStringLiteral("W"),
                 session_.machineNo()})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    };
    store("00000009", "9.00", 1);
    main();
    registry_.add(QStringLiteral("frm_openinv"), [](AppServices&, Session&, QWidget* parent) {
        auto* form = new QDialog(parent);
        form->setObjectName(QStringLiteral("frm_openinv"));
        return form;
    });
    // The issuing form commits the return as the clerk confirms it.
    dialogs_.expect(QStringLiteral("frm_openinv"), [&](QDialog& form) {
        store("00000010", "9.00", 2);
        form.accept();
    });
    auto* today = main().findChild<QLabel*>(QStringLiteral("StatusPanelToday"));
    main().findChild<QAction*>(QStringLiteral("N45"))->trigger();
    auto* window = main().findChild<QDialog*>(QStringLiteral("frmbackinv"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(today->text().contains(QStringLiteral("今日开票：1 张"))) << today->text().toStdString();

    // Searching fills DBGrid1, and a double-click on its first row hands that bill to the issuing
    // form.
    WindowDriver d(*window);
    d.press(QStringLiteral("b_find"));
    d.doubleClickRow(QStringLiteral("DBGrid1"), 0);
    EXPECT_EQ(dialogs_.shown, QStringList{"frm_openinv"});
    // qWaitFor keeps the event loop running for up to three seconds, so the status panel can
    // update after the return window closes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return today->text().contains(QStringLiteral("今日开票：2 张")); }, 3000))
        << today->text().toStdString();
    EXPECT_TRUE(main().findChildren<QDialog*>(QStringLiteral("frmbackinv")).isEmpty());
}

// A device that stops answering says nothing about its setup: the checklist keeps what it showed rather than
// unticking every step.
TEST_F(MainFormTest, TheChecklistKeepsItsStepsWhileTheDeviceDoesNotAnswer)
{
    // main() runs before the session is connected, so the checklist is built first and then
    // follows the connection.
    main();
    connectWithoutStartup();
    const auto lines = [&] {
        const auto* list = main().findChild<SetupChecklist*>();
        return list ? list->lines() : QStringList();
    };
    const QStringList shown = lines();
    ASSERT_EQ(shown.size(), 4);
    ASSERT_TRUE(shown[0].startsWith(QStringLiteral("☑"))) << shown.join(u'|').toStdString();
    // The device now fails the state query with a communication error. N6 still opens, and the
    // checklist must keep its four lines exactly as before.
    device_.reply(QStringLiteral("get_device_stateCmd"), {0, QStringLiteral("与端口设备通讯失败"), {}});
    EXPECT_TRUE(main().dispatch(QStringLiteral("N6")));
    EXPECT_EQ(lines(), shown);
    // The setup dock stays visible instead of being hidden when the device does not answer.
    EXPECT_TRUE(main().findChild<QDockWidget*>(QStringLiteral("dock_setup"))->isVisibleTo(&main()));
}

// The session's window service opens windows only through a main form. Before one exists, runModal
// returns -1. Afterwards it runs modal dialogs and opens MDI windows once each, naming them after
// their entries.
TEST_F(MainFormTest, AWindowOpensAnotherThroughTheSessionOnly)
{
    connectWithoutStartup();
    QWidget* picked = nullptr;
    registry_.add(QStringLiteral("frm_findshop_bycode"),
                  [](AppServices&, Session&, QWidget* parent) { return new QDialog(parent); });
    EXPECT_EQ(session_.windows().runModal(QStringLiteral("frm_findshop_bycode")), -1); // no main window yet
    main();
    // Added after the catalogue is registered, so that the stand-in replaces the real product window.
    registry_.add(QStringLiteral("frm_shopInfo"), [&](AppServices&, Session& session, QWidget*) {
        auto* window = new QWidget;
        picked = window;
        // Asking inside a factory for a name with no registry entry also returns -1.
        EXPECT_EQ(session.windows().runModal(QStringLiteral("nothing")), -1);
        return window;
    });
    dialogs_.expect(QStringLiteral("frm_findshop_bycode"), [](QDialog& d) { d.accept(); });
    EXPECT_EQ(session_.windows().runModal(QStringLiteral("frm_findshop_bycode")), QDialog::Accepted);
    QWidget* opened = session_.windows().open(QStringLiteral("frm_shopInfo"));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened, picked);
    EXPECT_EQ(opened->objectName(), QStringLiteral("frm_shopInfo"));
    // A second open returns the window already shown and builds no second frame.
    EXPECT_EQ(session_.windows().open(QStringLiteral("frm_shopInfo")), picked);
    EXPECT_EQ(main().mdiArea()->subWindowList().size(), 1);
}

namespace {
// A pick list as a window opened by name sees it: rows in, the chosen row out.
class EchoPicker : public QDialog, public TakesArguments {
  public:
    using QDialog::QDialog;
    // Receives the arguments before the dialog runs. The rows come from the "rows" entry, and an
    // absent entry gives an empty list.
    void setArguments(const QVariantMap& arguments) override
    {
        rows_ = arguments.value(QStringLiteral("rows")).toStringList();
    }
    // Read after the dialog ends and handed back to runModal's caller as its results map.
    QVariantMap results() const override { return {{QStringLiteral("chosen"), chosen}}; }
    QStringList rows_;
    QString chosen;
};
} // namespace

TEST_F(MainFormTest, AWindowOpenedByNameTakesArgumentsAndHandsResultsBack)
{
    connectWithoutStartup();
    main(); // the catalogue first, so that the picker below replaces the real pick list
    registry_.add(QStringLiteral("frm_findshop_bycode"),
                  [](AppServices&, Session&, QWidget* parent) { return new EchoPicker(parent); });
    dialogs_.expect(QStringLiteral("frm_findshop_bycode"), [](QDialog& d) {
        // The registered factory makes an EchoPicker, so the cast succeeds. The script picks the
        // second row as the result.
        auto& picker = dynamic_cast<EchoPicker&>(d);
        ASSERT_EQ(picker.rows_, (QStringList{QStringLiteral("001"), QStringLiteral("002")}));
        picker.chosen = picker.rows_.at(1);
        d.accept();
    });
    QVariantMap results;
    const QVariantMap arguments{{QStringLiteral("rows"), QStringList{QStringLiteral("001"), QStringLiteral("002")}}};
    // The arguments reach setArguments before the script runs, and the results come back through
    // the pointer after the dialog is accepted.
    EXPECT_EQ(session_.windows().runModal(QStringLiteral("frm_findshop_bycode"), arguments, &results),
              QDialog::Accepted);
    EXPECT_EQ(results.value(QStringLiteral("chosen")).toString(), QStringLiteral("002"));
}

TEST_F(MainFormTest, LayoutDesignerStartsFromBesideTheProgramAndAFailureIsReported)
{
    // The designer is started from the program's own directory. Both N40 and ToolButton8 launch
    // it, and when starting fails the message names the path that was tried.
    const QString expected = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brevink"));
    main().dispatch(QStringLiteral("N40"));
    EXPECT_EQ(control_.started, QStringList{expected});
    EXPECT_TRUE(prompt_.messages.isEmpty());
    control_.startSucceeds = false;
    main().dispatch(QStringLiteral("ToolButton8"));
    ASSERT_EQ(prompt_.messages.size(), 1);
    EXPECT_TRUE(prompt_.messages.first().contains(expected)) << prompt_.messages.first().toStdString();
}

// When the device state query fails, each command that depends on the device state refuses and
// shows the device's own error instead of a state message.
TEST_F(MainFormTest, ADeviceThatDoesNotAnswerIsNeverReadAsADeviceState)
{
    connectWithoutStartup();
    for (const char* item : {"n80", "N30", "N36"}) {
        // The failing reply is set again before each command, so every command meets it.
        device_.reply(QStringLiteral("get_device_stateCmd"), {0, QStringLiteral("与端口设备通讯失败"), {}});
        prompt_.messages.clear();
        EXPECT_FALSE(main().dispatch(QString::fromLatin1(item))) << item;
        EXPECT_EQ(prompt_.messages, QStringList{"与端口设备通讯失败"}) << item;
    }
}

TEST_F(MainFormTest, ConnectingShowsTheBusyWindowWhileTheDeviceIsAsked)
{
    writePort(QStringLiteral("com1"));
    connectWithoutStartup();
    QList<bool> seen;
    // Records each busy change during startSession. The busy window must be switched on while the
    // device is asked and off once it answers.
    QObject::connect(&session_, &Session::busyChanged, [&](bool on) { seen << on; });
    main().startSession();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    EXPECT_FALSE(main().busyWindow()->isVisible());
}

// The busy window is centred on the main window's frame to within two pixels on each axis.
TEST_F(MainFormTest, BusyWindowStandsInTheMiddleOfTheMainWindow)
{
    writePort(QStringLiteral("com1"));
    main().setGeometry(100, 80, 1000, 700);
    main().show();
    session_.setBusy(true);
    QCoreApplication::processEvents();
    const QRect busy = main().busyWindow()->frameGeometry();
    EXPECT_LE(std::abs(busy.center().x() - main().frameGeometry().center().x()), 2);
    EXPECT_LE(std::abs(busy.center().y() - main().frameGeometry().center().y()), 2);
    session_.setBusy(false);
}

} // namespace
