// SPDX-License-Identifier: MIT
#include "message_form.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvane {

// The label holds the message. Word wrap and a 260-pixel minimum width let long texts break into
// lines instead of widening the dialog.
Tfrm_message::Tfrm_message(QWidget* parent) : QDialog(parent), s_show_(new QLabel(this))
{
    setObjectName(QStringLiteral("frm_message"));
    setWindowTitle(QStringLiteral("提示"));
    // The hint is added to the existing flags rather than replacing them.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    s_show_->setObjectName(QStringLiteral("s_show"));
    s_show_->setWordWrap(true);
    s_show_->setMinimumWidth(260);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    // "确定" accepts the dialog, so a caller of exec() gets Accepted.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(s_show_);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

void Tfrm_message::setText(const QString& text) { s_show_->setText(text); }

QString Tfrm_message::text() const { return s_show_->text(); }

} // namespace talvane
