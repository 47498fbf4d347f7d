// SPDX-License-Identifier: MIT
#include "backup_forms.h"

#include "core/app_services.h"
#include "core/data_module.h"
#include "core/database_backup.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "restore_readback.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace talvane {

namespace {

// The box, the chooser button and the two buttons that both windows have.
QLineEdit* buildWindow(QDialog& window, const QString& actionCaption)
{
    auto* label = new QLabel(QStringLiteral("备份目录文件"), &window);
    label->setObjectName(QStringLiteral("Label1"));
    auto* edit = new QLineEdit(&window);
    edit->setObjectName(QStringLiteral("Edit1"));
    edit->setReadOnly(true);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 50);
    auto* choose = new QToolButton(&window);
    choose->setObjectName(QStringLiteral("SpeedButton1"));
    choose->setText(QStringLiteral("..."));
    auto* action = new QPushButton(actionCaption, &window);
    action->setObjectName(QStringLiteral("BitBtn1"));
    auto* quit = new QPushButton(QStringLiteral("退出"), &window);
    quit->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton* b : {action, quit})
        b->setAutoDefault(false);
    QObject::connect(quit, &QPushButton::clicked, &window, &QDialog::reject);
    auto* grid = new QGridLayout(&window);
    grid->addWidget(label, 0, 0);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(choose, 0, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(action);
    buttons->addWidget(quit);
    grid->addLayout(buttons, 1, 0, 1, 3);
    return edit;
}

taldb::Engine engineOf(const Tdata& data) { return configuredEngine(data).value_or(taldb::Engine::SQLite); }

// The busy window stays up and every window stays painted while the work runs; the operator cannot start anything
// else meanwhile.
std::optional<QString> busyRun(Session& session, const std::function<std::optional<QString>(const IdleCallback&)>& work)
{
    session.setBusy(true);
    const auto error = work([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    session.setBusy(false);
    return error;
}

} // namespace

Tfrm_databack::Tfrm_databack(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session)
{
    setObjectName(QStringLiteral("frm_databack"));
    setWindowTitle(QStringLiteral("数据备份"));
    Edit1 = buildWindow(*this, QStringLiteral("备份"));
    connect(findChild<QToolButton*>(QStringLiteral("SpeedButton1")), &QToolButton::clicked, this,
            &Tfrm_databack::SpeedButton1Click);
    connect(findChild<QPushButton*>(QStringLiteral("BitBtn1")), &QPushButton::clicked, this,
            &Tfrm_databack::BitBtn1Click);
}

void Tfrm_databack::SpeedButton1Click()
{
    const taldb::Engine engine = engineOf(services_.data);
    // Today's date names the backup. Written as yyyy-MM-dd whatever the locale: a short date with "/" would
    // name folders, not a file.
    const QString proposed = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + backupSuffix(engine);
    QString file = services_.prompt.saveFileNameFrom(this, QStringLiteral("数据备份"), backupFilter(engine), proposed);
    if (file.isEmpty())
        return;
    // A name typed without a suffix gets the one that tells what kind of backup the file holds.
    if (QFileInfo(file).suffix().isEmpty())
        file += backupSuffix(engine);
    Edit1->setText(file);
}

void Tfrm_databack::BitBtn1Click()
{
    const QString target = Edit1->text();
    const auto error =
        busyRun(session_, [&](const IdleCallback& idle) { return backupDatabase(services_.data, target, idle); });
    if (error)
        services_.prompt.error(this, QStringLiteral("备份失败\n") + *error);
    else
        services_.prompt.information(this, QStringLiteral("备份成功"));
}

Tfrm_restore::Tfrm_restore(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session)
{
    setObjectName(QStringLiteral("frm_restore"));
    setWindowTitle(QStringLiteral("数据还原"));
    Edit1 = buildWindow(*this, QStringLiteral("还原"));
    connect(findChild<QToolButton*>(QStringLiteral("SpeedButton1")), &QToolButton::clicked, this,
            &Tfrm_restore::SpeedButton1Click);
    connect(findChild<QPushButton*>(QStringLiteral("BitBtn1")), &QPushButton::clicked, this,
            &Tfrm_restore::BitBtn1Click);
}

void Tfrm_restore::SpeedButton1Click()
{
    const QString file =
        services_.prompt.openFileName(this, QStringLiteral("数据还原"), backupFilter(engineOf(services_.data)));
    if (!file.isEmpty())
        Edit1->setText(file);
}

void Tfrm_restore::BitBtn1Click()
{
    const QString source = Edit1->text();
    // Every row written since the backup is lost by a restore: the operator says so first (and the restore keeps
    // them in an automatic backup).
    const bool shared = configuredEngine(services_.data) == taldb::Engine::PostgreSQL;
    const QString question =
        shared
            ? QStringLiteral("还原将以备份文件中本机（税控器 %1）的数据替换数据库中本机的全部数据，其他收款机的数据不"
                             "受影响。确认还原吗？")
                  .arg(session_.machineNo())
            : QStringLiteral("还原将以备份文件替换当前数据库中的全部数据，确认还原吗？");
    if (!source.isEmpty() && !services_.prompt.question(this, question))
        return;
    const auto error = busyRun(session_, [&](const IdleCallback& idle) {
        return restoreDatabase(services_.data, session_.machineNo(), source, idle);
    });
    if (error) {
        services_.prompt.error(this, QStringLiteral("还原失败\n") + *error);
        return;
    }
    // The backup lacks whatever the device sealed after it was made: the device's records bring those back.
    const ReadBack readBack =
        session_.connected() && !session_.training()
            ? readBackSealedSinceBackup(services_.device, Sql(services_.data.database(), services_.prompt, this),
                                        session_.machineNo())
            : ReadBack{{}, {}, {}, QStringLiteral("税控器未联机")};
    services_.prompt.information(this, QStringLiteral("还原成功\n") + describeReadBack(readBack));
}

} // namespace talvane
