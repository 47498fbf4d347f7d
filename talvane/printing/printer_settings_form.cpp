// SPDX-License-Identifier: MIT
#include "printer_settings_form.h"

#include "core/prompt_service.h"
#include "print_service.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvane {

namespace {

// The entry's data is an empty string, which setChosenPrinter stores and chosenPrinter reads back
// as "use the system default".
const QString kSystemDefault = QStringLiteral("（系统默认打印机）");

} // namespace

// Both lists start at the choices now in "config.ini", and the label shows check() as it stands
// before any change.
TfrmPrinterSetup::TfrmPrinterSetup(PrintService& printing, PromptService& prompt, QWidget* parent)
    : QDialog(parent), printing_(printing), prompt_(prompt)
{
    setObjectName(QStringLiteral("frmprintersetup"));
    setWindowTitle(QStringLiteral("打印机设置"));
    cb_invoice_ = printerList(QStringLiteral("cb_invoice"), printing_.chosenPrinter(PrintUse::Invoice));
    cb_report_ = printerList(QStringLiteral("cb_report"), printing_.chosenPrinter(PrintUse::Report));
    lbl_check_ = new QLabel(this);
    lbl_check_->setObjectName(QStringLiteral("lbl_check"));
    lbl_check_->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("发票打印机："), cb_invoice_);
    form->addRow(QStringLiteral("报表打印机："), cb_report_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btn_ok"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btn_cancel"));
    connect(ok, &QPushButton::clicked, this, &TfrmPrinterSetup::btn_okClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("当前设置："), this));
    layout->addWidget(lbl_check_);
    layout->addWidget(buttons);
    showCheck();
    setMinimumWidth(460);
}

// Each item's data holds the printer's system name, with empty data for the default. The shown
// text can differ, for example with the "（未找到）" suffix, so saving reads currentData, not the text.
QComboBox* TfrmPrinterSetup::printerList(const QString& name, const QString& chosen)
{
    auto* list = new QComboBox(this);
    list->setObjectName(name);
    list->addItem(kSystemDefault, QString());
    for (const QString& printer : QPrinterInfo::availablePrinterNames())
        list->addItem(printer, printer);
    // A chosen printer that is not installed now stays in the list, so that saving does not drop it unseen.
    if (!chosen.isEmpty() && list->findData(chosen) < 0)
        list->addItem(chosen + QStringLiteral("（未找到）"), chosen);
    // When findData finds nothing and returns -1, the list falls back to entry 0, the system
    // default.
    list->setCurrentIndex(std::max(0, list->findData(chosen)));
    return list;
}

void TfrmPrinterSetup::showCheck() { lbl_check_->setText(printing_.check().join(QLatin1Char('\n'))); }

// If the invoice write fails, the report write is skipped. If only the report write fails, the
// invoice choice is already saved. In both cases the dialog stays open after the error.
void TfrmPrinterSetup::btn_okClick()
{
    if (!printing_.setChosenPrinter(PrintUse::Invoice, cb_invoice_->currentData().toString()) ||
        !printing_.setChosenPrinter(PrintUse::Report, cb_report_->currentData().toString())) {
        prompt_.error(this, QStringLiteral("无法写入配置文件“config.ini”"));
        return;
    }
    showCheck();
    accept();
}

} // namespace talvane
