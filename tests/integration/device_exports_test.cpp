// SPDX-License-Identifier: MIT
// The library exports that the device's life does not reach, each against the real devsim program: the raw
// read-out variants compared byte for byte with what their parsing twins store, the removable-disk details,
// deleting rolls and segments, the use information with its PIN, ending a card write, the taxpayer update,
// the operator list over two packets and the state after a check.
#include "core/gbk.h"
#include "device_session.h"
#include "devsim_process.h"
#include "varnox.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace devsim::testing;

namespace {

// These are the invoice codes of the two segments that a fresh simulator's card starts with.
// Deleting the second segment leaves only the first segment, numbers 1 to 100.
constexpr char kFirstCode[] = "11000613200000000001";
constexpr char kSecondCode[] = "11000613200000000002";
// After each command, the byte just past the expected data must still hold this value.
constexpr unsigned char kUntouched = 0x5A; // fills caller buffers so an over-long copy shows

using Getter = int32_t (*)(const char*, char*);
using Fields = std::map<std::string, std::string>;

// The library takes and returns GBK text, so test texts are converted before they are passed in.
std::string gbk(const char* utf8) { return varnox::utf8ToGbk(utf8); }

std::string element(Getter getter, const std::string& key)
{
    char out[512] = {};
    return getter(key.c_str(), out) == 1 ? std::string(out) : std::string("<none>");
}

// Reads n bytes as a big-endian unsigned value: 00 00 01 2c gives 300. n must be at most 4 to fit.
unsigned be(const unsigned char* p, int n)
{
    unsigned v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// Two lowercase hex digits per byte, so BCD bytes read back as their decimal digits.
std::string hex(const unsigned char* p, int n)
{
    std::string s;
    char two[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        s += two;
    }
    return s;
}

// Four BCD bytes: two for the year, then one each for the month and the day, joined with dashes.
std::string bcdDate(const unsigned char* p) { return hex(p, 2) + "-" + hex(p + 2, 1) + "-" + hex(p + 3, 1); }

// Converts fen to yuan text, so 250 gives "2.50" and 5 gives "0.05", as the parsing read-outs
// print amounts.
std::string money(unsigned fen)
{
    char b[24];
    std::snprintf(b, sizeof b, "%u.%02u", fen / 100, fen % 100);
    return b;
}

// Zero-pads a number to eight digits, so 1 gives "00000001", the form the getters use for invoice
// numbers.
std::string numberText(unsigned n)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08u", n);
    return b;
}

std::string waterCode(const unsigned char* p)
{
    char b[24];
    // Each 4-byte half is printed as ten zero-padded digits, giving a 20-digit water code.
    std::snprintf(b, sizeof b, "%010u%010u", be(p, 4), be(p + 4, 4));
    return b;
}

// An unpriced invoice of one item, as the caller lays it out.
std::vector<char> invoiceRecord(const char* amount, int taxItem)
{
    // Builds a zeroed 155-byte record with text fields at offsets 20, 30 and 70 and an item block
    // from 90 with fields at +0, +20, +40 and +44. strncpy and snprintf stay inside each field, so
    // the zero fill ends every field.
    std::vector<char> r(90 + 64 + 1, 0);
    std::strncpy(r.data() + 20, "00", 9);
    std::string customer = gbk("顾客");
    std::memcpy(r.data() + 30, customer.data(), customer.size());
    std::strncpy(r.data() + 70, "1", 19);
    char* item = r.data() + 90;
    std::string name = gbk("纸张");
    std::memcpy(item, name.data(), name.size());
    std::strncpy(item + 20, "1", 19);
    std::snprintf(item + 40, 4, "%d", taxItem);
    std::strncpy(item + 44, amount, 19);
    return r;
}

// The operator record of the library: code, name, authority digit, six password digits.
std::string operatorRecord(int code, const std::string& name, char level)
{
    // The code text starts at offset 0, the name takes at most 11 bytes from offset 4, the level
    // sits at 15 and the password fills 16 to 21. Code 14 is written as "14" and later read back
    // as "0014".
    std::string r(22, '\0');
    std::string c = std::to_string(code);
    std::memcpy(r.data(), c.data(), c.size());
    std::memcpy(r.data() + 4, name.data(), std::min<std::size_t>(name.size(), 11));
    r[15] = level;
    std::memcpy(r.data() + 16, "123456", 6);
    return r;
}

class DeviceExports : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The port name "com1" is resolved through VARNOX_COM1, which must point at the
        // simulator's link before initialiseDevice opens it.
        ASSERT_TRUE(sim.started());
        ::setenv("VARNOX_COM1", sim.linkPath().c_str(), 1);
        std::string error;
        ASSERT_TRUE(initialiseDevice("com1", error)) << error;
    }

    // Runs a command with a fresh message buffer and keeps the message (UTF-8) for the assertions.
    template <typename F> int run(F f)
    {
        // Each command gets a fresh zeroed 64-byte buffer. msg is converted from GBK, so
        // assertions compare UTF-8 texts, and it is empty when no message came back.
        char m[64] = {};
        int rc = f(m);
        msg = varnox::gbkToUtf8(m);
        return rc;
    }
    void control(const std::string& line)
    {
        std::string answer = sim.control(line);
        // rfind at position 0 tests for the "ok" prefix of the simulator's answer.
        ASSERT_EQ(answer.rfind("ok", 0), 0u) << line << " -> " << answer;
    }
    std::string today()
    {
        char out[32] = {};
        EXPECT_EQ(run([&](char* m) { return get_timeCmd(m, out); }), 1);
        // The first ten characters of the time answer are the date, which the tests use as a range
        // bound or a declaration day.
        return std::string(out, 10);
    }
    // Enters the first roll and issues invoices of the given amounts (yuan texts), tax items 1, 2, 3 in turn.
    void issue(const std::vector<std::string>& amounts)
    {
        for (std::size_t i = 0; i < amounts.size(); ++i) {
            // The tax item cycles with the position: five amounts get items 1, 2, 3, 1, 2.
            auto r = invoiceRecord(amounts[i].c_str(), static_cast<int>(i % 3) + 1);
            ASSERT_EQ(run([&](char* m) { return make_normal_invoiceCmd(m, r.data()); }), 1) << msg;
        }
    }
    void enterFirstRoll()
    {
        std::string error;
        ASSERT_TRUE(enterRolls(1, error)) << error;
    }
    // The card in the user slot as the state file holds it after the last command.
    nlohmann::json userCard()
    {
        // Reads the simulator's state file without exceptions. An unreadable file, or one with no
        // object in the user slot, gives an empty object.
        std::ifstream file(dir.path() + "/state.json");
        auto j = nlohmann::json::parse(file, nullptr, false);
        return j.is_object() && j["cards"]["user"]["content"].is_object() ? j["cards"]["user"]["content"]
                                                                          : nlohmann::json::object();
    }
    // The invoice records of a parsed read-out, packet after packet, each as its field texts.
    std::vector<Fields> parsedInvoices(const std::function<int(char*)>& first, const std::function<int(char*)>& next,
                                       Getter getter)
    {
        // Getter keys are the field name followed by the record's index in the packet: the third
        // record's number is "invNo3".
        static const char* const kFields[] = {"openTimeNo", "invNo", "billTypeNo", "netPriceNo", "waterCodeNo"};
        std::vector<Fields> records;
        // Runs the first command, then the next command while each returns 1, and stops as soon as
        // a packet's packetFlag is not "1".
        for (int rc = run(first); rc == 1; rc = run(next)) {
            int n = std::stoi(element(getter, "recordNumber"));
            for (int i = 1; i <= n; ++i) {
                Fields f;
                for (const char* name : kFields)
                    f[name] = element(getter, name + std::to_string(i));
                records.push_back(f);
            }
            if (element(getter, "packetFlag") != "1")
                break;
        }
        return records;
    }

    TempDir dir;
    DevsimProcess sim{DEVSIM_BINARY, dir.path(), {"--fresh"}};
    std::string msg;
};

