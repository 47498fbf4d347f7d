// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <vector>

class QWidget;

namespace talvane {

struct AppServices;
class Session;

// One item line of a printed invoice, the texts as the issuing form shows them.
struct PrintedItem {
    QString name;
    QString quantity;
    QString unit;
    QString price;
    QString amount;
};

// One invoice as the issuing form holds it once the device has confirmed it (or, in training mode, once it is
// stored).
struct PrintedInvoice {
    QString payer;
    QString issueTime; // the device's time of issue; its first ten characters print
    QString waterCode; // the tax-control code as the device gave it
    QString machineNo;
    QString invoiceNo; // the machine-printed number
    QString capitals;  // the total in capital numerals
    QString sum;       // the total as "0.00"
    QString operatorName;
    QString sellerName;             // the payee box of the normal form; empty for the itemized form
    std::vector<PrintedItem> items; // the used lines, in line order
    bool returnInvoice = false;
};

// The seller as the invoice names it: the taxpayer row, or, when there is none, the user card through the device.
// A device that does not answer leaves both empty; in training mode both stay empty and the device is not asked.
struct Seller {
    QString taxNo;
    QString name;
};
Seller ReadSeller(AppServices& services, const Session& session, QWidget* parent);

// The two issuing forms print the same job with a few differences in the item lines and the totals.
enum class InvoiceForm { Normal, Itemized };

// Prints the invoice onto the pre-printed form at the positions of the default print layout, on the current
// printer (or into the print folder). Returns false when nothing was printed; the operator has been told why.
bool PrintInvoice(AppServices& services, Session& session, QWidget* parent, InvoiceForm form,
                  const PrintedInvoice& invoice);

} // namespace talvane
