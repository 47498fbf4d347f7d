// SPDX-License-Identifier: MIT
#pragma once

#include "core/sql.h"
#include "invoice.h"
#include "invoice_printer.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace talvane {

struct AppServices;
class Session;

enum class CommitOutcome {
    Stored,        // issued, stored and printed
    StageFailed,   // the staged copy could not be written: nothing issued, the database error (or the missing machine
                   // number) has been shown
    StoreFailed,   // issued and printed; the permanent write failed, so the staged copy is kept for the recovery
    NumberChanged, // the device's current number is no longer the form's: nothing issued, nothing shown
    Refused,       // the device did not issue it, or a return would reverse another invoice than the chosen one; the
                   // message has been shown
};

// What commit() gives back: its outcome, and the invoice as the device sealed it (the device's time of issue,
// tax-control code, machine number and seller) when the outcome is Stored or StoreFailed.
struct CommitResult {
    CommitOutcome outcome;
    Invoice sealed;
};

enum class RecoveryOutcome {
    Nothing,       // no staged invoice
    Discarded,     // the staged invoice was never issued (its number is still the current one)
    AlreadyStored, // the staged invoice was stored before but not printed; the staged copy is dropped, the operator is
                   // told and it prints
    Stored,        // an issued invoice that an earlier run did not store is stored now; the operator is told, and it
                   // prints unless that run printed it
    Failed,        // the database refused; the staged copy stays for the next try
    Unresolved,    // the device could not tell whether it sealed the staged invoice: it stays staged, the operator
                   // has been told, and no further invoice may be issued until it is resolved
};

// The steps of a commit, in order; InvoiceCommit::afterStep is called after each.
enum class CommitStep {
    Staged,         // the staged copy is written
    DeviceCalled,   // the device sealed the invoice (its tax-control code is not yet in the staged copy)
    Stored,         // the permanent rows are written, inside the uncommitted transaction that empties the staging
    StagingEmptied, // that transaction is committed: the invoice is stored and the staged copy gone
    Printed,        // the print job is written
};

// Whether "开票" may go on to a new invoice after this recovery.
inline bool RecoveryAllowsIssuing(RecoveryOutcome outcome)
{
    return outcome != RecoveryOutcome::Failed && outcome != RecoveryOutcome::Unresolved;
}

// Turns an accepted issuing form into a sealed, stored and printed invoice.
//
// An invoice lives through: staged (tb_billtemp and its two line tables) -> issued by the device -> stored in
// tb_bill, tb_bill_item, tb_bill_shop, with the staging emptied in the same transaction -> printed. No staged
// invoice without a machine number: issuing and voiding are refused with a message. A run that stops after the
// device call
// leaves the staged copy, which recover() stores before the next invoice. Whether the device sealed a staged
// invoice is asked of the device, never taken from the form: a line cut in the middle of the answer leaves the
// device past a number that the library reported as failed. What only the device's answer holds (the
// tax-control code, the date of issue) is read back from the device's record of the invoice. Counters sharing one
// database stage into the same tables: every staged row carries the session's machine number, and the recovery and
// the emptying of the staging touch only the rows of this counter's. Every value is bound;
// money is held exactly (prices to four decimals and stored in fen, amounts in fen, the shop quantity in millionths).
class InvoiceCommit {
  public:
    InvoiceCommit(AppServices& services, Session& session, QWidget* parent);

    // A void has no lines. Its row (tb_bill's columns in order) is staged before the device voids the number and
    // stored with the staging emptied after, so that a lost answer or a stop in between is settled by recover()
    // from the device's record of the number, like an invoice.
    bool stageVoid(const QVariantList& row);
    bool storeVoid(const QVariantList& row);

    // Shown before the print job of a stored invoice, so that the operator loads the paper first; empty: none.
    QString loadPaperNotice;

    // Called after each step of commit(); a test stops the program there to prove the recovery.
    std::function<void(CommitStep)> afterStep;

    // Resolves what an earlier run left staged, asking the device whether it sealed it. The form's number is not
    // consulted (it may be one the device has used meanwhile); the overload is kept for its callers. A sealed
    // invoice stored now is named to the operator and printed, unless the earlier run printed it.
    RecoveryOutcome recover();
    RecoveryOutcome recover(const QString& formInvoiceNo);
    CommitResult commit(const Invoice& invoice);
    // Training mode: no device, no staging; the device's fields become runs of "*", the invoice is stored and
    // printed and the training counter advances. Returns the invoice as stored and printed.
    Invoice trainingCommit(const Invoice& invoice);

    // The steps, for the recovery tests: stage, store permanently, empty the staging tables.
    bool stage(const Invoice& invoice);
    bool store(const Invoice& invoice);
    bool emptyStaging();

  private:
    // alsoInTransaction runs after the rows, inside their transaction; false rolls everything back.
    bool writeRows(const Sql& sql, const Invoice& invoice, bool staging, bool markReturned,
                   const std::function<bool()>& alsoInTransaction = {});
    bool storeAndEmptyStaging(const Invoice& invoice);
    bool stagingKeyed();
    bool machineKnown();
    bool deleteOwnStaging();
    QVariant machine() const;
    void print(const Invoice& invoice);
    void reached(CommitStep step) const;
    RecoveryOutcome storeStaged(bool returnInvoice, const QString& returnedNo, const QString& returnedCode);
    RecoveryOutcome unresolved(const QString& invoiceNo, const QString& deviceMessage);
    void deliverRecovered(const QString& invoiceNo, const QString& invoiceCode, InvoiceForm form, bool printIt);
    std::optional<Invoice> storedInvoice(const QString& invoiceNo, const QString& invoiceCode, InvoiceForm form);

    AppServices& services_;
    Session& session_;
    QWidget* parent_;
    Sql sql_;
    bool stagingKeyed_ = false;
};

} // namespace talvane
