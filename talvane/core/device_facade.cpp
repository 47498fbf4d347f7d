// SPDX-License-Identifier: MIT
#include "device_facade.h"

#include "device_values.h"
#include "gbk.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace talvane {

// Cuts the message buffer to `bytes` bytes with gbkPrefix before decoding, then strips trailing
// whitespace one character at a time. Leading blanks stay, so a message of "  abc  " read with 10
// bytes shows as "  abc".
QString DeviceReply::text(qsizetype bytes) const
{
    QString shown = fromGbk(gbkPrefix(message, bytes));
    while (!shown.isEmpty() && shown.back().isSpace())
        shown.chop(1);
    return shown;
}

// An index past the last output buffer gives an empty text rather than an error, so a command with
// fewer buffers than asked for reads as blank.
QString DeviceExchange::outputText(std::size_t i, qsizetype maxBytes) const
{
    if (i >= outputs.size())
        return {};
    // Works on a copy, because the buffer is cut in place while the exchange stays const.
    QByteArray bytes = outputs[i];
    // The cut at the first zero byte comes before the byte limit, so maxBytes counts only text.
    // For example, "12345678\0junk" with maxBytes 8 gives "12345678".
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    if (maxBytes >= 0)
        bytes = gbkPrefix(bytes, maxBytes);
    return fromGbk(bytes);
}

namespace {

// Each entry is the export name, one kind letter per argument and the count of output buffers that
// exchange() returns. The 64 in the type must equal the entry count: with fewer entries, the
// remaining slots would be value-initialised with null name pointers that the lookups below would
// read. The output counts match the buffer indexes the wrappers read, e.g. send_current_invCmd has
// 2 and readCurrentInvoice reads output 1.
constexpr std::array<DeviceCommandShape, 64> kShapes{{
    // Device and setup
    {"device_onlineCmd", "t", 0},
    {"Begin_Init", "", 0},
    {"device_initCmd", "", 0},
    {"get_machine_infCmd", "", 0},
    {"get_user_infCmd", "", 0},
    {"get_tax_infCmd", "", 0},
    {"get_timeCmd", "", 1},
    {"set_timeCmd", "tt", 0},
    {"get_device_stateCmd", "", 1},
    {"verify_pinCmd", "t", 0},
    // Invoice stock
    {"deliver_invoiceCmd", "", 0},
    {"send_deliver_invCmd", "", 0},
    {"input_invoiceCmd", "t", 0},
    {"input_invoice_infCmd", "tt", 0},
    {"get_card_inv_infCmd", "", 0},
    {"delete_cardinv_infCmd", "ttt", 0},
    {"get_inv_vol_infCmd", "t", 0},
    {"Get_invCode", "", 1},
    {"IsOk_current_inv", "t", 0},
    // Invoice issuing
    {"send_current_invCmd", "", 2},
    {"make_normal_invoiceCmd", "r", 0},
    {"make_normal_invoiceCmd_fuhe", "r", 0},
    {"make_return_invoiceCmd", "r", 0},
    {"make_return_invoiceCmd_fuhe", "r", 0},
    {"abolish_invoiceCmd", "", 0},
    {"Get_watercode", "", 1},
    // Declaration and data retrieval
    {"Choice_Device", "i", 0},
    {"tax_declareCmd", "t", 0},
    {"InvMxinPut", "t", 0},
    {"change_cardCmd", "", 0},
    {"stop_sendCmd", "", 0},
    {"tax_endCmd", "", 0},
    {"get_declare_dataCmd", "ti", 0},
    {"get_declare_data_npCmd", "", 0},
    {"Get_Declare_Start", "", 1},
    // The pending flag comes back as the decimal text of output 0, the end date as output 1.
    {"getDeclareEndDate", "", 2},
    {"get_invdata_numberCmd", "tt", 0},
    {"get_invdata_number_npCmd", "", 0},
    {"get_invdata_timeCmd", "tt", 0},
    {"get_invdata_timeCmd_ceshi", "tt", 1},
    {"get_invdata_time_npCmd", "", 0},
    {"get_invdata_time_npCmd_ceshi", "", 1},
    {"get_diary_dataCmd", "tt", 0},
    {"get_diary_dataCmd_usb", "tt", 1},
    {"get_diary_data_npCmd", "", 0},
    {"get_diary_data_npCmd_usb", "", 1},
    {"getUsbinvInfo", "t", 1},
    {"getUsbinvInfo_Np", "", 1},
    // Inspection, card and operator
    {"check_dataCmd", "tt", 0},
    {"adjust_timeCmd", "t", 0},
    {"Machine_Check", "", 0},
    {"Get_CheckInfo", "", 1},
    {"Get_AllTime", "", 1},
    {"In_TidCmd", "", 0},
    {"get_AfterCheckstate", "", 0},
    {"update_user_infCmd", "", 0},
    {"Get_Affair_Date", "tt", 0},
    {"Get_Affair_Date_Np", "", 0},
    {"User_Enter", "t", 0},
    {"User_Add", "r", 0},
    {"User_Del", "t", 0},
    {"User_Mod", "r", 0},
    {"Get_UsrInfo", "", 0},
    {"Get_UsrInfo_Np", "", 0},
}};

// Maps the variant's alternative to the shape table's letter: QString is 't', QByteArray is 'r',
// and the only remaining alternative, int32_t, is 'i'.
char kindOf(const DeviceArg& arg)
{
    if (std::holds_alternative<QString>(arg))
        return 't';
    return std::holds_alternative<QByteArray>(arg) ? 'r' : 'i';
}

// Gives a four-digit year and two-digit month and day, joined by hyphens. An invalid QDate gives
// an empty text, which is then sent to the device as it is.
QString dateText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// Used by commands whose only answer is the result code. The export name is converted as Latin-1,
// and resultOf maps the code onto the named outcome, so a code beyond Outcome::Last becomes the
// failure.
template <typename Outcome>
DeviceResult<Outcome> runCommand(DeviceFacade& device, const char* command, std::vector<DeviceArg> args = {})
{
    return resultOf<DeviceResult<Outcome>>(device.exchange(QString::fromLatin1(command), args));
}

// A value the device gave in another form than its own: the command counts as failed, as a garbled answer does.
template <typename Result> void refuseMisshapen(Result& result)
{
    // The value-initialised outcome is the enumerator numbered 0, which each outcome enum reserves
    // for failure, so failed() now holds. Fields the caller already filled, such as the read text,
    // are left as they were.
    result.outcome = {};
    // Replaces the device's own reply with code 0 and a fixed GBK message, so a window that shows
    // reply.text(n) on failure shows this message instead of the device's.
    result.reply = DeviceReply{0, toGbk(QStringLiteral("税控器应答格式错误"))};
}

// Builds the keys of numbered records, e.g. field "taxRateNo" with i 2 gives "taxRateNo2".
QString numbered(const char* field, int i) { return QString::fromLatin1(field) + QString::number(i); }

} // namespace

