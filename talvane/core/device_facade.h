// SPDX-License-Identifier: MIT
#pragma once

// The device facade: the one way the program talks to the tax-control device.
//
// Two virtual calls carry everything. exchange() runs one library command, named by its export
// ("get_machine_infCmd"), with its text, record and integer arguments, and hands back the library's result, the
// message buffer and the command's output buffers. readElement() reads one value of the library's result store
// through the getter of one family. Every other method is a non-virtual wrapper over these two, so a test fake
// scripts the device in one place and the wrappers run unchanged against the fake and against the library.
//
// Adding a command, always the same way:
//  1. Its export and argument kinds go into the shape table (device_facade.cpp), its library call into
//     VarnoxDevice's table (varnox_device.cpp); a test checks that the two tables agree.
//  2. Its results get names. A command that answers 1 or 0 returns a CommandResult. A command whose results
//     2..6 stand for device statuses gets an enum of its own, numbered as the library numbers the results,
//     starting with the failure (0) and ending in `Last`:
//         enum class StopSendOutcome : int32_t { Failed, Done, CardFull, Last = CardFull };
//     A result beyond Last reads as the failure.
//  3. The wrapper takes the program's types (QDate, QTime, QString), builds the export's texts, and returns
//     `resultOf<DeviceResult<StopSendOutcome>>(exchange(...))`. Values the command leaves in the result store or
//     in its output buffers go into a struct derived from DeviceResult (see MachineInfoResult).
// Windows decide on the named outcome and show reply.text(n) on a failure; they never compare raw result codes.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace talvane {

// The result of one device command: the library's 32-bit result and the GBK text of its message buffer.
struct DeviceReply {
    int32_t code = 0;
    QByteArray message;

    // The first `bytes` bytes of the message buffer as the operator sees them, trailing blanks removed.
    QString text(qsizetype bytes) const;
};

// An argument of a library command: a text (handed over in GBK), a record the caller laid out byte by byte, or
// an integer.
using DeviceArg = std::variant<QString, QByteArray, int32_t>;

// What one library command gave back.
struct DeviceExchange {
    int32_t code = 0;
    QByteArray message;              // GBK, up to its terminator
    std::vector<QByteArray> outputs; // the command's output buffers, in argument order, as the library left them

    DeviceReply reply() const { return DeviceReply{code, message}; }
    // Output buffer i up to its first zero byte, at most maxBytes of it (all of it when negative).
    QString outputText(std::size_t i, qsizetype maxBytes = -1) const;
};

// The arguments and output buffers of one library export, as exchange() takes and returns them.
struct DeviceCommandShape {
    const char* name;
    const char* args; // one letter per argument: 't' text, 'r' record, 'i' integer
    int outputs;      // number of output buffers
};

// Every command export of the library; null for a name it does not have.
std::span<const DeviceCommandShape> deviceCommandShapes();
const DeviceCommandShape* deviceCommandShape(const QString& command);
// True when the arguments have the kinds, in order, that the export takes.
bool fitsShape(const DeviceCommandShape& shape, const std::vector<DeviceArg>& args);

// Families of element getters reading the library's result store.
enum class ElementFamily {
    MachineInfo,   // get_machine_inf_element
    UserInfo,      // get_user_inf_element
    TaxInfo,       // get_tax_inf_element
    DeliverInv,    // get_deliver_inv_inf_element
    CardInv,       // get_card_inv_inf_element
    InvVol,        // get_inv_vol_inf_element
    IssuedInvoice, // get_make_normal_invoice_returnData_element
    DeclareData,   // get_declare_data_element
    InvdataNumber, // get_invdata_number_element
    InvdataTime,   // get_invdata_time_element
    DiaryData,     // get_diary_data_element
    Affair,        // Get_Affair_Element
    UsrLogin,      // Get_UsrLogin_Element
    UsrInfo,       // Get_UsrInfo_Element
    UsbInv,        // getUsbinvInfo_elemnt (the key is the whole key)
};

// The getter export of a family, for messages.
const char* elementGetterName(ElementFamily family);

