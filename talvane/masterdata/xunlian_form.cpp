#include "xunlian_form.h"

#include "core/app_services.h"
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
        // Training invoices must not mix with real ones: without emptied tables training stays off.
        if (!emptyTables())
            return;
        session_.setTraining(true);
    } else {
        session_.setTraining(false);
    }
    accept();
}

bool Tfrm_xunlianset::emptyTables()
{
    static const char* const statements[] = {
        "delete from tb_bill",    "delete from tb_bill_item", "delete from tb_identinfo",  "delete from tb_item",
        "delete from tb_taxinfo", "delete from tb_slxx",      "delete from  tb_bill_shop",
    };
    // The first failure has shown its message already; a second one for the whole block would say nothing new.
    const Sql sql(services_.data.database(), services_.prompt, this);
    return RunTransaction(sql.database(), [&] {
        for (const char* statement : statements) {
            if (!sql.execute(QString::fromLatin1(statement)))
                return false;
        }
        return true;
    });
}

} // namespace talvane