// The 27-byte invoice record of a raw read-out, as the fields the parsing read-out stores.
Fields rawInvoice(const unsigned char* r)
{
    // A record is 27 bytes: date 0–3, number 4–7, kind 8, fen 9–12 and water code 13–20. Bytes
    // 21–26 are not compared.
    return {{"openTimeNo", bcdDate(r)},
            {"invNo", numberText(be(r + 4, 4))},
            {"billTypeNo", std::to_string(r[8])},
            {"netPriceNo", money(be(r + 9, 4))},
            {"waterCodeNo", waterCode(r + 13)}};
}

// The 48-byte detail record of the removable disk: code, number, kind, date and time, amount, water code, ...
Fields rawDetail(const unsigned char* r)
{
    // Offsets in the 48-byte record: BCD code 0–9, number 10–13, kind 14, date 15–18, fen 21–24
    // and water code 25–32.
    return {{"code", hex(r, 10)},
            {"openTimeNo", bcdDate(r + 15)},
            {"invNo", numberText(be(r + 10, 4))},
            {"billTypeNo", std::to_string(r[14])},
            {"netPriceNo", money(be(r + 21, 4))},
            {"waterCodeNo", waterCode(r + 25)}};
}

} // namespace

TEST_F(DeviceExports, RawInvoiceReadOutCarriesTheRecordsTheParsedOneStores)
{
    enterFirstRoll();
    issue({"1.00", "2.50", "3.00", "4.00", "5.00", "6.00", "7.00", "8.00", "9.00", "10.00", "11.11"});
    std::string day = today();
    auto parsed = parsedInvoices([&](char* m) { return get_invdata_timeCmd(m, day.c_str(), day.c_str()); },
                                 [](char* m) { return get_invdata_time_npCmd(m); }, get_invdata_time_element);
    ASSERT_EQ(parsed.size(), 11u);

    std::vector<Fields> raw;
    // 1000 bytes hold a packet of nine 27-byte records, which is 243 bytes.
    std::vector<unsigned char> out(1000, kUntouched);
    char* o = reinterpret_cast<char*>(out.data());
    // Nine records in the first packet, two in the second; the copy stops at the end of the packet.
    struct Packet {
        std::size_t records;
        const char* flag;
    };
    std::function<int(char*)> commands[] = {
        [&](char* m) { return get_invdata_timeCmd_ceshi(m, day.c_str(), day.c_str(), o); },
        [&](char* m) { return get_invdata_time_npCmd_ceshi(m, o); }};
    const Packet packets[] = {{9, "1"}, {2, "0"}};
    for (int p = 0; p < 2; ++p) {
        std::fill(out.begin(), out.end(), kUntouched);
        ASSERT_EQ(run(commands[p]), 1) << msg;
        EXPECT_EQ(element(get_invdata_time_element, "recordNumber"), std::to_string(packets[p].records));
        EXPECT_EQ(element(get_invdata_time_element, "packetFlag"), packets[p].flag);
        // For example, byte 243 after nine records and byte 54 after two must be untouched, which
        // shows the copy stops at the packet's end.
        EXPECT_EQ(out[27 * packets[p].records], kUntouched) << "packet " << p;
        for (std::size_t i = 0; i < packets[p].records; ++i)
            raw.push_back(rawInvoice(out.data() + 27 * i));
    }
    // The raw records must equal the parsed ones field for field and in the same order, across
    // both packets.
    EXPECT_EQ(raw, parsed);
    EXPECT_EQ(parsed[1]["netPriceNo"], "2.50");

    std::string none = "2001-01-01";
    // A day without invoices returns 0 with the no-record message instead of an empty packet.
    EXPECT_EQ(run([&](char* m) { return get_invdata_timeCmd_ceshi(m, none.c_str(), none.c_str(), o); }), 0);
    EXPECT_EQ(msg, "未找到相关记录");
}