// The outcome of a command, with the library's result and message.
template <typename Outcome> struct DeviceResult {
    using OutcomeType = Outcome;

    Outcome outcome{};
    DeviceReply reply;

    bool is(Outcome o) const { return outcome == o; }
    // The device refused the command or could not be reached; reply.text(n) tells the operator why.
    bool failed() const { return outcome == Outcome{}; }
};

template <typename Outcome> Outcome outcomeOf(int32_t code)
{
    return code >= 0 && code <= static_cast<int32_t>(Outcome::Last) ? static_cast<Outcome>(code) : Outcome{};
}

template <typename Result> Result resultOf(const DeviceExchange& exchange)
{
    Result result;
    result.outcome = outcomeOf<typename Result::OutcomeType>(exchange.code);
    result.reply = exchange.reply();
    return result;
}

// Commands that answer 1 or 0.
enum class CommandOutcome : int32_t { Failed, Done, Last = Done };
using CommandResult = DeviceResult<CommandOutcome>;

// get_device_stateCmd: the state the device is in; NotReached when the command failed to reach the device or
// the device refused it, which is no state of the device at all.
enum class DeviceState : int32_t {
    NotReached,
    SelfCheck,      // not initialised
    InvoicesUsedUp, // no entered roll has a number left
    Locked,
    Normal,
    Unknown,    // a state byte the library does not know
    NoOperator, // nobody logged in
    Last = NoOperator,
};
struct DeviceStateResult : DeviceResult<DeviceState> {
    QString text; // the device's name of the state, e.g. "正常状态"
    bool reached() const { return outcome != DeviceState::NotReached; }
};

// send_current_invCmd.
enum class CurrentInvoiceOutcome : int32_t { Failed, Ready, UsedUp, Last = UsedUp };
struct CurrentInvoiceResult : DeviceResult<CurrentInvoiceOutcome> {
    QString invoiceNo; // eight digits, when Ready
};

// verify_pinCmd.
enum class VerifyPinOutcome : int32_t { Failed, Accepted, CardFull, Last = CardFull };
// input_invoice_infCmd: the invoice use of a period written to the card.
enum class InvoiceInfoOutcome : int32_t { Failed, Written, CardFull, PinNeeded, Last = PinNeeded };
// tax_declareCmd and InvMxinPut.
enum class DeclareOutcome : int32_t {
    Failed,
    Done,
    CardFull,         // change the card, then change_cardCmd
    InsertDetailCard, // "请插入明细卡"
    PinNeeded,
    OverwriteAsked, // the card holds an earlier declaration: ask whether to overwrite it
    Last = OverwriteAsked,
};
// change_cardCmd.
enum class ChangeCardOutcome : int32_t {
    Failed,
    Done,
    CardFull,
    PinNeeded,
    OverwriteAsked,
    UserCardWriteError, // "写用户卡错误"
    Last = UserCardWriteError,
};
// stop_sendCmd.
enum class StopSendOutcome : int32_t { Failed, Done, CardFull, Last = CardFull };
// check_dataCmd: inspection data written to the inspection card.
enum class InspectionOutcome : int32_t {
    Failed,
    Done,
    CardFull,
    PinNeeded,
    NoSpaceOnCard, // "卡无可写空间.请换卡重新稽查"
    Last = NoSpaceOnCard,
};
// adjust_timeCmd.
enum class AdjustTimeOutcome : int32_t { Failed, Done, PinNeeded, Last = PinNeeded };

struct MachineInfo {
    QString machineNo; // 16 hexadecimal digits
    QString manufactureDate;
    QString hardEdition;
    QString softEdition;
};
struct MachineInfoResult : CommandResult {
    MachineInfo info;
};

// The taxpayer's data on the user card. Amounts stay the device's decimal texts ("10000.00").
struct UserCardInfo {
    QString cardSerial;
    QString userPin; // as the device gives it, not trimmed
    QString startUseDate;
    QString endUseDate;
    QString userName;
    QString userCode;
    QString taxNumber;
    QString managerCode;
    QString declareMode;
    QString declareStartDate; // decstddate
    QString invoiceSendDate;  // invsenddate
    QString endMakeDate;
    QString invMaxMoney;
    QString maxInvTaxMoney;
    QString maxRetTaxMoney;
};
struct UserInfoResult : CommandResult {
    UserCardInfo info;
};

