// SPDX-License-Identifier: MIT
// Declaration: choosing the medium, writing the declaration over one or more cards, closing it, and the
// dates of the declaration period.
#include "commands/command_kit.h"
#include "varnox.h"

namespace {

using namespace varnox;

constexpr std::uint8_t kCmdChoiceDevice = 0x69;
constexpr std::uint8_t kCmdTaxDeclare = 0x3D;
constexpr std::uint8_t kCmdInvMxinPut = 0x6A;
constexpr std::uint8_t kCmdStopSend = 0x55;
constexpr std::uint8_t kCmdTaxEnd = 0x40;
constexpr std::uint8_t kCmdDeclareStart = 0x66;
constexpr std::uint8_t kCmdDeclareEndDate = 0x6D;

constexpr int kTaxDeclareTimeoutMs = 50000;

constexpr std::uint8_t kStatusCardFull = 40;
constexpr std::uint8_t kStatusWriteUserCard = 11;
constexpr std::uint8_t kStatusPinRequested = 56;
constexpr std::uint8_t kStatusInsertDetailCard = 67;
constexpr std::uint8_t kStatusEarlierDeclaration = 101;

// Sends the date as four BCD bytes over the long exchange; device statuses 40, 67, 56 and 101
// become results 2, 3, 4 and 5, and any other failure gives 0.
int declarationWrite(std::uint8_t code, const char* date, char* msg, int timeoutMs)
{
    std::uint8_t request[4];
    wire::dateToBcd(date, request);
    int r = longCommand(code, request, sizeof request, msg, timeoutMs);
    return resultFor(
        r,
        {{kStatusCardFull, 2}, {kStatusInsertDetailCard, 3}, {kStatusPinRequested, 4}, {kStatusEarlierDeclaration, 5}});
}

} // namespace

extern "C" {

int32_t Choice_Device(char* msg, int32_t medium)
{
    // The medium goes out as its low byte only.
    std::uint8_t request[1] = {static_cast<std::uint8_t>(medium)};
    return longCommand(kCmdChoiceDevice, request, sizeof request, msg);
}

int32_t tax_declareCmd(char* msg, const char* endDate)
{
    // The declaration write waits 50 s instead of the default 30 s.
    return declarationWrite(kCmdTaxDeclare, endDate, msg, kTaxDeclareTimeoutMs);
}

int32_t InvMxinPut(char* msg, const char* date)
{
    return declarationWrite(kCmdInvMxinPut, date, msg, kDefaultTimeoutMs);
}

int32_t change_cardCmd(char* msg)
{
    // Builds no request of its own and carries no command code, so it continues from the exchange
    // before it.
    int r = exchangeNext(deviceContext(), msg);
    // The mapping differs from declarationWrite: 56 gives 3 here, 101 gives 4, and 11 gives 5.
    return resultFor(
        r, {{kStatusCardFull, 2}, {kStatusPinRequested, 3}, {kStatusEarlierDeclaration, 4}, {kStatusWriteUserCard, 5}});
}

int32_t stop_sendCmd(char* msg)
{
    return resultFor(longCommand(kCmdStopSend, nullptr, 0, msg), {{kStatusCardFull, 2}});
}

int32_t tax_endCmd(char* msg) { return longCommand(kCmdTaxEnd, nullptr, 0, msg); }

int32_t Get_Declare_Start(char* msg, char* out)
{
    // A failed exchange returns 0 and leaves msg as the exchange wrote it.
    if (singleCommand(kCmdDeclareStart, nullptr, 0, msg) != 1)
        return 0;
    // The answer must be exactly four bytes forming a BCD date, or it is rejected.
    auto a = exactAnswer<4>(msg, [](const auto& b) { return wire::isBcdDate(b.data()); });
    if (!a)
        return 0;
    copyOut(out, wire::bcdDate(a->data()));
    return 1;
}

int32_t getDeclareEndDate(char* msg, int32_t* pendingFlag, char* out)
{
    if (longCommand(kCmdDeclareEndDate, nullptr, 0, msg) != 1)
        return 0;
    // Before the first declaration there is no end date: the device sends zeros.
    auto a = exactAnswer<5>(msg, [](const auto& b) {
        // An all-zero date is accepted although it is not a real date; byte 0 is never checked.
        bool none = b[1] == 0 && b[2] == 0 && b[3] == 0 && b[4] == 0;
        return none || wire::isBcdDate(b.data() + 1);
    });
    if (!a)
        return 0;
    if (pendingFlag)
        *pendingFlag = static_cast<std::int8_t>((*a)[0]);
    copyOut(out, wire::bcdDate(a->data() + 1));
    return 1;
}

} // extern "C"
