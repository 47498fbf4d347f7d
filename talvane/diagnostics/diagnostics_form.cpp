// SPDX-License-Identifier: MIT
#include "diagnostics_form.h"

#include "core/app_log.h"
#include "core/data_module.h"
#include "core/ini_file.h"
#include "core/link_settings.h"
#include "core/prompt_service.h"
#include "diagnostics_archive.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvane {

// The session argument is not used here; the dialog only needs the services for prompting, the
// program folder and the database connection.
Tfrm_diagnostics::Tfrm_diagnostics(AppServices& services, Session& /*session*/, QWidget* parent)
    : QDialog(parent), services_(services)
{
    setObjectName(QStringLiteral("frm_diagnostics"));
    setWindowTitle(QStringLiteral("导出诊断信息"));
    auto* text = new QLabel(QStringLiteral("诊断信息文件供维护人员查找故障原因，包括：\n"
                                           "  · 程序与系统的版本\n"
                                           "  · 程序日志\n"
                                           "  · 最近的税控器通讯记录\n"
                                           "  · 设置（不含密码）\n"
                                           "  · 数据库的结构版本与完整性检查结果"),
                            this);
    auto* exportButton = new QPushButton(QStringLiteral("导出"), this);
    exportButton->setObjectName(QStringLiteral("Button1"));
    auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("Button2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exportButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    connect(exportButton, &QPushButton::clicked, this, &Tfrm_diagnostics::Button1Click);
    // Closing rejects the dialog, so a caller that checks the result sees Accepted only after an
    // export has been written (accept() in Button1Click).
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrm_diagnostics::Button1Click()
{
    // The proposed name is the archive name with the current date and time, such as
    // "talvane-诊断信息-YYYYMMDD-HHMMSS.tar", placed in the operator's home folder.
    const QString proposed = defaultDiagnosticsPath(QDir::homePath(), QDateTime::currentDateTime());
    const QString path = services_.prompt.saveFileNameFrom(this, QStringLiteral("导出诊断信息"),
                                                           QStringLiteral("诊断信息 (*.tar)"), proposed);
    // An empty path means the operator cancelled the save dialog, so nothing is collected or
    // written.
    if (path.isEmpty())
        return;
    const QString folder = services_.data.programFolder();
    DiagnosticsSources sources;
    // Both INI files are taken from the program folder; the archive code adds the machine-wide
    // copies and leaves out the secrets.
    sources.settingsFiles = {configIniPath(folder), declareIniPath(folder)};
    sources.logFolder = logFolder();
    // The trace file set in the declare INI's link settings wins; the environment variable is read
    // only when that setting is empty, and both may be empty.
    sources.traceFile = readLinkSettings(IniFile(declareIniPath(folder))).trace.file;
    if (sources.traceFile.isEmpty()) // a trace asked for when the program was started
        sources.traceFile = qEnvironmentVariable("VARNOX_TRACE");
    sources.database = services_.data.database();
    // writeTarFile returns the reason as text, or nothing on success. On failure the dialog stays
    // open after the message, so the operator can pick another place and press "导出" again.
    if (const std::optional<QString> error =
            writeTarFile(path, collectDiagnostics(sources), QDateTime::currentDateTime())) {
        qCWarning(lcApp).noquote() << "exporting the diagnostics failed:" << *error;
        services_.prompt.error(this, *error);
        return;
    }
    qCInfo(lcApp).noquote() << "diagnostics exported to" << path;
    services_.prompt.information(this, QStringLiteral("诊断信息已导出到\n%1").arg(path));
    accept();
}

} // namespace talvane