TEST_F(DeviceExports, RawDailyTotalsCarryTheRecordTheParsedOneStores)
{
    enterFirstRoll();
    std::string first = today();
    issue({"1.00", "2.00"});
    // The clock moves on a day, so the two days' totals arrive as separate records.
    control("clock advance 1");
    std::string second = today();
    issue({"3.00", "4.00", "5.00"});

    struct Day {
        std::string date, invoices, item1, item2, item3;
    };
    std::vector<Day> parsed;
    int rc = run([&](char* m) { return get_diary_dataCmd(m, first.c_str(), second.c_str()); });
    // Daily totals come one day per packet, so only suffix 1 is read each time.
    for (; rc == 1; rc = run([](char* m) { return get_diary_data_npCmd(m); })) {
        auto e = [](const char* k) { return element(get_diary_data_element, k); };
        parsed.push_back({e("dayDateNo1"), e("invNumsNo1"), e("amountNo1_1"), e("amountNo1_2"), e("amountNo1_3")});
        if (e("packetFlag") != "1")
            break;
    }
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].invoices, "3");
    // issue restarts its count, so 3.00 goes to tax item 1 and is that day's whole item-1 total.
    EXPECT_EQ(parsed[1].item1, "3.00");

    std::vector<unsigned char> out(400, kUntouched);
    char* o = reinterpret_cast<char*>(out.data());
    std::function<int(char*)> commands[] = {
        [&](char* m) { return get_diary_dataCmd_usb(m, first.c_str(), second.c_str(), o); },
        [&](char* m) { return get_diary_data_npCmd_usb(m, o); }};
    const char* flags[] = {"1", "0"};
    for (int d = 0; d < 2; ++d) {
        std::fill(out.begin(), out.end(), kUntouched);
        ASSERT_EQ(run(commands[d]), 1) << msg;
        EXPECT_EQ(element(get_diary_data_element, "recordNumber"), "1");
        EXPECT_EQ(element(get_diary_data_element, "packetFlag"), flags[d]);
        // One 192-byte record per packet: the count is at 4–5 and the item amounts at 16, 20 and
        // 24.
        EXPECT_EQ(out[192], kUntouched) << "one record of 192 bytes";
        const unsigned char* r = out.data();
        EXPECT_EQ(bcdDate(r), parsed[d].date);
        EXPECT_EQ(std::to_string(be(r + 4, 2)), parsed[d].invoices);
        EXPECT_EQ(money(be(r + 16, 4)), parsed[d].item1);
        EXPECT_EQ(money(be(r + 20, 4)), parsed[d].item2);
        EXPECT_EQ(money(be(r + 24, 4)), parsed[d].item3);
    }

    std::string none = "2001-01-01";
    EXPECT_EQ(run([&](char* m) { return get_diary_dataCmd_usb(m, none.c_str(), none.c_str(), o); }), 0);
    EXPECT_EQ(msg, "未找到相关记录");
}