struct TaxItem {
    QString number;
    QString code;
    QString rate; // the library's text of the rate in percent, "17.00"
    QString chineseName;
    QString englishName;
};
struct TaxInfoResult : CommandResult {
    bool countRead = false; // false when the command worked but the library had no item count
    QList<TaxItem> items;
    QStringList missing; // the keys of item values the library did not have ("taxRateNo2")
};

struct InvoiceRoll {
    QString invoiceCode;
    QString startNo;
    QString endNo;
};
// send_deliver_invCmd: the rolls the device took from the user card and has not entered yet.
struct DeliverInvResult : CommandResult {
    bool countRead = false; // false when the command worked but the library had no roll count
    QList<InvoiceRoll> rolls;
    QStringList missing; // the keys of roll values the library did not have ("endInvNo2")
};

// get_timeCmd: the device clock as the library writes it, "yyyy-mm-dd hh:mm".
struct DeviceTimeResult : CommandResult {
    QString time;
};
// Get_invCode: the invoice code of the current roll.
struct InvoiceCodeResult : CommandResult {
    QString invoiceCode;
};
// What the device assigned to an invoice it issued, each value as read into a 50-byte buffer, blanks kept.
struct IssuedInvoice {
    QString userName;
    QString machineNo;
    QString userCode;
    QString waterCode;
};
struct IssuedInvoiceResult : CommandResult {
    IssuedInvoice issued;
};
// Get_watercode: the tax-control code of the invoice issued or voided last.
struct WaterCodeResult : CommandResult {
    QString waterCode;
};

// Inspection: the device clock with seconds, and the self-test report.
// Get_AllTime: the device clock as "yyyy-mm-dd hh:mm:ss".
struct AllTimeResult : CommandResult {
    QString time;
};
// Get_CheckInfo: one line of the self-test report; Failed when the device sent nothing within its wait.
struct CheckInfoResult : CommandResult {
    QString line;
};
// Declaration detail delivery: the pending declaration and the detail data the device hands out for the
// removable disk.
// getDeclareEndDate: whether a declaration is pending and its end date as the device's text ("yyyy-mm-dd").
struct PendingDeclarationResult : CommandResult {
    bool pending = false;
    QString endDate;
};
// Get_Declare_Start: the start of the declaration period as the device's text.
struct DeclareStartResult : CommandResult {
    QString startDate;
};
// get_diary_dataCmd_usb / get_diary_data_npCmd_usb: one raw daily-total record of 192 bytes.
struct DiaryPacketResult : CommandResult {
    QByteArray record;        // exactly 192 bytes, zero-padded
    bool moreFollows = false; // "packetFlag" above 0
};
// getUsbinvInfo / getUsbinvInfo_Np: one packet of raw detail data.
struct DiskDetailResult : CommandResult {
    std::optional<int> recordCount; // "usb_recordNumber", first packet only; 0 when it is no number
    bool moreFollows = false;       // "usb_packetFlag" is 1
    QByteArray data;                // the "usb_datalen" bytes of the packet
};

// get_card_inv_infCmd: the segments of invoice rolls still on the user card. A value the library did not have
// stays empty and is named in `missing` ("startInvNo2").
struct CardSegment {
    QString invoiceCode;
    QString startNo;
    QString endNo;
    QString reels; // the number of rolls in the segment
};
struct CardSegmentsResult : CommandResult {
    bool countRead = false; // false when the command worked but the library had no segment count
    QList<CardSegment> segments;
    QStringList missing;
};
// get_inv_vol_infCmd: the use of the roll that holds a number. Counts are decimal texts, amounts the device's
// "0.00" texts, dates "yyyy-mm-dd"; a value the library did not have stays empty and its key is in `missing`.
struct RollUsage {
    QString invoiceCode;
    QString startNo;
    QString endNo;
    QString issued;   // invNums
    QString returned; // reInvNums
    QString voided;   // invalid
    QString amount;
    QString returnedAmount; // reAmount
    QString firstUse;       // startTime
    QString lastUse;        // endTime
};
struct RollUsageResult : CommandResult {
    RollUsage usage;
    QStringList missing;
};

