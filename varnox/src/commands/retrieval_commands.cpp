// SPDX-License-Identifier: MIT
// Data retrieval: declaration records, invoice records by number or date, daily totals and the raw detail
// data for the removable disk. Each answer comes one packet at a time; the "_np" exports fetch the next one
// and parse it with the same parser, overwriting the keys of the same record numbers.
#include "commands/command_kit.h"
#include "varnox.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace varnox;

constexpr std::uint8_t kCmdDeclareData = 0x3E;
constexpr std::uint8_t kCmdInvDataNumber = 0x42;
constexpr std::uint8_t kCmdInvDataTime = 0x43;
constexpr std::uint8_t kCmdInvDataTimeRaw = 0x7A;
constexpr std::uint8_t kCmdDiaryData = 0x44;
constexpr std::uint8_t kCmdUsbInvInfo = 0x6C;

// The declaration packet has dates at 8 and 12, counts at 16, 20 and 22, tax items at 24, amounts
// at 30 and 54, totals at 78 and 82, a state byte at 86 and a 4-byte code at 87.
constexpr std::size_t kDeclarationLength = 91;
// 27 bytes per invoice record: 4 date, 4 number, 1 type, 4 amount, 8 water code, 4 former number,
// 2 data.
constexpr std::size_t kInvoiceRecordStride = 27;
// Only the first 64 bytes of each 192-byte diary record are parsed; the raw variant hands over the
// whole record.
constexpr std::size_t kDiaryRecordStride = 192;
// Six tax items fill the declaration's item bytes 24-29, amounts 30-53 and return amounts 54-77,
// so the totals start at 78.
constexpr std::size_t kTaxItems = 6;

constexpr std::string_view kDeclarePrefix = "get_declare_data_";
constexpr std::string_view kInvByNumber = "get_invdata_number";
constexpr std::string_view kInvByTime = "get_invdata_time";
constexpr std::string_view kDiaryPrefix = "get_diary_data_";

std::string joined(std::string_view prefix, std::string_view field)
{
    std::string key(prefix);
    key.append(field);
    return key;
}

// One declaration record per packet, always stored as record 1; a packet of another length or with dates that are
// none fails the command.
int storeDeclaration(int exchangeResult, char* msg)
{
    // A failed exchange returns 0 without touching any stored key.
    if (exchangeResult != 1)
        return 0;
    DeviceContext& ctx = deviceContext();
    auto checked = exactAnswer<kDeclarationLength>(
        msg, [](const auto& a) { return wire::isBcdDate(&a[8]) && wire::isBcdDate(&a[12]); });
    if (!checked)
        return 0;
    const auto& a = *checked;
    constexpr std::string_view p = kDeclarePrefix;
    storePacketFlag(joined(p, "packetFlag"));
    storeValue(ctx, p, "recordNumber", "1");
    storeValue(ctx, p, "startDateNo1", wire::bcdDate(&a[8]));
    storeValue(ctx, p, "endDateNo1", wire::bcdDate(&a[12]));
    storeValue(ctx, p, "invNumsNo1", formatted("%u", wire::be32(&a[16])));
    storeValue(ctx, p, "reInvNumsNo1", formatted("%u", wire::be16(&a[20])));
    storeValue(ctx, p, "invalidNo1", formatted("%u", wire::be16(&a[22])));
    for (std::size_t j = 1; j <= kTaxItems; ++j) {
        // Each item's index, amount and return amount share the tax item number j; amounts are
        // read 4 bytes apart.
        storeValue(ctx, p, numbered("taxitemNumberNo", 1, j), formatted("%d", a[24 + j - 1]));
        storeValue(ctx, p, numbered("amountNo", 1, j), wire::moneyText(wire::be32(&a[30 + 4 * (j - 1)])));
        storeValue(ctx, p, numbered("reAmountNo", 1, j), wire::moneyText(wire::be32(&a[54 + 4 * (j - 1)])));
    }
    storeValue(ctx, p, "samAmountNo1", wire::moneyText(wire::be32(&a[78])));
    storeValue(ctx, p, "samReturnAmount1", wire::moneyText(wire::be32(&a[82])));
    // The state byte is written in hex without padding, e.g. 0x0A gives "a".
    storeValue(ctx, p, "stateNo1", formatted("%x", a[86]));
    storeValue(ctx, p, "macCodeNo1", wire::hexText(&a[87], 4));
    return 1;
}

void storeTableHeader(std::string_view prefix, std::size_t count)
{
    storePacketFlag(joined(prefix, "packetFlag"));
    // The record count is written directly, without storeValue, under prefix + "recordNumber".
    deviceContext().store.set(joined(prefix, "recordNumber"), formatted("%zu", count));
}

