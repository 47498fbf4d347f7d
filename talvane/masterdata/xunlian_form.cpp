#include "xunlian_form.h"

#include "../core/data_module.h"
#include "../core/main_form.h"
#include "../core/shared_routines.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace talvane {

Tfrm_xunlianset::Tfrm_xunlianset(TMainForm& main)
    : QDialog(&main), main_(main), normal_(new QRadioButton(QStringLiteral("正常状态"))),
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
    (main_.state().training ? training_ : normal_)->setChecked(true);
}

void Tfrm_xunlianset::BitBtn1Click()
{
    if (training_->isChecked()) {
        main_.setTraining(true);
        emptyTables();
    } else {
        main_.setTraining(false);
    }
    accept();
}

void Tfrm_xunlianset::emptyTables()
{
    static const char* const statements[] = {
        "delete from tb_bill",    "delete from tb_bill_item", "delete from tb_identinfo",  "delete from tb_item",
        "delete from tb_taxinfo", "delete from tb_slxx",      "delete from  tb_bill_shop",
    };
    AppServices& services = main_.services();
    QSqlQuery query;
    for (const char* statement : statements)
        RunStatement(query, services.data.database(), services.prompt, QString::fromLatin1(statement), {}, this);
}

} // namespace talvane