// get_invdata_numberCmd and its continuation: the device's own record of the invoices in a number range.
struct InvoiceDataRecord {
    QString issueDate;     // "yyyy-mm-dd"
    QString invoiceNo;     // eight digits
    int kind = 0;          // 1 normal, 2 return, 3 void
    QString amount;        // "0.00"
    QString waterCode;     // the tax-control code, 20 digits
    QString formerInvoice; // the number of the invoice a return reverses
};
struct InvoiceDataResult : CommandResult {
    QList<InvoiceDataRecord> records; // every packet's records, in the device's order
};

// Every window reaches the device through this interface. The real one calls varnox; tests script another.
class DeviceFacade {
  public:
    virtual ~DeviceFacade() = default;

    // Runs one library command; `command` is the export's name, args its arguments after the message buffer
    // (in the export's order, the message buffer left out), and the result carries its output buffers.
    virtual DeviceExchange exchange(const QString& command, const std::vector<DeviceArg>& args) = 0;
    // The value the family's getter finds for the key (GBK, at most bufferBytes bytes of it); none when the
    // getter does not find it.
    virtual std::optional<QByteArray> readElement(ElementFamily family, const QString& key, int bufferBytes) = 0;

    // Device and setup.
    CommandResult goOnline(const QString& port);
    // The device keeps at most 9 bytes of the operator text; the rest is cut on a character boundary.
    CommandResult enterOperator(const QString& operatorName);
    CommandResult beginInit();
    CommandResult initDevice();
    DeviceStateResult readDeviceState();
    MachineInfoResult readMachineInfo();
    // The machine number the library kept from its last machine-information read (at connection), without asking
    // the device again; empty when it has none.
    QString storedMachineNo();
    UserInfoResult readUserInfo();
    // update_user_infCmd: the device takes the taxpayer data of the user card inserted now.
    CommandResult updateUserInfo();
    TaxInfoResult readTaxInfo();
    DeviceResult<VerifyPinOutcome> verifyPin(const QString& pin);
    DeviceTimeResult readDeviceTime();
    // set_timeCmd with the date as "yyyy-mm-dd" and the time as "hh:mm".
    CommandResult setDeviceTime(const QDate& date, const QTime& time);

    // Invoice stock.
    CommandResult deliverInvoices();
    DeliverInvResult readDeliveredRolls();
    // Enters roll k (1-based) of the list that readDeliveredRolls read last.
    CommandResult inputInvoiceRoll(int k);
    DeviceResult<InvoiceInfoOutcome> writeInvoiceInfo(const QDate& start, const QDate& end);
    CurrentInvoiceResult readCurrentInvoice();
    InvoiceCodeResult readInvoiceCode();

    // Invoice issuing.
    // IsOk_current_inv: Done when the number is the device's current invoice number.
    CommandResult checkCurrentInvoice(const QString& invoiceNo);
    // make_normal_invoiceCmd_fuhe or make_return_invoiceCmd_fuhe with the laid-out invoice record; on success the
    // values the device assigned are read back.
    IssuedInvoiceResult issueInvoice(const QByteArray& record, bool returnInvoice);
    // abolish_invoiceCmd: voids the number readCurrentInvoice reported last.
    CommandResult voidInvoice();
    WaterCodeResult readWaterCode();

    // Declarations and inspection.
    DeviceResult<DeclareOutcome> declareTax(const QDate& end);
    DeviceResult<DeclareOutcome> writeDeclareDetails(const QDate& date);
    DeviceResult<ChangeCardOutcome> changeCard();
    DeviceResult<StopSendOutcome> stopSend();
    DeviceResult<InspectionOutcome> writeInspectionData(const QDate& start, const QDate& end);
    DeviceResult<AdjustTimeOutcome> adjustTime(const QTime& time);

    // Inspection: the clock with seconds and the self-test. Machine_Check starts the test; the device then sends
    // its report a line at a time, each read by readCheckInfo, which waits up to 3 seconds for it.
    AllTimeResult readAllTime();
    CommandResult startSelfCheck();
    CheckInfoResult readCheckInfo();
    // Declaration detail delivery.
    PendingDeclarationResult readPendingDeclaration();
    DeclareStartResult readDeclareStart();
    // InvMxinPut with the pending declaration's end date as the device gave it.
    DeviceResult<DeclareOutcome> writeDeclareDetails(const QString& endDate);
    DiaryPacketResult readDiaryPacket(const QString& start, const QString& end);
    DiaryPacketResult readNextDiaryPacket();
    DiskDetailResult readDiskDetails(const QString& endDate);
    DiskDetailResult readNextDiskDetails();