// A non-positive buffer size returns none without asking the device. The returned bytes are cut
// again to bufferBytes before decoding, so the result matches what a buffer of that size would
// hold even if readElement returned more.
std::optional<QString> readElementText(DeviceFacade& device, ElementFamily family, const QString& key, int bufferBytes)
{
    if (bufferBytes <= 0)
        return std::nullopt;
    const std::optional<QByteArray> bytes = device.readElement(family, key, bufferBytes);
    if (!bytes)
        return std::nullopt;
    return fromGbk(gbkPrefix(*bytes, bufferBytes));
}

// Exposes the whole table; the shape check described in device_facade.h compares it with the
// device implementation's own table.
std::span<const DeviceCommandShape> deviceCommandShapes() { return kShapes; }

// A linear, case-sensitive search over the 64 entries; the first exact name match wins, and an
// unknown name gives null.
const DeviceCommandShape* deviceCommandShape(const QString& command)
{
    for (const DeviceCommandShape& shape : kShapes) {
        if (command == QLatin1String(shape.name))
            return &shape;
    }
    return nullptr;
}

// The count check comes first, so too many or too few arguments fail before any position is
// compared. Then each position must match its letter: for shape "tt", the arguments {QString,
// int32_t} fail at the second.
bool fitsShape(const DeviceCommandShape& shape, const std::vector<DeviceArg>& args)
{
    if (args.size() != std::strlen(shape.args))
        return false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (kindOf(args[i]) != shape.args[i])
            return false;
    }
    return true;
}

