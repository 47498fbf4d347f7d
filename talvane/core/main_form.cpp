/*
 * Implements the MDI main window that every command passes through. The constructor builds the
 * menus, toolbar and status bar from the shared layout tables, and each action's triggered signal
 * calls dispatch with the action's object name. dispatch looks that name up in the command table,
 * checks each guard against MainState and the device, and runs the command's action only when all
 * of them pass. The first show queues startSession, which reads the port, brings the device online
 * and reads the machine number; a machine number in MainState is what counts as connected.
 */
#include "main_form.h"

#include "../masterdata/port_form.h"
#include "../masterdata/xunlian_form.h"
#include "../ui/process_form.h"
#include "app_control.h"
#include "data_module.h"
#include "dbconnect_form.h"
#include "device_facade.h"
#include "dialog_runner.h"
#include "ini_file.h"
#include "login_form.h"
#include "prompt_service.h"
#include "shared_routines.h"
#include "version_form.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMovie>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <memory>

namespace talvane {

namespace {

// Posted by postBusy and handled in event(), so the busy window is switched from the event queue
// rather than inside the caller.
const QEvent::Type kBusyOnEvent = static_cast<QEvent::Type>(QEvent::User + 10);
const QEvent::Type kBusyOffEvent = static_cast<QEvent::Type>(QEvent::User + 11);

constexpr qsizetype kOnlineMessageBytes = 30;
constexpr qsizetype kCurrentInvoiceMessageBytes = 20;

// The caption constants are UTF-8 byte strings, so they are decoded explicitly.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// A status bar panel that asks for its given width but never for less than its text needs; in a narrow window
// it gives up only the room its text does not use, so no caption is cut short.
class StatusPanel final : public QLabel {
  public:
    StatusPanel(int width, QWidget* parent) : QLabel(parent), width_(width) {}

    QSize sizeHint() const override
    {
        QSize size = QLabel::sizeHint();
        // For example, a panel given 50 whose text needs 180 pixels asks for 180.
        size.setWidth(std::max(size.width(), width_));
        return size;
    }

  private:
    int width_;
};

} // namespace

TMainForm::TMainForm(AppServices& services, QWidget* parent)
    : QMainWindow(parent), services_(services), mdi_(new QMdiArea(this)), busy_(new Tfrm_process(this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(text(kMainCaption));
    mdi_->setObjectName(QStringLiteral("MDIClient"));
    mdi_->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdi_);
    // Windows are registered before the menus are built, so refreshEnabledItems can already enable
    // the items whose windows exist.
    registerWindows(windows_);
    buildMenus();
    buildToolbar();
    buildStatusBar();
    // Privilege is still 0 before any login, so the administrator items start hidden.
    applyPrivilegeView();
    // Bound to the current database; runDatabaseSettings rebinds it after reconnecting.
    q_declare_flag_ = QSqlQuery(services_.data.database());
}

TMainForm::~TMainForm() = default;

void TMainForm::buildMenus()
{
    for (const MenuItemSpec& spec : menuLayout()) {
        // Parents are found by object name among the menus built so far, so in menuLayout a parent
        // must come before its items, and an item must name an existing parent menu.
        QMenu* parentMenu = spec.parent.isEmpty() ? nullptr : findChild<QMenu*>(spec.parent);
        if (spec.isMenu) {
            QMenu* menu = parentMenu ? parentMenu->addMenu(spec.caption) : menuBar()->addMenu(spec.caption);
            menu->setObjectName(spec.name);
            menu->menuAction()->setObjectName(spec.name + QStringLiteral("Action"));
            continue;
        }
        QAction* action = parentMenu->addAction(spec.caption);
        action->setObjectName(spec.name);
        action->setVisible(!spec.alwaysHidden);
        const QString name = spec.name;
        // The name is copied into the lambda, so a menu item dispatches the same way as a tool
        // button with that name.
        connect(action, &QAction::triggered, this, [this, name] { dispatch(name); });
    }
    refreshEnabledItems();
}

void TMainForm::buildToolbar()
{
    QToolBar* bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolButtonSpec& spec : toolbarLayout()) {
        // An empty caption marks a separator; it gets a name but no dispatch.
        QAction* action = spec.caption.isEmpty() ? bar->addSeparator() : bar->addAction(spec.caption);
        action->setObjectName(spec.name);
        if (spec.caption.isEmpty())
            continue;
        const QString name = spec.name;
        connect(action, &QAction::triggered, this, [this, name] { dispatch(name); });
    }
    auto* animate = new QLabel(bar);
    animate->setObjectName(QStringLiteral("Animate1"));
    bar->addWidget(animate);
    // The label must already be in the bar, because startAnimation finds it by object name.
    startAnimation();
    refreshEnabledItems();
}

