// SPDX-License-Identifier: MIT
#include "payment_modes_form.h"

#include "core/data_module.h"
#include "core/gbk_validator.h"
#include "core/grid_kit.h"
#include "core/prompt_service.h"
#include "core/query_grid_model.h"
#include "core/transaction.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace talvane {

// The Session is not used. Members are built in header order, so Panel1 exists before edtpaymode,
// which is created with Panel1 as its parent.
Tfrm_paymode::Tfrm_paymode(AppServices& services, Session&, QWidget* parent)
    : QWidget(parent), services_(services), sql_(services.data.database(), services.prompt, this),
      model_(new QueryGridModel(sql_, {GridColumn::text(QStringLiteral("付款方式"))}, this)),
      DBGrid1(new QTableView(this)), Panel1(new QWidget(this)), edtpaymode(new QLineEdit(Panel1))
{
    setObjectName(QStringLiteral("frm_paymode"));
    setWindowTitle(QStringLiteral("付款方式"));
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    tools_ = new GridTools(DBGrid1, model_, this);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    edtpaymode->setObjectName(QStringLiteral("edtpaymode"));
    // The length of the mode is limited by LimitGbkBytes with a cap of 10, not by setMaxLength.
    LimitGbkBytes(*edtpaymode, 10);
    auto* strip = new QHBoxLayout(Panel1);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addWidget(new QLabel(QStringLiteral("付款方式:"), Panel1));
    strip->addWidget(edtpaymode, 1);
    // The entry strip stays hidden until 添加 shows it, and a successful save hides it again.
    Panel1->hide();

    auto* buttons = new QHBoxLayout;
    // The lambda makes each button, names it, connects it to its handler and appends it to the
    // strip in call order.
    const auto addButton = [&](const char* name, const QString& text, void (Tfrm_paymode::*handler)()) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, handler);
        buttons->addWidget(button);
    };
    addButton("btnadd", QStringLiteral("添加"), &Tfrm_paymode::btnaddClick);
    addButton("btnsave", QStringLiteral("保存"), &Tfrm_paymode::btnsaveClick);
    addButton("btndelete", QStringLiteral("删除"), &Tfrm_paymode::btndeleteClick);
    addButton("btnexit", QStringLiteral("退出"), &Tfrm_paymode::btnexitClick);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Panel1);
    layout->addWidget(tools_);
    layout->addWidget(DBGrid1, 1);
    resize(320, 360);
}

// The list is read when the window shows, so a window made and never shown asks the database nothing.
void Tfrm_paymode::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        listModes();
}

void Tfrm_paymode::listModes() { model_->setStatement(QStringLiteral("select paymode from tb_paymode")); }

void Tfrm_paymode::btnaddClick()
{
    Panel1->show();
    edtpaymode->clear();
    edtpaymode->setFocus();
}

// Modes are stored trimmed and compared trimmed, so " 现金" is the same mode as "现金".
void Tfrm_paymode::btnsaveClick()
{
    // The list is re-read before anything is checked.
    listModes();
    const QString mode = edtpaymode->text().trimmed();
    if (mode.isEmpty()) {
        services_.prompt.information(this, QStringLiteral("请填写付款方式内容"));
        return;
    }
    // Stored modes are trimmed before comparing, so a row stored as " 现金" still blocks a new "现金".
    // If the query fails, the method returns with the strip still open.
    const auto found = sql_.scalar(QStringLiteral("select count(*) from tb_paymode where trim(paymode) = ?"), {mode});
    if (!found)
        return;
    if (found->toInt() > 0) {
        services_.prompt.information(this, QStringLiteral("该名称已经存在"));
        edtpaymode->setFocus();
        return;
    }
    // If the insert fails, the strip stays open with the text still in it.
    if (!sql_.execute(QStringLiteral("insert into tb_paymode (paymode) values (?)"), {mode}))
        return;
    Panel1->hide();
    listModes();
    services_.prompt.information(this, QStringLiteral("保存成功"));
}

// The itemized issuing form needs a mode to offer, so the last one is never deleted.
void Tfrm_paymode::btndeleteClick()
{
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return;
    // The mode is read through the view's own model with the view's row, so the row and the model
    // agree whatever order the view shows.
    const QString mode = DBGrid1->model()->index(current.row(), 0).data().toString();
    const Sql sql = sql_;
    // The count and the delete run together. With "现金" as the only mode, others is 0, so nothing
    // is deleted and no message is shown. The delete matches the text exactly, without trimming.
    const bool deleted = RunTransaction(sql.database(), [&] {
        const auto others = sql.scalar(QStringLiteral("select count(*) from tb_paymode where paymode <> ?"), {mode});
        return others && others->toInt() > 0 &&
               sql.execute(QStringLiteral("delete from tb_paymode where paymode = ?"), {mode});
    });
    // The list is re-read only when a row was actually deleted.
    if (deleted)
        listModes();
}

void Tfrm_paymode::btnexitClick() { close(); }

} // namespace talvane
