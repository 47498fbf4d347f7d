// SPDX-License-Identifier: MIT
// Invoice issuing: the current invoice number, sealing normal and return invoices, voiding, water codes.
#include "commands/command_kit.h"
#include "commands/invoice_request.h"
#include "varnox.h"

#include <cstring>

namespace {

using namespace varnox;

constexpr std::uint8_t kCmdCurrentInv = 0x33;
constexpr std::uint8_t kCmdNormalInvoice = 0x34;
constexpr std::uint8_t kCmdReturnInvoice = 0x35;
// The priced forms, whose items also carry a unit price, have their own command codes; each export
// below pairs a code with the InvoiceKind and ItemForm that buildInvoiceRequest needs for that
// layout.
constexpr std::uint8_t kCmdNormalInvoicePriced = 0x5A;
constexpr std::uint8_t kCmdReturnInvoicePriced = 0x5B;
constexpr std::uint8_t kCmdAbolishInvoice = 0x36;
constexpr std::uint8_t kCmdWaterCode = 0x68;

// storeIssuedInvoice reads the answer at fixed offsets: an 8-byte machine number, a 40-byte user
// name at 8, a 20-byte user code at 48, two 32-bit water-code halves at 68 and 72, and the
// date-time at 76.
constexpr std::size_t kIssuedAnswerLength = 82;
constexpr std::size_t kCurrentInvoiceCodeBytes = 20;
constexpr std::uint8_t kStatusInvoicesUsedUp = 35;
// The 4-byte current number is accepted only up to this value, so the int32 cast stays positive
// and "%08d" always gives exactly eight digits.
constexpr std::uint32_t kLargestInvoiceNumber = 99999999; // eight digits

void storeIssuedInvoice(const std::uint8_t* a)
{
    DeviceContext& ctx = deviceContext();
    constexpr std::string_view p = "stucMakeOrReInvReturnData_";
    storeValue(ctx, p, "machineNo", wire::hexText(a, 8));
    storeValue(ctx, p, "userName", wire::fieldText(a + 8, 40));
    storeValue(ctx, p, "userCode", wire::fieldText(a + 48, 20));
    storeValue(ctx, p, "waterCode", wire::waterCodeText(wire::be32(a + 68), wire::be32(a + 72)));
    storeValue(ctx, p, "makeInvDateTime", wire::bcdDateTime(a + 76));
}

int issueInvoice(std::uint8_t code, InvoiceKind kind, ItemForm form, char* msg, const char* record)
{
    // The message is cleared before anything else, so a null record or a refused request returns 0
    // with an empty text rather than an older message.
    if (msg)
        msg[0] = 0;
    if (!record)
        return 0;
    DeviceContext& ctx = deviceContext();
    // The context's shared request buffer is both the output and the capacity, so the largest item
    // count follows from its size.
    InvoiceRequest request = buildInvoiceRequest(record, kind, form, ctx.reqData, sizeof ctx.reqData);
    if (!request) { // nothing is sent
        // Only the two range refusals get a text; an ItemCount refusal returns 0 with the message
        // left empty.
        if (request.refusal == RequestRefusal::AmountRange)
            copyOut(msg, gbk("金额超出税控器范围"));
        else if (request.refusal == RequestRefusal::QuantityRange)
            copyOut(msg, gbk("数量超出税控器范围"));
        return 0;
    }
    if (longCommand(code, ctx.reqData, request.length, msg) != 1)
        return 0;
    // The answer must be exactly 82 bytes with a valid BCD date-time at offset 76; otherwise
    // nothing is stored and the call returns 0.
    auto a = exactAnswer<kIssuedAnswerLength>(msg, [](const auto& b) { return wire::isBcdDateTime(b.data() + 76); });
    if (!a)
        return 0;
    storeIssuedInvoice(a->data());
    return 1;
}

} // namespace

extern "C" {

int32_t send_current_invCmd(char* msg, char* invoiceCode, char* invoiceNo)
{
    // On failure resultFor gets 0 and the pair {35, 2}, with 35 being the used-up status.
    if (longCommand(kCmdCurrentInv, nullptr, 0, msg) != 1)
        return resultFor(0, {{kStatusInvoicesUsedUp, 2}});
    DeviceContext& ctx = deviceContext();
    auto a = exactAnswer<4>(msg, [](const auto& b) { return wire::be32(b.data()) <= kLargestInvoiceNumber; });
    if (!a)
        return 0;
    if (invoiceCode)
        std::memset(invoiceCode, 0, kCurrentInvoiceCodeBytes);
    // The raw four bytes are kept in the context because abolish_invoiceCmd sends them back
    // unchanged.
    std::memcpy(ctx.currentInvoiceRaw, a->data(), sizeof ctx.currentInvoiceRaw);
    // For example, bytes 00 00 30 39 give 12345, stored as "00012345".
    copyOut(invoiceNo, formatted("%08d", static_cast<std::int32_t>(wire::be32(a->data()))));
    return 1;
}

int32_t make_normal_invoiceCmd(char* msg, const char* record)
{
    return issueInvoice(kCmdNormalInvoice, InvoiceKind::Normal, ItemForm::Plain, msg, record);
}

int32_t make_normal_invoiceCmd_fuhe(char* msg, const char* record)
{
    return issueInvoice(kCmdNormalInvoicePriced, InvoiceKind::Normal, ItemForm::WithUnitPrice, msg, record);
}

int32_t make_return_invoiceCmd(char* msg, const char* record)
{
    return issueInvoice(kCmdReturnInvoice, InvoiceKind::Return, ItemForm::Plain, msg, record);
}

int32_t make_return_invoiceCmd_fuhe(char* msg, const char* record)
{
    return issueInvoice(kCmdReturnInvoicePriced, InvoiceKind::Return, ItemForm::WithUnitPrice, msg, record);
}

int32_t abolish_invoiceCmd(char* msg)
{
    DeviceContext& ctx = deviceContext();
    std::uint8_t request[4];
    // The void request is the number last kept by send_current_invCmd, so that call must succeed
    // first in the same context.
    std::memcpy(request, ctx.currentInvoiceRaw, sizeof request);
    return longCommand(kCmdAbolishInvoice, request, sizeof request, msg);
}

int32_t Get_watercode(char* msg, char* out)
{
    if (longCommand(kCmdWaterCode, nullptr, 0, msg) != 1)
        return 0;
    // Eight bytes with no content check: two big-endian 32-bit halves of the water code.
    auto a = exactAnswer<8>(msg);
    if (!a)
        return 0;
    copyOut(out, wire::waterCodeText(wire::be32(a->data()), wire::be32(a->data() + 4)));
    return 1;
}

} // extern "C"