// Invoice records under prefix P ("get_invdata_number" or "get_invdata_time"); keys are P + "_" + field.
void storeInvoiceRecords(std::string_view prefix)
{
    DeviceContext& ctx = deviceContext();
    RecordTable t = recordTable(kInvoiceRecordStride);
    // The added "_" gives keys such as "get_invdata_number_recordNumber".
    std::string p = joined(prefix, "_");
    storeTableHeader(p, t.count);
    for (std::size_t i = 1; i <= t.count; ++i) {
        const std::uint8_t* r = t.record(i);
        storeValue(ctx, p, numbered("openTimeNo", i), wire::bcdDate(r));
        storeValue(ctx, p, numbered("invNo", i), wire::invoiceNumberText(wire::be32(r + 4)));
        storeValue(ctx, p, numbered("billTypeNo", i), formatted("%u", unsigned{r[8]}));
        storeValue(ctx, p, numbered("netPriceNo", i), wire::moneyText(wire::be32(r + 9)));
        storeValue(ctx, p, numbered("waterCodeNo", i), wire::waterCodeText(wire::be32(r + 13), wire::be32(r + 17)));
        storeValue(ctx, p, numbered("formerInvNo", i), wire::invoiceNumberText(wire::be32(r + 21)));
        storeValue(ctx, p, numbered("databufNo", i), wire::hexText(r + 25, 2));
    }
}

void storeDiaryRecords()
{
    DeviceContext& ctx = deviceContext();
    RecordTable t = recordTable(kDiaryRecordStride);
    constexpr std::string_view p = kDiaryPrefix;
    storeTableHeader(p, t.count);
    for (std::size_t i = 1; i <= t.count; ++i) {
        const std::uint8_t* r = t.record(i);
        storeValue(ctx, p, numbered("dayDateNo", i), wire::bcdDate(r));
        storeValue(ctx, p, numbered("invNumsNo", i), formatted("%u", wire::be16(r + 4)));
        storeValue(ctx, p, numbered("reInvNumsNo", i), formatted("%u", wire::be16(r + 6)));
        storeValue(ctx, p, numbered("invalidNo", i), formatted("%u", wire::be16(r + 8)));
        for (std::size_t j = 1; j <= kTaxItems; ++j) {
            storeValue(ctx, p, numbered("taxitemNumberNo", i, j), formatted("%d", r[10 + j - 1]));
            storeValue(ctx, p, numbered("amountNo", i, j), wire::moneyText(wire::be32(r + 16 + 4 * (j - 1))));
            storeValue(ctx, p, numbered("reAmountNo", i, j), wire::moneyText(wire::be32(r + 40 + 4 * (j - 1))));
        }
    }
}

// Copies `n` answer bytes from `from` to the caller, never past the received data; returns the count copied.
std::size_t copyAnswer(char* out, std::size_t from, std::size_t n)
{
    const DeviceContext& ctx = deviceContext();
    // A negative received length counts as no data.
    std::size_t len = ctx.dataLen > 0 ? static_cast<std::size_t>(ctx.dataLen) : 0;
    // With 100 bytes received, from 2 and n 100, 98 bytes are copied; a start at or past the end
    // copies none.
    std::size_t count = from < len ? std::min(n, len - from) : 0;
    // With a null output nothing is written, but the count is still returned.
    if (out && count)
        std::memcpy(out, ctx.respData + from, count);
    return count;
}

std::size_t answerLength()
{
    const DeviceContext& ctx = deviceContext();
    return ctx.dataLen > 0 ? static_cast<std::size_t>(ctx.dataLen) : 0;
}

// The raw variant of the invoice records by date: only the header keys, the records go to the caller.
void takeRawInvoiceRecords(char* out)
{
    // Byte 0 of the answer is skipped and the copy is capped at the received length minus one, so
    // 55 bytes received give 54.
    storeTableHeader(joined(kInvByTime, "_"), recordTable(kInvoiceRecordStride).count);
    copyAnswer(out, 1, answerLength());
}

void takeRawDiaryRecord(char* out)
{
    storeTableHeader(kDiaryPrefix, recordTable(kDiaryRecordStride).count);
    // Only one 192-byte diary record is handed over, from offset 1, whatever the record count is.
    copyAnswer(out, 1, kDiaryRecordStride);
}

int dateRangeCommand(std::uint8_t code, const char* startDate, const char* endDate, char* msg)
{
    // Two 4-byte BCD dates, start first.
    std::uint8_t request[8];
    wire::dateToBcd(startDate, request);
    wire::dateToBcd(endDate, request + 4);
    return singleCommand(code, request, sizeof request, msg);
}

