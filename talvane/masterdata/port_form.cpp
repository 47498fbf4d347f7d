// SPDX-License-Identifier: MIT
#include "port_form.h"

#include "core/data_module.h"
#include "core/link_settings.h"
#include "core/prompt_service.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace talvane {

// The order matters: a port's index here is its button id in the group, selectedPort maps the
// checked id back through this list, and the last entry is the fallback.
QStringList TForm12::portNames()
{
    return {QStringLiteral("com1"), QStringLiteral("com2"), QStringLiteral("com3"),
            QStringLiteral("com4"), QStringLiteral("com5"), QStringLiteral("usb")};
}

TForm12::TForm12(AppServices& services, Session&, QWidget* parent)
    : QDialog(parent), services_(services), group_(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("Form12"));
    setWindowTitle(QStringLiteral("端口选择"));
    auto* box = new QGroupBox(QStringLiteral("端口选择"), this);
    box->setObjectName(QStringLiteral("RadioGroup1"));
    auto* grid = new QGridLayout(box);
    const QStringList names = portNames();
    for (int i = 0; i < names.size(); ++i) {
        auto* radio = new QRadioButton(names[i], box);
        radio->setObjectName(QStringLiteral("port_") + names[i]);
        // The button id equals the port's index in portNames.
        group_->addButton(radio, i);
        // three columns, filled top to bottom
        grid->addWidget(radio, i % 2, i / 2);
    }
    auto* ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    connect(ok, &QPushButton::clicked, this, &TForm12::Button1Click);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    // A stored name that is not in the list, such as "com9", gives index -1 and checks the last
    // button, "usb", so after construction one button is checked.
    const QString stored = readDevicePort(services_.data.programFolder(), QStringLiteral("usb"));
    const qsizetype index = names.indexOf(stored);
    group_->button(index < 0 ? static_cast<int>(names.size() - 1) : static_cast<int>(index))->setChecked(true);
}

QString TForm12::selectedPort() const
{
    // An id of -1 means no button is checked; an empty name is returned then, instead of indexing
    // the list out of range.
    const int id = group_->checkedId();
    return id < 0 ? QString() : portNames().at(id);
}

void TForm12::Button1Click()
{
    // A failed write keeps the dialog open with the message shown; accept() is reached only after
    // the port was written.
    if (!writeDevicePort(services_.data.programFolder(), selectedPort())) {
        services_.prompt.error(this, QStringLiteral("无法写入配置文件 delcare.ini"));
        return;
    }
    accept();
}

} // namespace talvane
