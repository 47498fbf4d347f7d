// SPDX-License-Identifier: MIT
// The device model's rules, driven through the command table as the protocol layer drives it.
#include "app/setup.h"
#include "core/gbk.h"
#include "model/model.h"
#include "model/sealing.h"
#include "model/wire.h"

#include <functional>
#include <gtest/gtest.h>

using namespace devsim;
using namespace devsim::model;

namespace {

// The defaults give one item of tax item 1 worth 1000 fen, so invoiceRequest({{}}) is a one-item
// request.
struct Item {
    int taxItem = 1;
    std::uint32_t fen = 1000;
};

// The request is an optional 4-byte returned number, two zero bytes, a 40-byte customer field and
// a one-byte item count. Then come 29 bytes per item, so one item without a returned number gives
// 43 + 29 = 72 bytes.
Bytes invoiceRequest(const std::vector<Item>& items, std::optional<std::uint32_t> returned = std::nullopt)
{
    Bytes b;
    if (returned)
        putBe(b, *returned, 4);
    putBe(b, 0, 2);
    putGbkField(b, "顾客", 40);
    b.push_back(static_cast<std::uint8_t>(items.size()));
    for (const auto& i : items) {
        putGbkField(b, "商品", 20);
        putBe(b, 100, 4);
        b.push_back(static_cast<std::uint8_t>(i.taxItem));
        putBe(b, i.fen, 4);
    }
    return b;
}

Bytes bcd(const Date& d)
{
    Bytes b;
    putBcdDate(b, d);
    return b;
}

Bytes be(std::uint32_t v)
{
    Bytes b;
    putBe(b, v, 4);
    return b;
}

class ModelTest : public ::testing::Test {
  public:
    ModelTest() { installCommands(sim, controls); }

    // call and next reach the device model directly, with no Session, packet splitting or fault
    // switches.
    Reply call(std::uint8_t code, const Bytes& data = {}) { return sim.device.handle(code, data); }
    Reply next() { return sim.device.handleContinuation(); }
    std::string ctl(const std::string& line) { return controls.execute(sim, line); }
    // Ok and Silent both count as 0; only an error gives its status.
    static std::uint8_t status(const Reply& r) { return r.kind == Reply::Kind::Error ? r.status : 0; }
    DeviceState& state() { return sim.device.state(); }
    // The date follows the device clock, so clock advance moves it.
    Date today() { return localDateTime(sim.device.now()).date; }