void TMainForm::startAnimation()
{
    // The animation is a resource of the installation, found in the current folder.
    const QString file = QStringLiteral("cool.gif");
    auto* label = findChild<QLabel*>(QStringLiteral("Animate1"));
    if (!label || !QFileInfo::exists(file))
        return;
    animation_ = new QMovie(file, {}, this);
    label->setMovie(animation_);
    connect(animation_, &QMovie::frameChanged, this, [this](int frame) {
        // Loops frames 0 to 13 only: as soon as a later frame is reached, playback jumps back to
        // frame 0.
        if (frame > 13)
            animation_->jumpToFrame(0);
    });
    animation_->start();
}

void TMainForm::buildStatusBar()
{
    // Widths in pixels for the operator, level and date panels, in the order applyLogin fills
    // them.
    static const int widths[3] = {250, 400, 50};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new StatusPanel(widths[i], this);
        panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusBar()->addWidget(panels_[i]);
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
}

QAction* TMainForm::actionNamed(const QString& name) const { return findChild<QAction*>(name); }

void TMainForm::refreshEnabledItems()
{
    for (const Command& command : commandTable()) {
        // A command that opens a window is enabled only when the registry has a factory for that
        // window; every other action is always enabled.
        const bool landed =
            (command.action != Action::Once && command.action != Action::Modal) || windows_.has(command.window);
        for (const QString& name : command.names) {
            if (QAction* action = actionNamed(name))
                action->setEnabled(landed);
        }
    }
}

