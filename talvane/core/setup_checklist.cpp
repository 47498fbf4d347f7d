// SPDX-License-Identifier: MIT
#include "setup_checklist.h"

#include "readout_model.h"

#include <QLabel>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace talvane {

QList<SetupStep> setupSteps(const SetupFacts& facts)
{
    QList<SetupStep> steps = {
        {QStringLiteral("初始化税控器"), QStringLiteral("工具栏“初始化税控器”"), facts.initialised},
        {QStringLiteral("上传税目"), QStringLiteral("税控数据上传－税目信息上传"), facts.taxItems},
        {QStringLiteral("上传纳税人信息"), QStringLiteral("税控数据上传－用户信息上传"), facts.taxpayer},
        {QStringLiteral("分发发票卷"), QStringLiteral("发票管理－分发发票"), facts.rolls},
    };
    // before carries whether every earlier step is done: with initialised and taxpayer true but
    // taxItems false, the loop gives true, false, false, false.
    bool before = true;
    for (SetupStep& step : steps) {
        step.done = step.done && before;
        before = step.done;
    }
    return steps;
}

bool setupComplete(const SetupFacts& facts) { return setupSteps(facts).constLast().done; }

SetupFacts readSetupFacts(DeviceFacade& device, const QSqlDatabase& db, const QString& machineNo)
{
    SetupFacts facts;
    const DeviceStateResult state = device.readDeviceState();
    facts.read = state.reached();
    // A device that did not answer counts as not initialised, and one still in the self-check
    // state is not initialised yet.
    facts.initialised = state.reached() && !state.is(DeviceState::SelfCheck);
    // The other three facts stay false, so no tax item, database or roll query runs for a device
    // that is not initialised.
    if (!facts.initialised)
        return facts;
    ReadoutModel items(TaxItemColumns());
    facts.taxItems = LoadTaxItems(items, device) && items.rowCount() > 0;
    // Each counter of a shared database keeps its own taxpayer row: another counter's says nothing of this one.
    QSqlQuery taxpayer(db);
    taxpayer.prepare(QStringLiteral("select count(*) from tb_identinfo where machineno = ? and taxreg is not null and "
                                    "taxreg <> ''"));
    taxpayer.addBindValue(machineNo);
    // A failed query, an empty result or a count of 0 all leave taxpayer false.
    facts.taxpayer = taxpayer.exec() && taxpayer.next() && taxpayer.value(0).toLongLong() > 0;
    ReadoutModel rolls(InvoiceRollColumns());
    LoadInvoiceRolls(rolls, device);
    // Only the row count decides, not the value LoadInvoiceRolls returns.
    facts.rolls = rolls.rowCount() > 0;
    return facts;
}

SetupChecklist::SetupChecklist(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SetupChecklist"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("新税控器须按以下顺序设置后才能开票："), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // Four labels, one for each step setupSteps returns; show reaches them by the same position.
    for (int i = 0; i < 4; ++i) {
        auto* step = new QLabel(this);
        step->setObjectName(QStringLiteral("SetupStep%1").arg(i + 1));
        // A step is one line: wrapped, the menu path in brackets broke in the middle of a word.
        steps_ << step;
        layout->addWidget(step);
    }
    layout->addStretch(1);
    // Starts with every step unmarked and the first one bold.
    show(SetupFacts());
}

void SetupChecklist::show(const SetupFacts& facts)
{
    const QList<SetupStep> steps = setupSteps(facts);
    bool nextMarked = false;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // Only the first step not done is bold: for done states true, false, false, false, step 2
        // is bold and steps 3 and 4 are not.
        const bool next = !steps[i].done && !nextMarked;
        nextMarked = nextMarked || next;
        // Each line holds the box mark, the step number, the caption and, in full-width brackets,
        // where the step is done.
        const QString line = QStringLiteral("%1 %2. %3（%4）")
                                 .arg(steps[i].done ? QStringLiteral("☑") : QStringLiteral("☐"))
                                 .arg(i + 1)
                                 .arg(steps[i].caption, steps[i].where);
        steps_[i]->setText(line);
        QFont font = steps_[i]->font();
        font.setBold(next);
        steps_[i]->setFont(font);
    }
}

QStringList SetupChecklist::lines() const
{
    QStringList out;
    for (const QLabel* step : steps_)
        out << step->text();
    return out;
}

} // namespace talvane