// parse runs only after a successful exchange and cannot fail the call, unlike storeDeclaration,
// whose length and date checks can.
template <typename Parse> int parsed(int exchangeResult, Parse parse)
{
    if (exchangeResult != 1)
        return 0;
    parse();
    return 1;
}

int next(char* msg) { return exchangeNext(deviceContext(), msg); }

} // namespace

extern "C" {

// The third argument is accepted but never read.
int32_t get_declare_dataCmd(char* msg, const char* date, int32_t)
{
    std::uint8_t request[4];
    wire::dateToBcd(date, request);
    // singleCommand runs before storeDeclaration because it is evaluated as its argument, so the
    // answer is already in the context when it is parsed.
    return storeDeclaration(singleCommand(kCmdDeclareData, request, sizeof request, msg), msg);
}

int32_t get_declare_data_npCmd(char* msg) { return storeDeclaration(next(msg), msg); }

int32_t get_invdata_numberCmd(char* msg, const char* startNo, const char* endNo)
{
    std::uint8_t request[8];
    // Both invoice numbers are sent as 4-byte big-endian values read from decimal text.
    wire::putBe(request, static_cast<std::uint32_t>(wire::decimalValue(startNo)), 4);
    wire::putBe(request + 4, static_cast<std::uint32_t>(wire::decimalValue(endNo)), 4);
    return parsed(singleCommand(kCmdInvDataNumber, request, sizeof request, msg),
                  [] { storeInvoiceRecords(kInvByNumber); });
}

int32_t get_invdata_number_npCmd(char* msg)
{
    return parsed(next(msg), [] { storeInvoiceRecords(kInvByNumber); });
}

int32_t get_invdata_timeCmd(char* msg, const char* startDate, const char* endDate)
{
    return parsed(dateRangeCommand(kCmdInvDataTime, startDate, endDate, msg), [] { storeInvoiceRecords(kInvByTime); });
}

int32_t get_invdata_time_npCmd(char* msg)
{
    return parsed(next(msg), [] { storeInvoiceRecords(kInvByTime); });
}

int32_t get_invdata_timeCmd_ceshi(char* msg, const char* startDate, const char* endDate, char* out)
{
    // This variant uses its own command code but writes its header under the same key prefix as
    // get_invdata_timeCmd, so either call overwrites the other's count.
    return parsed(dateRangeCommand(kCmdInvDataTimeRaw, startDate, endDate, msg), [out] { takeRawInvoiceRecords(out); });
}

int32_t get_invdata_time_npCmd_ceshi(char* msg, char* out)
{
    return parsed(next(msg), [out] { takeRawInvoiceRecords(out); });
}

int32_t get_diary_dataCmd(char* msg, const char* startDate, const char* endDate)
{
    return parsed(dateRangeCommand(kCmdDiaryData, startDate, endDate, msg), storeDiaryRecords);
}

int32_t get_diary_dataCmd_usb(char* msg, const char* startDate, const char* endDate, char* out)
{
    // The USB variant sends the same diary command; it differs only in copying the raw record
    // instead of parsing keys.
    return parsed(dateRangeCommand(kCmdDiaryData, startDate, endDate, msg), [out] { takeRawDiaryRecord(out); });
}

int32_t get_diary_data_npCmd(char* msg) { return parsed(next(msg), storeDiaryRecords); }

int32_t get_diary_data_npCmd_usb(char* msg, char* out)
{
    return parsed(next(msg), [out] { takeRawDiaryRecord(out); });
}

int32_t getUsbinvInfo(char* msg, const char* date, char* out)
{
    std::uint8_t request[4];
    wire::dateToBcd(date, request);
    return parsed(singleCommand(kCmdUsbInvInfo, request, sizeof request, msg), [out] {
        DeviceContext& ctx = deviceContext();
        storePacketFlag("usb_packetFlag");
        // The count buffer starts zeroed, so an answer shorter than two bytes stores 0 or only the
        // high byte.
        std::uint8_t count[2] = {};
        copyAnswer(reinterpret_cast<char*>(count), 0, sizeof count);
        ctx.store.set("usb_recordNumber", formatted("%u", wire::be16(count)));
        // The records follow the 2-byte count; with 130 bytes received, 128 are copied and stored
        // as usb_datalen.
        std::size_t copied = copyAnswer(out, 2, answerLength());
        ctx.store.set("usb_datalen", formatted("%zu", copied));
    });
}

int32_t getUsbinvInfo_Np(char* msg, char* out)
{
    return parsed(next(msg), [out] {
        storePacketFlag("usb_packetFlag");
        // Later packets carry no count, so copying starts at byte 0 and usb_recordNumber keeps its
        // first value.
        std::size_t copied = copyAnswer(out, 0, answerLength());
        deviceContext().store.set("usb_datalen", formatted("%zu", copied));
    });
}

} // extern "C"
