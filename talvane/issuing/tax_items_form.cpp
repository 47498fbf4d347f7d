// SPDX-License-Identifier: MIT
#include "tax_items_form.h"

#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/grid_kit.h"
#include "core/machine_key.h"
#include "core/prompt_service.h"
#include "core/readout_model.h"
#include "core/session.h"
#include "core/transaction.h"
#include "decimal.h"
#include "decimal_sql.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <vector>

namespace talvane {

namespace {

// The readout's field names: saveRows reads each grid cell by these keys, and the training item is
// built from the same keys.
const QString kNumber = QStringLiteral("taxitemNumberNo");
const QString kChineseName = QStringLiteral("itemChineseNameNo");
const QString kRate = QStringLiteral("taxRateNo");
const QString kEnglishName = QStringLiteral("itemEnglishNameNo");

// A null QString would bind as NULL; the table keeps an empty name as an empty text.
QString nonNull(const QString& text) { return text.isNull() ? QStringLiteral("") : text; }

// One grid row as tb_slxx stores it.
struct TaxItemRow {
    // Parsed from the grid's text; a row whose number does not parse as an integer refuses the
    // whole save.
    int number = 0;
    QString name;
    QVariant rate; // BIGINT ten-thousandths
    // An empty English name is stored as the text "null", not as SQL NULL.
    QString englishName;
};

} // namespace

// items_ is created in the initialiser list, before the body, because GridTools and the grid are
// built on it.
Tfrmkinditem::Tfrmkinditem(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this),
      items_(new ReadoutModel(TaxItemColumns(), this))
{
    setObjectName(QStringLiteral("frmkinditem"));
    setWindowTitle(QStringLiteral("税种税目信息"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds a text-only toolbar action, names it and connects it to a slot. It returns the action
    // so that the save action can be kept and switched on and off.
    const auto action = [&](const char* name, const QString& text, void (Tfrmkinditem::*slot)()) {
        QAction* a = toolbar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    action("btnread", QStringLiteral("读取税目信息"), &Tfrmkinditem::btnreadClick);
    btnsave = action("btnsave", QStringLiteral("保存"), &Tfrmkinditem::btnsaveClick);
    action("btnexit", QStringLiteral("退出"), &Tfrmkinditem::btnexitClick);
    // Save stays off until a read succeeds, so an empty or stale grid is never written.
    btnsave->setEnabled(false);

    sgitem = new QTableView(this);
    sgitem->setObjectName(QStringLiteral("sgitem"));
    auto* tools = new GridTools(sgitem, items_, this);
    sgitem->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgitem->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgitem->verticalHeader()->hide();
    sgitem->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    status_ = new QLabel(status);
    status_->setObjectName(QStringLiteral("StatusBar1_panel0"));
    status->addWidget(status_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(tools);
    layout->addWidget(sgitem, 1);
    layout->addWidget(status);
}

void Tfrmkinditem::btnreadClick()
{
    // Switched off before the read so it cannot be pressed while the device is asked or a prompt
    // is open. It is switched on again only if the read succeeds.
    btnsave->setEnabled(false);
    btnsave->setEnabled(readFromDevice());
}

// False when there is nothing new to save; the operator has been told why.
bool Tfrmkinditem::readFromDevice()
{
    // Training never touches the device. clearRows() leaves the made-up item as the only row, and
    // its rate goes through the same text conversion as a device rate when saved.
    if (session_.training()) {
        // Training keeps away from the device: one made-up item.
        items_->clearRows();
        items_->appendReadout({{kNumber, QStringLiteral("1")},
                               {kChineseName, QStringLiteral("税目1")},
                               {kRate, QStringLiteral("0.05")},
                               {kEnglishName, QStringLiteral(" ")}});
        return true;
    }
    DeviceReply reply;
    // On failure the device's reply text is shown, cut to 30 characters. A generic message is
    // shown when that text is blank.
    if (!LoadTaxItems(*items_, services_.device, &reply)) {
        const QString text = reply.text(30).trimmed();
        services_.prompt.information(this, text.isEmpty() ? QStringLiteral("税目信息读取失败") : text);
        return false;
    }
    return true;
}

void Tfrmkinditem::btnsaveClick()
{
    if (!saveRows()) {
        services_.prompt.information(this, QStringLiteral("税目信息保存失败"));
        return;
    }
    services_.prompt.information(this, QStringLiteral("税目信息插入成功"));
    status_->setText(QStringLiteral("插入税类信息成功，点击＂保存＂按钮进行保存"));
}

// Replaces this counter's tax items with the grid's in one block: all of them or, after any error, the list as it
// was. Other counters sharing the database keep theirs. A number that repeats within the grid updates the row stored
// for it first.
bool Tfrmkinditem::saveRows()
{
    // Every row is checked and converted before the transaction opens. A bad row, for example a
    // number "1a" or a rate that will not convert, refuses the save with nothing deleted.
    std::vector<TaxItemRow> rows;
    for (int r = 0; r < items_->rowCount(); ++r) {
        TaxItemRow row;
        bool numeric = false;
        row.number = items_->text(r, kNumber).trimmed().toInt(&numeric);
        // Converts the rate text to the value that tb_slxx.taxrate stores. There is no value when
        // the text does not convert.
        const auto rate = taldb::sqlValueFromText(items_->text(r, kRate).trimmed(), u"tb_slxx", u"taxrate");
        if (!numeric || !rate)
            return false;
        row.rate = *rate;
        row.name = nonNull(items_->text(r, kChineseName).trimmed());
        const QString english = items_->text(r, kEnglishName).trimmed();
        // For example, "" or "  " is stored as "null", and "VAT" as "VAT".
        row.englishName = english.isEmpty() ? QStringLiteral("null") : english;
        rows.push_back(row);
    }
    const QString machine = machineKey(session_);
    const Sql quiet = sql_.quiet();
    return RunTransaction(quiet.database(), [&] {
        // The delete comes first, so count(*) sees only rows inserted earlier in this block. For
        // grid numbers 1, 2, 1 the block inserts 1, inserts 2, then updates 1 with the third row's
        // name and rate. Any false returned inside the lambda ends the block.
        if (!quiet.execute(QStringLiteral("delete from tb_slxx where machineno=?"), {machine}))
            return false;
        for (const TaxItemRow& row : rows) {
            const auto stored = quiet.scalar(
                QStringLiteral("select count(*) from tb_slxx where machineno=? and slbh=?"), {machine, row.number});
            if (!stored)
                return false;
            // A new number is inserted with taxitem_code set to the text "null" and ischange set
            // to 1. A repeated number updates the stored row's name, rate and English name and
            // sets ischange to 1 as well.
            const bool ok =
                stored->toInt() == 0
                    ? quiet.execute(QStringLiteral("insert into tb_slxx(slbh,taxitem_code,taxitem_name,taxitem_cname,"
                                                   "taxrate,ischange,machineno) values(?,?,?,?,?,1,?)"),
                                    {row.number, QStringLiteral("null"), row.name, row.englishName, row.rate, machine})
                    : quiet.execute(QStringLiteral("update tb_slxx set ischange=1,taxitem_name=?,taxrate=?,"
                                                   "taxitem_cname=? where machineno=? and slbh=?"),
                                    {row.name, row.rate, row.englishName, machine, row.number});
            if (!ok)
                return false;
        }
        return true;
    });
}

void Tfrmkinditem::btnexitClick() { close(); }

} // namespace talvane
