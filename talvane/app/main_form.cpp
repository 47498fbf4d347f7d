// SPDX-License-Identifier: MIT
#include "main_form.h"

#include "core/app_control.h"
#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/dialog_runner.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "core/login_form.h"
#include "core/port_access.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/setup_checklist.h"
#include "core/sql.h"
#include "core/window_memory.h"
#include "decimal_text.h"
#include "inspection/invoice_search.h"
#include "install_layout.h"
#include "printing/print_service.h"
#include "printing/printer_settings_form.h"
#include "ui/manual_window.h"
#include "ui/process_form.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMovie>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <memory>

namespace talvane {

namespace {

constexpr qsizetype kOnlineMessageBytes = 30;
constexpr qsizetype kCurrentInvoiceMessageBytes = 20;
constexpr qsizetype kDeviceStateMessageBytes = 30;

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// A status bar panel that asks for its given width but never for less than its text needs; in a narrow window
// it gives up only the room its text does not use, so no caption is cut short.
class StatusPanel final : public QLabel {
  public:
    StatusPanel(int width, QWidget* parent) : QLabel(parent), width_(width) {}

    QSize sizeHint() const override
    {
        QSize size = QLabel::sizeHint();
        size.setWidth(std::max(size.width(), width_));
        return size;
    }

  private:
    int width_;
};

} // namespace

TMainForm::TMainForm(AppServices& services, Session& session, const WindowRegistry& windows, QWidget* parent)
    : QMainWindow(parent), services_(services), session_(session), windows_(windows), mdi_(new QMdiArea(this)),
      busy_(new Tfrm_process(this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(text(kMainCaption));
    mdi_->setObjectName(QStringLiteral("MDIClient"));
    mdi_->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdi_);
    buildMenus();
    buildToolbar();
    buildStatusBar();
    addManualItem();
    addPrinterItem();
    refreshEnabledItems();
    applyPrivilegeView();
    listenToSession();
    // The day's figures follow the invoices issued at this counter and at the others sharing the database.
    auto* timer = new QTimer(this);
    timer->setInterval(60 * 1000);
    connect(timer, &QTimer::timeout, this, &TMainForm::showTodaysSales);
    timer->start();
}

TMainForm::~TMainForm()
{
    session_.setWindowOpener(nullptr);
    session_.setMainWindow(nullptr);
}

void TMainForm::listenToSession()
{
    session_.setWindowOpener(this);
    session_.setMainWindow(this);
    connect(&session_, &Session::trainingChanged, this, &TMainForm::showTraining);
    connect(&session_, &Session::busyChanged, this, &TMainForm::showBusy);
    connect(&session_, &Session::operatorChanged, this, &TMainForm::showOperator);
    connect(&session_, &Session::connectionChanged, this, &TMainForm::showTodaysSales);
    connect(&session_, &Session::connectionChanged, this, &TMainForm::showSetupChecklist);
    showTraining(session_.training());
}

void TMainForm::buildMenus()
{
    // Ten menus, each with its letter after the caption, fit a window 800 pixels wide only with narrower gaps
    // between them than the style's own; otherwise the last ones hide behind the overflow button.
    menuBar()->setStyleSheet(QStringLiteral("QMenuBar { spacing: 4px; } QMenuBar::item { padding: 3px 4px; }"));
    for (const MenuItemSpec& spec : menuLayout()) {
        QMenu* parentMenu = spec.parent.isEmpty() ? nullptr : findChild<QMenu*>(spec.parent);
        if (spec.isMenu) {
            // A top-level menu opens with Alt and its letter, written after the caption as Chinese menus do.
            const QString mnemonic = parentMenu ? QString() : menuMnemonic(spec.name);
            const QString title =
                mnemonic.isEmpty() ? spec.caption : spec.caption + QStringLiteral("(&%1)").arg(mnemonic);
            QMenu* menu = parentMenu ? parentMenu->addMenu(title) : menuBar()->addMenu(title);
            menu->setObjectName(spec.name);
            menu->menuAction()->setObjectName(spec.name + QStringLiteral("Action"));
            continue;
        }
        QAction* action = parentMenu->addAction(spec.caption);
        action->setObjectName(spec.name);
        action->setVisible(!spec.alwaysHidden);
        const QString name = spec.name;
        connect(action, &QAction::triggered, this, [this, name] { dispatch(name); });
    }
}

void TMainForm::buildToolbar()
{
    QToolBar* bar = addToolBar(QStringLiteral("ToolBar1"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolButtonSpec& spec : toolbarLayout()) {
        QAction* action = spec.caption.isEmpty() ? bar->addSeparator() : bar->addAction(spec.caption);
        action->setObjectName(spec.name);
        if (spec.caption.isEmpty())
            continue;
        const QString name = spec.name;
        connect(action, &QAction::triggered, this, [this, name] { dispatch(name); });
    }
    assignCommandKeys();
    auto* animate = new QLabel(bar);
    animate->setObjectName(QStringLiteral("Animate1"));
    bar->addWidget(animate);
    startAnimation();
}

// The everyday commands run from the keyboard: the menu item shows its key, the tool button names it.
void TMainForm::assignCommandKeys()
{
    for (const CommandKey& key : commandKeys()) {
        if (QAction* owner = actionNamed(key.owner)) {
            owner->setShortcut(QKeySequence(key.key));
            owner->setShortcutContext(Qt::WindowShortcut);
        }
        if (QAction* button = key.toolButton.isEmpty() ? nullptr : actionNamed(key.toolButton))
            button->setToolTip(QStringLiteral("%1 (%2)").arg(button->text(), key.key));
    }
}

void TMainForm::startAnimation()
{
    // The animation is a file of the installation: in <prefix>/share/talvane, or beside the program, or (as it
    // always was) in the current folder.
    QString file = taldb::dataFilePath(QCoreApplication::applicationDirPath(), QStringLiteral("cool.gif"));
    if (!QFileInfo::exists(file))
        file = QStringLiteral("cool.gif");
    auto* label = findChild<QLabel*>(QStringLiteral("Animate1"));
    if (!label || !QFileInfo::exists(file))
        return;
    animation_ = new QMovie(file, {}, this);
    label->setMovie(animation_);
    connect(animation_, &QMovie::frameChanged, this, [this](int frame) {
        if (frame > 13)
            animation_->jumpToFrame(0);
    });
    animation_->start();
}

void TMainForm::buildStatusBar()
{
    static const int widths[3] = {250, 400, 50};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new StatusPanel(widths[i], this);
        panels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusBar()->addWidget(panels_[i]);
    }
    today_ = new QLabel(this);
    today_->setObjectName(QStringLiteral("StatusPanelToday"));
    statusBar()->addPermanentWidget(today_);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
}

TodaysSales readTodaysSales(const QSqlDatabase& db, QDate day, const QString& trainingCode)
{
    // Counted as the invoice query counts every invoice of a day: all of them, with the total of normal invoices
    // less returns. Training invoices are practice, not sales.
    InvoiceConditions conditions = invoiceConditions({QString(), {}, {}, {}, day, day});
    const QString notTraining = QStringLiteral("a.invcode <> ?");
    conditions.listing.add(notTraining, {trainingCode});
    conditions.withoutStatus.add(notTraining, {trainingCode});
    TodaysSales sales;
    QSqlQuery count(db);
    count.prepare(QStringLiteral("select count(*) from tb_bill a where ") + conditions.listing.text);
    for (const QVariant& value : conditions.listing.values)
        count.addBindValue(value);
    if (!count.exec() || !count.next())
        return sales;
    const taldb::SumResult<2> total = invoiceTotal(db, conditions);
    if (!total.value)
        return sales;
    sales.count = count.value(0).toLongLong();
    sales.total = *total.value;
    sales.read = true;
    return sales;
}

void TMainForm::showTodaysSales()
{
    if (!today_)
        return;
    if (session_.machineNo().isEmpty()) {
        today_->clear();
        return;
    }
    const TodaysSales sales =
        readTodaysSales(services_.data.database(), QDate::currentDate(), QString::fromLatin1(kTrainingInvoiceCode));
    today_->setText(
        sales.read
            ? QStringLiteral("  今日开票：%1 张　合计：%2 元  ").arg(sales.count).arg(taldb::toQString(sales.total))
            : QString());
}

void TMainForm::showSetupChecklist()
{
    if (setupComplete_ || session_.machineNo().isEmpty() || session_.training() || services_.control.endRequested())
        return;
    const SetupFacts facts = readSetupFacts(services_.device, services_.data.database(), session_.machineNo());
    // A device that did not answer (unplugged, or busy with another command) keeps the steps as last shown.
    if (!facts.read)
        return;
    if (setupComplete(facts)) {
        setupComplete_ = true;
        if (setupDock_)
            setupDock_->hide();
        return;
    }
    if (!setupDock_) {
        setupDock_ = new QDockWidget(QStringLiteral("税控器设置清单"), this);
        setupDock_->setObjectName(QStringLiteral("dock_setup"));
        setupDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
        setupDock_->setWidget(new SetupChecklist(setupDock_));
        addDockWidget(Qt::RightDockWidgetArea, setupDock_);
    }
    static_cast<SetupChecklist*>(setupDock_->widget())->show(facts);
    setupDock_->show();
}

void TMainForm::showWorkDone()
{
    showTodaysSales();
    showSetupChecklist();
}

// A window that stays open after its command (an MDI child, a free-standing window) does its work later: a step of
// the setup, an invoice. What it did shows as soon as it closes, not at the next command. Queued, so that the
// window is gone and nothing of its closing still runs when the device is asked.
void TMainForm::showWorkDoneWhenClosed(QWidget* window)
{
    connect(window, &QObject::destroyed, this, &TMainForm::showWorkDone, Qt::QueuedConnection);
}

void TMainForm::addManualItem()
{
    auto* help = findChild<QMenu*>(QStringLiteral("N17"));
    if (!help)
        return;
    QAction* manual = new QAction(QStringLiteral("使用手册"), help);
    manual->setObjectName(QStringLiteral("N17Manual"));
    manual->setShortcut(QKeySequence::HelpContents);
    help->insertAction(help->actions().value(0), manual);
    connect(manual, &QAction::triggered, this, &TMainForm::openManual);
}

void TMainForm::addPrinterItem()
{
    auto* system = findChild<QMenu*>(QStringLiteral("N21"));
    if (!system)
        return;
    QAction* printers = system->addAction(QStringLiteral("打印机设置"));
    printers->setObjectName(QStringLiteral("N21Printers"));
    connect(printers, &QAction::triggered, this, [this] {
        TfrmPrinterSetup dialog(services_.printing, services_.prompt, this);
        services_.dialogs.run(dialog);
    });
}

void TMainForm::openManual()
{
    if (QMdiSubWindow* found = FindOpenWindow(*mdi_, QStringLiteral("frm_manual"))) {
        mdi_->setActiveSubWindow(found);
        return;
    }
    auto* manual = new ManualWindow(
        taldb::dataFilePath(QCoreApplication::applicationDirPath(), QStringLiteral("help/manual.html")));
    manual->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = mdi_->addSubWindow(manual);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    rememberFrame(sub, manual, [this] { return mdi_->viewport()->rect(); });
    manual->show();
}

void TMainForm::rememberFrame(QWidget* frame, QWidget* content, std::function<QRect()> area)
{
    WindowMemory::remember(frame, content, session_.operatorNo(), std::move(area));
}

QRect TMainForm::screenArea() const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

QAction* TMainForm::actionNamed(const QString& name) const { return findChild<QAction*>(name); }

// Items whose window has not been built into this program stay visible but disabled.
void TMainForm::refreshEnabledItems()
{
    for (const Command& command : commandTable()) {
        const bool opensWindow =
            command.action == Action::Once || command.action == Action::Modal || command.action == Action::Modeless;
        const bool available = !opensWindow || windows_.has(command.window);
        for (const QString& name : command.names) {
            if (QAction* action = actionNamed(name))
                action->setEnabled(available);
        }
    }
}

void TMainForm::showOperator()
{
    panels_[0]->setText(QStringLiteral("  用户编码：") + session_.operatorNo() + QStringLiteral("　用户名称:") +
                        session_.operatorName());
    panels_[1]->setText(session_.administrator() ? QStringLiteral("  用户级别：管理员")
                                                 : QStringLiteral("  用户级别：开票员"));
    panels_[2]->setText(QStringLiteral("  操作日期: ") +
                        QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    applyPrivilegeView();
}

void TMainForm::applyPrivilegeView()
{
    const bool admin = session_.administrator();
    for (const char* menu : {"N8", "N18", "N2"}) {
        if (auto* m = findChild<QMenu*>(QString::fromLatin1(menu)))
            m->menuAction()->setVisible(admin);
    }
    for (const char* name :
         {"N22", "N28", "N52", "ToolButton1", "ToolButton12", "ToolButton8", "ToolButton7", "ToolButton9"}) {
        if (QAction* action = actionNamed(QString::fromLatin1(name)))
            action->setVisible(admin);
    }
    if (QAction* action = actionNamed(QStringLiteral("N53")))
        action->setVisible(false);
}

void TMainForm::showTraining(bool on) { setWindowTitle(text(on ? kTrainingCaption : kMainCaption)); }

void TMainForm::showBusy(bool on)
{
    if (on)
        busy_->showBusy();
    else
        busy_->hideBusy();
}

bool TMainForm::dispatch(const QString& objectName)
{
    const Command* command = findCommand(objectName);
    if (!command)
        return false;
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
        if (!session_.connected())
            prompt.information(this, QStringLiteral("请先连接税控器"));
        return session_.connected();
    case Guard::NotConnectedWindow:
        if (!session_.connected())
            session_.showMessage(QStringLiteral("请先连接税控器"));
        return session_.connected();
    case Guard::Training:
        if (session_.training())
            prompt.information(this, QStringLiteral("训练状态没有该功能"));
        return !session_.training();
    case Guard::CurrentInvoice:
        if (session_.training() && session_.trainingCounter() > kTrainingInvoiceLimit) {
            prompt.information(this, QStringLiteral("发票已经用完"));
            return false;
        }
        return session_.training() || currentInvoiceCheck();
    case Guard::CurrentInvoiceOutsideTraining:
        return session_.training() || currentInvoiceCheck();
    case Guard::StateNotSelfCheck:
        return deviceStateIs(-1, QStringLiteral("未初始化状态"));
    case Guard::StateSelfCheck:
        return deviceStateIs(1, QStringLiteral("非自检状态"));
    case Guard::StateUninitialised:
        return deviceStateIs(1, QStringLiteral("税控器已经初始化"));
    }
    return false;
}

// wanted 1 asks for the self-check state, -1 for any state but it. A device that cannot be asked is never read
// as a state: the operator sees the library's message instead of a refusal that blames the device's state.
bool TMainForm::deviceStateIs(int wanted, const QString& refusal)
{
    const DeviceStateResult state = services_.device.readDeviceState();
    if (!state.reached()) {
        services_.prompt.error(this, state.reply.text(kDeviceStateMessageBytes));
        return false;
    }
    const bool selfCheck = state.is(DeviceState::SelfCheck);
    if (selfCheck != (wanted == 1)) {
        services_.prompt.information(this, refusal);
        return false;
    }
    return true;
}

bool TMainForm::currentInvoiceCheck()
{
    const CurrentInvoiceResult current = services_.device.readCurrentInvoice();
    if (current.is(CurrentInvoiceOutcome::Ready))
        return true;
    services_.prompt.information(this, current.reply.text(kCurrentInvoiceMessageBytes));
    return false;
}

void TMainForm::run(const Command& command)
{
    // An invoice issued, returned or voided shows in the day's figures as soon as its window is done.
    const auto refresh = qScopeGuard([this] { showWorkDone(); });
    switch (command.action) {
    case Action::Once:
        open(command.window);
        break;
    case Action::Modal:
        followUp(command.followUp, runModal(command.window));
        break;
    case Action::Modeless:
        openModeless(command.window);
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
        startLayoutTool();
        break;
    case Action::Task:
        command.task(services_, session_, this);
        break;
    }
}

// A window that ends itself (a dialog's accept or reject, a close of the inner widget) leaves its MDI frame behind
// unless the frame follows it. Queued, so the frame is not closed from inside its own destruction.
void TMainForm::closeFrameWithItsWindow(QMdiSubWindow* sub, QWidget* window)
{
    connect(window, &QObject::destroyed, sub, &QMdiSubWindow::close, Qt::QueuedConnection);
    if (auto* dialog = qobject_cast<QDialog*>(window))
        connect(dialog, &QDialog::finished, sub, &QMdiSubWindow::close, Qt::QueuedConnection);
}

QMdiSubWindow* FindOpenWindow(const QMdiArea& area, const QString& name)
{
    for (QMdiSubWindow* window : area.subWindowList()) {
        if (window->widget() && window->widget()->objectName() == name)
            return window;
    }
    return nullptr;
}

QWidget* TMainForm::open(const QString& name)
{
    if (QMdiSubWindow* found = FindOpenWindow(*mdi_, name)) {
        mdi_->setActiveSubWindow(found);
        found->raise();
        return found->widget();
    }
    QWidget* window = windows_.create(name, services_, session_, nullptr);
    if (!window)
        return nullptr;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = mdi_->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    closeFrameWithItsWindow(sub, window);
    showWorkDoneWhenClosed(window);
    rememberFrame(sub, window, [this] { return mdi_->viewport()->rect(); });
    window->show();
    mdi_->setActiveSubWindow(sub);
    return window;
}

int TMainForm::runModal(const QString& name, const QVariantMap& arguments, QVariantMap* results)
{
    std::unique_ptr<QWidget> window(windows_.create(name, services_, session_, this));
    auto* dialog = qobject_cast<QDialog*>(window.get());
    if (!dialog)
        return -1;
    auto* taker = dynamic_cast<TakesArguments*>(dialog);
    if (taker)
        taker->setArguments(arguments);
    rememberFrame(dialog, dialog, [this] { return screenArea(); });
    const int result = services_.dialogs.run(*dialog);
    if (taker && results)
        *results = taker->results();
    return result;
}

// A window that is not an MDI child: never found again, so every use opens a new one.
void TMainForm::openModeless(const QString& name)
{
    QWidget* window = windows_.create(name, services_, session_, this);
    if (!window)
        return;
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    showWorkDoneWhenClosed(window);
    rememberFrame(window, window, [this] { return screenArea(); });
    window->show();
}

void TMainForm::followUp(FollowUp what, int result)
{
    switch (what) {
    case FollowUp::None:
        return;
    case FollowUp::PowerCycleHint:
        if (result == QDialog::Accepted)
            services_.prompt.information(this, QStringLiteral("请先关闭税控器电源，再重新连接税控器"));
        return;
    case FollowUp::ReopenDatabase:
        if (services_.control.endRequested())
            return;
        if (auto error = services_.data.openFromConfig())
            services_.prompt.error(this, QStringLiteral("数据库连接失败！\n") + *error);
        return;
    }
}

// The layout designer is installed beside this program; the search path is not asked, so that no other
// program of that name runs in its place.
void TMainForm::startLayoutTool()
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brevink"));
    if (!services_.control.startProgram(program))
        services_.prompt.error(this,
                               QStringLiteral("无法启动发票打印设置程序：\n") + QDir::toNativeSeparators(program));
}