TEST_F(DeviceExports, RemovableDiskDetailsArriveInRawPacketsOfWholeRecords)
{
    enterFirstRoll();
    std::string day = today();
    issue({"1.00", "2.00", "3.00", "4.00", "5.00", "6.00", "7.00"});
    char code[32] = {}, number[16] = {};
    // Fetches the current invoice, which abolish_invoiceCmd then voids, making the eighth record a
    // void.
    ASSERT_EQ(run([&](char* m) { return send_current_invCmd(m, code, number); }), 1) << msg;
    ASSERT_EQ(run([](char* m) { return abolish_invoiceCmd(m); }), 1) << msg;
    control("clock advance 1");
    // The declaration of the first day follows Choice_Device with 1; the getUsbinvInfo reads below
    // fetch its details by that day.
    ASSERT_EQ(run([](char* m) { return Choice_Device(m, 1); }), 1) << msg;
    ASSERT_EQ(run([&](char* m) { return tax_declareCmd(m, day.c_str()); }), 1) << msg;

    std::vector<unsigned char> out(1000, kUntouched);
    char* o = reinterpret_cast<char*>(out.data());
    std::string other = today();
    // The day after the declaration is not its end date, so the read is refused.
    EXPECT_EQ(run([&](char* m) { return getUsbinvInfo(m, other.c_str(), o); }), 0);
    EXPECT_EQ(msg, "申报截至日期错误");

    // Eight records of 48 bytes: five in the first packet after the record count, three in the second.
    std::vector<unsigned char> details;
    struct Packet {
        const char* datalen;
        const char* flag;
    };
    std::function<int(char*)> commands[] = {[&](char* m) { return getUsbinvInfo(m, day.c_str(), o); },
                                            [&](char* m) { return getUsbinvInfo_Np(m, o); }};
    // 240 is five records of 48 bytes and 144 is three.
    const Packet packets[] = {{"240", "1"}, {"144", "0"}};
    for (int p = 0; p < 2; ++p) {
        std::fill(out.begin(), out.end(), kUntouched);
        ASSERT_EQ(run(commands[p]), 1) << msg;
        EXPECT_EQ(element(getUsbinvInfo_elemnt, "usb_datalen"), packets[p].datalen);
        EXPECT_EQ(element(getUsbinvInfo_elemnt, "usb_packetFlag"), packets[p].flag);
        std::size_t n = std::stoul(element(getUsbinvInfo_elemnt, "usb_datalen"));
        // The copy is exactly usb_datalen bytes long.
        EXPECT_EQ(out[n], kUntouched);
        details.insert(details.end(), out.begin(), out.begin() + static_cast<long>(n));
    }
    EXPECT_EQ(element(getUsbinvInfo_elemnt, "usb_recordNumber"), "8") << "kept from the first packet";
    ASSERT_EQ(details.size(), 8u * 48);

    // The same eight invoices, read back by number range 1 to 8, give the parsed fields to
    // compare.
    auto parsed = parsedInvoices([](char* m) { return get_invdata_numberCmd(m, "1", "8"); },
                                 [](char* m) { return get_invdata_number_npCmd(m); }, get_invdata_number_element);
    ASSERT_EQ(parsed.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        Fields f = rawDetail(details.data() + 48 * i);
        EXPECT_EQ(f["code"], kFirstCode);
        f.erase("code");
        EXPECT_EQ(f, parsed[i]) << "record " << i + 1;
    }
    // The voided eighth invoice carries a different kind byte from the first.
    EXPECT_NE(parsed[7]["billTypeNo"], parsed[0]["billTypeNo"]) << "the void is told apart";
}

