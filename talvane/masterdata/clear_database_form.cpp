// SPDX-License-Identifier: MIT
#include "clear_database_form.h"

#include "core/app_services.h"
#include "core/counter_rows.h"
#include "core/data_module.h"
#include "core/database_backup.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/sql.h"
#include "core/transaction.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace talvane {

namespace {

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Pickers start at today and show yyyy-MM-dd, the same text that startText and endText hand to the
// queries, so the range the operator sees is the range that is compared.
QDateEdit* datePicker(const char* name, QWidget* parent)
{
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

// With auto-default off, a focused button does not become the dialog's default, so Enter pressed
// in a date picker does not click 清空.
QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

Tfrmcleardatabase::Tfrmcleardatabase(AppServices& services, Session& session, QWidget* parent)
    : QDialog(parent), services_(services), session_(session)
{
    setObjectName(QStringLiteral("frmcleardatabase"));
    setWindowTitle(QStringLiteral("数据库清空"));
    auto* group = new QGroupBox(QStringLiteral("项目"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    CheckBox1 = checkBox("CheckBox1", QStringLiteral("基本信息数据"), group);
    CheckBox2 = checkBox("CheckBox2", QStringLiteral("发票明细数据"), group);
    CheckBox3 = checkBox("CheckBox3", QStringLiteral("项目商品数据"), group);
    CheckBox4 = checkBox("CheckBox4", QStringLiteral("商品销售数据"), group);
    Label1 = new QLabel(QStringLiteral("起始日期"), group);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("终止日期"), group);
    Label2->setObjectName(QStringLiteral("Label2"));
    DateTimePicker1 = datePicker("DateTimePicker1", group);
    DateTimePicker2 = datePicker("DateTimePicker2", group);
    // The date labels and pickers take columns 1 and 2 of the row of CheckBox2 and the row under
    // it. Column 3 stretches, so the boxes stay packed to the left.
    auto* grid = new QGridLayout(group);
    grid->addWidget(CheckBox1, 0, 0);
    grid->addWidget(CheckBox2, 1, 0);
    grid->addWidget(Label1, 1, 1);
    grid->addWidget(DateTimePicker1, 1, 2);
    grid->addWidget(Label2, 2, 1);
    grid->addWidget(DateTimePicker2, 2, 2);
    grid->addWidget(CheckBox3, 3, 0);
    grid->addWidget(CheckBox4, 4, 0);
    grid->setColumnStretch(3, 1);

    auto* clear = button("BitBtn1", QStringLiteral("清空"), this);
    auto* back = button("BitBtn2", QStringLiteral("返回"), this);
    connect(clear, &QPushButton::clicked, this, &Tfrmcleardatabase::BitBtn1Click);
    connect(back, &QPushButton::clicked, this, &Tfrmcleardatabase::BitBtn2Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &Tfrmcleardatabase::CheckBox2Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clear);
    buttons->addWidget(back);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // The date range appears beside its box without moving the other boxes.
    for (QWidget* w : dateRange()) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    // toggled fires only on a change, so one direct call hides the range to match the box, which
    // starts unticked.
    CheckBox2Click();
}

// One list serves both the size policy set in the constructor and the showing and hiding in
// CheckBox2Click, so they always act on the same four widgets.
QList<QWidget*> Tfrmcleardatabase::dateRange() const { return {Label1, DateTimePicker1, Label2, DateTimePicker2}; }

void Tfrmcleardatabase::CheckBox2Click()
{
    const bool shown = CheckBox2->isChecked();
    for (QWidget* w : dateRange())
        w->setVisible(shown);
}

void Tfrmcleardatabase::BitBtn1Click()
{
    // With nothing ticked the click ends silently: no question and no message.
    if (!CheckBox1->isChecked() && !CheckBox2->isChecked() && !CheckBox3->isChecked() && !CheckBox4->isChecked())
        return;
    // A reversed range would delete nothing and still report success.
    if (CheckBox2->isChecked() && DateTimePicker1->date() > DateTimePicker2->date()) {
        services_.prompt.warning(this, QStringLiteral("起始日期不能晚于终止日期！"));
        return;
    }
    // Every group except products is limited to this machine number, so an empty number would
    // match no rows. The check comes before any counting.
    const QString machine = session_.machineNo();
    if (machine.isEmpty()) {
        services_.prompt.information(this, QStringLiteral("请先连接税控器"));
        return;
    }
    // No value means a count could not be read. The click then ends before anything is asked or
    // deleted.
    const auto removed = chosenRemoval();
    if (!removed)
        return;
    if (!services_.prompt.question(this, removed->text + QStringLiteral("\n其他收款机的数据不受影响。确认删除吗？")))
        return;
    // A backup is made only when a ticked invoice or sales group still has rows. A failed backup
    // ends the click before the transaction starts.
    if (removed->invoiceRows) {
        if (const AutomaticBackup backup = automaticBackup(services_.data, QStringLiteral("清空前")); backup.error) {
            services_.prompt.error(this, QStringLiteral("数据库清空失败！\n") + *backup.error);
            return;
        }
    }
    // One message covers the whole transaction. On failure every ticked group keeps its rows.
    if (clearChosenGroups())
        services_.prompt.information(this, QStringLiteral("数据库清空成功！"));
    else
        services_.prompt.error(this, QStringLiteral("数据库清空失败！"));
}

// What the ticked groups take, in the operator's words, and whether an invoice row is among it.
std::optional<Tfrmcleardatabase::Removal> Tfrmcleardatabase::chosenRemoval()
{
    // This Sql is not quiet, unlike the one in clearChosenGroups.
    const Sql sql(services_.data.database(), services_.prompt, this);
    const QString machine = session_.machineNo();
    Removal removal;
    QStringList parts;
    if (CheckBox1->isChecked())
        parts << QStringLiteral("纳税人信息");
    if (CheckBox2->isChecked()) {
        // Both bounds are inclusive. The first ten characters of opentime are compared as text
        // with the picker dates.
        const auto n = sql.scalar(QStringLiteral("select count(*) from tb_bill where machineno=? and "
                                                 "substr(opentime,1,10)>=? and substr(opentime,1,10)<=?"),
                                  {machine, startText(), endText()});
        if (!n)
            return std::nullopt;
        // For example, a range with 3 bills adds a part reading "start 至 end 的发票 3 张".
        parts << QStringLiteral("%1 至 %2 的发票 %3 张").arg(startText(), endText()).arg(n->toLongLong());
        // A ticked box with 0 rows leaves invoiceRows false, so clearing empty groups makes no
        // backup.
        removal.invoiceRows = removal.invoiceRows || n->toLongLong() > 0;
    }
    if (CheckBox4->isChecked()) {
        const auto n = sql.scalar(QStringLiteral("select count(*) from tb_bill_shop where machineno=?"), {machine});
        if (!n)
            return std::nullopt;
        parts << QStringLiteral("商品销售明细 %1 行").arg(n->toLongLong());
        removal.invoiceRows = removal.invoiceRows || n->toLongLong() > 0;
    }
    // With only CheckBox3 ticked, parts is empty and the text holds only the shop-wide sentence.
    // Ticking CheckBox1 and CheckBox4 with 12 sales rows gives "将删除本机（税控器 %1）的纳税人信息、商品销售明细 12 行。".
    removal.text = parts.isEmpty() ? QString()
                                   : QStringLiteral("将删除本机（税控器 %1）的").arg(machine) +
                                         parts.join(QStringLiteral("、")) + QStringLiteral("。");
    // Products are not split by machine, so they are told apart from this counter's parts.
    if (CheckBox3->isChecked())
        removal.text += QStringLiteral("将删除全店共用的项目商品数据。");
    return removal;
}

QString Tfrmcleardatabase::startText() const { return DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd")); }

QString Tfrmcleardatabase::endText() const { return DateTimePicker2->date().toString(QStringLiteral("yyyy-MM-dd")); }

void Tfrmcleardatabase::BitBtn2Click() { reject(); }

// The groups in their fixed order, each on this counter's rows (products are the shop's); one failure undoes them
// all, and the window reports it in its own words.
bool Tfrmcleardatabase::clearChosenGroups()
{
    const Sql sql = Sql(services_.data.database(), services_.prompt, this).quiet();
    const QString machine = session_.machineNo();
    // Each ticked group runs in this order. A false from any step stops the rest, and
    // RunTransaction gets false.
    return RunTransaction(sql.database(), [&] {
        if (CheckBox1->isChecked() && !DeleteCounterTaxpayer(sql, machine))
            return false;
        if (CheckBox2->isChecked() &&
            !sql.execute(QStringLiteral("delete from tb_bill where machineno=? and substr(opentime,1,10)>=? and "
                                        "substr(opentime,1,10)<=?"),
                         {machine, startText(), endText()}))
            return false;
        // No machineno condition here: the product rows of every counter go.
        if (CheckBox3->isChecked() && !sql.execute(QStringLiteral("delete from tb_item")))
            return false;
        if (CheckBox4->isChecked() &&
            !sql.execute(QStringLiteral("delete from tb_bill_shop where machineno=?"), {machine}))
            return false;
        // Reached only when each ticked group has succeeded. Unticked groups are skipped.
        return true;
    });
}

} // namespace talvane
