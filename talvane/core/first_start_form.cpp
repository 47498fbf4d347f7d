// SPDX-License-Identifier: MIT
#include "first_start_form.h"

#include "app_control.h"
#include "app_services.h"
#include "connection_string.h"
#include "data_module.h"
#include "dbconnect_form.h"
#include "dialog_runner.h"
#include "gbk.h"
#include "ini_file.h"
#include "prompt_service.h"
#include "schema.h"

#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Runs the first-start dialog on two stacked pages. The choice page explains why a database is
// needed and offers new, existing or exit; the creation page takes a file path and the first
// administrator. Creating checks the fields, builds a SQLite file with the schema and one
// operator, stores its connection string and opens it through the data module before accepting.
// Choosing an existing database runs the connection dialog through the dialog runner and accepts
// once it reports verified. This limit on the administrator name is counted in GBK bytes, not
// characters.
constexpr int kOperatorNameBytes = 20;

QPushButton* button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Not auto-default, so pressing Enter in a field does not click any of these buttons.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(const char* name, QWidget* parent, bool secret = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (secret)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

// Page 0 is the choice page and page 1 the creation page; newClick relies on these indices.
Tfrmfirststart::Tfrmfirststart(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session), pages_(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("frmfirststart"));
    setWindowTitle(QStringLiteral("数据库设置"));
    pages_->addWidget(buildChoice());
    pages_->addWidget(buildCreation());
    // The dialog takes the size of the page it shows, not of its largest page.
    pages_->widget(1)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
}

QWidget* Tfrmfirststart::buildChoice()
{
    auto* page = new QWidget(this);
    auto* why = new QLabel(QStringLiteral("还没有设置本程序的数据库。\n"
                                          "发票、商品、客户和操作员都保存在数据库中。\n"
                                          "可以新建一个数据库并设置第一个管理员，也可以选择已有的数据库。"),
                           page);
    why->setObjectName(QStringLiteral("lblwhy"));
    auto* create = button(QStringLiteral("新建数据库"), "btnnew", page);
    auto* existing = button(QStringLiteral("选择已有数据库"), "btnexisting", page);
    auto* quit = button(QStringLiteral("退出"), "btnexit", page);
    connect(create, &QPushButton::clicked, this, &Tfrmfirststart::newClick);
    connect(existing, &QPushButton::clicked, this, &Tfrmfirststart::existingClick);
    connect(quit, &QPushButton::clicked, this, &Tfrmfirststart::exitClick);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(create);
    buttons->addWidget(existing);
    buttons->addStretch();
    buttons->addWidget(quit);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(why);
    layout->addLayout(buttons);
    return page;
}

