// SPDX-License-Identifier: MIT
#pragma once

// The device model: what every command family shares. Persistent data lives in DeviceState (typed fields,
// the record arrays and `extra`); what a real device forgets at power-off (the logged-in operator, an
// announced initialisation, a verified PIN, a card write waiting for the next card) lives in Model and is
// lost when devsim ends.
#include "device/device.h"
#include "model/records.h"
#include "model/wire.h"

#include <optional>

namespace devsim::model {

// Status codes the device answers with.
namespace st {
constexpr std::uint8_t kNoUserCard = 4;
constexpr std::uint8_t kNoTaxCard = 5;
constexpr std::uint8_t kNoAdminCard = 6;
constexpr std::uint8_t kWriteUserCard = 11;
constexpr std::uint8_t kBadTaxCard = 13;
constexpr std::uint8_t kBadUserCard = 14;
constexpr std::uint8_t kBadAdminCard = 15;
constexpr std::uint8_t kNotInitialised = 16;
constexpr std::uint8_t kPastLastIssueDate = 17;
constexpr std::uint8_t kSingleLimit = 18;
constexpr std::uint8_t kIssueLimit = 19;
constexpr std::uint8_t kReturnLimit = 20;
constexpr std::uint8_t kMachineMismatch = 21;
constexpr std::uint8_t kPinFailed = 24;
constexpr std::uint8_t kIllegalTaxItem = 25;
constexpr std::uint8_t kDeclareNotBeforeToday = 26;
constexpr std::uint8_t kDeclareBeforeLast = 27;
constexpr std::uint8_t kUserCardLocked = 28;
constexpr std::uint8_t kTaxCardLocked = 29;
constexpr std::uint8_t kAlreadyInitialised = 30;
constexpr std::uint8_t kUsedUp = 35;
constexpr std::uint8_t kOverflow = 38;
constexpr std::uint8_t kCardFull = 40;
constexpr std::uint8_t kNoDistributedRoll = 41;
constexpr std::uint8_t kNoRollsOnCard = 42;
constexpr std::uint8_t kIssueFailed = 44;
constexpr std::uint8_t kAlreadyReturned = 45;
constexpr std::uint8_t kAlreadyVoided = 46;
constexpr std::uint8_t kIllegalCommand = 47;
constexpr std::uint8_t kAdjustTime = 49;
constexpr std::uint8_t kNotFound = 50;
constexpr std::uint8_t kIllegalDate = 54;
constexpr std::uint8_t kMemoryFull = 55;
constexpr std::uint8_t kPinRequested = 56;
constexpr std::uint8_t kCommandLength = 57;
constexpr std::uint8_t kOperatorCode = 58;
constexpr std::uint8_t kOperatorName = 59;
constexpr std::uint8_t kNoOperator = 61;
constexpr std::uint8_t kNotLoggedIn = 62;
constexpr std::uint8_t kNoRight = 63;
constexpr std::uint8_t kDuplicateOperator = 64;
constexpr std::uint8_t kWrongInspectionCard = 66;
constexpr std::uint8_t kInsertDetailCard = 67;
constexpr std::uint8_t kNoDetailData = 69;
constexpr std::uint8_t kPayFirst = 70;
constexpr std::uint8_t kNoCardSpace = 71;
constexpr std::uint8_t kPayAtTaxOffice = 73;
constexpr std::uint8_t kCardTypeMismatch = 88;
constexpr std::uint8_t kTaxpayerMismatch = 89;
constexpr std::uint8_t kDeclaredBefore = 101;
constexpr std::uint8_t kRollExists = 102;
constexpr std::uint8_t kDeclareEndDate = 100;
} // namespace st

// Event classes and results of the event log.
namespace ev {
constexpr int kInit = 1;
constexpr int kClock = 2;
constexpr int kLogin = 3;
constexpr int kAddOperator = 4;
constexpr int kDeleteOperator = 5;
constexpr int kOperatorPassword = 6;
constexpr int kOperatorLevel = 7;
constexpr int kOperatorName = 8;
constexpr int kIssue = 32;
constexpr int kReturn = 33;
constexpr int kVoid = 34;
constexpr int kInspection = 35;
constexpr int kDeclare = 36;
constexpr int kWriteBack = 37;
constexpr int kDistribute = 38;
constexpr int kEnterRoll = 39;
constexpr int kDeleteRoll = 41;
constexpr int kTaxpayerUpdate = 42;

constexpr int kOk = 1;
constexpr int kNoUserCard = 6;
constexpr int kPinError = 17;
constexpr int kIssueError = 51;
constexpr int kLimitError = 52;
constexpr int kDeclareError = 57;
} // namespace ev

struct Login {
    std::uint32_t code = 0;
    std::string name; // GBK hex
    int level = 0;
};

// A write onto cards that the PC drives with the continuation frame (change_cardCmd) and stop_sendCmd.
struct PendingWrite {
    enum class Kind { Declaration, Detail, Inspection, UseInfo };
    Kind kind = Kind::Declaration;
    Date start;
    Date end;
    std::size_t written = 0;       // records written so far (detail and inspection data)
    bool overwriteOffered = false; // the last answer asked whether to overwrite the card's earlier data
    bool overwriteAllowed = false; // the PC answered that question by continuing
};

struct Model {
    std::optional<Login> login;
    bool initAnnounced = false;
    bool pinVerified = false;
    int medium = 0; // 0 card, 1 removable disk
    std::optional<PendingWrite> write;
};

// ---- persistent data ----

nlohmann::json& extra(DeviceState& s);
const nlohmann::json& extra(const DeviceState& s);
std::string textOf(const DeviceState& s, const char* key, const std::string& fallback = "");

Taxpayer taxpayer(const DeviceState& s);
std::vector<TaxItem> taxItems(const DeviceState& s);
const TaxItem* findTaxItem(const std::vector<TaxItem>& items, int no);
std::string deviceKey(const DeviceState& s);

DateTime deviceNow(const Device& d);
// Moves the device clock so that it now reads date hour:minute:00.
void setDeviceTime(Device& d, const Date& date, int hour, int minute);
Date deviceToday(const Device& d);
Date declareStart(const DeviceState& s);
// Index of the declaration awaiting its write-back, if any.
std::optional<std::size_t> pendingDeclaration(const DeviceState& s);

std::vector<Invoice> invoices(const DeviceState& s);
// Totals of the invoices in [from, to] (by issuing date), in the slots of the device's tax items.
Totals totalsOf(const std::vector<Invoice>& all, const std::vector<TaxItem>& items, const Date& from, const Date& to);

// ---- cards ----

enum class Slot { Tax, User, Admin };
// The card kinds: "tax", "user", "detail" (in the user card's reader), "admin" (tax administration /
// inspection card), or anything else for a card the device cannot use.
std::string cardKind(const CardSlot& c);
CardSlot& slot(DeviceState& s, Slot which);
bool cardFlag(const CardSlot& c, const char* flag);
// 0 when the slot holds a usable card of the slot's own kind, else the status the device answers.
std::uint8_t checkTaxCard(const DeviceState& s);
std::uint8_t checkUserCard(const DeviceState& s);
std::uint8_t checkAdminCard(const DeviceState& s);
// Free records on a card with a capacity; a card marked full has none.
std::size_t cardSpace(const CardSlot& c);

// ---- replies and log ----

Reply refuse(Device& d, std::uint8_t status, int eventClass = 0, int eventResult = 0, const Model* m = nullptr);
Reply okCommitted(Device& d, const Bytes& data = {});
void logEvent(Device& d, const Model& m, int eventClass, int result = ev::kOk);

} // namespace devsim::model
