// SPDX-License-Identifier: MIT
#include "dbconnect_form.h"

#include "app_control.h"
#include "connection_string.h"
#include "data_module.h"
#include "ini_file.h"
#include "prompt_service.h"
#include "session.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <thread>

namespace talvane {

namespace {

// Runs work on a thread of its own while this thread keeps drawing its windows (with the busy window up), so
// that a database server that does not answer freezes nothing until the connection's timeout.
std::optional<QString> probeWithoutFreezing(Session& session, const taldb::ConnectionSpec& spec)
{
    // The worker writes `done` while this thread's timer reads it, so it is atomic. `error` is
    // read only after `join()`, which makes the worker's write visible here.
    std::atomic<bool> done{false};
    std::optional<QString> error;
    std::thread worker([&] {
        error = taldb::probeConnection(spec);
        done = true;
    });
    session.setBusy(true);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    // The 20 ms timer is what ends the loop once the probe is done. The check before `exec` skips
    // the loop for a probe that has already finished. `ExcludeUserInputEvents` keeps windows
    // painted but leaves clicks and keys unhandled during the wait, so no second test or close can
    // start.
    poll.start(20);
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The thread must be joined whether or not the loop ran: a joinable `std::thread` that is
    // destroyed calls `std::terminate`, and the lambda holds references to locals of this
    // function.
    worker.join();
    session.setBusy(false);
    return error;
}

} // namespace

Tfrmdbconnect::Tfrmdbconnect(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session), edtdbname_(new QLineEdit(this)),
      edtdblog_(new QLineEdit(QStringLiteral("admin"), this)), edtpassword_(new QLineEdit(this)),
      save_(new QPushButton(QStringLiteral("保存"), this)),
      status_(new QLabel(QStringLiteral("点击右上角按钮，弹出文件选择框；PostgreSQL 数据库填写连接串，"
                                        "如 host=服务器 dbname=shop"),
                         this))
{
    setObjectName(QStringLiteral("frmdbconnect"));
    setWindowTitle(QStringLiteral("数据库设置"));
    edtdbname_->setObjectName(QStringLiteral("edtdbname"));
    // Room for a whole path of a database under the home folder.
    edtdbname_->setMinimumWidth(edtdbname_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
    edtdblog_->setObjectName(QStringLiteral("edtdblog"));
    edtpassword_->setObjectName(QStringLiteral("edtpassword"));
    edtpassword_->setEchoMode(QLineEdit::Password);
    status_->setObjectName(QStringLiteral("StatusBar1"));
    auto* browse = new QToolButton(this);
    browse->setObjectName(QStringLiteral("SpeedButton1"));
    browse->setText(QStringLiteral("..."));
    auto* test = new QPushButton(QStringLiteral("测试连接"), this);
    test->setObjectName(QStringLiteral("BitBtn1"));
    save_->setObjectName(QStringLiteral("BitBtn2"));
    // Save stays off until a test succeeds, so only a connection string that has opened can be
    // stored.
    save_->setEnabled(false);
    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("BitBtn3"));
    // Without auto-default, Return in a field presses no button; the event filter turns it into
    // moving focus instead.
    for (QPushButton* button : {test, save_, quit})
        button->setAutoDefault(false);
    auto* grid = new QGridLayout(this);
    grid->addWidget(browse, 0, 2, Qt::AlignRight);
    grid->addWidget(new QLabel(QStringLiteral("数据库名"), this), 1, 0);
    grid->addWidget(edtdbname_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("数据库登录名"), this), 2, 0);
    grid->addWidget(edtdblog_, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("密码"), this), 3, 0);
    grid->addWidget(edtpassword_, 3, 1, 1, 2);
    grid->addWidget(test, 4, 0);
    grid->addWidget(save_, 4, 1);
    grid->addWidget(quit, 4, 2);
    grid->addWidget(status_, 5, 0, 1, 3);
    for (QLineEdit* edit : {edtdbname_, edtdblog_, edtpassword_})
        edit->installEventFilter(this);
    connect(browse, &QToolButton::clicked, this, &Tfrmdbconnect::browseClick);
    connect(test, &QPushButton::clicked, this, &Tfrmdbconnect::testClick);
    connect(save_, &QPushButton::clicked, this, &Tfrmdbconnect::saveClick);
    connect(quit, &QPushButton::clicked, this, &Tfrmdbconnect::exitClick);
    // This is called last, once the name field exists, so the stored database can be shown in it.
    showStoredDatabase();
}

