// SPDX-License-Identifier: MIT
#include "device_version_form.h"

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/prompt_service.h"

#include <QAction>
#include <QFormLayout>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Device replies are shown as at most 50 bytes of their text.
constexpr qsizetype kMessageBytes = 50;

QLineEdit* readOnlyField(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    // Room for an 18-character version text.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 18);
    return edit;
}

} // namespace

TForm7::TForm7(AppServices& services, Session&, QWidget* parent)
    : QDialog(parent), services_(services), edt1(readOnlyField("edt1", this)), edt2(readOnlyField("edt2", this)),
      edt3(readOnlyField("edt3", this)), Edit1(readOnlyField("Edit1", this))
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("机器－软硬件版本信息"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    // The toolbar shows text only; its actions have no icons.
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction* upload = toolbar->addAction(QStringLiteral("机器信息上传"));
    upload->setObjectName(QStringLiteral("ToolButton1"));
    connect(upload, &QAction::triggered, this, &TForm7::ToolButton1Click);
    QAction* exit = toolbar->addAction(QStringLiteral("退出"));
    exit->setObjectName(QStringLiteral("ToolButton2"));
    connect(exit, &QAction::triggered, this, &TForm7::ToolButton2Click);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("税控 器 编号"), edt1);
    fields->addRow(QStringLiteral("软件 版 本号"), edt2);
    fields->addRow(QStringLiteral("硬件 版 本号"), edt3);
    fields->addRow(QStringLiteral("生产     日期"), Edit1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addLayout(fields);
}

void TForm7::ToolButton1Click()
{
    // The device is read only when "机器信息上传" is triggered, so the four fields stay empty until
    // then.
    const MachineInfoResult machine = services_.device.readMachineInfo();
    if (machine.failed()) {
        // On failure the device's reply is shown, and the fields keep the values from any earlier
        // read.
        services_.prompt.information(this, machine.reply.text(kMessageBytes).trimmed());
        return;
    }
    // The number shows from its fifth character: the twelve the program calls the machine number.
    edt1->setText(machine.info.machineNo.mid(4, 16));
    edt2->setText(machine.info.softEdition);
    edt3->setText(machine.info.hardEdition);
    Edit1->setText(machine.info.manufactureDate);
}

// "退出" rejects the dialog, which closes it.
void TForm7::ToolButton2Click() { reject(); }

} // namespace talvane