// Each enumerator has its own case; the empty text is reached only by a value outside the enum,
// such as a cast integer.
const char* elementGetterName(ElementFamily family)
{
    switch (family) {
    case ElementFamily::MachineInfo:
        return "get_machine_inf_element";
    case ElementFamily::UserInfo:
        return "get_user_inf_element";
    case ElementFamily::TaxInfo:
        return "get_tax_inf_element";
    case ElementFamily::DeliverInv:
        return "get_deliver_inv_inf_element";
    case ElementFamily::CardInv:
        return "get_card_inv_inf_element";
    case ElementFamily::InvVol:
        return "get_inv_vol_inf_element";
    case ElementFamily::IssuedInvoice:
        return "get_make_normal_invoice_returnData_element";
    case ElementFamily::DeclareData:
        return "get_declare_data_element";
    case ElementFamily::InvdataNumber:
        return "get_invdata_number_element";
    case ElementFamily::InvdataTime:
        return "get_invdata_time_element";
    case ElementFamily::DiaryData:
        return "get_diary_data_element";
    case ElementFamily::Affair:
        return "Get_Affair_Element";
    case ElementFamily::UsrLogin:
        return "Get_UsrLogin_Element";
    case ElementFamily::UsrInfo:
        return "Get_UsrInfo_Element";
    case ElementFamily::UsbInv:
        return "getUsbinvInfo_elemnt";
    }
    return "";
}

// Unlike readElementText, it decodes all returned bytes without cutting them to the buffer size
// first.
std::optional<QString> DeviceFacade::find(ElementFamily family, const QString& key)
{
    // Large enough for every value the library stores; typed reads want the whole value.
    constexpr int kValueBytes = 256;
    const std::optional<QByteArray> bytes = readElement(family, key, kValueBytes);
    if (!bytes)
        return std::nullopt;
    return fromGbk(*bytes);
}

// A missing key and an empty value both give an empty text. trimmed() removes whitespace at both
// ends, not only trailing blanks; keepBlanks keeps both ends as read.
QString DeviceFacade::value(ElementFamily family, const QString& key, bool keepBlanks)
{
    const QString text = find(family, key).value_or(QString());
    return keepBlanks ? text : text.trimmed();
}

CommandResult DeviceFacade::goOnline(const QString& port)
{
    return runCommand<CommandOutcome>(*this, "device_onlineCmd", {port});
}

CommandResult DeviceFacade::enterOperator(const QString& operatorName)
{
    // The name goes through GBK so the 9-byte limit counts device bytes, then comes back as a
    // QString because exchange() encodes text arguments itself. Four two-byte characters fill 8
    // bytes; a fifth would span bytes 9 and 10, so gbkPrefix drops it whole.
    constexpr qsizetype kOperatorBytes = 9;
    return runCommand<CommandOutcome>(*this, "User_Enter", {fromGbk(gbkPrefix(toGbk(operatorName), kOperatorBytes))});
}

CommandResult DeviceFacade::beginInit() { return runCommand<CommandOutcome>(*this, "Begin_Init"); }

CommandResult DeviceFacade::initDevice() { return runCommand<CommandOutcome>(*this, "device_initCmd"); }

// Codes 1 to 6 name device states; 0, and any code outside 0..6, read as NotReached. The state's
// name in output 0 is only read when the device was reached.
DeviceStateResult DeviceFacade::readDeviceState()
{
    const DeviceExchange e = exchange(QStringLiteral("get_device_stateCmd"), {});
    auto result = resultOf<DeviceStateResult>(e);
    if (result.reached())
        result.text = e.outputText(0);
    return result;
}

// The four values are read from the result store only after the command succeeded. Each is
// trimmed, and a key the getter lacks reads as empty, with no missing list here.
MachineInfoResult DeviceFacade::readMachineInfo()
{
    auto result = resultOf<MachineInfoResult>(exchange(QStringLiteral("get_machine_infCmd"), {}));
    if (result.failed())
        return result;
    const auto read = [&](const char* key) { return value(ElementFamily::MachineInfo, QString::fromLatin1(key)); };
    result.info = {read("machineNo"), read("manufacture_Date"), read("hard_Edition"), read("soft_Edition")};
    return result;
}

