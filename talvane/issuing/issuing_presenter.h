// SPDX-License-Identifier: MIT
#pragma once

#include "invoice.h"

#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace talvane {

struct AppServices;
class Session;

// One item line as the clerk typed it into a form.
struct TypedLine {
    QString name;
    QString quantity;
    QString unit;
    QString price;
    QString amount;
    QString taxItem;
    QString productNo;
};

// Turns a typed line into an invoice line: the one place where a typed quantity, price and amount become exact
// values. Empty fields are none (quantity, price) or 0 (amount); a field that is no number gives nothing.
std::optional<InvoiceLine> EntryLine(const TypedLine& typed);

// The issuing work both forms share, with no widgets of its own: it reads what an invoice needs from the device
// and the database (number, code, seller, time), builds the invoice from what the clerk typed, and issues it
// through the commit (or the training commit). The forms show invoice() and pass on what the clerk types; every
// message goes through the prompt service to the form given as the view. Plain C++, so that it is driven and
// tested without a window.
class IssuingPresenter {
  public:
    IssuingPresenter(AppServices& services, Session& session, InvoiceForm form, QWidget* view);

    const Invoice& invoice() const { return invoice_; }

    // The device's current number and its roll's code (in training mode the training counter's); false after the
    // device's message, or "发票已经用完" when the training invoices are used up. A code the device did not give
    // is told and left empty.
    bool prepareNumber();
    // The seller from this counter's taxpayer row (or the user card); false when neither names one.
    bool prepareSeller();
    // The device's time of day; false after the device's message.
    bool prepareTime();
    // The operator of the session.
    void prepareOperator();
    // The session's machine number, before the device names it in its sealing answer.
    void prepareMachineNo();

    // Forgets the last invoice's values and lines; the form and a return's returned invoice stay.
    void startNext();
    void setReturn(const QString& returnedNo, const QString& returnedCode);
    void setPayer(const QString& payer) { invoice_.payer = payer; }
    void setPaymode(const QString& paymode) { invoice_.paymode = paymode; }
    // The lines to issue; false (nothing changed) when a line holds a field that is no number.
    bool setLines(const std::vector<TypedLine>& typed);

    // Shown before a stored invoice prints (the itemized form asks for the paper there).
    void setLoadPaperNotice(const QString& notice) { loadPaperNotice_ = notice; }

    enum class IssueOutcome {
        Issued,        // sealed (or, in training, stored), printed; invoice() is the issued invoice
        NotStored,     // sealed and printed, the permanent rows to be stored by the next recovery
        NumberChanged, // nothing issued; the number has been read again
        Stopped,       // nothing issued; the operator has been told why
    };
    // Settles what an earlier run left staged, then issues invoice(). Outside training the new invoice gets the
    // device's current number when the recovery found an earlier invoice, since that may have used the number.
    IssueOutcome issue();

  private:
    AppServices& services_;
    Session& session_;
    QWidget* view_;
    Invoice invoice_;
    QString loadPaperNotice_;
};

} // namespace talvane
