// SPDX-License-Identifier: MIT
#include "taxpayer_form.h"

#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/gbk_validator.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/transaction.h"
#include "decimal.h"
#include "decimal_sql.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <array>
#include <optional>
#include <string>

namespace talvane {

namespace {

// The table that the amount conversions look up, together with a column name, to know how
// tb_identinfo stores each amount.
const QString kTable = QStringLiteral("tb_identinfo");

// The device's amount text as "0.00"; an amount the card does not give reads as 0, a text that is no amount as
// none.
std::optional<QString> moneyText(const QString& deviceText)
{
    // Blank or all-space text counts as an amount the card does not give.
    const QString text = deviceText.trimmed();
    if (text.isEmpty())
        return QStringLiteral("0.00");
    // Decimals beyond what Money keeps are rounded half up rather than rejected. Text that Money
    // cannot parse makes the whole card unreadable, in showUserInfo.
    const auto money = taldb::Money::parse(text.toStdString(), taldb::ExcessDecimals::RoundHalfUp);
    if (!money)
        return std::nullopt;
    return QString::fromStdString(money->toString());
}

QString declareModeName(int mode)
{
    static const std::array<QString, 3> kNames{QStringLiteral("报表申报"), QStringLiteral("IC卡申报"),
                                               QStringLiteral("其他申报")};
    // Modes 0, 1 and 2 have names. Any other value, such as -1 for a NULL mode or 3, gives an
    // empty string, and showDeclareMode then leaves the old name shown.
    return mode >= 0 && mode < static_cast<int>(kNames.size()) ? kNames[static_cast<std::size_t>(mode)] : QString();
}

// A null QString binds as NULL; the row keeps an empty field as an empty text.
QVariant textValue(const QLineEdit& field)
{
    const QString text = field.text();
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

} // namespace

// Every field starts read-only and empty. A read from the device or the database fills it, and the
// save action is switched on only after a successful device read.
Tfrmuserinfo::Tfrmuserinfo(AppServices& services, Session& session, QWidget* parent)
    : QWidget(parent), services_(services), session_(session), sql_(services.data.database(), services.prompt, this)
{
    setObjectName(QStringLiteral("frmuserinfo"));
    setWindowTitle(QStringLiteral("纳税人基本信息"));

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds a text-only toolbar action, names it and connects it to a slot. It returns the action
    // so that the upload and save actions can be kept.
    const auto action = [&](const char* name, const QString& text, void (Tfrmuserinfo::*slot)()) {
        QAction* a = toolbar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    btnupload = action("btnupload", QStringLiteral("纳税人信息上传"), &Tfrmuserinfo::btnuploadClick);
    action("btnread", QStringLiteral("读取"), &Tfrmuserinfo::btnreadClick);
    action("btnupdate", QStringLiteral("更新身份信息"), &Tfrmuserinfo::btnupdateClick);
    btnsave = action("btnsave", QStringLiteral("保存"), &Tfrmuserinfo::btnsaveClick);
    action("btnexit", QStringLiteral("退出"), &Tfrmuserinfo::btnexitClick);
    // Nothing has been read yet, so there is nothing to save.
    btnsave->setEnabled(false);

    // The grid gets the stretch below the toolbar. The status bar is added last, at the end of the
    // constructor, so it sits at the bottom.
    auto* grid = new QGridLayout;
    setLayout(new QVBoxLayout);
    layout()->addWidget(toolbar);
    static_cast<QVBoxLayout*>(layout())->addLayout(grid, 1);
    // addField puts each caption in grid column 2×column and its field in column 2×column+1. For
    // example, (3, 1) puts the caption in column 2 and the field in column 3.
    edttaxreg = addField(*grid, QStringLiteral("edttaxreg"), QStringLiteral("纳税人税务登记号"), 0, 0);
    edtmachineno = addField(*grid, QStringLiteral("edtmachineno"), QStringLiteral("税控器编号"), 0, 1);
    edtcorpname = addField(*grid, QStringLiteral("edtcorpname"), QStringLiteral("纳税 人 名称"), 1, 0);
    edtrecordcode = addField(*grid, QStringLiteral("edtrecordcode"), QStringLiteral("纳税 人 编号"), 1, 1);
    edttsamno = addField(*grid, QStringLiteral("edttsamno"), QStringLiteral("TSAM卡号"), 2, 0);
    edtmanagercode = addField(*grid, QStringLiteral("edtmanagercode"), QStringLiteral("所属税务机关代码"), 2, 1);
    edtdeclare = addField(*grid, QStringLiteral("edtdeclare"), QStringLiteral("申报方式"), 3, 0);
    edtmanagername = addField(*grid, QStringLiteral("edtmanagername"), QStringLiteral("所属税务机关名称"), 3, 1);
    edtstartuse = addField(*grid, QStringLiteral("edtstartuse"), QStringLiteral("开始使用日期"), 4, 0);
    edtenduse = addField(*grid, QStringLiteral("edtenduse"), QStringLiteral("截至使用日期"), 4, 1);
    edtdeclarelate = addField(*grid, QStringLiteral("edtdeclarelate"), QStringLiteral("开票截至日期"), 5, 0);
    edtinvmoney = addField(*grid, QStringLiteral("edtinvmoney"), QStringLiteral("单张发票面额限制"), 5, 1);
    edtmaxmoney = addField(*grid, QStringLiteral("edtmaxmoney"), QStringLiteral("开票月总额限制"), 6, 0);
    edtretmoney = addField(*grid, QStringLiteral("edtretmoney"), QStringLiteral("退票月总额限制"), 6, 1);
    edtupdeclaredate = addField(*grid, QStringLiteral("edtupdeclaredate"), QStringLiteral("申报起始日期"), 7, 0);
    // Never shown, but filled from the card and from the stored row and saved with the others, so
    // retinvdate makes the round trip.
    edtretinvdate = new QLineEdit(this);
    edtretinvdate->setObjectName(QStringLiteral("edtretinvdate"));
    edtretinvdate->setReadOnly(true);
    edtretinvdate->hide();

    // The mode's name sits beside its number in the same cell.
    edtdeclarename = new QLineEdit(this);
    edtdeclarename->setObjectName(QStringLiteral("edtdeclarename"));
    edtdeclarename->setReadOnly(true);
    // For column 0, addField put the field at grid cell (3, 1). The box placed there takes the
    // field's place beside its caption.
    grid->removeWidget(edtdeclare);
    auto* mode = new QHBoxLayout;
    mode->addWidget(edtdeclare, 1);
    mode->addWidget(edtdeclarename, 3);
    grid->addLayout(mode, 3, 1);

    // The only field the operator types in. addField made it read-only like the rest.
    edtmanagername->setReadOnly(false);
    // The column holds 40 bytes; a longer name could not be stored.
    LimitGbkBytes(*edtmanagername, 40);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    auto* hint = new QLabel(QStringLiteral("除所属税务机关名称要求纳税户输入外，其他内容直接从税控器中读取"), status);
    hint->setObjectName(QStringLiteral("StatusBar1_panel0"));
    status->addWidget(hint, 1);
    layout()->addWidget(status);
}

QLineEdit* Tfrmuserinfo::addField(QGridLayout& grid, const QString& name, const QString& label, int row, int column)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(name);
    field->setReadOnly(true);
    auto* caption = new QLabel(label, this);
    caption->setBuddy(field);
    grid.addWidget(caption, row, column * 2);
    grid.addWidget(field, row, column * 2 + 1);
    return field;
}

void Tfrmuserinfo::btnuploadClick()
{
    // Disabled while the device is read so a second press cannot start another read. Save is
    // switched off only after a failure; readFromDevice switches it on after a success.
    btnupload->setEnabled(false);
    const bool read = readFromDevice();
    btnupload->setEnabled(true);
    if (!read)
        btnsave->setEnabled(false);
}

// False when nothing new was read; the operator has been told why.
bool Tfrmuserinfo::readFromDevice()
{
    // On failure, the first 20 characters of the device's reply are shown.
    const UserInfoResult user = services_.device.readUserInfo();
    if (user.failed()) {
        services_.prompt.information(this, user.reply.text(20).trimmed());
        return false;
    }
    // Fails only when an amount on the card does not parse. The fields then keep what they showed.
    if (!showUserInfo(user.info)) {
        services_.prompt.information(this, QStringLiteral("纳税人信息上传失败！"));
        return false;
    }
    // Runs after showUserInfo so that the device's start date overwrites the card's. Save is
    // switched on before the machine number is read, so a failed machine read does not block the
    // save.
    showDeclareStart();
    btnsave->setEnabled(true);
    showMachineNo();
    return true;
}

// False, with no field changed, when an amount of the card is no amount.
bool Tfrmuserinfo::showUserInfo(const UserCardInfo& info)
{
    // All three amounts are checked before any field is set. This is what keeps the fields
    // unchanged on failure.
    const auto invMax = moneyText(info.invMaxMoney);
    const auto monthMax = moneyText(info.maxInvTaxMoney);
    const auto returnMax = moneyText(info.maxRetTaxMoney);
    if (!invMax || !monthMax || !returnMax)
        return false;
    // A mode that is no number reads as 0, as the card's empty mode does.
    const int declareMode = info.declareMode.toInt();
    edttaxreg->setText(info.taxNumber);
    edtcorpname->setText(info.userName);
    edtrecordcode->setText(info.userCode);
    edttsamno->setText(info.cardSerial);
    edtmanagercode->setText(info.managerCode);
    edtdeclare->setText(QString::number(declareMode));
    showDeclareMode(declareMode);
    edtstartuse->setText(info.startUseDate);
    edtenduse->setText(info.endUseDate);
    edtdeclarelate->setText(info.endMakeDate);
    edtinvmoney->setText(*invMax);
    edtmaxmoney->setText(*monthMax);
    edtretmoney->setText(*returnMax);
    edtupdeclaredate->setText(info.declareStartDate);
    edtretinvdate->setText(info.invoiceSendDate);
    return true;
}

// The device's own start of the declaration period replaces the card's when it answers.
void Tfrmuserinfo::showDeclareStart()
{
    // Any outcome other than Done keeps the card's date.
    if (const DeclareStartResult start = services_.device.readDeclareStart(); start.is(CommandOutcome::Done))
        edtupdeclaredate->setText(start.startDate.trimmed());
}

void Tfrmuserinfo::showMachineNo()
{
    // A failed read leaves the shown number as it was, silently. A read that succeeds with an
    // empty number shows the reply's text instead.
    const MachineInfoResult machine = services_.device.readMachineInfo();
    if (machine.failed())
        return;
    if (machine.info.machineNo.isEmpty()) {
        services_.prompt.information(this, machine.reply.text(30).trimmed());
        return;
    }
    // Keeps at most 12 characters starting at index 4. A 16-character number keeps its last 12; a
    // number of 4 characters or fewer gives an empty field.
    edtmachineno->setText(machine.info.machineNo.mid(4, 12));
}

// A mode without a name leaves the name shown before.
void Tfrmuserinfo::showDeclareMode(int mode)
{
    // An empty name, from a mode outside 0 to 2, does not clear the name already shown.
    const QString name = declareModeName(mode);
    if (!name.isEmpty())
        edtdeclarename->setText(name);
}

void Tfrmuserinfo::btnreadClick()
{
    // The row is found by this counter's machine number. A machine number bound as NULL matches
    // the row stored with an empty one.
    auto rows = sql_.select(
        QStringLiteral("select taxreg, machineno, record_code, corpname, tsamno, startusedate, endusedate, "
                       "managercode, managername, "
                       "updeclaredate, retinvdate, declarelate, declaremode, invmaxmoney, invmonthmoney, invretmoney "
                       "from tb_identinfo where machineno = coalesce(?, '')"),
        {session_.machineNo()});
    // On a failed query or no row, the fields are left as they were.
    if (!rows)
        return;
    if (!rows->next()) {
        services_.prompt.information(this, QStringLiteral("没有保存的纳税户信息，请先从税控器中读取"));
        return;
    }
    // This order must match the first twelve columns of the select above. Editing one without the
    // other puts values in the wrong fields.
    const std::array<QLineEdit*, 12> texts{edttaxreg,      edtmachineno,     edtrecordcode, edtcorpname,
                                           edttsamno,      edtstartuse,      edtenduse,     edtmanagercode,
                                           edtmanagername, edtupdeclaredate, edtretinvdate, edtdeclarelate};
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i]->setText(rows->value(static_cast<int>(i)).toString());
    edtdeclare->setText(rows->value(12).toString());
    // A NULL mode becomes -1, which has no name, so the name shown before stays.
    showDeclareMode(rows->value(12).isNull() ? -1 : rows->value(12).toInt());
    const std::array<std::pair<QLineEdit*, QString>, 3> amounts{{{edtinvmoney, QStringLiteral("invmaxmoney")},
                                                                 {edtmaxmoney, QStringLiteral("invmonthmoney")},
                                                                 {edtretmoney, QStringLiteral("invretmoney")}}};
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        // Column 13 onwards holds the three amounts. Each is turned back into text by its column's
        // storage rule, and a value that does not convert shows as an empty field.
        const auto text = taldb::textFromSqlValue(rows->value(13 + static_cast<int>(i)), kTable, amounts[i].second);
        amounts[i].first->setText(text.value_or(QString()));
    }
}

