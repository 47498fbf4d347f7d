// SPDX-License-Identifier: MIT
#include "invoice_printer.h"

#include "core/app_services.h"
#include "core/data_module.h"
#include "core/prompt_service.h"
#include "core/session.h"
#include "layout/invoice_print_job.h"
#include "layout/layout_store.h"
#include "printing/print_service.h"

namespace talvane {

invlayout::InvoicePrint PrintedForm(const Invoice& invoice, bool training, const Seller& seller)
{
    // The normal form is the only one that drops the quantity columns; every other form takes the
    // itemized kind and prints all five columns.
    const bool normal = invoice.form == InvoiceForm::Normal;
    invlayout::InvoicePrint print;
    print.kind = normal ? invlayout::InvoiceKind::Normal : invlayout::InvoiceKind::Itemized;
    print.training = training;
    print.returnInvoice = invoice.isReturn();
    print.payer = invoice.payer;
    print.issueTime = invoice.issueTime;
    print.sellerTaxNo = seller.taxNo;
    print.waterCode = invoice.waterCode;
    print.machineNo = invoice.machineNo;
    print.invoiceNo = invoice.number;
    print.capitals = invoice.capitals();
    print.sum = invoice.totalText();
    print.operatorName = invoice.operatorName;
    print.sellerName = normal ? invoice.payee : seller.name;
    for (const InvoiceLine& line : invoice.lines) {
        // A line counts as having a quantity only when one is set and its digits are not zero.
        const bool counted = line.quantity && line.quantity->digits != 0;
        // On the normal form a line without a quantity keeps its name and amount, with empty
        // quantity, unit and price columns.
        if (normal && !counted)
            print.lines.push_back({line.name, QString(), QString(), QString(), line.amountText()});
        else
            print.lines.push_back({line.name, line.quantityText(), line.unit, line.priceText(), line.amountText()});
    }
    return print;
}

bool PrintInvoice(AppServices& services, Session& session, QWidget* parent, const Invoice& invoice)
{
    // Read at every job, so that a layout saved in the designer meanwhile is the one used.
    const invlayout::LayoutLookup layout = invlayout::readDefaultLayout(services.data.database());
    // A failed lookup is a database fault, reported apart from a database that simply has no
    // default layout.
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
    // The seller is read before the printer is checked, so it is at hand when the form is built.
    const Seller seller = ReadSeller(services, session, parent);
    if (!services.printing.requirePrinter(parent, QStringLiteral("确认安装打印机!")))
        return false;

    // The print job is titled 发票 followed by the invoice number.
    PrinterResult printer = services.printing.makePrinter(QStringLiteral("发票%1").arg(invoice.number), parent,
                                                          PrinterChoice::Default, PrintUse::Invoice);
    // Only NoPrinter and Failed show a message here; any other status that is not ready returns
    // false without one.
    if (!printer.ready()) {
        if (printer.status == PrinterResult::Status::NoPrinter)
            services.prompt.error(parent, QStringLiteral("确认安装打印机!"));
        else if (printer.status == PrinterResult::Status::Failed)
            services.prompt.error(parent, printer.message);
        return false;
    }
    // printInvoice yields an error text only on failure; its presence alone decides the result.
    if (const auto error = invlayout::printInvoice(*printer.printer, *layout.layout,
                                                   PrintedForm(invoice, session.training(), seller))) {
        services.prompt.error(parent, *error);
        return false;
    }
    return true;
}

} // namespace talvane
