// SPDX-License-Identifier: MIT
#pragma once

#include "core/seller.h"
#include "invoice.h"
#include "layout/invoice_print_job.h"

#include <QString>

class QWidget;

namespace talvane {

struct AppServices;
class Session;

// The invoice, sealed, training or recovered, as it goes onto the paper form. The normal form prints a line
// without a quantity with its name and amount only, and the payee box it shows; the itemized form, which has no
// payee box, prints the seller's name.
invlayout::InvoicePrint PrintedForm(const Invoice& invoice, bool training, const Seller& seller);

// Prints the invoice onto the pre-printed form at the positions of the default print layout, on the current
// printer (or into the print folder). Returns false when nothing was printed; the operator has been told why.
bool PrintInvoice(AppServices& services, Session& session, QWidget* parent, const Invoice& invoice);

} // namespace talvane