QWidget* Tfrmfirststart::buildCreation()
{
    auto* page = new QWidget(this);
    edtfile_ = edit("edtfile", page);
    // About sixty character widths, so a full path stays visible.
    edtfile_->setMinimumWidth(edtfile_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
    auto* browse = new QToolButton(page);
    browse->setObjectName(QStringLiteral("btnbrowse"));
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, &Tfrmfirststart::browseClick);
    auto* file = new QHBoxLayout;
    file->addWidget(edtfile_);
    file->addWidget(browse);
    edtadmin_ = edit("edtadmin", page);
    edtadmin_->setText(QStringLiteral("管理员"));
    edtpassword_ = edit("edtpassword", page, true);
    edtpassword2_ = edit("edtpassword2", page, true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("数据库文件："), file);
    form->addRow(QStringLiteral("管理员名称："), edtadmin_);
    form->addRow(QStringLiteral("密码："), edtpassword_);
    form->addRow(QStringLiteral("确认密码："), edtpassword2_);
    auto* create = button(QStringLiteral("创建"), "btncreate", page);
    auto* quit = button(QStringLiteral("退出"), "btnexit2", page);
    connect(create, &QPushButton::clicked, this, &Tfrmfirststart::createClick);
    connect(quit, &QPushButton::clicked, this, &Tfrmfirststart::exitClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(create);
    buttons->addWidget(quit);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addLayout(buttons);
    return page;
}

void Tfrmfirststart::newClick()
{
    // Swaps the size policies so that adjustSize fits the dialog to the creation page rather than
    // the choice page.
    pages_->widget(0)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    pages_->widget(1)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    pages_->setCurrentIndex(1);
    adjustSize();
    edtfile_->setFocus();
}

void Tfrmfirststart::existingClick()
{
    // Run through the dialog runner so that tests can drive it without a nested event loop.
    Tfrmdbconnect dialog(services_, session_, this);
    services_.dialogs.run(dialog);
    // When an end of the program was requested meanwhile, this dialog is not accepted.
    if (dialog.verified() && !services_.control.endRequested())
        accept();
}

void Tfrmfirststart::browseClick()
{
    const QString file = services_.prompt.saveFileName(this, QStringLiteral("新建数据库"),
                                                       QStringLiteral("数据库文件 (*.db);;所有文件 (*)"));
    // A cancelled file choice returns empty and leaves the field unchanged.
    if (!file.isEmpty())
        edtfile_->setText(QFileInfo(file).absoluteFilePath());
}

QString Tfrmfirststart::checkFields() const
{
    // Checks run in order and the first failure is returned; an empty path is reported before any
    // problem with the name.
    const QString path = edtfile_->text().trimmed();
    if (path.isEmpty())
        return QStringLiteral("请选择新数据库的文件");
    // The file must be new, because a failed creation removes the file at this path.
    if (QFileInfo::exists(path))
        return QStringLiteral("该文件已经存在，请另选一个文件名");
    if (!QFileInfo(QFileInfo(path).absolutePath()).isWritable())
        return QStringLiteral("不能在该文件夹中创建数据库");
    const QString name = edtadmin_->text().trimmed();
    if (name.isEmpty())
        return QStringLiteral("管理员名称不能为空");
    // Measured in GBK bytes: "管理员" is three characters but six bytes, so at most ten such
    // characters fit in 20 bytes.
    if (toGbk(name).size() > kOperatorNameBytes)
        return QStringLiteral("管理员名称太长");
    if (edtpassword_->text().trimmed().isEmpty())
        return QStringLiteral("密码不能为空");
    // The login trims what is typed, so the password is kept as the login will see it.
    if (edtpassword_->text().trimmed() != edtpassword2_->text().trimmed())
        return QStringLiteral("两次输入的密码不一致");
    return {};
}

void Tfrmfirststart::createClick()
{
    if (const QString problem = checkFields(); !problem.isEmpty()) {
        services_.prompt.warning(this, problem);
        return;
    }
    // Made absolute so the stored connection string does not depend on the working directory.
    const QString path = QFileInfo(edtfile_->text().trimmed()).absoluteFilePath();
    if (auto error = createDatabase(path)) {
        // Removes the partly written file; checkFields ensured nothing existed there before.
        QFile::remove(path);
        services_.prompt.error(this, QStringLiteral("数据库创建失败！\n") + *error);
        return;
    }
    // Only the data source is set; the other fields keep their defaults.
    taldb::ConnectionSpec spec;
    spec.dataSource = path;
    const QString connectionString = taldb::buildConnectionString(spec);
    if (!services_.data.storeConnectionString(connectionString)) {
        // The database file is kept here, and the message names the config.ini in the program
        // folder.
        services_.prompt.error(this, saveFailureText(configIniPath(services_.data.programFolder())));
        return;
    }
    if (auto error = services_.data.open(connectionString)) {
        services_.prompt.error(this, QStringLiteral("数据库连接失败！\n") + *error);
        return;
    }
    services_.prompt.information(this, QStringLiteral("数据库已创建，请用新的管理员登录"));
    accept();
}

std::optional<QString> Tfrmfirststart::createDatabase(const QString& path)
{
    // The hex address of this dialog makes the connection name distinct from other connections.
    const QString connection = QStringLiteral("firststart-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
    std::optional<QString> error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open())
            error = QStringLiteral("无法创建文件 ") + path;
        // Each step runs only when the previous one succeeded, so the first error is what is
        // returned.
        if (!error)
            error = taldb::createSchema(db);
        if (!error)
            error = taldb::addOperator(db, 1, edtadmin_->text().trimmed(), edtpassword_->text().trimmed(), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return error;
}

// reject reaches done, which ends the program.
void Tfrmfirststart::exitClick() { reject(); }

void Tfrmfirststart::done(int result)
{
    // Every close that is not an accept passes through here, including Escape and the window's
    // close button, both of which reject. endProgram is called only when no end is already
    // requested.
    if (result != QDialog::Accepted && !services_.control.endRequested())
        services_.control.endProgram();
    QDialog::done(result);
}

} // namespace talvane