void TMainForm::applyLogin(const LoginResult& login)
{
    state_.operatorNo = login.operatorNo;
    state_.operatorName = login.operatorName;
    state_.privilege = login.privilege;
    panels_[0]->setText(QStringLiteral("  用户编码：") + login.operatorNo + QStringLiteral("　用户名称:") +
                        login.operatorName);
    // Any nonzero privilege is shown as administrator, and only 0 as invoice clerk.
    panels_[1]->setText(state_.administrator() ? QStringLiteral("  用户级别：管理员")
                                               : QStringLiteral("  用户级别：开票员"));
    panels_[2]->setText(QStringLiteral("  操作日期: ") +
                        QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    services_.data.setOperatorName(login.operatorName);
    // Run again so that an administrator sees the items that an invoice clerk does not, and the
    // other way round.
    applyPrivilegeView();
}

void TMainForm::applyPrivilegeView()
{
    const bool admin = state_.administrator();
    // Menus are hidden by object name; a name not found among the built menus is skipped.
    for (const char* menu : {"N8", "N18", "N2"}) {
        if (auto* m = findChild<QMenu*>(QString::fromLatin1(menu)))
            m->menuAction()->setVisible(admin);
    }
    for (const char* name :
         {"N22", "N28", "N52", "ToolButton1", "ToolButton12", "ToolButton8", "ToolButton7", "ToolButton9"}) {
        if (QAction* action = actionNamed(QString::fromLatin1(name)))
            action->setVisible(admin);
    }
    // N53 stays hidden for every user.
    if (QAction* action = actionNamed(QStringLiteral("N53")))
        action->setVisible(false);
}

bool TMainForm::dispatch(const QString& objectName)
{
    const Command* command = findCommand(objectName);
    if (!command)
        return false;
    // Guards run in the table's order and stop at the first refusal, so at most one message is
    // shown and later guards that query the device are not run.
    for (Guard guard : command->guards) {
        if (!passes(guard))
            return false;
    }
    run(*command);
    return true;
}

bool TMainForm::passes(Guard guard)
{
    PromptService& prompt = services_.prompt;
    switch (guard) {
    case Guard::NotConnected:
        if (!state_.connected())
            prompt.information(this, QStringLiteral("请先连接税控器"));
        return state_.connected();
    case Guard::NotConnectedWindow:
        if (!state_.connected())
            showMessageWindow(QStringLiteral("请先连接税控器"));
        return state_.connected();
    case Guard::Training:
        if (state_.training)
            prompt.information(this, QStringLiteral("训练状态没有该功能"));
        return !state_.training;
    case Guard::CurrentInvoice:
        // In training mode only the counter is checked: above 200 the command is refused, and at
        // 200 or below it passes without asking the device.
        if (state_.training && state_.trainingCounter > kTrainingInvoiceLimit) {
            prompt.information(this, QStringLiteral("发票已经用完"));
            return false;
        }
        return state_.training || currentInvoiceCheck();
    case Guard::CurrentInvoiceOutsideTraining:
        // Same as CurrentInvoice, but without the training counter limit.
        return state_.training || currentInvoiceCheck();
    case Guard::StateNotSelfCheck:
        // StateNotSelfCheck refuses at state 1, while StateSelfCheck and StateUninitialised both
        // require state 1 and differ only in their message.
        if (GetDeviceState(services_.device) == 1) {
            prompt.information(this, QStringLiteral("未初始化状态"));
            return false;
        }
        return true;
    case Guard::StateSelfCheck:
        if (GetDeviceState(services_.device) != 1) {
            prompt.information(this, QStringLiteral("非自检状态"));
            return false;
        }
        return true;
    case Guard::StateUninitialised:
        if (GetDeviceState(services_.device) != 1) {
            prompt.information(this, QStringLiteral("税控器已经初始化"));
            return false;
        }
        return true;
    }
    return false;
}

bool TMainForm::currentInvoiceCheck()
{
    const DeviceReply reply = services_.device.currentInvoice(nullptr, nullptr);
    // Only reply code 1 passes; any other code shows the device's text and refuses.
    if (reply.code == 1)
        return true;
    services_.prompt.information(this, reply.text(kCurrentInvoiceMessageBytes));
    return false;
}

void TMainForm::run(const Command& command)
{
    switch (command.action) {
    case Action::Once:
        openOnce(command.window);
        break;
    case Action::Modal:
        runModal(command.window);
        break;
    case Action::Connect:
        connectDevice();
        break;
    case Action::ReLogin:
        reLogin();
        break;
    case Action::Exit:
        services_.control.endProgram();
        break;
    case Action::LayoutTool:
        // Starts the separate program brevink through the app control, without waiting for it.
        services_.control.startProgram(QStringLiteral("brevink"));
        break;
    case Action::PortDialog:
        runPortDialog();
        break;
    case Action::TrainingDialog:
        runTrainingDialog();
        break;
    case Action::DbSettings:
        runDatabaseSettings();
        break;
    case Action::Version:
        runVersionWindow();
        break;
    }
}

void TMainForm::openOnce(const QString& name)
{
    // If a window with this name is already open, it is brought to the front instead of opening a
    // second copy.
    if (QMdiSubWindow* open = FindOpenWindow(*mdi_, name)) {
        mdi_->setActiveSubWindow(open);
        open->raise();
        return;
    }
    QWidget* window = windows_.create(name, *this);
    // create gives null for a name without a factory, and then nothing opens.
    if (!window)
        return;
    window->setObjectName(name);
    // The window and its subwindow both delete themselves when closed, so closing frees them and a
    // later open builds a new window.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = mdi_->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    mdi_->setActiveSubWindow(sub);
}

void TMainForm::runModal(const QString& name)
{
    // The window is owned here and destroyed when the dialog returns; a created widget that is not
    // a QDialog is destroyed without ever being shown.
    std::unique_ptr<QWidget> window(windows_.create(name, *this));
    if (auto* dialog = qobject_cast<QDialog*>(window.get()))
        services_.dialogs.run(*dialog);
}

QString TMainForm::readPort()
{
    const IniFile ini(declareIniPath(services_.data.programFolder()));
    const QString section = QString::fromLatin1(kPortSection);
    const QString key = QString::fromLatin1(kPortKey);
    QString port = ini.read(section, key);
    // With no port chosen, the port dialog runs and the file is read again; if there is still
    // none, the empty port is passed on to online.
    if (port.isEmpty()) {
        TForm12 dialog(services_, this);
        services_.dialogs.run(dialog);
        port = ini.read(section, key);
    }
    // Serial ports may be mapped to device paths in the optional [ports] section.
    for (const QString& name : ini.keys(QStringLiteral("ports"))) {
        // Only lowercase "com" keys are exported; for example com1=/dev/ttyUSB0 sets VARNOX_COM1,
        // which portDevicePaths falls back to when its map has no entry.
        if (name.startsWith(QLatin1String("com")))
            qputenv(("VARNOX_" + name.toUpper()).toLatin1().constData(),
                    ini.read(QStringLiteral("ports"), name).toLocal8Bit());
    }
    return port;
}

void TMainForm::readMachineNumber()
{
    // On failure machineNo stays as it was: empty after startSession, the previous value after
    // connectDevice.
    if (!services_.device.run(DeviceCommand::MachineInfo).ok())
        return;
    const auto number = services_.device.element(ElementFamily::MachineInfo, QStringLiteral("machineno"), 20);
    // Characters 4 to 15 are kept; for example the element "ABCD123456789012XXXX" gives
    // "123456789012", and an element of four characters or fewer leaves machineNo unchanged.
    if (number && !number->mid(4, 12).isEmpty())
        state_.machineNo = number->mid(4, 12);
}

void TMainForm::startSession()
{
    // The connection and training state are cleared first, so a failed online leaves the window
    // disconnected and out of training.
    state_.machineNo.clear();
    setTraining(false);
    state_.trainingCounter = 0;
    const QString port = readPort();
    const DeviceReply reply = services_.device.online(port);
    if (!reply.ok()) {
        services_.prompt.information(this, reply.text(kOnlineMessageBytes));
        return;
    }
    services_.device.userEnter(state_.operatorName);
    readMachineNumber();
}

void TMainForm::connectDevice()
{
    const QString port = readPort();
    postBusy(true);
    const DeviceReply reply = services_.device.online(port);
    postBusy(false);
    if (!reply.ok()) {
        services_.prompt.information(this, reply.text(kOnlineMessageBytes));
        return;
    }
    // Unlike startSession, it neither clears the machine number nor the training state, and it
    // reports success.
    services_.prompt.information(this, QStringLiteral("联机成功!"));
    services_.device.userEnter(state_.operatorName);
    readMachineNumber();
}

void TMainForm::reLogin()
{
    Tfrmlog login(services_, this);
    if (services_.dialogs.run(login) != QDialog::Accepted)
        return;
    applyLogin(login.login());
    // The new login reconnects so that userEnter sends the new operator's name to the device.
    connectDevice();
}

void TMainForm::setTraining(bool on)
{
    state_.training = on;
    setWindowTitle(text(on ? kTrainingCaption : kMainCaption));
    if (on) {
        // Turning training on restarts the counter at 1 and sets the fixed training code; turning
        // it off keeps both values.
        state_.trainingCounter = 1;
        state_.trainingCode = QString::fromLatin1(kTrainingInvoiceCode);
    }
}

void TMainForm::showMessageWindow(const QString& message) { services_.prompt.messageWindow(this, message); }

void TMainForm::postBusy(bool on) { QCoreApplication::postEvent(this, new QEvent(on ? kBusyOnEvent : kBusyOffEvent)); }

void TMainForm::showBusy() { busy_->showBusy(); }

void TMainForm::hideBusy() { busy_->hideBusy(); }

bool TMainForm::event(QEvent* event)
{
    if (event->type() == kBusyOnEvent) {
        showBusy();
        return true;
    }
    if (event->type() == kBusyOffEvent) {
        hideBusy();
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show starts a session; the call is queued so that it runs from the event loop
    // after showEvent has returned.
    if (sessionStarted_)
        return;
    sessionStarted_ = true;
    QMetaObject::invokeMethod(this, &TMainForm::startSession, Qt::QueuedConnection);
}

void TMainForm::runPortDialog()
{
    TForm12 dialog(services_, this);
    // An accepted new port only prompts the user to power-cycle the device and reconnect; nothing
    // is reconnected here.
    if (services_.dialogs.run(dialog) == QDialog::Accepted)
        services_.prompt.information(this, QStringLiteral("请先关闭税控器电源，再重新连接税控器"));
}

void TMainForm::runTrainingDialog()
{
    Tfrm_xunlianset dialog(*this);
    services_.dialogs.run(dialog);
}

void TMainForm::runDatabaseSettings()
{
    Tfrmdbconnect dialog(services_, this);
    services_.dialogs.run(dialog);
    // The settings dialog may end the program, and then the database is not reopened.
    if (services_.control.endRequested())
        return;
    // openFromConfig returns an error text on failure; either way the query is rebound to the
    // database as it now stands.
    if (auto error = services_.data.openFromConfig())
        services_.prompt.error(this, QStringLiteral("数据库连接失败！\n") + *error);
    q_declare_flag_ = QSqlQuery(services_.data.database());
}

void TMainForm::runVersionWindow()
{
    TForm5 dialog(this);
    services_.dialogs.run(dialog);
}

} // namespace talvane