TEST_F(DeviceExports, DeletingRemovesCardSegmentsAndDistributedRollsOnly)
{
    // Returns each card segment as "code start-end".
    auto segments = [&] {
        EXPECT_EQ(run([](char* m) { return get_card_inv_infCmd(m); }), 1) << msg;
        std::vector<std::string> s;
        int n = std::stoi(element(get_card_inv_inf_element, "segment"));
        for (int i = 1; i <= n; ++i)
            s.push_back(element(get_card_inv_inf_element, "invoiceCodeNo" + std::to_string(i)) + " " +
                        element(get_card_inv_inf_element, "startInvNo" + std::to_string(i)) + "-" +
                        element(get_card_inv_inf_element, "endInvNo" + std::to_string(i)));
        return s;
    };
    // Returns the start numbers of the rolls distributed in the device.
    auto rolls = [&] {
        EXPECT_EQ(run([](char* m) { return send_deliver_invCmd(m); }), 1) << msg;
        std::vector<std::string> r;
        int n = std::stoi(element(get_deliver_inv_inf_element, "invoiceReel"));
        for (int i = 1; i <= n; ++i)
            r.push_back(element(get_deliver_inv_inf_element, "startInvNo" + std::to_string(i)));
        return r;
    };

    ASSERT_EQ(segments().size(), 2u);
    // The call names the second segment by its exact range, which removes it.
    EXPECT_EQ(run([](char* m) { return delete_cardinv_infCmd(m, kSecondCode, "1", "50"); }), 1) << msg;
    EXPECT_EQ(segments(), std::vector<std::string>{std::string(kFirstCode) + " 00000001-00000100"});
    EXPECT_EQ(run([](char* m) { return delete_cardinv_infCmd(m, kSecondCode, "1", "50"); }), 0);
    EXPECT_EQ(msg, "未找到相关记录");
    // A range inside a segment but not equal to it, 1–99 of 1–100, is refused.
    EXPECT_EQ(run([](char* m) { return delete_cardinv_infCmd(m, kFirstCode, "1", "99"); }), 0) << "not the range";

    // In the device: a distributed roll goes, an entered one stays.
    ASSERT_EQ(run([](char* m) { return deliver_invoiceCmd(m); }), 1) << msg;
    // Distribution splits 1–100 into four rolls of 25.
    ASSERT_EQ(rolls(), (std::vector<std::string>{"00000001", "00000026", "00000051", "00000076"}));
    EXPECT_EQ(run([](char* m) { return delete_cardinv_infCmd(m, kFirstCode, "26", "50"); }), 1) << msg;
    EXPECT_EQ(rolls(), (std::vector<std::string>{"00000001", "00000051", "00000076"}));
    ASSERT_EQ(run([](char* m) { return input_invoiceCmd(m, "1"); }), 1) << msg;
    // Roll 1, once entered, can no longer be deleted; the current number 00000001 shows it is
    // still in use.
    EXPECT_EQ(run([](char* m) { return delete_cardinv_infCmd(m, kFirstCode, "1", "25"); }), 0);
    EXPECT_EQ(msg, "未找到相关记录");
    char code[32] = {}, number[16] = {};
    EXPECT_EQ(run([&](char* m) { return send_current_invCmd(m, code, number); }), 1) << msg;
    EXPECT_STREQ(number, "00000001");
}