// The port chosen in "delcare.ini"; the port window asks for one first when none is.
QString TMainForm::readPort()
{
    const QString folder = services_.data.programFolder();
    if (const QString port = readDevicePort(folder); !port.isEmpty())
        return port;
    runModal(QStringLiteral("Form12"));
    return readDevicePort(folder);
}

void TMainForm::readMachineNumber()
{
    const MachineInfoResult machine = services_.device.readMachineInfo();
    if (machine.failed())
        return;
    if (const QString number = machine.info.machineNo.mid(4, 12); !number.isEmpty())
        session_.setMachineNo(number);
}

// Opens the port with the busy window up; a failure shows the library's message.
bool TMainForm::goOnline()
{
    const QString port = readPort();
    session_.postBusy(true);
    const CommandResult online = services_.device.goOnline(port);
    session_.postBusy(false);
    if (online.failed())
        services_.prompt.information(this,
                                     online.reply.text(kOnlineMessageBytes) +
                                         portAccessHint(port, readLinkSettings(services_.data.programFolder()).ports));
    return !online.failed();
}

void TMainForm::startSession()
{
    session_.setMachineNo({});
    session_.setTraining(false);
    session_.setTrainingCounter(0);
    if (!goOnline())
        return;
    services_.device.enterOperator(session_.operatorName());
    readMachineNumber();
}

void TMainForm::connectDevice()
{
    if (!goOnline())
        return;
    services_.prompt.information(this, QStringLiteral("联机成功!"));
    services_.device.enterOperator(session_.operatorName());
    readMachineNumber();
}

void TMainForm::reLogin()
{
    Tfrmlog login(services_, session_, this);
    if (services_.dialogs.run(login) != QDialog::Accepted)
        return;
    connectDevice();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (sessionStarted_)
        return;
    sessionStarted_ = true;
    QMetaObject::invokeMethod(this, &TMainForm::startSession, Qt::QueuedConnection);
}

} // namespace talvane