void Tfrmuserinfo::btnupdateClick()
{
    // The device updates first. On failure its reply, cut to 50 characters, is shown and the
    // screen is left unchanged.
    const CommandResult update = services_.device.updateUserInfo();
    if (update.failed()) {
        services_.prompt.information(this, update.reply.text(50).trimmed());
        return;
    }
    // Same read as the upload button, but here the save state follows the read in both directions.
    btnupload->setEnabled(false);
    const bool read = readFromDevice();
    btnupload->setEnabled(true);
    btnsave->setEnabled(read);
    // The success is told only with the card's new data on screen: after a failed read the fields are old.
    if (read)
        services_.prompt.information(this, QStringLiteral("更新身份信息成功!"));
}

void Tfrmuserinfo::btnsaveClick()
{
    services_.prompt.information(this, saveRow() ? QStringLiteral("纳税人基本信息保存成功")
                                                 : QStringLiteral("纳税人信息保存失败"));
}

// The single row is replaced in one block, so a failed save leaves the previous row in place.
bool Tfrmuserinfo::saveRow()
{
    // The order must match the insert's column list. Index 1 is edtmachineno, which the delete
    // below also uses.
    QVariantList values;
    for (const QLineEdit* field :
         {edttaxreg, edtmachineno, edtrecordcode, edtcorpname, edttsamno, edtstartuse, edtenduse, edtmanagercode,
          edtmanagername, edtupdeclaredate, edtretinvdate, edtdeclarelate})
        values << textValue(*field);
    bool numeric = false;
    // The mode shown after a read is always a number. It can be empty after loading a stored row
    // whose mode is NULL, and then the save is refused before anything is written.
    const int mode = edtdeclare->text().toInt(&numeric);
    if (!numeric)
        return false;
    values << mode;
    const std::array<std::pair<const QLineEdit*, QString>, 3> amounts{{{edtinvmoney, QStringLiteral("invmaxmoney")},
                                                                       {edtmaxmoney, QStringLiteral("invmonthmoney")},
                                                                       {edtretmoney, QStringLiteral("invretmoney")}}};
    for (const auto& [field, column] : amounts) {
        // Each amount is converted to how its tb_identinfo column stores it. Text that does not
        // convert refuses the save before the transaction opens.
        const auto value = taldb::sqlValueFromText(field->text(), kTable, column);
        if (!value)
            return false;
        values << *value;
    }
    // One taxpayer row per machine: the row saved before for this device is replaced, other counters' stay.
    const Sql quiet = sql_.quiet();
    return RunTransaction(quiet.database(), [&] {
        // Deletes the row stored under the shown machine number, then inserts the new one. If
        // either statement fails, the block returns false and the earlier row stays.
        return quiet.execute(QStringLiteral("delete from tb_identinfo where machineno = coalesce(?, '')"),
                             {values.value(1)}) &&
               quiet.execute(QStringLiteral("insert into tb_identinfo(taxreg,machineno,record_code,corpname,tsamno,"
                                            "startusedate,endusedate,managercode,managername,updeclaredate,"
                                            "retinvdate,declarelate,declaremode,invmaxmoney,invmonthmoney,"
                                            "invretmoney) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                             values);
    });
}

void Tfrmuserinfo::btnexitClick() { close(); }

} // namespace talvane