// Issues no command, so it returns whatever the last get_machine_infCmd left in the store.
QString DeviceFacade::storedMachineNo() { return value(ElementFamily::MachineInfo, QStringLiteral("machineNo")); }

CommandResult DeviceFacade::updateUserInfo() { return runCommand<CommandOutcome>(*this, "update_user_infCmd"); }

UserInfoResult DeviceFacade::readUserInfo()
{
    auto result = resultOf<UserInfoResult>(exchange(QStringLiteral("get_user_infCmd"), {}));
    if (result.failed())
        return result;
    const auto read = [&](const char* key) { return value(ElementFamily::UserInfo, QString::fromLatin1(key)); };
    UserCardInfo& info = result.info;
    info.cardSerial = read("cardSerial");
    // The PIN alone is read with keepBlanks, so its surrounding blanks reach the caller unchanged;
    // every other field is trimmed.
    info.userPin = value(ElementFamily::UserInfo, QStringLiteral("userPin"), true);
    info.startUseDate = read("startUse_Date");
    info.endUseDate = read("endUse_Date");
    info.userName = read("userName");
    info.userCode = read("userCode");
    info.taxNumber = read("taxNumber");
    info.managerCode = read("managerCode");
    info.declareMode = read("declareMode");
    info.declareStartDate = read("decstddate");
    info.invoiceSendDate = read("invsenddate");
    info.endMakeDate = read("endMakedate");
    info.invMaxMoney = read("invMaxMoney");
    info.maxInvTaxMoney = read("maxInvTaxMoney");
    info.maxRetTaxMoney = read("maxRetTaxMoney");
    return result;
}

// The count key tells how many numbered items to read. A count of "3" reads items 1 to 3, e.g.
// taxRateNo1 to taxRateNo3. A missing or non-numeric count gives toInt 0 and no items; countRead
// separates a missing key from a real zero.
TaxInfoResult DeviceFacade::readTaxInfo()
{
    auto result = resultOf<TaxInfoResult>(exchange(QStringLiteral("get_tax_infCmd"), {}));
    if (result.failed())
        return result;
    const std::optional<QString> count = find(ElementFamily::TaxInfo, QStringLiteral("taxitemRecordNumber"));
    result.countRead = count.has_value();
    const int n = count.value_or(QString()).trimmed().toInt();
    for (int i = 1; i <= n; ++i) {
        const auto read = [&](const char* field) { return found(ElementFamily::TaxInfo, field, i, result.missing); };
        result.items.append({read("taxitemNumberNo"), read("taxitemCodeNo"), read("taxRateNo"),
                             read("itemChineseNameNo"), read("itemEnglishNameNo")});
    }
    return result;
}

// Used by the counted read-outs so that each absent numbered key is both listed and read as empty,
// letting the caller tell gaps from blank values.
QString DeviceFacade::found(ElementFamily family, const char* field, int record, QStringList& missing)
{
    const QString key = numbered(field, record);
    const std::optional<QString> text = find(family, key);
    if (!text)
        missing << key;
    return text.value_or(QString()).trimmed();
}

DeviceResult<VerifyPinOutcome> DeviceFacade::verifyPin(const QString& pin)
{
    return runCommand<VerifyPinOutcome>(*this, "verify_pinCmd", {pin});
}

// The clock text is read only on success and must pass IsDeviceTime; otherwise the result is
// turned into a failure. The refused text stays in result.time.
DeviceTimeResult DeviceFacade::readDeviceTime()
{
    const DeviceExchange e = exchange(QStringLiteral("get_timeCmd"), {});
    auto result = resultOf<DeviceTimeResult>(e);
    if (!result.failed())
        result.time = e.outputText(0).trimmed();
    if (!result.failed() && !IsDeviceTime(result.time))
        refuseMisshapen(result);
    return result;
}

// Seconds of the time are dropped because the export takes "hh:mm"; the date uses dateText.
CommandResult DeviceFacade::setDeviceTime(const QDate& date, const QTime& time)
{
    return runCommand<CommandOutcome>(*this, "set_timeCmd", {dateText(date), time.toString(QStringLiteral("hh:mm"))});
}

