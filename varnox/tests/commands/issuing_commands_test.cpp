// SPDX-License-Identifier: MIT
#include "command_table.h"
#include "commands/invoice_request.h"
#include "core/device_context.h"
#include "varnox.h"

#include <cstring>
#include <string>

using namespace varnox::testing;

namespace {

// One invoice line as the caller writes it, all texts. The price is only copied into the record
// when it is priced, so it may stay empty.
struct Item {
    const char* name;
    const char* quantity;
    const char* taxItem;
    const char* amount;
    const char* price = "";
};

// The caller's invoice record: fixed-offset texts, items of 84 bytes with unit price, 64 without.
std::string invoiceRecord(const char* returnedNo, const char* customer, const std::vector<Item>& items, bool priced)
{
    // The header takes 90 bytes: 20 for the returned invoice number, 10 holding "00", 40 for the
    // customer, and 20 for the item count as decimal text. Each item takes 64 bytes: name 20,
    // quantity 20, tax item 4, amount 20.
    Bytes r = cat({text(returnedNo, 20), text("00", 10), text(customer, 40), text(std::to_string(items.size()), 20)});
    for (const Item& i : items) {
        r = cat({r, text(i.name, 20), text(i.quantity, 20), text(i.taxItem, 4), text(i.amount, 20)});
        if (priced)
            r = cat({r, text(i.price, 20)});
    }
    // Built from the byte range, so the zero padding inside the record survives and .data() hands
    // the whole fixed layout to the command.
    return std::string(r.begin(), r.end());
}

// The device's answer to an issued invoice. It carries 8 machine-number bytes, a 40-byte GBK user
// name and a 20-byte user code. Then come two big-endian numbers, 12 and 34, and six packed
// date/time bytes.
Bytes issuedAnswer()
{
    return cat({hexBytes("01 23 45 67 89 AB CD EF"), gbkText("测试公司", 40), text("USER01", 20), be(12, 4), be(34, 4),
                hexBytes("20 06 11 27 11 20")});
}

// The machine number reads as lowercase hex. The water code is both numbers as ten digits each, so
// 12 and 34 give "0000000012" followed by "0000000034".
const std::vector<Expect> kIssuedValues = {
    {get_make_normal_invoice_returnData_element, "machineNo", "0123456789abcdef"},
    {get_make_normal_invoice_returnData_element, "userName", "测试公司"},
    {get_make_normal_invoice_returnData_element, "userCode", "USER01"},
    {get_make_normal_invoice_returnData_element, "waterCode", "00000000120000000034"},
    {get_make_normal_invoice_returnData_element, "makeInvDateTime", "2006-11-27 11:20"},
};

// "2.5" is a quantity the plain form sends as 250 hundredths. "10.5" is an amount that goes out as
// 1050.
const std::string kNormalPlain = invoiceRecord("", "ACME", {{"Pen", "2.5", "1", "10.5"}}, false);
const std::string kNormalPriced = invoiceRecord("", "ACME", {{"Pen", "2.5", "1", "10", "4"}}, true);
// The return number "12345678" goes out as 00 BC 61 4E. The amount "10.567" is cut, not rounded,
// to 1056 hundredths (00 00 04 20).
const std::string kReturnPlain = invoiceRecord("12345678", "ACME", {{"Ink", "3", "2", "10.567"}}, false);
// Priced quantities keep their written decimals: "0.29" goes out as decimals 02 with value 29 (00
// 00 1D). The price "12.3" goes out as 1230 (00 00 04 CE).
const std::string kReturnPriced = invoiceRecord("00000007", "ACME", {{"Ink", "0.29", "2", "0.29", "12.3"}}, true);

// The 40-byte customer field, copied unchanged from the record into every request.
const Bytes kCustomer = text("ACME", 40);

// A request is laid out as the return number, then 00 00 and the 40-byte customer. Normal invoices
// send only 00 00 for the first part, 43 bytes in all, while returns lead with a 4-byte number, 47
// in all. One count byte follows, then the items. A plain item is name 20, quantity as 4-byte
// hundredths, tax byte, and amount as 4-byte hundredths, 29 bytes in all. A priced item is name,
// decimals byte, 3-byte scaled quantity, tax byte, amount and price, 33 bytes in all. The invoice
// number 00 00 04 D2 reads as "00001234".
INSTANTIATE_TEST_SUITE_P(
    Issuing, CommandTable,
    ::testing::Values(CommandCase{"send_current_invCmd",
                                  [](Buffers& b) {
                                      // send_current_invCmd writes 20 bytes here. The
                                      // CurrentInvoice test shows bytes 0 to 19 zeroed and byte 20
                                      // untouched.
                                      char code[20];
                                      return send_current_invCmd(b.msg, code, b.out);
                                  },
                                  {okPacket(hexBytes("00 00 04 D2"))},
                                  {frame(0x33)},
                                  1,
                                  30000,
                                  {},
                                  "00001234"},
                      CommandCase{"make_normal_invoiceCmd",
                                  [](Buffers& b) { return make_normal_invoiceCmd(b.msg, kNormalPlain.data()); },
                                  {okPacket(issuedAnswer())},
                                  {frame(0x34, cat({hexBytes("00 00"), kCustomer, bytes({1}), text("Pen", 20),
                                                    hexBytes("00 00 00 FA 01 00 00 04 1A")}))},
                                  1,
                                  30000,
                                  kIssuedValues},
                      CommandCase{"make_normal_invoiceCmd_fuhe",
                                  [](Buffers& b) { return make_normal_invoiceCmd_fuhe(b.msg, kNormalPriced.data()); },
                                  {okPacket(issuedAnswer())},
                                  {frame(0x5A, cat({hexBytes("00 00"), kCustomer, bytes({1}), text("Pen", 20),
                                                    hexBytes("01 00 00 19 01 00 00 03 E8 00 00 01 90")}))},
                                  1,
                                  30000,
                                  kIssuedValues},
                      CommandCase{"make_return_invoiceCmd",
                                  [](Buffers& b) { return make_return_invoiceCmd(b.msg, kReturnPlain.data()); },
                                  {okPacket(issuedAnswer())},
                                  {frame(0x35, cat({hexBytes("00 BC 61 4E 00 00"), kCustomer, bytes({1}),
                                                    text("Ink", 20), hexBytes("00 00 01 2C 02 00 00 04 20")}))},
                                  1,
                                  30000,
                                  kIssuedValues},
                      CommandCase{
                          "make_return_invoiceCmd_fuhe",
                          [](Buffers& b) { return make_return_invoiceCmd_fuhe(b.msg, kReturnPriced.data()); },
                          {okPacket(issuedAnswer())},
                          {frame(0x5B, cat({hexBytes("00 00 00 07 00 00"), kCustomer, bytes({1}), text("Ink", 20),
                                            hexBytes("02 00 00 1D 02 00 00 00 1D 00 00 04 CE")}))},
                          1,
                          30000,
                          kIssuedValues},
                      CommandCase{"Get_watercode",
                                  [](Buffers& b) { return Get_watercode(b.msg, b.out); },
                                  {okPacket(cat({be(1, 4), be(4294967295u, 4)}))},
                                  {frame(0x68)},
                                  1,
                                  30000,
                                  {},
                                  "00000000014294967295"}),
    caseName);

// A quantity text with its hundredths value and its decimals-plus-digits form, as the two request
// layouts use them.
struct QuantityCase {
    const char* text;
    std::uint32_t hundredths;
    unsigned decimals;
    std::uint32_t scaled;
};

// Quantities are exact decimals: 0.29 is 29 hundredths, never 28 as binary floating point would give.
TEST(InvoiceRequest, QuantitiesAreScaledExactly)
{
    // hundredths cuts extra digits, so "2.567" gives 256, while scaled keeps all three, giving
    // 2567. "1.10" keeps its trailing zero: decimals 2, value 110. Empty text gives zeros.
    for (QuantityCase c :
         {QuantityCase{"2.5", 250, 1, 25}, QuantityCase{"3", 300, 0, 3}, QuantityCase{"0.29", 29, 2, 29},
          QuantityCase{"2.567", 256, 3, 2567}, QuantityCase{"1.10", 110, 2, 110}, QuantityCase{"", 0, 0, 0}}) {
        EXPECT_EQ(varnox::quantity::hundredths(c.text), c.hundredths) << c.text;
        auto s = varnox::quantity::scaled(c.text);
        EXPECT_EQ(s.decimals, c.decimals) << c.text;
        EXPECT_EQ(s.value, c.scaled) << c.text;
    }
}

TEST(InvoiceRequest, WithoutItemsEndsAfterTheCount)
{
    // Larger than any request the builder accepts, so only the returned length limits the result.
    std::uint8_t out[1000];
    std::string record = invoiceRecord("", "ACME", {}, true);
    auto n = varnox::buildInvoiceRequest(record.data(), varnox::InvoiceKind::Normal, varnox::ItemForm::WithUnitPrice,
                                         out, sizeof out);
    ASSERT_TRUE(n);
    // No items leaves just the header: 2 + 40 + 1 = 43 bytes, with the last byte being the count
    // 0.
    EXPECT_EQ(n.length, 43u);
    EXPECT_EQ(out[42], 0);
}

// Seven priced items make 43 + 7 × 33 = 274 request bytes. The first frame is 255 bytes: a 5-byte
// head with 01 where a single frame has 00, 248 data bytes, and a 2-byte CRC. The device answers
// it with an NP packet, and the last frame carries the remaining 26 bytes.
TEST(IssueInvoice, SevenPricedItemsTravelAsAChunkAndALastFrame)
{
    std::vector<Item> items(7, Item{"Pen", "1", "1", "1", "1"});
    std::string record = invoiceRecord("", "ACME", items, true);
    FakeTransport t;
    t.answer(npPacket());
    t.answer(okPacket(issuedAnswer()));
    Buffers b;
    ASSERT_EQ(make_normal_invoiceCmd_fuhe(b.msg, record.data()), 1);
    ASSERT_EQ(t.sent().size(), 2u);
    EXPECT_EQ(hexOf(Bytes(t.sent()[0].begin(), t.sent()[0].begin() + 5)), "1B 10 5A 01 FD");
    EXPECT_EQ(t.sent()[0].size(), 255u);
    EXPECT_EQ(t.sent()[1].size(), 26u + 7u);
    // Quantity "1" becomes decimals 00 and value 00 00 01. Amount and price "1" become 100
    // hundredths (00 00 00 64).
    Bytes item = cat({text("Pen", 20), hexBytes("00 00 00 01 01 00 00 00 64 00 00 00 64")});
    Bytes request = cat({hexBytes("00 00"), kCustomer, bytes({7})});
    for (int i = 0; i < 7; ++i)
        request = cat({request, item});
    // Dropping each frame's 5-byte head and 2-byte CRC and joining the rest must give back the
    // whole request.
    Bytes carried = cat(
        {Bytes(t.sent()[0].begin() + 5, t.sent()[0].end() - 2), Bytes(t.sent()[1].begin() + 5, t.sent()[1].end() - 2)});
    EXPECT_EQ(hexOf(carried), hexOf(request));
}

// One case: the issuing command, its item list, the refusal message expected, and the item bytes
// expected when the invoice is sent.
struct RangeCase {
    int (*issue)(char*, const char*);
    bool priced;
    std::vector<Item> items;
    const char* refusal;  // "" when the invoice goes out
    const char* sentItem; // hex of the first item's quantity..price bytes when sent
};

// Values beyond their request field are refused with a message and nothing is sent; the largest values that
// fit go out unchanged (never cut to the field's width: 42 949 673.00 once reached the device as 0.04).
TEST(IssueInvoice, RefusesValuesTheirFieldsCannotHold)
{
    // 42949672.95 is 4294967295 hundredths, the most four bytes hold, so it goes out as FF FF FF
    // FF, while 42949673.00 is refused. The priced quantity has three value bytes: 16777215 fits
    // and 16777216 does not, nor does "1677721.6", whose scaled form is the same number. Two
    // amounts of 30000000 and 20000000 are refused together though each fits alone.
    const char* amountText = "金额超出税控器范围";
    const char* quantityText = "数量超出税控器范围";
    const auto fuhe = make_normal_invoiceCmd_fuhe;
    const auto plain = make_normal_invoiceCmd;
    for (const RangeCase& c : {
             RangeCase{fuhe,
                       true,
                       {{"A", "1", "1", "42949672.95", "42949672.95"}},
                       "",
                       "00 00 00 01 01 FF FF FF FF FF FF FF FF"},
             RangeCase{fuhe, true, {{"A", "1", "1", "42949673.00", "1"}}, amountText, ""},
             RangeCase{fuhe, true, {{"A", "1", "1", "1", "42949673"}}, amountText, ""},
             RangeCase{fuhe, true, {{"A", "1", "1", "99999999999999999999999", "1"}}, amountText, ""},
             RangeCase{
                 fuhe, true, {{"A", "1", "1", "30000000", "1"}, {"B", "1", "1", "20000000", "1"}}, amountText, ""},
             RangeCase{fuhe, true, {{"A", "16777215", "1", "1", "1"}}, "", "00 FF FF FF 01 00 00 00 64 00 00 00 64"},
             RangeCase{fuhe, true, {{"A", "16777216", "1", "1", "1"}}, quantityText, ""},
             RangeCase{fuhe, true, {{"A", "1677721.6", "1", "1", "1"}}, quantityText, ""},
             RangeCase{fuhe, true, {{"A", "0.000000000000000000001", "1", "1", "1"}}, quantityText, ""},
             RangeCase{plain, false, {{"A", "42949672.95", "1", "1"}}, "", "FF FF FF FF 01 00 00 00 64"},
             RangeCase{plain, false, {{"A", "42949672.96", "1", "1"}}, quantityText, ""},
             RangeCase{plain, false, {{"A", "1", "1", "42949673"}}, amountText, ""},
         }) {
        std::string record = invoiceRecord("", "ACME", c.items, c.priced);
        FakeTransport t;
        t.answer(okPacket(issuedAnswer()));
        Buffers b;
        const std::string what = std::string(c.items[0].quantity) + " x " + c.items[0].amount;
        // On refusal the command returns 0, leaves the message in msg, and nothing reaches the
        // line.
        if (*c.refusal) {
            EXPECT_EQ(c.issue(b.msg, record.data()), 0) << what;
            EXPECT_EQ(utf8(b.msg), c.refusal) << what;
            EXPECT_TRUE(t.sent().empty()) << what;
        } else {
            ASSERT_EQ(c.issue(b.msg, record.data()), 1) << what;
            const Bytes& f = t.sent().at(0);
            // Skips the 5-byte frame head, the 43-byte request header and the 20-byte name to
            // reach the first item's quantity, and drops the 2-byte CRC.
            EXPECT_EQ(hexOf(Bytes(f.begin() + 5 + 43 + 20, f.end() - 2)), c.sentItem) << what;
        }
    }
}

// Item count for one command and form, and whether the request still goes out.
struct CapacityCase {
    int (*issue)(char*, const char*);
    bool priced;
    bool isReturn;
    std::size_t items;
    bool sent;
};

// Each first count fills at most 1000 request bytes and the next one passes that. Normal priced:
// 43 + 29 × 33 = 1000, then 1033. Return priced: 47 + 28 × 33 = 971, then 1004. Plain: 43 + 33 ×
// 29 = 1000, then 1029.
TEST(IssueInvoice, RefusesMoreItemsThanTheRequestAreaHolds)
{
    for (CapacityCase c : {CapacityCase{make_normal_invoiceCmd_fuhe, true, false, 29, true},
                           CapacityCase{make_normal_invoiceCmd_fuhe, true, false, 30, false},
                           CapacityCase{make_return_invoiceCmd_fuhe, true, true, 28, true},
                           CapacityCase{make_return_invoiceCmd_fuhe, true, true, 29, false},
                           CapacityCase{make_normal_invoiceCmd, false, false, 33, true},
                           CapacityCase{make_normal_invoiceCmd, false, false, 34, false}}) {
        std::vector<Item> items(c.items, Item{"Pen", "1", "1", "1", "1"});
        // A non-empty returned number ("1") makes the record a return.
        std::string record = invoiceRecord(c.isReturn ? "1" : "", "ACME", items, c.priced);
        // The request length, worked out the same way as in the layout above.
        std::size_t length = (c.isReturn ? 47 : 43) + c.items * (c.priced ? 33 : 29);
        FakeTransport t;
        // One NP answer for every full 248-byte chunk before the last frame. For 1000 bytes that
        // is 999 / 248 = 4 chunks, then a last frame of 8 bytes.
        for (std::size_t chunk = 0; chunk < (length - 1) / 248; ++chunk)
            t.answer(npPacket());
        t.answer(okPacket(issuedAnswer()));
        Buffers b;
        EXPECT_EQ(c.issue(b.msg, record.data()), c.sent ? 1 : 0) << c.items;
        EXPECT_EQ(!t.sent().empty(), c.sent) << c.items;
    }
}

// The first read answers 1234. The second gets ER 35 and returns 2 with its message. Voiding then
// sends 00 00 04 D2, the number kept from the read that succeeded.
TEST(CurrentInvoice, VoidSendsTheNumberOfTheLastSuccessfulRead)
{
    FakeTransport t;
    t.answer(okPacket(hexBytes("00 00 04 D2")));
    t.answer(erPacket(35));
    t.answer(okPacket({}));
    Buffers b;
    char code[21];
    std::memset(code, 'x', sizeof code);
    ASSERT_EQ(send_current_invCmd(b.msg, code, b.out), 1);
    EXPECT_EQ(hexOf(Bytes(code, code + 21)), hexOf(cat({fill(0, 20), bytes({'x'})})));
    EXPECT_EQ(send_current_invCmd(b.msg, code, b.out), 2);
    EXPECT_EQ(utf8(b.msg), "发票已用完");
    ASSERT_EQ(abolish_invoiceCmd(b.msg), 1);
    EXPECT_EQ(hexOf(t.sent()[2]), frame(0x36, "00 00 04 D2"));
}

// ER 18 makes the second issue return 0 with its message. The water code from the first issue
// stays readable through the getter.
TEST(IssueInvoice, RefusedInvoiceKeepsThePreviousInvoiceData)
{
    FakeTransport t;
    t.answer(okPacket(issuedAnswer()));
    t.answer(erPacket(18));
    Buffers b;
    ASSERT_EQ(make_normal_invoiceCmd_fuhe(b.msg, kNormalPriced.data()), 1);
    EXPECT_EQ(make_normal_invoiceCmd_fuhe(b.msg, kNormalPriced.data()), 0);
    EXPECT_EQ(utf8(b.msg), "已超过单张发票开票金额限额");
    EXPECT_EQ(element(get_make_normal_invoice_returnData_element, "waterCode"), "00000000120000000034");
}

} // namespace
