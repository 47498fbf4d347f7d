// SPDX-License-Identifier: MIT
// Invoice stock: rolls from the user card into the device, segments on the card, roll summaries and the
// current invoice code.
#include "commands/command_kit.h"
#include "varnox.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace varnox;

constexpr std::uint8_t kCmdDeliverInvoice = 0x31;
constexpr std::uint8_t kCmdSendDeliverInv = 0x32;
constexpr std::uint8_t kCmdInputInvoice = 0x48;
constexpr std::uint8_t kCmdInputInvoiceInf = 0x53;
constexpr std::uint8_t kCmdCardInvInf = 0x54;
constexpr std::uint8_t kCmdDeleteCardInv = 0x57;
constexpr std::uint8_t kCmdInvVolInf = 0x3C;
constexpr std::uint8_t kCmdInvCode = 0x67;
constexpr std::uint8_t kCmdIsOkCurrentInv = 0x6F;

// Record sizes match the offsets read below. A roll is a 10-byte code plus two 4-byte numbers
// (18), a segment adds a 2-byte roll count (20), and a roll summary ends at 33 + 4 = 37.
constexpr std::size_t kRollStride = 18;
constexpr std::size_t kSegmentStride = 20;
constexpr std::size_t kRollSummaryLength = 37;
constexpr std::size_t kInvoiceCodeBytes = 10;
// Card statuses that input_invoice_infCmd reports as results: 40 becomes 2 and 56 becomes 3.
constexpr std::uint8_t kStatusCardHasInvoices = 40;
constexpr std::uint8_t kStatusPinRequested = 56;

// The deliver and card families print invoice numbers signed ("%08d").
std::string signedNumberText(const std::uint8_t* p)
{
    // The cast reinterprets the big-endian 32-bit value as signed. FF FF FF FF therefore prints as
    // "-0000001", where invoiceNumberText would print "4294967295".
    return formatted("%08d", static_cast<std::int32_t>(wire::be32(p)));
}

void storeRolls(const RecordTable& rolls)
{
    DeviceContext& ctx = deviceContext();
    constexpr std::string_view p = "deliver_inv_";
    // Under the deliver_inv_ prefix, invoiceReel holds the count, and each roll i from 1 adds its
    // code, start number and end number.
    storeValue(ctx, p, "invoiceReel", formatted("%zu", rolls.count));
    for (std::size_t i = 1; i <= rolls.count; ++i) {
        const std::uint8_t* r = rolls.record(i);
        storeValue(ctx, p, numbered("invoiceCodeNo", i), wire::hexText(r, kInvoiceCodeBytes));
        storeValue(ctx, p, numbered("startInvNo", i), signedNumberText(r + 10));
        storeValue(ctx, p, numbered("endInvNo", i), signedNumberText(r + 14));
    }
}

void storeSegments(const RecordTable& segments)
{
    DeviceContext& ctx = deviceContext();
    constexpr std::string_view p = "card_inv_";
    storeValue(ctx, p, "segment", formatted("%zu", segments.count));
    for (std::size_t i = 1; i <= segments.count; ++i) {
        const std::uint8_t* r = segments.record(i);
        storeValue(ctx, p, numbered("invoiceCodeNo", i), wire::hexText(r, kInvoiceCodeBytes));
        storeValue(ctx, p, numbered("startInvNo", i), signedNumberText(r + 10));
        storeValue(ctx, p, numbered("endInvNo", i), signedNumberText(r + 14));
        // The 2-byte roll count is unsigned and prints as 0 to 65535.
        storeValue(ctx, p, numbered("invoiceReelNo", i), formatted("%d", wire::be16(r + 18)));
    }
}

// Holds three one-byte counts, two amounts in fen and two BCD dates, at the offsets up to 37 bytes
// that exactAnswer is asked for.
void storeRollSummary(const std::uint8_t* a)
{
    DeviceContext& ctx = deviceContext();
    constexpr std::string_view p = "get_inv_vol_inf_";
    storeValue(ctx, p, "invoiceCode", wire::hexText(a, kInvoiceCodeBytes));
    // Invoice numbers here print unsigned, unlike in the deliver and card lists.
    storeValue(ctx, p, "startNo", wire::invoiceNumberText(wire::be32(a + 10)));
    storeValue(ctx, p, "endNo", wire::invoiceNumberText(wire::be32(a + 14)));
    storeValue(ctx, p, "invNums", formatted("%d", a[18]));
    storeValue(ctx, p, "reInvNums", formatted("%d", a[19]));
    storeValue(ctx, p, "invalid", formatted("%d", a[20]));
    storeValue(ctx, p, "amount", wire::moneyText(wire::be32(a + 21)));
    storeValue(ctx, p, "reAmount", wire::moneyText(wire::be32(a + 25)));
    storeValue(ctx, p, "startTime", wire::bcdDate(a + 29));
    storeValue(ctx, p, "endTime", wire::bcdDate(a + 33));
}