CommandResult DeviceFacade::deliverInvoices() { return runCommand<CommandOutcome>(*this, "deliver_invoiceCmd"); }

// Same pattern as readTaxInfo: "invoiceReel" gives the roll count, and rolls are keyed 1..n with
// absent keys collected in missing.
DeliverInvResult DeviceFacade::readDeliveredRolls()
{
    auto result = resultOf<DeliverInvResult>(exchange(QStringLiteral("send_deliver_invCmd"), {}));
    if (result.failed())
        return result;
    const std::optional<QString> count = find(ElementFamily::DeliverInv, QStringLiteral("invoiceReel"));
    result.countRead = count.has_value();
    const int n = count.value_or(QString()).trimmed().toInt();
    for (int i = 1; i <= n; ++i) {
        const auto read = [&](const char* field) { return found(ElementFamily::DeliverInv, field, i, result.missing); };
        result.rolls.append({read("invoiceCodeNo"), read("startInvNo"), read("endInvNo")});
    }
    return result;
}

// The roll index is passed as a decimal text; it refers to the order of the list read last by
// readDeliveredRolls.
CommandResult DeviceFacade::inputInvoiceRoll(int k)
{
    return runCommand<CommandOutcome>(*this, "input_invoiceCmd", {QString::number(k)});
}

DeviceResult<InvoiceInfoOutcome> DeviceFacade::writeInvoiceInfo(const QDate& start, const QDate& end)
{
    return runCommand<InvoiceInfoOutcome>(*this, "input_invoice_infCmd", {dateText(start), dateText(end)});
}

// The number is read only on Ready, from output 1 cut to 8 bytes, and must pass IsInvoiceNumber.
// UsedUp leaves invoiceNo empty and skips the check; output 0 is not read.
CurrentInvoiceResult DeviceFacade::readCurrentInvoice()
{
    const DeviceExchange e = exchange(QStringLiteral("send_current_invCmd"), {});
    auto result = resultOf<CurrentInvoiceResult>(e);
    if (result.is(CurrentInvoiceOutcome::Ready))
        result.invoiceNo = e.outputText(1, 8);
    if (result.is(CurrentInvoiceOutcome::Ready) && !IsInvoiceNumber(result.invoiceNo))
        refuseMisshapen(result);
    return result;
}

// Output 0 is cut to 20 bytes and trimmed, then must pass IsInvoiceCode, or the result becomes a
// failure.
InvoiceCodeResult DeviceFacade::readInvoiceCode()
{
    const DeviceExchange e = exchange(QStringLiteral("Get_invCode"), {});
    auto result = resultOf<InvoiceCodeResult>(e);
    if (!result.failed())
        result.invoiceCode = e.outputText(0, 20).trimmed();
    if (!result.failed() && !IsInvoiceCode(result.invoiceCode))
        refuseMisshapen(result);
    return result;
}

CommandResult DeviceFacade::checkCurrentInvoice(const QString& invoiceNo)
{
    return runCommand<CommandOutcome>(*this, "IsOk_current_inv", {invoiceNo});
}

// Only the _fuhe exports are used; the caller's record goes over byte for byte as the 'r'
// argument. The values read back are not trimmed, and only the water code is trimmed for the form
// check.
IssuedInvoiceResult DeviceFacade::issueInvoice(const QByteArray& record, bool returnInvoice)
{
    const auto* command = returnInvoice ? "make_return_invoiceCmd_fuhe" : "make_normal_invoiceCmd_fuhe";
    auto result = resultOf<IssuedInvoiceResult>(exchange(QString::fromLatin1(command), {record}));
    if (result.failed())
        return result;
    constexpr int kValueBytes = 50;
    const auto read = [&](const char* key) {
        const auto bytes = readElement(ElementFamily::IssuedInvoice, QString::fromLatin1(key), kValueBytes);
        return bytes ? fromGbk(*bytes) : QString();
    };
    result.issued = {read("userName"), read("machineNo"), read("userCode"), read("waterCode")};
    // The device has sealed the invoice, but a code of another form is no proof of it: the caller keeps its
    // staged copy and the recovery asks the device for the invoice's record.
    if (!IsWaterCode(result.issued.waterCode.trimmed()))
        refuseMisshapen(result);
    return result;
}