TEST_F(DeviceExports, UseInformationWaitsForThePinAndForRoomOnTheCard)
{
    std::string day = today();
    auto useInfoOnCard = [&] {
        auto u = userCard();
        return u.contains("useInfo") ? u["useInfo"].size() : 0u;
    };
    // A return of 3 means the write waits for the PIN; a wrong PIN returns 0.
    EXPECT_EQ(run([&](char* m) { return input_invoice_infCmd(m, day.c_str(), day.c_str()); }), 3);
    EXPECT_EQ(msg, "请求输入密码");
    EXPECT_EQ(run([](char* m) { return verify_pinCmd(m, "12345679"); }), 0);
    EXPECT_EQ(msg, "检查PIN失效");
    // The right PIN lets the waiting write go on, onto a card that turns out to be full.
    control("card set user full on");
    // A return of 2 means the card is full. The write waits for another card, and
    // get_AfterCheckstate reports 2 as well.
    EXPECT_EQ(run([](char* m) { return verify_pinCmd(m, "12345678"); }), 2);
    EXPECT_EQ(msg, "卡内已有发票");
    EXPECT_EQ(get_AfterCheckstate(), 2);
    control("card swap user-spare");
    EXPECT_EQ(run([](char* m) { return change_cardCmd(m); }), 1) << msg;
    EXPECT_EQ(useInfoOnCard(), 1u);
    // The PIN holds for the session: the next write needs none.
    EXPECT_EQ(run([&](char* m) { return input_invoice_infCmd(m, day.c_str(), day.c_str()); }), 1) << msg;
    EXPECT_EQ(useInfoOnCard(), 2u);
    control("card set user full on");
    EXPECT_EQ(run([&](char* m) { return input_invoice_infCmd(m, day.c_str(), day.c_str()); }), 2);
    // stop_sendCmd ends the write that waits on the full card.
    EXPECT_EQ(run([](char* m) { return stop_sendCmd(m); }), 1) << msg;
    // A start date after the end date is rejected.
    EXPECT_EQ(run([&](char* m) { return input_invoice_infCmd(m, "2006-02-01", "2006-01-01"); }), 0);
    EXPECT_EQ(msg, "非法日期");
}

