#include "invoice_printer.h"

namespace talvane {

// The layout-driven print job takes this place; until then nothing prints.
bool PrintInvoice(AppServices&, Session&, QWidget*, InvoiceForm, const PrintedInvoice&) { return false; }

} // namespace talvane