CommandResult DeviceFacade::voidInvoice() { return runCommand<CommandOutcome>(*this, "abolish_invoiceCmd"); }

// The code is cut to 30 bytes, kept untrimmed and not form-checked, unlike the code issueInvoice
// reads back.
WaterCodeResult DeviceFacade::readWaterCode()
{
    const DeviceExchange e = exchange(QStringLiteral("Get_watercode"), {});
    auto result = resultOf<WaterCodeResult>(e);
    if (!result.failed())
        result.waterCode = e.outputText(0, 30);
    return result;
}

// The end date is formatted with dateText; the QString overload declared in the header instead
// passes the device's own text unchanged.
DeviceResult<DeclareOutcome> DeviceFacade::declareTax(const QDate& end)
{
    return runCommand<DeclareOutcome>(*this, "tax_declareCmd", {dateText(end)});
}

DeviceResult<DeclareOutcome> DeviceFacade::writeDeclareDetails(const QDate& date)
{
    return runCommand<DeclareOutcome>(*this, "InvMxinPut", {dateText(date)});
}

DeviceResult<ChangeCardOutcome> DeviceFacade::changeCard()
{
    return runCommand<ChangeCardOutcome>(*this, "change_cardCmd");
}

DeviceResult<StopSendOutcome> DeviceFacade::stopSend() { return runCommand<StopSendOutcome>(*this, "stop_sendCmd"); }

DeviceResult<InspectionOutcome> DeviceFacade::writeInspectionData(const QDate& start, const QDate& end)
{
    return runCommand<InspectionOutcome>(*this, "check_dataCmd", {dateText(start), dateText(end)});
}

DeviceResult<AdjustTimeOutcome> DeviceFacade::adjustTime(const QTime& time)
{
    return runCommand<AdjustTimeOutcome>(*this, "adjust_timeCmd", {time.toString(QStringLiteral("hh:mm"))});
}

// The clock text is trimmed but, unlike readDeviceTime, not checked for its form.
AllTimeResult DeviceFacade::readAllTime()
{
    // The library writes 19 characters into a buffer of at least 20; the program's buffer is 30 bytes.
    constexpr qsizetype kTimeBytes = 30;
    const DeviceExchange e = exchange(QStringLiteral("Get_AllTime"), {});
    auto result = resultOf<AllTimeResult>(e);
    if (!result.failed())
        result.time = e.outputText(0, kTimeBytes).trimmed();
    return result;
}

CommandResult DeviceFacade::startSelfCheck() { return runCommand<CommandOutcome>(*this, "Machine_Check"); }

// The line is neither trimmed nor form-checked, so the report keeps its own spacing.
CheckInfoResult DeviceFacade::readCheckInfo()
{
    // The program reads each report line into a 200-byte buffer; the library delivers at most 100 bytes.
    constexpr qsizetype kLineBytes = 200;
    const DeviceExchange e = exchange(QStringLiteral("Get_CheckInfo"), {});
    auto result = resultOf<CheckInfoResult>(e);
    if (!result.failed())
        result.line = e.outputText(0, kLineBytes);
    return result;
}

// Declaration detail delivery.

PendingDeclarationResult DeviceFacade::readPendingDeclaration()
{
    // Output 0 holds the pending flag as decimal text, so any non-zero number means pending, and a
    // non-number reads as 0 and means not pending. The end date in output 1 is cut to 20 bytes and
    // kept untrimmed for writeDeclareDetails below.
    const DeviceExchange e = exchange(QStringLiteral("getDeclareEndDate"), {});
    auto result = resultOf<PendingDeclarationResult>(e);
    if (result.failed())
        return result;
    result.pending = e.outputText(0).trimmed().toInt() != 0;
    result.endDate = e.outputText(1, 20);
    return result;
}

DeclareStartResult DeviceFacade::readDeclareStart()
{
    const DeviceExchange e = exchange(QStringLiteral("Get_Declare_Start"), {});
    auto result = resultOf<DeclareStartResult>(e);
    if (!result.failed())
        result.startDate = e.outputText(0, 20);
    return result;
}