TEST_F(DeviceExports, StopSendingEndsAWriteOrDeclinesTheOverwrite)
{
    enterFirstRoll();
    std::string day1 = today();
    issue({"1.00"});

    // An inspection that needs a second card, ended after the first.
    control("card insert inspection");
    // With an admin capacity of 1 the inspection needs a second card, so check_dataCmd returns 2.
    control("card set admin capacity 1");
    EXPECT_EQ(run([&](char* m) { return check_dataCmd(m, day1.c_str(), day1.c_str()); }), 2);
    EXPECT_EQ(run([](char* m) { return stop_sendCmd(m); }), 1) << msg;
    // Once stop_sendCmd has ended the wait, change_cardCmd has nothing to continue and returns 0.
    EXPECT_EQ(run([](char* m) { return change_cardCmd(m); }), 0);
    EXPECT_EQ(msg, "非法命令");

    // The first period's details go onto detail-1 and the period is written back.
    control("clock advance 1");
    ASSERT_EQ(run([](char* m) { return Choice_Device(m, 0); }), 1) << msg;
    // A return of 3 asks for a detail card; the details go onto detail-1, then the user card
    // returns and tax_endCmd writes the period back.
    ASSERT_EQ(run([&](char* m) { return tax_declareCmd(m, day1.c_str()); }), 3) << msg;
    control("card swap detail-1");
    ASSERT_EQ(run([](char* m) { return change_cardCmd(m); }), 1) << msg;
    control("card swap user");
    control("card taxpaid");
    ASSERT_EQ(run([](char* m) { return tax_endCmd(m); }), 1) << msg;

    // The second period's details meet detail-1 with the first period on it: declining keeps it.
    std::string day2 = today();
    issue({"2.00"});
    control("clock advance 1");
    ASSERT_EQ(run([&](char* m) { return tax_declareCmd(m, day2.c_str()); }), 3) << msg;
    control("card swap detail-1");
    // A return of 4 means detail-1 already holds a period. stop_sendCmd declines the overwrite and
    // returns 2, and detail-1 is asked about again.
    EXPECT_EQ(run([](char* m) { return change_cardCmd(m); }), 4);
    EXPECT_EQ(run([](char* m) { return stop_sendCmd(m); }), 2);
    EXPECT_EQ(msg, "卡内已有发票");
    EXPECT_EQ(run([](char* m) { return change_cardCmd(m); }), 4) << "the same card is asked about again";
    control("card swap detail-2");
    EXPECT_EQ(run([](char* m) { return change_cardCmd(m); }), 1) << msg;
    // userCard reads whichever card sits in the user slot. detail-2 holds day2, and detail-1 still
    // holds day1, so declining kept it.
    EXPECT_EQ(userCard().value("declarationEnd", ""), day2);
    control("card swap detail-1");
    EXPECT_EQ(userCard().value("declarationEnd", ""), day1);
}

TEST_F(DeviceExports, TaxpayerUpdateTakesTheUserCardsDataAndKeepsTheWrittenBackDate)
{
    auto lastIssueDate = [&] {
        EXPECT_EQ(run([](char* m) { return get_user_infCmd(m); }), 1) << msg;
        return element(get_user_inf_element, "endMakedate");
    };
    std::string before = lastIssueDate();
    control("clock advance 1");
    // A period without invoices needs no detail card.
    char start[16] = {};
    // A period with no invoices declares straight away, returning 1 with no detail card.
    ASSERT_EQ(run([&](char* m) { return Get_Declare_Start(m, start); }), 1) << msg;
    ASSERT_EQ(run([](char* m) { return Choice_Device(m, 0); }), 1) << msg;
    ASSERT_EQ(run([&](char* m) { return tax_declareCmd(m, start); }), 1) << msg;

    // The tax office sets a new last issuing date on the user card; the update takes it into the device.
    control("card taxpaid 2031-06-30");
    // The new date set on the card reaches the device only through update_user_infCmd.
    EXPECT_EQ(lastIssueDate(), before);
    EXPECT_EQ(run([](char* m) { return update_user_infCmd(m); }), 1) << msg;
    EXPECT_EQ(lastIssueDate(), "2031-06-30");
    EXPECT_EQ(varnox::gbkToUtf8(element(get_user_inf_element, "userName")), "演示商贸有限公司");
    // After the write-back the card no longer holds the declaration; an update must not bring back the old date.
    ASSERT_EQ(run([](char* m) { return tax_endCmd(m); }), 1) << msg;
    // The update after tax_endCmd leaves the date the card set in place.
    EXPECT_EQ(run([](char* m) { return update_user_infCmd(m); }), 1) << msg;
    EXPECT_EQ(lastIssueDate(), "2031-06-30");

    control("card remove user");
    // With no user card the update returns 0, and the device's date is unchanged.
    EXPECT_EQ(run([](char* m) { return update_user_infCmd(m); }), 0);
    EXPECT_EQ(msg, "无用户卡");
    EXPECT_EQ(lastIssueDate(), "2031-06-30");
}

