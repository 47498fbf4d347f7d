// SPDX-License-Identifier: MIT
#include "xunlian_form.h"

#include "core/app_services.h"
#include "core/counter_rows.h"
#include "core/data_module.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/sql.h"
#include "core/transaction.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace talvane {

Tfrm_xunlianset::Tfrm_xunlianset(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session), normal_(new QRadioButton(QStringLiteral("正常状态"))),
      training_(new QRadioButton(QStringLiteral("训练状态")))
{
    setObjectName(QStringLiteral("frm_xunlianset"));
    setWindowTitle(QStringLiteral("训练状态设置"));
    auto* box = new QGroupBox(QStringLiteral("状态设置"), this);
    box->setObjectName(QStringLiteral("RadioGroup1"));
    normal_->setObjectName(QStringLiteral("rb_normal"));
    training_->setObjectName(QStringLiteral("rb_training"));
    auto* radios = new QVBoxLayout(box);
    radios->addWidget(normal_);
    radios->addWidget(training_);
    auto* set = new QPushButton(QStringLiteral("设置"), this);
    set->setObjectName(QStringLiteral("BitBtn1"));
    connect(set, &QPushButton::clicked, this, &Tfrm_xunlianset::BitBtn1Click);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addWidget(set, 0, Qt::AlignHCenter);
    (session_.training() ? training_ : normal_)->setChecked(true);
    // Wide enough that the window manager shows the whole caption, not an ellipsis.
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) * 2 + 80);
}

void Tfrm_xunlianset::BitBtn1Click()
{
    if (training_->isChecked()) {
        // The training counter starts at 1 again: this counter's earlier training invoices would hold its numbers.
        if (!emptyTables())
            return;
        session_.setTraining(true);
    } else {
        session_.setTraining(false);
    }
    accept();
}

// Training invoices live in tables of their own, so no real invoice, taxpayer, product or tax item is touched, and
// no other counter's training invoices either.
bool Tfrm_xunlianset::emptyTables()
{
    const Sql sql(services_.data.database(), services_.prompt, this);
    const QString machine = session_.machineNo();
    const auto rows = CountCounterRows(sql, machine);
    if (!rows)
        return false;
    if (rows->trainingInvoices == 0)
        return true;
    const CounterRows training{0, rows->trainingInvoices, false};
    if (!services_.prompt.question(this, DescribeCounterRows(machine, training) +
                                             QStringLiteral("将被删除，正式发票不受影响。确认切换到训练状态吗？")))
        return false;
    return RunTransaction(sql.database(), [&] { return DeleteCounterTraining(sql, machine); });
}

} // namespace talvane