// Passes the device's end-date text exactly as readPendingDeclaration gave it, blanks included,
// rather than reformatting a QDate.
DeviceResult<DeclareOutcome> DeviceFacade::writeDeclareDetails(const QString& endDate)
{
    return runCommand<DeclareOutcome>(*this, "InvMxinPut", {endDate});
}

namespace {

// The fixed size of one raw daily-total record that DiaryPacketResult promises.
constexpr qsizetype kDiaryRecordBytes = 192;

// Shared by the first-packet and continuation reads. Output 0 is cut to 192 bytes and zero-padded
// to exactly 192: 150 bytes get 42 zeros, and no output gives 192 zeros. The continuation flag is
// read through a 200-byte buffer; a missing or non-positive flag ends the sequence.
DiaryPacketResult diaryPacket(DeviceFacade& device, const DeviceExchange& e)
{
    auto result = resultOf<DiaryPacketResult>(e);
    if (result.failed())
        return result;
    QByteArray record = e.outputs.empty() ? QByteArray() : e.outputs[0].left(kDiaryRecordBytes);
    record.append(QByteArray(kDiaryRecordBytes - record.size(), '\0'));
    result.record = record;
    const auto flag = readElementText(device, ElementFamily::DiaryData, QStringLiteral("packetFlag"), 200);
    result.moreFollows = flag && flag->trimmed().toInt() > 0;
    return result;
}

// Only a flag of exactly 1 means more packets; 2 or a missing flag end the sequence. A negative or
// missing length becomes 0, so no data is kept. left() stops at the buffer's end when the stated
// length is larger.
DiskDetailResult diskDetails(DeviceFacade& device, const DeviceExchange& e)
{
    auto result = resultOf<DiskDetailResult>(e);
    if (result.failed())
        return result;
    const auto number = [&](const char* key) -> std::optional<int> {
        const auto text = readElementText(device, ElementFamily::UsbInv, QString::fromLatin1(key), 100);
        if (!text)
            return std::nullopt;
        return text->trimmed().toInt(); // 0 when it is no number
    };
    result.moreFollows = number("usb_packetFlag").value_or(0) == 1;
    const int length = std::max(number("usb_datalen").value_or(0), 0);
    if (!e.outputs.empty())
        result.data = e.outputs[0].left(length);
    return result;
}

} // namespace

// The continuation reads next use the other _usb export; both go through diaryPacket, so padding
// and flag handling are the same.
DiaryPacketResult DeviceFacade::readDiaryPacket(const QString& start, const QString& end)
{
    return diaryPacket(*this, exchange(QStringLiteral("get_diary_dataCmd_usb"), {start, end}));
}

DiaryPacketResult DeviceFacade::readNextDiaryPacket()
{
    return diaryPacket(*this, exchange(QStringLiteral("get_diary_data_npCmd_usb"), {}));
}

// Only the first packet reads the record count, and only on success. A missing key leaves
// recordCount empty; a value that is not a number gives 0.
DiskDetailResult DeviceFacade::readDiskDetails(const QString& endDate)
{
    const DeviceExchange e = exchange(QStringLiteral("getUsbinvInfo"), {endDate});
    DiskDetailResult result = diskDetails(*this, e);
    if (!result.failed()) {
        if (const auto count = readElementText(*this, ElementFamily::UsbInv, QStringLiteral("usb_recordNumber"), 100))
            result.recordCount = count->trimmed().toInt();
    }
    return result;
}

DiskDetailResult DeviceFacade::readNextDiskDetails()
{
    return diskDetails(*this, exchange(QStringLiteral("getUsbinvInfo_Np"), {}));
}

namespace {

// The card and roll summary values are read into 30-byte buffers; a key the getter does not find is listed in
// missing and reads as empty.
constexpr int kStockValueBytes = 30;

// Trims what it finds; an absent key is listed in missing and reads as empty, so counted and
// single-record stock reads report gaps the same way.
QString stockValue(DeviceFacade& device, ElementFamily family, const QString& key, QStringList& missing)
{
    const std::optional<QString> value = readElementText(device, family, key, kStockValueBytes);
    if (!value) {
        missing << key;
        return {};
    }
    return value->trimmed();
}

} // namespace