    // Invoice stock on the user card and roll use.
    CardSegmentsResult readCardSegments();
    // delete_cardinv_infCmd: deletes the distributed roll (or else the card segment) with this code, as 20
    // lower-case hexadecimal digits, and this number range, as decimal texts.
    CommandResult deleteInvoiceRoll(const QString& invoiceCode, const QString& startNo, const QString& endNo);
    // The summary of the roll that holds the number (a decimal text); Failed also when the device's answer was
    // not a whole summary.
    RollUsageResult readRollUsage(const QString& invoiceNo);

    // Read-out of issued invoices by number. Reads every continuation packet; a continuation that fails makes
    // the whole read-out fail, so a caller never decides on half a list.
    InvoiceDataResult readInvoicesByNumber(const QString& firstNo, const QString& lastNo);

    // Tax declaration: the medium of the next declaration, the declaration with an end date the device gave
    // (a pending declaration's), and the write-back of the tax office's completion mark.
    enum class DeclarationMedium : int32_t { Card = 0, RemovableDisk = 1 };
    // Choice_Device.
    CommandResult chooseMedium(DeclarationMedium medium);
    // tax_declareCmd with the end date as the text the device gave ("yyyy-mm-dd", blanks after it kept).
    DeviceResult<DeclareOutcome> declareTax(const QString& endDate);
    // tax_endCmd: closes the pending declaration once the user card carries the tax office's mark.
    CommandResult writeBackTaxPaid();

  private:
    // The whole value of a key; none when the getter does not find it.
    std::optional<QString> find(ElementFamily family, const QString& key);
    // The value of a key as a text, trailing blanks removed unless asked to keep them; empty when not found.
    QString value(ElementFamily family, const QString& key, bool keepBlanks = false);
    // The value of field + record, trimmed; empty, with its key added to `missing`, when not found.
    QString found(ElementFamily family, const char* field, int record, QStringList& missing);
};

} // namespace talvane

namespace talvane {

// ---- Data upload read-outs (device_facade_upload.cpp) ----
// Daily totals, declaration records and invoice records come in packets: the first command, then one
// continuation per further packet. These wrappers run one packet at a time, so that a window can store each
// packet, show its progress and stop cleanly between packets. After each packet the family's getter
// (uploadFamily) holds "recordNumber", "packetFlag" and the keys of the packet's records.
enum class UploadSet {
    DailyTotals,      // get_diary_dataCmd, start and end date
    Declarations,     // get_declare_dataCmd, one date
    InvoicesByNumber, // get_invdata_numberCmd, first and last invoice number
    InvoicesByDate,   // get_invdata_timeCmd, start and end date
};
ElementFamily uploadFamily(UploadSet set);
// The first packet. Dates are "yyyy-mm-dd", numbers decimal texts; a declaration read-out uses `from` only.
CommandResult startUpload(DeviceFacade& device, UploadSet set, const QString& from, const QString& to);
// The next packet, after a packet whose "packetFlag" was not 0.
CommandResult nextUploadPacket(DeviceFacade& device, UploadSet set);
// The current packet's "recordNumber" and "packetFlag"; none when the library did not store it or it is no
// number.
std::optional<int> uploadRecordCount(DeviceFacade& device, UploadSet set);
std::optional<int> uploadPacketFlag(DeviceFacade& device, UploadSet set);
// The value of a key as the library's getter puts it into a buffer of bufferBytes (cut there, a split GBK character
// dropped); none when the getter does not find it.
std::optional<QString> readElementText(DeviceFacade& device, ElementFamily family, const QString& key, int bufferBytes);
// One value of the current packet (the key names the record: "netPriceNo3") as read into a buffer of
// bufferBytes; none when the library did not store it.
std::optional<QString> uploadValue(DeviceFacade& device, UploadSet set, const QString& key, int bufferBytes);

} // namespace talvane