    // Initialised, logged in, first roll entered: a device ready to issue.
    void ready()
    {
        // Order matters: 0x30 before 0x6E is refused with 48. The login name is 10 zero-padded
        // bytes, and 0x48 takes bytes 1 to 18 of the first 0x32 packet.
        ASSERT_EQ(status(call(0x6E)), 0);
        ASSERT_EQ(status(call(0x30)), 0);
        Bytes name{'a', 'd', 'm', 0, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(status(call(0x65, name)), 0);
        ASSERT_EQ(status(call(0x31)), 0);
        Reply rolls = call(0x32);
        ASSERT_EQ(rolls.kind, Reply::Kind::Ok);
        ASSERT_EQ(status(call(0x48, Bytes(rolls.packets[0].begin() + 1, rolls.packets[0].begin() + 19))), 0);
    }
    // An error becomes 100 plus its status, so states and errors compare as one byte: status 61
    // reads as 161.
    std::uint8_t deviceState()
    {
        Reply r = call(0x41);
        return r.kind == Reply::Kind::Ok ? r.packets[0][0] : static_cast<std::uint8_t>(100 + r.status);
    }

    Simulator sim{DeviceState{}, nullptr};
    ControlTable controls;
};

} // namespace

TEST_F(ModelTest, DeviceStatesFollowInitialisationLoginStockAndLocks)
{
    EXPECT_EQ(deviceState(), 1);
    EXPECT_EQ(status(call(0x30)), 48); // not announced
    ctl("card remove user");
    // With the user card removed, 0x6E is refused with 4. A wrongtype tax card gives 13, and a
    // second 0x6E after initialisation gives 30.
    EXPECT_EQ(status(call(0x6E)), 4);
    ctl("card insert user");
    ctl("card set tax wrongtype on");
    EXPECT_EQ(status(call(0x6E)), 13);
    ctl("card set tax wrongtype off");
    ASSERT_EQ(status(call(0x6E)), 0);
    ASSERT_EQ(status(call(0x30)), 0);
    EXPECT_EQ(status(call(0x6E)), 30);
    EXPECT_EQ(deviceState(), 100 + 61); // no operator
    Bytes name{'x', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(status(call(0x65, name)), 0);
    // Logged in but with no roll, the state is 2. Entering a roll makes it 4, and locking the tax
    // card makes it 3.
    EXPECT_EQ(deviceState(), 2); // no stock yet
    ASSERT_EQ(status(call(0x31)), 0);
    Reply rolls = call(0x32);
    ASSERT_EQ(status(call(0x48, Bytes(rolls.packets[0].begin() + 1, rolls.packets[0].begin() + 19))), 0);
    EXPECT_EQ(deviceState(), 4);
    ctl("card set tax locked on");
    EXPECT_EQ(deviceState(), 3);
    // With the tax card locked, issuing is refused with 29.
    EXPECT_EQ(status(call(0x34, invoiceRequest({{}}))), 29);
}

TEST_F(ModelTest, IssuingRefusals)
{
    ready();
    ASSERT_EQ(status(call(0x34, invoiceRequest({{1, 5000}}))), 0);    // number 1
    ASSERT_EQ(status(call(0x35, invoiceRequest({{1, 2000}}, 1))), 0); // number 2 returns 1
    ASSERT_EQ(status(call(0x36, be(3))), 0);                          // number 3 voided
    struct Case {
        const char* what;
        std::function<void(ModelTest&)> arrange;
        std::uint8_t code;
        Bytes request;
        std::uint8_t want;
        std::uint32_t originalFen = 0; // a normal invoice issued first (number 4), for returns to refer to
    };
    auto limit = [](const char* field, std::int64_t fen) {
        return [=](ModelTest& t) { extra(t.state())["taxpayer"][field] = fen; };
    };
    // With 5000 fen issued, a cumulative limit of 6000 allows 1000 more but not 1001. With 2000
    // returned, a return limit of 2500 refuses 600 more. Bytes(43 + 28, 1) announces one item but
    // is one byte short of 72.
    const Case cases[] = {
        {"single limit", nullptr, 0x34, invoiceRequest({{1, 1'000'001}}), 18},
        {"cumulative limit", limit("issueLimit", 6000), 0x34, invoiceRequest({{1, 1001}}), 19},
        {"cumulative limit reached exactly", limit("issueLimit", 6000), 0x34, invoiceRequest({{1, 1000}}), 0},
        {"return limit", limit("returnLimit", 2500), 0x35, invoiceRequest({{1, 600}}, 4), 20, 900},
        {"illegal tax item", nullptr, 0x34, invoiceRequest({{4, 100}}), 25},
        {"no items", nullptr, 0x34, invoiceRequest({}), 44},
        {"already returned", nullptr, 0x35, invoiceRequest({{1, 100}}, 1), 45},
        {"already voided", nullptr, 0x35, invoiceRequest({{1, 100}}, 3), 46},
        {"return above the original", nullptr, 0x35, invoiceRequest({{1, 1001}}, 4), 44, 1000},
        {"return of an unknown number", nullptr, 0x35, invoiceRequest({{1, 100}}, 99), 50},
        {"length not matching the count", nullptr, 0x34, Bytes(43 + 28, 1), 57},
        {"past the last issuing date", [](ModelTest& t) { t.ctl("clock advance 91"); }, 0x34,
         invoiceRequest({{1, 100}}), 17},
        {"tax card out", [](ModelTest& t) { t.ctl("card remove tax"); }, 0x34, invoiceRequest({{1, 100}}), 5},
        {"not logged in", [](ModelTest& t) { t.ctl("logout"); }, 0x34, invoiceRequest({{1, 100}}), 62},
    };
    // Each case starts from the saved state and ends by restoring it, reinserting the tax card and
    // logging in, so cases do not leak into each other.
    for (const Case& c : cases) {
        DeviceState saved = state();
        if (c.arrange)
            c.arrange(*this);
        if (c.originalFen != 0) {
            ASSERT_EQ(status(call(0x34, invoiceRequest({{1, c.originalFen}}))), 0) << c.what;
        }
        std::size_t before = state().invoices.size();
        EXPECT_EQ(status(call(c.code, c.request)), c.want) << c.what;
        if (c.want != 0) {
            EXPECT_EQ(state().invoices.size(), before) << c.what << ": a refusal seals nothing";
        }
        state() = saved;
        ctl("card insert tax");
        Bytes name{'a', 0, 0, 0, 0, 0, 0, 0, 0, 0};
        call(0x65, name);
    }
}

TEST_F(ModelTest, TaxControlCodeIsKeyedAndCheckable)
{
    ready();
    Reply r = call(0x34, invoiceRequest({{1, 1234}, {2, 100}}));
    ASSERT_EQ(r.kind, Reply::Kind::Ok);
    const Bytes& a = r.packets[0];
    // The 82-byte answer carries the tax control code as two big-endian 32-bit halves at bytes 68
    // and 72.
    ASSERT_EQ(a.size(), 82u);
    WaterCode answered{be32(a, 68), be32(a, 72)};
    Invoice stored = state().invoices.back().get<Invoice>();
    // Recomputing the code from the device key, machine number and stored invoice gives the same
    // 20-character text.
    EXPECT_EQ(answered.text(), invoiceCode(deviceKey(state()), state().machineNo, stored).text());
    EXPECT_EQ(answered.text().size(), 20u);
    EXPECT_EQ(ctl("verify-code 1"), "ok valid");
    // Another device key, or a changed amount, gives another code.
    EXPECT_NE(answered.text(), invoiceCode(newDeviceKey(), state().machineNo, stored).text());
    // Changing the stored total by one fen makes verify-code report the invoice as forged.
    state().invoices.back()["total"] = 1235;
    EXPECT_EQ(ctl("verify-code 1"), "ok forged");
    Reply water = call(0x68);
    ASSERT_EQ(water.kind, Reply::Kind::Ok);
    // 0x68 returns the same 8 bytes as the last issued code.
    EXPECT_EQ(Bytes(a.begin() + 68, a.begin() + 76), water.packets[0]);
}

TEST_F(ModelTest, RollRunsOutAndTheNextOneTakesOver)
{
    ready();
    for (std::uint32_t no = 1; no <= 25; ++no)
        ASSERT_EQ(status(call(0x36, be(no))), 0) << no;
    // With the roll used up, 0x33 and further voids are refused with 35, and the device state
    // drops back to 2.
    EXPECT_EQ(status(call(0x33)), 35);
    EXPECT_EQ(deviceState(), 2);
    EXPECT_EQ(status(call(0x36, be(26))), 35);
    Reply summary = call(0x3C, be(7));
    ASSERT_EQ(summary.kind, Reply::Kind::Ok);
    // The summary is 37 bytes, with the void count of 25 in byte 20.
    EXPECT_EQ(summary.packets[0].size(), 37u);
    EXPECT_EQ(summary.packets[0][20], 25); // voids
    Reply rolls = call(0x32);
    // Byte 0 of the 0x32 answer is 5, and bytes 1 to 18 enter the next roll. Entering the same
    // roll again is refused with 102, and numbering continues at 26.
    ASSERT_EQ(rolls.packets[0][0], 5);
    ASSERT_EQ(status(call(0x48, Bytes(rolls.packets[0].begin() + 1, rolls.packets[0].begin() + 19))), 0);
    EXPECT_EQ(status(call(0x48, Bytes(rolls.packets[0].begin() + 1, rolls.packets[0].begin() + 19))), 102);
    Reply current = call(0x33);
    ASSERT_EQ(current.kind, Reply::Kind::Ok);
    EXPECT_EQ(be32(current.packets[0], 0), 26u);
}

TEST_F(ModelTest, DeclarationDatesCardsAndWriteBack)
{
    ready();
    ASSERT_EQ(status(call(0x34, invoiceRequest({{1, 5000}}))), 0);
    ctl("clock advance 2");
    Date yesterday = today().plusDays(-1);
    // After clock advance 2, an end date of today is refused with 26 and one ten days back with
    // 27.
    EXPECT_EQ(status(call(0x3D, bcd(today()))), 26);
    EXPECT_EQ(status(call(0x3D, bcd(today().plusDays(-10)))), 27);
    ctl("card remove user");
    // Without a user card the declaration is refused with 4, and each continuation keeps waiting
    // until a card is inserted.
    EXPECT_EQ(status(call(0x3D, bcd(yesterday))), 4);
    EXPECT_EQ(status(next()), 4) << "the write waits for a card";
    ctl("card insert user-spare");
    // On the card, then the period's details ask for a detail card.
    EXPECT_EQ(status(next()), 0);
    ASSERT_TRUE(pendingDeclaration(state()));
    // With the user card still in, 0x6A is refused with 67. Once detail-1 is in, the waiting write
    // completes, and declaring an earlier end is refused with 70.
    EXPECT_EQ(status(call(0x6A, bcd(yesterday))), 67);
    ctl("card swap detail-1");
    EXPECT_EQ(status(next()), 0);
    EXPECT_EQ(status(call(0x3D, bcd(yesterday.plusDays(-1)))), 70);
    // Write-back: the user card with the declaration, then the tax office's mark.
    ctl("card swap user-spare");
    // Write-back is refused with 73 until the card carries the tax office's mark. After success,
    // nothing is pending, the next period starts today, and a repeat is refused with 50.
    EXPECT_EQ(status(call(0x40)), 73);
    ctl("card taxpaid");
    EXPECT_EQ(status(call(0x40)), 0);
    EXPECT_FALSE(pendingDeclaration(state()));
    Reply start = call(0x66);
    ASSERT_EQ(start.kind, Reply::Kind::Ok);
    EXPECT_EQ(start.packets[0], bcd(today()));
    EXPECT_EQ(status(call(0x40)), 50);
}

TEST_F(ModelTest, EarlierDeclarationOnTheCardIsOverwrittenOnlyWhenConfirmed)
{
    ready();
    ctl("clock advance 2");
    Date yesterday = today().plusDays(-1);
    state().userCard.content["declaration"] = {{"end", "2001-01-31"}, {"taxPaid", false}};
    // A card holding an earlier declaration that is not tax-paid makes 0x3D answer 101, and the
    // write then waits on continuations.
    EXPECT_EQ(status(call(0x3D, bcd(yesterday))), 101);
    EXPECT_EQ(status(call(0x55)), 40) << "declining the overwrite asks for another card";
    EXPECT_EQ(status(next()), 101) << "the same card still holds the earlier declaration";
    EXPECT_EQ(status(next()), 0) << "continuing after the question overwrites";
    EXPECT_EQ(state().userCard.content["declaration"]["end"], yesterday.text());
    // With nothing waiting, 0x55 answers 0, and a continuation is refused with 47, the status
    // kIllegalCommand.
    EXPECT_EQ(status(call(0x55)), 0);
    EXPECT_EQ(status(next()), 47);
}

TEST_F(ModelTest, DetailsFillSeveralCards)
{
    ready();
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(status(call(0x34, invoiceRequest({{2, 100}}))), 0);
    ctl("clock advance 1");
    // 0x69 with 1 selects the removable disk, so the declaration needs no card, but the details
    // still go to detail cards.
    ASSERT_EQ(status(call(0x69, Bytes{1})), 0); // removable disk: no card for the declaration itself
    Date yesterday = today().plusDays(-1);
    ASSERT_EQ(status(call(0x3D, bcd(yesterday))), 0);
    ctl("card swap detail-1");
    // A detail card takes 20 of the 25 details. Full detail-1 gives 40 again, and detail-2 takes
    // the remaining 5.
    EXPECT_EQ(status(call(0x6A, bcd(yesterday))), 40); // 20 of 25
    EXPECT_EQ(status(next()), 40);                     // detail-1 again: still full
    ctl("card swap detail-2");
    EXPECT_EQ(status(next()), 0);
    EXPECT_EQ(state().userCard.content["used"], 5);
    // The removable disk gets the same 25 details: a count, then whole 48-byte records.
    Reply disk = call(0x6C, bcd(yesterday));
    // The disk copy spreads the 25 details over 5 packets of 5 records. The first packet adds a
    // 2-byte count, giving 2 + 240 bytes. The day before yesterday is refused with 100.
    ASSERT_EQ(disk.kind, Reply::Kind::Ok);
    ASSERT_EQ(disk.packets.size(), 5u);
    EXPECT_EQ(be16(disk.packets[0], 0), 25);
    EXPECT_EQ(disk.packets[0].size(), 2u + 5 * 48);
    EXPECT_EQ(disk.packets[4].size(), 5u * 48);
    EXPECT_EQ(status(call(0x6C, bcd(yesterday.plusDays(-1)))), 100);
}

TEST_F(ModelTest, ReadOutsComeInPacketsOfWholeRecords)
{
    ready();
    ASSERT_EQ(ctl("seed-invoices 1000"), "ok 1000 invoices");
    Reply byNumber = call(0x42, Bytes{0, 0, 0, 1, 0, 0, 0, 100});
    ASSERT_EQ(byNumber.kind, Reply::Kind::Ok);
    // Each packet is a count byte plus 27-byte records within 248 bytes, so at most 9 fit (1 + 9 ×
    // 27 = 244). 100 records therefore need 12 packets.
    ASSERT_EQ(byNumber.packets.size(), 12u);
    std::size_t records = 0;
    for (const auto& p : byNumber.packets) {
        EXPECT_EQ(p.size(), 1u + 27 * p[0]);
        EXPECT_LE(p.size(), 248u);
        records += p[0];
    }
    EXPECT_EQ(records, 100u);
    // A number range beyond the 1000 seeded invoices is refused with 50.
    EXPECT_EQ(status(call(0x42, Bytes{0, 0, 0x10, 0, 0, 0, 0x10, 1})), 50);
    // Two days of the seeded invoices: one day record per packet.
    Date first = today().plusDays(-2);
    Bytes range = bcd(first);
    Bytes last = bcd(today());
    range.insert(range.end(), last.begin(), last.end());
    Reply days = call(0x44, range);
    ASSERT_EQ(days.kind, Reply::Kind::Ok);
    ASSERT_EQ(days.packets.size(), 2u);
    EXPECT_EQ(days.packets[0].size(), 1u + 192);
    // Each day packet is a count byte and one 192-byte day record. With 500 invoices a day and
    // every fiftieth voided, the record holds 490 at byte 5 and 10 at byte 9.
    EXPECT_EQ(be16(days.packets[0], 5), 490); // 500 a day, every fiftieth voided
    EXPECT_EQ(be16(days.packets[0], 9), 10);
    Reply byDate = call(0x43, range);
    ASSERT_EQ(byDate.kind, Reply::Kind::Ok);
    // By date, the same 1000 records at 9 a packet need 112 packets.
    EXPECT_EQ(byDate.packets.size(), 112u); // 1000 records, 9 a packet
}

TEST_F(ModelTest, SharedCodesAreToldApartByLengthAndOperatorsNeedRights)
{
    ready();
    // An operator record is 19 bytes: a 4-byte code, an 11-byte name, a level byte and 3 more
    // bytes. 0x66 tells records apart by length, and 5 bytes match nothing, giving 57.
    auto op = [](std::uint32_t code, const char* name, std::uint8_t level) {
        Bytes b;
        putBe(b, code, 4);
        putField(b, name, 11);
        b.push_back(level);
        b.insert(b.end(), {0x12, 0x34, 0x56});
        return b;
    };
    EXPECT_EQ(status(call(0x66, Bytes(5))), 57);
    EXPECT_EQ(status(call(0x66, op(1, "boss", 1))), 0);   // first operator: anyone may set him up
    EXPECT_EQ(status(call(0x66, op(2, "clerk", 0))), 63); // "adm" is no administrator of the list
    EXPECT_EQ(status(call(0x66)), 0);                     // Get_Declare_Start
    Bytes boss{'b', 'o', 's', 's', 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(status(call(0x65, boss)), 0);
    // Logged in as boss, adding code 1 again is refused with 64, and code 2 is accepted. An
    // operator record sent with 0x68 gives 58.
    EXPECT_EQ(status(call(0x66, op(1, "again", 0))), 64);
    EXPECT_EQ(status(call(0x66, op(2, "clerk", 0))), 0);
    EXPECT_EQ(status(call(0x68, op(3, "nobody", 0))), 58);
    EXPECT_EQ(status(call(0x67, be(1))), 63); // nobody deletes himself
    EXPECT_EQ(status(call(0x67, be(2))), 0);
    // The list is a count byte followed by the remaining operators' 19-byte records, here only
    // boss.
    Reply list = call(0x69);
    ASSERT_EQ(list.kind, Reply::Kind::Ok);
    Bytes expected{1};
    Bytes boss1 = op(1, "boss", 1);
    expected.insert(expected.end(), boss1.begin(), boss1.end());
    EXPECT_EQ(list.packets[0], expected);
    EXPECT_EQ(status(call(0x69, Bytes{0})), 0); // Choice_Device
    // 0x69 with one byte accepts 0 and 1 and refuses 2 with 32.
    EXPECT_EQ(status(call(0x69, Bytes{2})), 32);
}

TEST_F(ModelTest, UseInformationWaitsForThePinAndThenForSpace)
{
    ready();
    Date day = today();
    Bytes range = bcd(day);
    Bytes end = bcd(day);
    range.insert(range.end(), end.begin(), end.end());
    // Writing use information before a PIN check is refused with 56, and a wrong PIN with 24.
    EXPECT_EQ(status(call(0x53, range)), 56);
    EXPECT_EQ(status(call(0x52, Bytes{0x12, 0x34, 0x56, 0x79})), 24);
    ctl("card set user full on");
    EXPECT_EQ(status(call(0x52, Bytes{0x12, 0x34, 0x56, 0x78})), 40) << "the PIN is right, the card is full";
    ctl("card swap user-spare");
    // The write waits on the full card; after the spare is swapped in, a continuation completes
    // it.
    EXPECT_EQ(status(next()), 0);
    EXPECT_EQ(state().userCard.content["useInfo"].size(), 1u);
    // The PIN stays verified for the next write of this session.
    EXPECT_EQ(status(call(0x53, range)), 0);
    EXPECT_EQ(state().userCard.content["useInfo"].size(), 2u);
}

TEST_F(ModelTest, TaxpayerUpdateKeepsTheLastIssuingDateOfTheWriteBack)
{
    ready();
    ctl("clock advance 1");
    Reply start = call(0x66);
    ASSERT_EQ(start.kind, Reply::Kind::Ok);
    ASSERT_EQ(status(call(0x3D, start.packets[0])), 0) << "a period without invoices needs no detail card";
    // card taxpaid with a date gives the mark a last issuing date. The write-back copies it into
    // the taxpayer data, and 0x56 leaves it unchanged.
    ASSERT_EQ(ctl("card taxpaid 2031-06-30").rfind("ok", 0), 0u);
    ASSERT_EQ(status(call(0x40)), 0);
    EXPECT_EQ(extra(state())["taxpayer"]["lastIssueDate"], "2031-06-30");
    EXPECT_EQ(status(call(0x56)), 0);
    EXPECT_EQ(extra(state())["taxpayer"]["lastIssueDate"], "2031-06-30");
}

// A number used again under a later invoice code: the return is checked against the newest invoice with that
// number, and that invoice, not the older one, is marked returned.
TEST_F(ModelTest, ReturnMarksTheNewestInvoiceWithItsNumber)
{
    ready();
    // The older invoice sits at index 0 under another code, as number 1 worth 500 fen. The new
    // number 1 goes to index 1 and its return to index 2.
    Invoice older;
    older.code = "11000613200000000009";
    older.no = 1;
    older.total = 500;
    older.items = {InvoiceItem{"", 100, 2, 1, 500, 0}};
    state().invoices.insert(state().invoices.begin(), nlohmann::json(older));
    ASSERT_EQ(status(call(0x34, invoiceRequest({{1, 2000}}))), 0); // number 1 of the current code
    // More than the older invoice's total: only the newer one allows it.
    ASSERT_EQ(status(call(0x35, invoiceRequest({{1, 1500}}, 1))), 0);
    ASSERT_EQ(state().invoices.size(), 3u);
    EXPECT_FALSE(state().invoices[0].value("returned", false)) << "the older invoice stays unreturned";
    EXPECT_TRUE(state().invoices[1].value("returned", false)) << "the invoice the return was checked against";
    // A second return of number 1 is refused with 45, since the newest invoice is now marked
    // returned.
    EXPECT_EQ(status(call(0x35, invoiceRequest({{1, 100}}, 1))), 45);
}