// The segment count is read through the same 30-byte buffer as the values. The count and the keys
// numbered from 1 work as in readTaxInfo, and the roll count of each segment comes from
// "invoiceReelNoN".
CardSegmentsResult DeviceFacade::readCardSegments()
{
    auto result = resultOf<CardSegmentsResult>(exchange(QStringLiteral("get_card_inv_infCmd"), {}));
    if (result.failed())
        return result;
    const std::optional<QString> count =
        readElementText(*this, ElementFamily::CardInv, QStringLiteral("segment"), kStockValueBytes);
    result.countRead = count.has_value();
    const int n = count ? count->trimmed().toInt() : 0;
    for (int i = 1; i <= n; ++i) {
        const auto read = [&](const char* field) {
            return stockValue(*this, ElementFamily::CardInv, numbered(field, i), result.missing);
        };
        result.segments.append({read("invoiceCodeNo"), read("startInvNo"), read("endInvNo"), read("invoiceReelNo")});
    }
    return result;
}

// The three texts go to the device as given; the caller supplies them in the form the header
// describes.
CommandResult DeviceFacade::deleteInvoiceRoll(const QString& invoiceCode, const QString& startNo, const QString& endNo)
{
    return runCommand<CommandOutcome>(*this, "delete_cardinv_infCmd", {invoiceCode, startNo, endNo});
}

// Each summary value is read with stockValue after a successful command; absent keys are listed in
// missing and read as empty.
RollUsageResult DeviceFacade::readRollUsage(const QString& invoiceNo)
{
    auto result = resultOf<RollUsageResult>(exchange(QStringLiteral("get_inv_vol_infCmd"), {invoiceNo}));
    if (result.failed())
        return result;
    const auto read = [&](const char* key) {
        return stockValue(*this, ElementFamily::InvVol, QString::fromLatin1(key), result.missing);
    };
    RollUsage& usage = result.usage;
    usage.invoiceCode = read("invoiceCode");
    usage.startNo = read("startNo");
    usage.endNo = read("endNo");
    usage.issued = read("invNums");
    usage.returned = read("reInvNums");
    usage.voided = read("invalid");
    usage.amount = read("amount");
    usage.returnedAmount = read("reAmount");
    usage.firstUse = read("startTime");
    usage.lastUse = read("endTime");
    return result;
}

// Each pass reads the packet now in the result store: "recordNumber" records keyed 1..count,
// appended to one growing list, then "packetFlag". A missing or non-numeric count gives 0 records;
// a missing flag reads as 0 and ends the read-out as complete.
InvoiceDataResult DeviceFacade::readInvoicesByNumber(const QString& firstNo, const QString& lastNo)
{
    // A device keeps far fewer invoices than this many packets could carry; the bound only stops a device that
    // never clears its continuation flag.
    constexpr int kMaxPackets = 100000;
    auto result = resultOf<InvoiceDataResult>(exchange(QStringLiteral("get_invdata_numberCmd"), {firstNo, lastNo}));
    for (int packet = 0; !result.failed() && packet < kMaxPackets; ++packet) {
        const int count = value(ElementFamily::InvdataNumber, QStringLiteral("recordNumber")).toInt();
        for (int i = 1; i <= count; ++i) {
            const auto read = [&](const char* field) {
                return value(ElementFamily::InvdataNumber, numbered(field, i));
            };
            result.records.append({read("openTimeNo"), read("invNo"), read("billTypeNo").toInt(), read("netPriceNo"),
                                   read("waterCodeNo"), read("formerInvNo")});
        }
        if (value(ElementFamily::InvdataNumber, QStringLiteral("packetFlag")).toInt() == 0)
            return result;
        // A failed continuation copies its outcome and reply into the result and discards every
        // record gathered so far. The loop condition then stops, and the check after the loop is
        // skipped.
        const auto next = resultOf<CommandResult>(exchange(QStringLiteral("get_invdata_number_npCmd"), {}));
        if (next.failed()) {
            result.outcome = next.outcome;
            result.reply = next.reply;
            result.records.clear();
        }
    }
    // The reply of the last successful command is kept, but the outcome becomes Failed so callers
    // act on no partial list.
    if (!result.failed()) { // the bound was reached: the list is not whole
        result.outcome = CommandOutcome::Failed;
        result.records.clear();
    }
    return result;
}

} // namespace talvane
