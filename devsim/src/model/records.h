// SPDX-License-Identifier: MIT
#pragma once

// The device's records as the state file keeps them. Texts that the PC sends as GBK bytes (goods, customer
// and operator names) are kept as hex of those bytes so they come back byte for byte; texts the device
// itself was given (taxpayer, tax item names) are UTF-8.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace devsim::model {

struct Taxpayer {
    std::string cardSerial = "0000000000000000"; // 16 hex digits
    std::string pin = "00000000";                // 8 hex digits; verify_pinCmd sends them as 4 bytes
    std::string startUse = "2006-01-01";
    std::string endUse = "2030-12-31";
    std::string name;
    std::string userCode = "0000000000000000"; // 16 hex digits
    std::string taxNumber;
    std::uint32_t managerCode = 0;
    int declareMode = 1;
    std::string lastIssueDate = "2030-12-31";
    std::int64_t singleLimit = 0; // fen
    std::int64_t issueLimit = 0;  // cumulative over the open declaration period
    std::int64_t returnLimit = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Taxpayer, cardSerial, pin, startUse, endUse, name, userCode, taxNumber,
                                                managerCode, declareMode, lastIssueDate, singleLimit, issueLimit,
                                                returnLimit)

struct TaxItem {
    int no = 0;
    std::string code = "00000000"; // 8 hex digits
    int rate = 0;                  // hundredths of a percent: 1700 is 17 %, read out as "17.00"
    std::string chineseName;
    std::string englishName;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(TaxItem, no, code, rate, chineseName, englishName)

// A roll of blank invoices in the device: distributed (taken from the user card), entered (in use, next is
// the current number while it lasts) or used (every number sealed).
struct Roll {
    std::string code; // 20 hex digits
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string status = "distributed";
    std::uint32_t next = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Roll, code, start, end, status, next)

// A segment of rolls that the tax office put on the user card: reels rolls of equal size.
struct Segment {
    std::string code;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    int reels = 1;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Segment, code, start, end, reels)

struct InvoiceItem {
    std::string name;          // GBK bytes as hex
    std::int64_t quantity = 0; // quantity x 10^decimals
    int decimals = 2;
    int taxItem = 0;
    std::int64_t amount = 0;    // fen
    std::int64_t unitPrice = 0; // fen; 0 in the plain layout
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(InvoiceItem, name, quantity, decimals, taxItem, amount, unitPrice)

namespace kind {
constexpr int kNormal = 1;
constexpr int kReturn = 2;
constexpr int kVoid = 3;
} // namespace kind

struct Invoice {
    std::string code;
    std::uint32_t no = 0;
    int kind = kind::kNormal;
    std::string date; // yyyy-mm-dd
    int hour = 0;
    int minute = 0;
    std::int64_t total = 0;
    std::string customer; // GBK hex
    std::uint32_t former = 0;
    bool returned = false;
    std::uint32_t waterHigh = 0;
    std::uint32_t waterLow = 0;
    std::uint32_t operatorCode = 0;
    std::vector<InvoiceItem> items;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Invoice, code, no, kind, date, hour, minute, total, customer, former,
                                                returned, waterHigh, waterLow, operatorCode, items)

// Totals of a set of invoices, per tax item slot in the order of the device's tax items.
struct Totals {
    std::uint32_t issued = 0;
    std::uint32_t returns = 0;
    std::uint32_t voids = 0;
    std::vector<int> itemNos;
    std::vector<std::int64_t> amounts;
    std::vector<std::int64_t> returned;
    std::int64_t amount = 0;
    std::int64_t returnedAmount = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Totals, issued, returns, voids, itemNos, amounts, returned, amount,
                                                returnedAmount)

namespace declstate {
constexpr int kPending = 1; // declared, tax office's completion not yet written back
constexpr int kPaid = 2;
} // namespace declstate

struct Declaration {
    std::string start;
    std::string end;
    Totals totals;
    int state = declstate::kPending;
    int medium = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Declaration, start, end, totals, state, medium)

struct Operator {
    std::uint32_t code = 0;
    std::string name; // GBK hex
    int level = 0;
    std::string password = "000000"; // 6 hex digits
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Operator, code, name, level, password)

template <typename T> std::vector<T> listOf(const nlohmann::json& array)
{
    std::vector<T> out;
    out.reserve(array.size());
    for (const auto& j : array)
        out.push_back(j.get<T>());
    return out;
}

} // namespace devsim::model