// Opened again from the menu, the dialog starts from the database in use rather than from empty fields.
void Tfrmdbconnect::showStoredDatabase()
{
    const auto spec = taldb::parseConnectionString(services_.data.storedConnectionString());
    if (!spec)
        return;
    // For SQLite the field shows the file path. For PostgreSQL the spec is written back as libpq
    // conninfo, whose '=' makes `chosenSpec` parse it as a server again.
    chosenFile_ = spec->engine == taldb::Engine::SQLite ? spec->dataSource : taldb::libpqConninfo(*spec);
    edtdbname_->setText(chosenFile_);
    edtdbname_->setCursorPosition(0);
}

void Tfrmdbconnect::browseClick()
{
    const QString file = services_.prompt.openFileName(this, QStringLiteral("数据库设置"),
                                                       QStringLiteral("数据库文件 (*.db *.sqlite);;所有文件 (*)"));
    // A cancelled chooser returns an empty name, so `chosenFile_` is kept and written back into
    // the field. Text typed since is then replaced by the last chosen or stored database.
    if (!file.isEmpty())
        chosenFile_ = QFileInfo(file).absoluteFilePath();
    edtdbname_->setText(chosenFile_);
    edtdbname_->setCursorPosition(0);
}

// The name field holds a database file, or a PostgreSQL server as libpq writes it ("host=… dbname=…").
std::optional<taldb::ConnectionSpec> Tfrmdbconnect::chosenSpec()
{
    const QString text = edtdbname_->text().trimmed();
    // Any text with '=' goes to the conninfo parser; on failure its problem text is shown and
    // nullopt returned.
    if (text.contains(u'=')) {
        QString problem;
        auto spec = taldb::specFromConninfo(text, &problem);
        if (!spec)
            services_.prompt.information(this, QStringLiteral("数据库连接串有误：%1").arg(problem));
        return spec;
    }
    if (text.isEmpty()) {
        services_.prompt.information(this, QStringLiteral("请选择数据库文件！"));
        return std::nullopt;
    }
    taldb::ConnectionSpec spec;
    // The path is made absolute before it is stored, so for example "shop.db" becomes that name
    // under the current folder.
    spec.dataSource = QFileInfo(text).absoluteFilePath();
    return spec;
}

void Tfrmdbconnect::testClick()
{
    const std::optional<taldb::ConnectionSpec> spec = chosenSpec();
    if (!spec)
        return;
    const QString connectionString = taldb::buildConnectionString(*spec);
    // A server is tried first apart from the window, so that one that does not answer freezes nothing.
    std::optional<QString> error;
    // Only a server is probed on a thread; a database file goes straight to `open`, which is tried
    // only when the probe reported no error.
    if (spec->engine == taldb::Engine::PostgreSQL)
        error = probeWithoutFreezing(session_, *spec);
    if (!error)
        error = services_.data.open(connectionString);
    if (error) {
        // The server's or the file's own reason tells the user what to put right.
        services_.prompt.information(this, QStringLiteral("数据库连接失败！\n") + *error);
        // A failed test clears an earlier success, so a string that worked before cannot be saved
        // after a later failure.
        verified_ = false;
        save_->setEnabled(false);
        return;
    }
    services_.prompt.information(this, QStringLiteral("连接成功"));
    // Save stores this tested string, not the field's text. Edits made after a successful test are
    // not saved unless they are tested again.
    testedString_ = connectionString;
    verified_ = true;
    save_->setEnabled(true);
}

void Tfrmdbconnect::saveClick()
{
    if (!services_.data.storeConnectionString(testedString_)) {
        // The error names the `config.ini` of the program folder as the file that could not be
        // written.
        services_.prompt.error(this, saveFailureText(configIniPath(services_.data.programFolder())));
        return;
    }
    accept();
}

void Tfrmdbconnect::exitClick()
{
    // The program's end is requested first, then the base `done` is called directly, skipping this
    // class's override.
    services_.control.endProgram();
    QDialog::done(QDialog::Rejected);
}

void Tfrmdbconnect::done(int result)
{
    // Every close other than a successful save, such as Escape or the window's close button, ends
    // the program unless that end was already requested. `accept()` from `saveClick` comes after a
    // successful test, so it passes.
    if (!verified_ && !services_.control.endRequested())
        services_.control.endProgram();
    QDialog::done(result);
}

bool Tfrmdbconnect::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return or Enter moves to the next field and is consumed, so the dialog never sees
            // it.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace talvane
