// SPDX-License-Identifier: MIT
#pragma once

#include "core/device_facade.h"
#include "core/ini_file.h"
#include "core/session.h"
#include "issuing/invoice_commit.h"
#include "issuing/issuing_presenter.h"
#include "layout/layout_store.h"
#include "layout/standard_layout.h"
#include "printing/print_service.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace talvane::fixtures {

// What an issuing test needs around the issuing form: every invoice prints as a PDF into the folder "print" of
// the program folder, the taxpayer row that the form shows as the seller, three tax items, and the standard
// retail form as the default layout. False when a step failed.
inline QString issuingPrintFolder(const QString& programFolder) { return QDir(programFolder).filePath("print"); }

// The print folder, the default layout, and for each counter's machine number in `machines` its seller (one
// taxpayer row) and its three tax items (a counter reads its own).
inline bool prepareIssuing(const QString& programFolder, const QSqlDatabase& db,
                           const QStringList& machines = {QStringLiteral("")})
{
    if (!IniFile(configIniPath(programFolder))
             .write(QString::fromUtf8(kPrintSection), QString::fromUtf8(kPrintFolderKey),
                    issuingPrintFolder(programFolder)))
        return false;
    QSqlQuery q(db);
    for (const QString& machine : machines) {
        q.prepare(QStringLiteral("insert into tb_identinfo (taxreg, corpname, machineno) values ('110101000000001', "
                                 "'演示商贸有限公司', ?)"));
        q.addBindValue(machine);
        if (!q.exec())
            return false;
        for (int i = 1; i <= 3; ++i) {
            q.prepare(QStringLiteral("insert into tb_slxx values (?, 'null', '税目', 'null', 500, 1, ?)"));
            q.addBindValue(i);
            q.addBindValue(machine);
            if (!q.exec())
                return false;
        }
    }
    return invlayout::setDefaultLayout(db, invlayout::standardRetailLayout()).ok();
}

// A fresh devsim device brought up to issuing: online, initialised, the operator logged in, the user card's
// invoices distributed as rolls and the first roll entered, so that invoice 00000001 of code
// 11000613200000000001 is the current one.
inline bool deviceReadyToIssue(DeviceFacade& device)
{
    return device.goOnline(QStringLiteral("com1")).is(CommandOutcome::Done) &&
           device.beginInit().is(CommandOutcome::Done) && device.initDevice().is(CommandOutcome::Done) &&
           device.enterOperator(QStringLiteral("管理员")).is(CommandOutcome::Done) &&
           device.deliverInvoices().is(CommandOutcome::Done) && !device.readDeliveredRolls().rolls.isEmpty() &&
           device.inputInvoiceRoll(1).is(CommandOutcome::Done);
}

// The machine number as the main window keeps it once connected: characters 5 to 16 of the device's.
inline bool adoptMachineNumber(DeviceFacade& device, Session& session)
{
    const MachineInfoResult machine = device.readMachineInfo();
    if (machine.failed() || machine.info.machineNo.trimmed().size() < 16)
        return false;
    session.setMachineNo(machine.info.machineNo.trimmed().mid(4, 12));
    return true;
}

// A line as a clerk types it, made an invoice line the way the forms make it.
inline InvoiceLine typedLine(const QString& name, const QString& quantity, const QString& unit, const QString& price,
                             const QString& amount, const QString& taxItem)
{
    return EntryLine({name, quantity, unit, price, amount, taxItem, QString()}).value();
}

// An invoice of two lines, the second without quantity or price.
inline Invoice draftFor(const QString& number, const QString& code, const QString& payer, const QString& price)
{
    Invoice d;
    d.number = number;
    d.code = code;
    d.issueTime = QStringLiteral("2024-05-06 10:20");
    d.operatorName = QStringLiteral("管理员");
    d.payer = payer;
    d.lines.push_back(typedLine(QStringLiteral("茶叶"), QStringLiteral("1"), QStringLiteral("盒"), price, price,
                                QStringLiteral("1")));
    d.lines.push_back(typedLine(QStringLiteral("杯子"), QString(), QString(), QString(), QStringLiteral("0.00"),
                                QStringLiteral("2")));
    return d;
}

} // namespace talvane::fixtures