TEST_F(DeviceExports, OperatorListOfFifteenComesInTwoPackets)
{
    // Anyone may add the first operator; he then adds the others.
    std::string boss = operatorRecord(1, "op1", '1');
    // The first operator is added without a login and then logs in to add the others.
    ASSERT_EQ(run([&](char* m) { return User_Add(boss.data(), m); }), 1) << msg;
    ASSERT_EQ(run([](char* m) { return User_Enter("op1", m); }), 1) << msg;
    char out[64] = {};
    // The getter returns 0 for usrcode after the login and leaves the buffer empty.
    EXPECT_EQ(Get_UsrLogin_Element("usrcode", out), 0);
    EXPECT_STREQ(out, "");
    for (int code = 2; code <= 15; ++code) {
        std::string r = operatorRecord(code, "op" + std::to_string(code), '0');
        ASSERT_EQ(run([&](char* m) { return User_Add(r.data(), m); }), 1) << code << " " << msg;
    }
    ASSERT_EQ(run([](char* m) { return Get_UsrInfo(m); }), 1) << msg;
    // Fifteen operators arrive as 13 in the first packet and 2 in the second, so the second packet
    // begins with operator 14, "0014".
    EXPECT_EQ(element(Get_UsrInfo_Element, "recordNumber"), "13");
    EXPECT_EQ(element(Get_UsrInfo_Element, "packetFlag"), "1");
    ASSERT_EQ(run([](char* m) { return Get_UsrInfo_Np(m); }), 1) << msg;
    EXPECT_EQ(element(Get_UsrInfo_Element, "recordNumber"), "2");
    EXPECT_EQ(element(Get_UsrInfo_Element, "packetFlag"), "0");
    EXPECT_EQ(element(Get_UsrInfo_Element, "usrcode1"), "0014");
    EXPECT_EQ(element(Get_UsrInfo_Element, "usrname2"), "op15");
    EXPECT_EQ(element(Get_UsrInfo_Element, "password2"), "123456");
}

TEST_F(DeviceExports, StateAfterCheckFollowsTheLastAnswer)
{
    struct Case {
        const char* name;
        std::function<int(char*)> command;
        int rc;
        int afterCheck;
    };
    // get_AfterCheckstate follows the last answer: success gives 1, the empty name 3 and the
    // refused deletion 0. The message is empty only when the return is 1.
    const Case cases[] = {
        {"In_TidCmd", [](char* m) { return In_TidCmd(m); }, 1, 1},
        {"empty operator name", [](char* m) { return User_Enter("", m); }, 0, 3},
        {"In_TidCmd again", [](char* m) { return In_TidCmd(m); }, 1, 1},
        {"deletion refused", [](char* m) { return User_Del("9999", m); }, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.command), c.rc) << c.name << " " << msg;
        EXPECT_EQ(get_AfterCheckstate(), c.afterCheck) << c.name;
        EXPECT_EQ(msg.empty(), c.rc == 1) << c.name;
    }
}
