// SPDX-License-Identifier: MIT
#include "invoice_printer.h"

#include "core/app_services.h"
#include "core/data_module.h"
#include "core/device_facade.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "core/sql.h"
#include "layout/invoice_print_job.h"
#include "layout/layout_store.h"
#include "printing/print_service.h"

#include <QSqlQuery>

namespace talvane {

namespace {

invlayout::InvoicePrint printValues(const Session& session, InvoiceForm form, const PrintedInvoice& invoice,
                                    const Seller& seller)
{
    invlayout::InvoicePrint print;
    print.kind = form == InvoiceForm::Normal ? invlayout::InvoiceKind::Normal : invlayout::InvoiceKind::Itemized;
    print.training = session.training();
    print.returnInvoice = invoice.returnInvoice;
    print.payer = invoice.payer;
    print.issueTime = invoice.issueTime;
    print.sellerTaxNo = seller.taxNo;
    print.waterCode = invoice.waterCode;
    print.machineNo = invoice.machineNo;
    print.invoiceNo = invoice.invoiceNo;
    print.capitals = invoice.capitals;
    print.sum = invoice.sum;
    print.operatorName = invoice.operatorName;
    // The normal form prints the payee box it shows; the itemized form has none and prints the seller's name.
    print.sellerName = form == InvoiceForm::Normal ? invoice.sellerName : seller.name;
    for (const PrintedItem& item : invoice.items)
        print.lines.push_back({item.name, item.quantity, item.unit, item.price, item.amount});
    return print;
}

} // namespace

// A training invoice prints asterisks in the seller's place and asks the device nothing.
Seller ReadSeller(AppServices& services, const Session& session, QWidget* parent)
{
    if (session.training())
        return {};
    const Sql sql(services.data.database(), services.prompt, parent);
    if (auto rows = sql.select(QStringLiteral("select * from tb_identinfo where machineno = coalesce(?, '')"),
                               {session.machineNo()});
        rows && rows->next())
        return {rows->value(QStringLiteral("taxreg")).toString(), rows->value(QStringLiteral("corpname")).toString()};
    const UserInfoResult card = services.device.readUserInfo();
    if (card.failed())
        return {};
    return {card.info.taxNumber.trimmed(), card.info.userName.trimmed()};
}

bool PrintInvoice(AppServices& services, Session& session, QWidget* parent, InvoiceForm form,
                  const PrintedInvoice& invoice)
{
    // Read at every job, so that a layout saved in the designer meanwhile is the one used.
    const invlayout::LayoutLookup layout = invlayout::readDefaultLayout(services.data.database());
    if (layout.failed()) {
        services.prompt.error(parent, QStringLiteral("数据库连接错误！"));
        return false;
    }
    // Without a default layout every position would be 0 and the paper size unknown: the values would pile up in
    // the form's corner and spoil it. Both forms refuse, and the operator can set a layout first.
    if (!layout.layout) {
        services.prompt.error(parent, QStringLiteral("没有设置发票格式"));
        return false;
    }
    const Seller seller = ReadSeller(services, session, parent);
    if (!services.printing.requirePrinter(parent, QStringLiteral("确认安装打印机!")))
        return false;

    PrinterResult printer = services.printing.makePrinter(QStringLiteral("发票%1").arg(invoice.invoiceNo), parent,
                                                          PrinterChoice::Default, PrintUse::Invoice);
    if (!printer.ready()) {
        if (printer.status == PrinterResult::Status::NoPrinter)
            services.prompt.error(parent, QStringLiteral("确认安装打印机!"));
        else if (printer.status == PrinterResult::Status::Failed)
            services.prompt.error(parent, printer.message);
        return false;
    }
    if (const auto error =
            invlayout::printInvoice(*printer.printer, *layout.layout, printValues(session, form, invoice, seller))) {
        services.prompt.error(parent, *error);
        return false;
    }
    return true;
}

} // namespace talvane
