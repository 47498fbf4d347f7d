// SPDX-License-Identifier: MIT
#pragma once

#include "core/device_facade.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>

class QWidget;

namespace talvane {

struct AppServices;
class Session;

// The tax declaration: the device closes its period up to an end date and writes the declaration onto the user
// card (and, card after card, its details onto detail cards), or records it for the removable disk, whose detail
// data the detail dialog "申报明细" (Form2) then exports. Later the tax office's completion mark is written back.
//
// Card changes are a dialogue with the device: each answer of change_cardCmd asks for another card, for the
// operator's word on overwriting an earlier declaration, or ends the write. Wherever the operator is asked for
// another card he may also stop: the write ends with stop_sendCmd, the declaration stays pending on the device
// and a later declaration offers it again.
class DeclarationFlow {
  public:
    enum class Kind { NaturalMonth, Normal };

    DeclarationFlow(AppServices& services, Session& session, QWidget* parent);

    // "自然月申报" and "正常申报" (the menu's guards have passed); true when the declaration was written.
    bool declare(Kind kind);
    // "回写标志": tax_endCmd, then the local declaration flag goes back to "0"; true when both were done.
    bool writeBackTaxPaid();

  private:
    // What the card dialogue does next.
    enum class Step { ChangeCard, AskForCard, AskOverwrite, Stop, End };

    std::optional<QString> naturalMonthEndDate();
    std::optional<QString> normalEndDate();
    // The pending declaration's end date when one is pending and the operator takes it up; `stop` when he does
    // not, or the device could not tell.
    struct Pending {
        bool stop = false;
        std::optional<QString> endDate;
    };
    Pending askPending();
    std::optional<QDate> lastInvoicingDate();
    bool declareUntil(const QString& endDate);
    // The card dialogue from `step` on, in the detail-card loop (detail = true) or the card-change loop.
    void cardDialogue(Step step, bool detail);
    Step afterCardChange(const DeviceResult<ChangeCardOutcome>& changed, bool& detail);
    Step afterOverwriteQuestion(bool& detail);
    void stopWriting();

    void busy(bool on);
    void say(const QString& text);   // the message window
    void plain(const QString& text); // a plain message box
    void deviceFailed(const DeviceReply& reply, bool inMessageWindow = false);

    AppServices& services_;
    Session& session_;
    QPointer<QWidget> parent_;
    Kind kind_ = Kind::Normal;
    bool declared_ = false;
};

// The card dialogue's own texts: the request for another card, which offers to stop, and the word after stopping.
inline constexpr const char16_t* kAskForCard = u"卡已满，请换卡!\n换好卡后按“是”继续申报，按“否”停止申报。";
inline constexpr const char16_t* kStopped = u"申报已停止，未写完的申报可重新申报。";

} // namespace talvane
