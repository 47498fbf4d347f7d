// SPDX-License-Identifier: MIT
#include "card_rolls_form.h"

#include "core/device_facade.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/readout_model.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace talvane {

namespace {

// Keys of the grid's columns. With a 1-based segment number appended, each is also the key the
// card's missing list uses, e.g. "endInvNo3" for the third segment's end number.
const QString kSegmentNo = QStringLiteral("segmentNo");
const QString kCode = QStringLiteral("invoiceCodeNo");
const QString kStart = QStringLiteral("startInvNo");
const QString kEnd = QStringLiteral("endInvNo");
const QString kReels = QStringLiteral("invoiceReelNo");

// Device text shown to the operator is cut at 30 bytes.
constexpr qsizetype kMessageBytes = 30;

// Column key and header caption, in display order.
QList<ReadoutColumn> segmentColumns()
{
    return {{kSegmentNo, QStringLiteral("发票段号")},
            {kCode, QStringLiteral("发票代码")},
            {kStart, QStringLiteral("发票起始号码")},
            {kEnd, QStringLiteral("发票终止号码")},
            {kReels, QStringLiteral("发票卷数")}};
}

} // namespace

// The session is not used. The model is parented to the form and exists before the grid tools
// attach to it.
Tfrm_upcardInv::Tfrm_upcardInv(AppServices& services, Session&, QWidget* parent)
    : QWidget(parent), services_(services), segments_(new ReadoutModel(segmentColumns(), this))
{
    setObjectName(QStringLiteral("frm_upcardInv"));
    setWindowTitle(QStringLiteral("卡中未分发的发票信息"));

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("ToolBar1"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds a text-only toolbar button with the given object name, wired to one of the form's
    // slots.
    const auto action = [&](const char* name, const QString& text, void (Tfrm_upcardInv::*slot)()) {
        QAction* a = toolbar_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    action("ToolButton1", QStringLiteral("上传"), &Tfrm_upcardInv::ToolButton1Click);
    action("ToolButton2", QStringLiteral("返回"), &Tfrm_upcardInv::ToolButton2Click);

    st_jhao = new QLabel(this);
    st_jhao->setObjectName(QStringLiteral("st_jhao"));

    L_v = new QTableView(this);
    L_v->setObjectName(QStringLiteral("L_v"));
    // The grid tools work on this view and model. In the layout they sit between the segment-count
    // label and the table.
    tools_ = new GridTools(L_v, segments_, this);
    L_v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    L_v->setSelectionBehavior(QAbstractItemView::SelectRows);
    L_v->verticalHeader()->hide();
    L_v->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    L_v->horizontalHeader()->setStretchLastSection(true);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    auto* hint = new QLabel(QStringLiteral("显示用户卡中未分发的发票信息"), status);
    hint->setObjectName(QStringLiteral("StatusBar1_panel0"));
    status->addWidget(hint, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar_);
    layout->addWidget(st_jhao);
    layout->addWidget(tools_);
    layout->addWidget(L_v, 1);
    layout->addWidget(status);
}

// The device's own message wins; the fallback shows only when the device said nothing.
void Tfrm_upcardInv::showFailure(const QString& deviceText, const QString& fallback)
{
    services_.prompt.information(this, deviceText.isEmpty() ? fallback : deviceText);
}

void Tfrm_upcardInv::ToolButton1Click()
{
    // The list is emptied before the card is read, so that after a failure no earlier segment looks current.
    segments_->clearRows();
    st_jhao->clear();
    // The toolbar is off while the card is read and back on before any message appears.
    toolbar_->setEnabled(false);
    const CardSegmentsResult card = services_.device.readCardSegments();
    toolbar_->setEnabled(true);
    // The same trimmed reply text backs every failure message below.
    const QString deviceText = card.reply.text(kMessageBytes).trimmed();
    if (card.failed()) {
        showFailure(deviceText, QStringLiteral("读取用户卡发票信息失败"));
        return;
    }
    // A read that did not fail as a whole but gave no segment count is reported on its own.
    if (!card.countRead) {
        showFailure(deviceText, QStringLiteral("读取用户卡发票段数失败"));
        return;
    }
    // The label shows the count, e.g. "发票段数:2" for two segments.
    st_jhao->setText(QStringLiteral("发票段数:%1").arg(card.segments.size()));
    for (int i = 0; i < card.segments.size(); ++i) {
        const CardSegment& segment = card.segments[i];
        // Segments are numbered from 1 in the grid and in the missing keys.
        ReadoutRow row{{kSegmentNo, QString::number(i + 1)}};
        // A value the card did not give leaves its cell out.
        const auto put = [&](const QString& name, const QString& value) {
            if (!card.missing.contains(name + QString::number(i + 1)))
                row.insert(name, value);
        };
        put(kCode, segment.invoiceCode);
        put(kStart, segment.startNo);
        put(kEnd, segment.endNo);
        put(kReels, segment.reels);
        segments_->appendReadout(row);
    }
    // The rows stay on screen even when incomplete; the message comes after them.
    if (!card.missing.isEmpty())
        showFailure(deviceText, QStringLiteral("用户卡发票信息不完整"));
}

// Closes the form.
void Tfrm_upcardInv::ToolButton2Click() { close(); }

} // namespace talvane
