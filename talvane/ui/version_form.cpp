// SPDX-License-Identifier: MIT
#include "version_form.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvane {

// TALVANE_VERSION must be defined at build time as a string literal, because QStringLiteral takes
// only literals.
QString programVersion() { return QStringLiteral(TALVANE_VERSION); }

// Builds a fixed dialog. A centred label named Image1 holds the program's name, a second label
// shows "版本" with programVersion(), and "确定" accepts.
TForm5::TForm5(AppServices&, Session&, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("软件版本"));
    auto* picture = new QLabel(QStringLiteral("岚众税控器管理软件"), this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setAlignment(Qt::AlignCenter);
    auto* version = new QLabel(QStringLiteral("版本 %1").arg(programVersion()), this);
    version->setObjectName(QStringLiteral("Label1"));
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(version);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

} // namespace talvane
