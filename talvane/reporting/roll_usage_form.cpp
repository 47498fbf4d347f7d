// SPDX-License-Identifier: MIT
#include "roll_usage_form.h"

#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/prompt_service.h"
#include "core/seller.h"
#include "core/session.h"
#include "printing/report_engine.h"

#include <QAction>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <utility>

namespace talvane {

namespace {

// The device's message as the operator sees it: the first 20 bytes of the message buffer.
constexpr qsizetype kMessageBytes = 20;
// Dynamic property that marks the result edits with 1. clearResults finds them by it, so Edit1,
// which has no tag, keeps the typed number.
const char* const kTag = "tag";

} // namespace

Tfrm_invboolstat::Tfrm_invboolstat(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session)
{
    setObjectName(QStringLiteral("frm_invboolstat"));
    setWindowTitle(QStringLiteral("发票卷使用汇总"));

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("ToolBar1"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds a text-only toolbar action, names it and connects it to the slot; only the print action
    // is kept, to be toggled.
    const auto action = [&](const char* name, const QString& text, void (Tfrm_invboolstat::*slot)()) {
        QAction* a = toolbar_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    action("ToolButton1", QStringLiteral("上传"), &Tfrm_invboolstat::ToolButton1Click);
    t_print_b = action("t_print_b", QStringLiteral("打印"), &Tfrm_invboolstat::t_print_bClick);
    action("ToolButton3", QStringLiteral("返回"), &Tfrm_invboolstat::ToolButton3Click);
    // Printing stays off until a read has filled the result edits.
    t_print_b->setEnabled(false);

    auto* form = new QFormLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Eight digits at most; letters cannot be typed.
    Edit1->setMaxLength(8);
    // The validator accepts zero to eight digits, so the text can be empty; ToolButton1Click
    // rejects that case before asking the device.
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), Edit1));
    form->addRow(QStringLiteral("发票号码:"), Edit1);
    Edit2 = addResult(*form, "Edit2", QStringLiteral("发票代码:"));
    Edit3 = addResult(*form, "Edit3", QStringLiteral("起始号码:"));
    Edit4 = addResult(*form, "Edit4", QStringLiteral("终止号码:"));
    Edit5 = addResult(*form, "Edit5", QStringLiteral("正常票数:"));
    Edit6 = addResult(*form, "Edit6", QStringLiteral("退票总数:"));
    Edit7 = addResult(*form, "Edit7", QStringLiteral("废票总数:"));
    Edit8 = addResult(*form, "Edit8", QStringLiteral("正常票金额:"));
    Edit9 = addResult(*form, "Edit9", QStringLiteral("退票总金额:"));
    Edit10 = addResult(*form, "Edit10", QStringLiteral("开票起始日期:"));
    Edit11 = addResult(*form, "Edit11", QStringLiteral("开票终止日期:"));

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    auto* hint = new QLabel(QStringLiteral("选择发票卷中的一个发票号码可以获得这个发票卷的汇总信息"), status);
    hint->setObjectName(QStringLiteral("StatusBar1_panel0"));
    status->addWidget(hint, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar_);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(status);
}

QLineEdit* Tfrm_invboolstat::addResult(QFormLayout& form, const char* name, const QString& label)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setProperty(kTag, 1);
    form.addRow(label, edit);
    return edit;
}

void Tfrm_invboolstat::clearResults()
{
    // findChildren searches every descendant, but only edits whose tag is 1 are cleared.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->property(kTag).toInt() == 1)
            edit->clear();
    }
}

void Tfrm_invboolstat::ToolButton1Click()
{
    // Old results are cleared and printing is disabled first, so a rejected or failed query never
    // leaves an earlier roll's figures available to print.
    clearResults();
    t_print_b->setEnabled(false);
    const QString number = Edit1->text().trimmed();
    if (number.isEmpty()) {
        services_.prompt.information(this, QStringLiteral("号码不能为空"));
        return;
    }
    // The toolbar is off while the device reads, so no second query or print can start meanwhile;
    // it is switched back on right after the call, before the result is judged.
    toolbar_->setEnabled(false);
    const RollUsageResult roll = services_.device.readRollUsage(number);
    toolbar_->setEnabled(true);
    // A summary of the wrong length fails without a device message.
    const QString deviceText = roll.reply.text(kMessageBytes).trimmed();
    if (roll.failed()) {
        services_.prompt.information(this,
                                     deviceText.isEmpty() ? QStringLiteral("读取发票卷汇总信息失败") : deviceText);
        return;
    }
    const RollUsage& u = roll.usage;
    // Each result edit is paired with its field of the summary; the same edits later feed the
    // printed report.
    const std::pair<QLineEdit*, const QString*> shown[] = {
        {Edit2, &u.invoiceCode}, {Edit3, &u.startNo}, {Edit4, &u.endNo},  {Edit5, &u.issued},
        {Edit6, &u.returned},    {Edit7, &u.voided},  {Edit8, &u.amount}, {Edit9, &u.returnedAmount},
        {Edit10, &u.firstUse},   {Edit11, &u.lastUse}};
    for (const auto& [edit, value] : shown)
        edit->setText(*value);
    // Missing fields do not count as a failure: the figures are still shown, the operator is told,
    // and printing is enabled after the notice.
    if (!roll.missing.isEmpty()) {
        services_.prompt.information(this, deviceText.isEmpty() ? QStringLiteral("发票卷汇总信息不完整") : deviceText);
    }
    t_print_b->setEnabled(true);
}

void Tfrm_invboolstat::t_print_bClick()
{
    // Without a seller nothing is printed.
    const std::optional<Seller> seller = ReadTaxpayerSeller(services_, session_, this);
    if (!seller)
        return;
    Report report;
    report.templateName = QStringLiteral("\\report\\单卷发票使用汇总表.rav");
    // Every figure is taken from the edits as they are shown, not from the device again, so the
    // printout matches the screen. Edit7 fills "invalid" and Edit6 fills "reback".
    report.parameters = {
        {QStringLiteral("machineno"), session_.machineNo()}, {QStringLiteral("corpname"), seller->name},
        {QStringLiteral("taxreg"), seller->taxNo},           {QStringLiteral("starttime"), Edit10->text()},
        {QStringLiteral("endtime"), Edit11->text()},         {QStringLiteral("invcode"), Edit2->text()},
        {QStringLiteral("startno"), Edit3->text()},          {QStringLiteral("endno"), Edit4->text()},
        {QStringLiteral("normal"), Edit5->text()},           {QStringLiteral("amount"), Edit8->text()},
        {QStringLiteral("invalid"), Edit7->text()},          {QStringLiteral("reback"), Edit6->text()},
        {QStringLiteral("reamount"), Edit9->text()}};
    services_.reports.run(this, report);
}

void Tfrm_invboolstat::ToolButton3Click() { close(); }

} // namespace talvane
