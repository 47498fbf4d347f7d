// SPDX-License-Identifier: MIT
#include "self_test_form.h"

#include "core/app_services.h"
#include "core/device_facade.h"
#include "core/prompt_service.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace talvane {

// The memo is created with the form. The status bar carries a fixed hint about the test taking
// long.
Tfrm_selfcheck::Tfrm_selfcheck(AppServices& services, Session&, QWidget* parent)
    : QWidget(parent), services_(services), Memo1(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("frm_selfcheck"));
    setWindowTitle(QStringLiteral("税控器自检"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolButton1 = toolbar->addAction(QStringLiteral("检 测"));
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    connect(ToolButton1, &QAction::triggered, this, &Tfrm_selfcheck::ToolButton1Click);
    QAction* back = toolbar->addAction(QStringLiteral("返回"));
    back->setObjectName(QStringLiteral("ToolButton2"));
    connect(back, &QAction::triggered, this, &Tfrm_selfcheck::ToolButton2Click);

    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    auto* hint = new QLabel(QStringLiteral("检测税控器硬件设备是否工作正常,所用时间比较长"), status);
    hint->setObjectName(QStringLiteral("StatusBar1_panel0"));
    status->addWidget(hint, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(Memo1, 1);
    layout->addWidget(status);
}

// running_ covers the read loop in ToolButton1Click, which lets events through. A close arriving
// then is ignored until the test has ended.
void Tfrm_selfcheck::closeEvent(QCloseEvent* event)
{
    if (running_)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void Tfrm_selfcheck::ToolButton1Click()
{
    // Earlier output is cleared before the device is started. The button is disabled only after
    // startSelfCheck has returned.
    running_ = true;
    Memo1->clear();
    // The device answers the start quickly or not at all; its report tells how the test went.
    services_.device.startSelfCheck();
    ToolButton1->setEnabled(false);
    // Lines are read until readCheckInfo reports a failure. That failure is the only way the loop
    // ends.
    for (;;) {
        const CheckInfoResult line = services_.device.readCheckInfo();
        if (line.failed())
            break;
        Memo1->appendPlainText(line.line);
        // Each line shows as it comes, even where the wait for the next one does not paint the window.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // "检测完成" is shown however the loop ended. The memo's lines are what tell how the test went.
    services_.prompt.information(this, QStringLiteral("检测完成"));
    ToolButton1->setEnabled(true);
    running_ = false;
}

// Goes through closeEvent, so it does nothing during a test.
void Tfrm_selfcheck::ToolButton2Click() { close(); }

} // namespace talvane