// Returns the value of one hex digit in either case, or -1 for any other character, including NUL.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 20 hex digits of an invoice code as 10 bytes; false when the text is shorter or not hexadecimal.
bool invoiceCodeBytes(const char* code, std::uint8_t* out)
{
    for (std::size_t i = 0; i < kInvoiceCodeBytes; ++i) {
        int high = hexDigit(code[2 * i]);
        // The low digit is read only when the high one is valid, so a text that ends early stops
        // at its NUL and is never read past it.
        int low = high < 0 ? -1 : hexDigit(code[2 * i + 1]);
        if (low < 0)
            return false;
        // Two digits form one byte, so "3a" becomes 0x3A.
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

unsigned unsignedArg(const char* text)
{
    unsigned value = 0;
    // Text that does not begin with a number leaves value at 0.
    std::sscanf(textArg(text), "%u", &value);
    return value;
}

int numberCommand(std::uint8_t code, long number, char* msg)
{
    std::uint8_t request[4];
    // The number is cut to 32 bits and sent big-endian, so 12345678 goes out as 00 BC 61 4E.
    wire::putBe(request, static_cast<std::uint32_t>(number), 4);
    return longCommand(code, request, sizeof request, msg);
}

} // namespace

extern "C" {

int32_t deliver_invoiceCmd(char* msg) { return longCommand(kCmdDeliverInvoice, nullptr, 0, msg); }

int32_t send_deliver_invCmd(char* msg)
{
    if (longCommand(kCmdSendDeliverInv, nullptr, 0, msg) != 1)
        return 0;
    // Parsed with a stride of 18. input_invoiceCmd later reads the same records by index k at
    // respData offset 1 + 18 × (k − 1).
    storeRolls(recordTable(kRollStride));
    return 1;
}

int32_t input_invoiceCmd(char* msg, const char* recordIndex)
{
    // The roll record is taken from the answer still held from the last roll list. An index whose record
    // would lie outside the answer buffer is refused before anything is sent.
    if (msg)
        msg[0] = 0;
    long k = wire::decimalValue(recordIndex);
    // (1000 − 1) / 18 = 55 is the highest index. Record 55 spans bytes 973 to 990, while record 56
    // would end at 1008, beyond respData.
    if (k < 1 || k > static_cast<long>((kRespDataSize - 1) / kRollStride))
        return 0;
    // The chosen 18-byte roll record is resent unchanged as the request.
    std::uint8_t request[kRollStride];
    std::memcpy(request, deviceContext().respData + 1 + kRollStride * static_cast<std::size_t>(k - 1), kRollStride);
    return longCommand(kCmdInputInvoice, request, sizeof request, msg);
}

int32_t input_invoice_infCmd(char* msg, const char* startDate, const char* endDate)
{
    std::uint8_t request[8];
    // Each date text becomes four BCD bytes, and the two dates fill the 8-byte request back to
    // back.
    wire::dateToBcd(startDate, request);
    wire::dateToBcd(endDate, request + 4);
    int r = longCommand(kCmdInputInvoiceInf, request, sizeof request, msg);
    return resultFor(r, {{kStatusCardHasInvoices, 2}, {kStatusPinRequested, 3}});
}

int32_t get_card_inv_infCmd(char* msg)
{
    if (longCommand(kCmdCardInvInf, nullptr, 0, msg) != 1)
        return 0;
    // Segments are parsed with a stride of 20 and stored under keys prefixed card_inv_.
    storeSegments(recordTable(kSegmentStride));
    return 1;
}

int32_t delete_cardinv_infCmd(char* msg, const char* invoiceCode, const char* startNo, const char* endNo)
{
    // A code that is not 20 hex digits names no segment; it is refused rather than sent half-decoded.
    if (msg)
        msg[0] = 0;
    // The request is 10 code bytes, then the start and end numbers as 4 big-endian bytes each, 18
    // in all.
    std::uint8_t request[18];
    if (!invoiceCodeBytes(textArg(invoiceCode), request))
        return 0;
    wire::putBe(request + 10, unsignedArg(startNo), 4);
    wire::putBe(request + 14, unsignedArg(endNo), 4);
    return longCommand(kCmdDeleteCardInv, request, sizeof request, msg);
}

int32_t get_inv_vol_infCmd(char* msg, const char* rollNo)
{
    // The roll number text is sent as a 4-byte big-endian value, and a non-numeric text sends 0.
    if (numberCommand(kCmdInvVolInf, wire::decimalValue(rollNo), msg) != 1)
        return 0;
    auto a = exactAnswer<kRollSummaryLength>(msg, true);
    if (!a)
        return 0;
    storeRollSummary(a->data());
    return 1;
}

int32_t Get_invCode(char* msg, char* out)
{
    if (singleCommand(kCmdInvCode, nullptr, 0, msg) != 1)
        return 0;
    auto a = exactAnswer<kInvoiceCodeBytes>(msg);
    if (!a)
        return 0;
    // The 10 code bytes reach the caller as 20 lower-case hex digits.
    copyOut(out, wire::hexText(a->data(), kInvoiceCodeBytes));
    return 1;
}

int32_t IsOk_current_inv(const char* invoiceNo, char* msg)
{
    // The exchange result is returned as it stands, and nothing is stored.
    return numberCommand(kCmdIsOkCurrentInv, wire::decimalValue(invoiceNo), msg);
}

} // extern "C"
