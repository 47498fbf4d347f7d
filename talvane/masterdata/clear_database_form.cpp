#include "clear_database_form.h"

#include "core/app_services.h"
#include "core/data_module.h"
#include "core/prompt_service.h"
#include "core/sql.h"
#include "core/transaction.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvane {

namespace {

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent)
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QDateEdit* datePicker(const char* name, QWidget* parent)
{
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

Tfrmcleardatabase::Tfrmcleardatabase(AppServices& services, Session&, QWidget* parent)
    : QDialog(parent), services_(services)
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
    CheckBox2Click();
}

QList<QWidget*> Tfrmcleardatabase::dateRange() const { return {Label1, DateTimePicker1, Label2, DateTimePicker2}; }

void Tfrmcleardatabase::CheckBox2Click()
{
    const bool shown = CheckBox2->isChecked();
    for (QWidget* w : dateRange())
        w->setVisible(shown);
}

void Tfrmcleardatabase::BitBtn1Click()
{
    if (!CheckBox1->isChecked() && !CheckBox2->isChecked() && !CheckBox3->isChecked() && !CheckBox4->isChecked())
        return;
    // A reversed range would delete nothing and still report success.
    if (CheckBox2->isChecked() && DateTimePicker1->date() > DateTimePicker2->date()) {
        services_.prompt.warning(this, QStringLiteral("起始日期不能晚于终止日期！"));
        return;
    }
    if (!services_.prompt.question(this, QStringLiteral("确认删除吗？")))
        return;
    if (clearChosenGroups())
        services_.prompt.information(this, QStringLiteral("数据库清空成功！"));
    else
        services_.prompt.error(this, QStringLiteral("数据库清空失败！"));
}

void Tfrmcleardatabase::BitBtn2Click() { reject(); }

// The groups in their fixed order; one failure undoes them all, and the window reports it in its own words.
bool Tfrmcleardatabase::clearChosenGroups()
{
    const Sql sql = Sql(services_.data.database(), services_.prompt, this).quiet();
    const QString start = DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString end = DateTimePicker2->date().toString(QStringLiteral("yyyy-MM-dd"));
    return RunTransaction(sql.database(), [&] {
        if (CheckBox1->isChecked() && !sql.execute(QStringLiteral("delete from tb_identinfo")))
            return false;
        if (CheckBox2->isChecked() &&
            !sql.execute(
                QStringLiteral("delete from tb_bill where substr(opentime,1,10)>=? and substr(opentime,1,10)<=?"),
                {start, end}))
            return false;
        if (CheckBox3->isChecked() && !sql.execute(QStringLiteral("delete from tb_item")))
            return false;
        if (CheckBox4->isChecked() && !sql.execute(QStringLiteral("delete from tb_bill_shop")))
            return false;
        return true;
    });
}

} // namespace talvane
