// SPDX-License-Identifier: MIT
// A device's life through the library against the real devsim program: initialisation, stock, issuing,
// returns and voids, a roll run to its end, a declaration across cards with its write-back, read-outs over
// several packets, inspection, the event log and the operator list. The same life is played once on a clean
// line and once with the line misbehaving (noise, "WT" answers, answers split in two); both must end with the
// same results and the same device. A third run takes the USB link.
#include "core/gbk.h"
#include "device_session.h"
#include "devsim_process.h"
#include "varnox.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace devsim::testing;

namespace {

std::string gbk(const char* utf8) { return varnox::utf8ToGbk(utf8); }

std::string dayBefore(const std::string& day)
{
    int y = 0, m = 0, d = 0;
    std::sscanf(day.c_str(), "%d-%d-%d", &y, &m, &d);
    using namespace std::chrono;
    year_month_day ymd{sys_days(year{y} / month{static_cast<unsigned>(m)} / d) - days{1}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

std::vector<Line> manyLines(std::size_t n)
{
    std::vector<Line> lines;
    for (std::size_t i = 0; i < n; ++i)
        lines.push_back({"办公用品", "2.5", static_cast<int>(i % 3) + 1, "25.00", "10.00"});
    return lines;
}

// Plays the life and records every result; the log is what the two runs compare.
class DeviceLife {
  public:
    DeviceLife(DevsimProcess& sim, const char* port) : sim_(sim), port_(port) {}

    std::vector<std::string> log;

    // Each step is logged as "step=rc:msg" before it is checked, so a failing step still lands in
    // the log that the runs compare. The message is the raw text of the last run(). An empty
    // wantMsg means the step must leave no message at all.
    void expect(const std::string& step, int rc, int want, const char* wantMsg = "")
    {
        log.push_back(step + "=" + std::to_string(rc) + ":" + msg_);
        EXPECT_EQ(rc, want) << step << " msg=" << varnox::gbkToUtf8(msg_);
        EXPECT_EQ(varnox::gbkToUtf8(msg_), wantMsg) << step;
    }
    // Runs a command with a fresh message buffer.
    template <typename F> int run(F f)
    {
        // The buffer is zeroed so that a command writing no message leaves msg_ empty. It is read
        // as a C string up to its first NUL, so a message longer than 63 bytes would not be
        // terminated.
        char msg[64] = {};
        int rc = f(msg);
        // msg_ keeps the library's bytes unconverted (GBK). The log compares these raw bytes, and
        // only the failure text and wantMsg check convert them to UTF-8.
        msg_ = msg;
        return rc;
    }
    std::string control(const std::string& line)
    {
        // rfind("ok", 0) == 0 is a prefix test: every control answer must begin with "ok",
        // including answers such as "ok valid" that carry more text.
        std::string answer = sim_.control(line);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << line << " -> " << answer;
        return answer;
    }
    static std::string element(int (*getter)(const char*, char*), const std::string& key)
    {
        char out[512] = {};
        return getter(key.c_str(), out) == 1 ? std::string(out) : std::string("<none>");
    }
    std::string today()
    {
        char out[32] = {};
        // Goes through run(), so it overwrites msg_ but adds nothing to the log. The first ten
        // characters are taken as the YYYY-MM-DD date used by later steps.
        EXPECT_EQ(run([&](char* m) { return get_timeCmd(m, out); }), 1);
        return std::string(out, 10);
    }
    // Records read by a packet-by-packet read-out: first command, then "_np" while the packet flag is 1.
    template <typename First, typename Next>
    std::vector<std::string> readAll(First first, Next next, int (*getter)(const char*, char*), const char* field,
                                     int* packets)
    {
        // Each successful call counts one packet and collects field1 through fieldN, where N is
        // that packet's recordNumber. The loop stops when packetFlag is anything but "1" or when a
        // "_np" call fails. For example, the by-number read-out below yields 26 values over 3
        // packets.
        std::vector<std::string> values;
        *packets = 0;
        int rc = run(first);
        while (rc == 1) {
            ++*packets;
            int n = std::stoi(element(getter, "recordNumber"));
            for (int i = 1; i <= n; ++i)
                values.push_back(element(getter, field + std::to_string(i)));
            if (element(getter, "packetFlag") != "1")
                break;
            rc = run(next);
        }
        return values;
    }

    // The stages must run in this order: each depends on device state, issueDay_ or declareEnd_
    // left by the ones before it.
    void play();

  private:
    void initialise();
    void stock();
    void issue();
    void runRollToEnd();
    void declare();
    void readOuts();
    void inspect();
    void operators();

    // A reference: the DevsimProcess must outlive this object, as it does in liveALife.
    DevsimProcess& sim_;
    const char* port_;
    std::string msg_;
    // Set by issue() and read by declare(), readOuts() and inspect(). The declaration start and
    // the by-date read-out both key on it.
    std::string issueDay_;
    // Set by declare() to the day before its "today". readOuts() expects it as the one
    // declaration's end date.
    std::string declareEnd_;
};

void DeviceLife::initialise()
{
    char out[64] = {};
    expect("online", run([&](char* m) { return device_onlineCmd(m, port_); }), 1);
    expect("state-fresh", run([&](char* m) { return get_device_stateCmd(m, out); }), 1);
    EXPECT_EQ(varnox::gbkToUtf8(out), "自检状态");
    // Initialisation is refused until Begin_Init has run.
    expect("init-unannounced", run([](char* m) { return device_initCmd(m); }), 0, "注册失败");
    expect("begin", run([](char* m) { return Begin_Init(m); }), 1);
    std::string day = today();
    // Sets the clock to the device's own date at 09:30. The date is unchanged, so issueDay_ and
    // later day arithmetic stay consistent.
    expect("set-time", run([&](char* m) { return set_timeCmd(m, day.c_str(), "09:30"); }), 1);
    expect("init", run([](char* m) { return device_initCmd(m); }), 1);
    // After a successful init, a second Begin_Init is refused.
    expect("init-again", run([](char* m) { return Begin_Init(m); }), 0, "税控器已初始化不能再次初始化");
    // After init and before any login, the state is 6. After login but before stock, it is 2, the
    // same value the used-up roll reports later.
    expect("state-no-operator", run([&](char* m) { return get_device_stateCmd(m, out); }), 6, "无用户信息");
    std::string name = gbk("管理员");
    expect("login", run([&](char* m) { return User_Enter(name.c_str(), m); }), 1);
    expect("state-no-stock", run([&](char* m) { return get_device_stateCmd(m, out); }), 2);

    expect("machine", run([](char* m) { return get_machine_infCmd(m); }), 1);
    EXPECT_EQ(element(get_machine_inf_element, "machineno"), "6200000000000017");
    expect("user", run([](char* m) { return get_user_infCmd(m); }), 1);
    EXPECT_EQ(varnox::gbkToUtf8(element(get_user_inf_element, "userName")), "演示商贸有限公司");
    EXPECT_EQ(element(get_user_inf_element, "invMaxMoney"), "10000.00");
    expect("tax", run([](char* m) { return get_tax_infCmd(m); }), 1);
    EXPECT_EQ(element(get_tax_inf_element, "taxitemRecordNumber"), "3");
    EXPECT_EQ(element(get_tax_inf_element, "taxRateNo1"), "17.00");
}

void DeviceLife::stock()
{
    char out[64] = {};
    expect("card-segments", run([](char* m) { return get_card_inv_infCmd(m); }), 1);
    // The card holds two segments. Delivering them moves six rolls to the device, the first ending
    // at 00000025, which later sets where the roll runs out.
    EXPECT_EQ(element(get_card_inv_inf_element, "segment"), "2");
    EXPECT_EQ(element(get_card_inv_inf_element, "invoiceReelNo1"), "4");
    expect("deliver", run([](char* m) { return deliver_invoiceCmd(m); }), 1);
    // A second deliver finds the card emptied by the first.
    expect("deliver-again", run([](char* m) { return deliver_invoiceCmd(m); }), 0, "用户卡中无发票分发");
    expect("rolls", run([](char* m) { return send_deliver_invCmd(m); }), 1);
    EXPECT_EQ(element(get_deliver_inv_inf_element, "invoiceReel"), "6");
    EXPECT_EQ(element(get_deliver_inv_inf_element, "endInvNo1"), "00000025");
    expect("enter", run([](char* m) { return input_invoiceCmd(m, "1"); }), 1);
    // State 4 is the working state. The final model line of the clean run reports state=4 as well.
    expect("state-normal", run([&](char* m) { return get_device_stateCmd(m, out); }), 4);
    char code[32] = {}, number[16] = {};
    expect("current", run([&](char* m) { return send_current_invCmd(m, code, number); }), 1);
    EXPECT_STREQ(number, "00000001");
    expect("code", run([&](char* m) { return Get_invCode(m, out); }), 1);
    EXPECT_STREQ(out, "11000613200000000001");
    expect("is-current", run([](char* m) { return IsOk_current_inv("00000001", m); }), 1);
    expect("is-not-current", run([](char* m) { return IsOk_current_inv("00000002", m); }), 0, "此发票号开票失败");
}

void DeviceLife::issue()
{
    // Recorded before the first invoice, so it is the first day the declaration and the by-date
    // read-out cover.
    issueDay_ = today();
    auto plain1 = invoiceRecord("", "顾客甲", {{"钢笔", "3", 1, "30.00", ""}}, false);
    expect("normal-plain-1", run([&](char* m) { return make_normal_invoiceCmd(m, plain1.data()); }), 1);
    std::string water = element(get_make_normal_invoice_returnData_element, "waterCode");
    EXPECT_EQ(water.size(), 20u);
    // The devsim checks the 20-character water code against invoice 1 on its side.
    EXPECT_EQ(control("verify-code 1 " + water), "ok valid");
    EXPECT_EQ(element(get_make_normal_invoice_returnData_element, "machineNo"), "6200000000000017");
    auto plain10 = invoiceRecord("", "顾客乙", manyLines(10), false);
    expect("normal-plain-10", run([&](char* m) { return make_normal_invoiceCmd(m, plain10.data()); }), 1);
    auto priced1 = invoiceRecord("", "顾客丙", {{"茶叶", "2.5", 1, "25.00", "10.00"}}, true);
    expect("normal-priced-1", run([&](char* m) { return make_normal_invoiceCmd_fuhe(m, priced1.data()); }), 1);
    auto priced10 = invoiceRecord("", "顾客丁", manyLines(10), true); // 373 bytes: two frames
    // Invoices 1–4 are the four normal ones just issued.
    expect("normal-priced-10", run([&](char* m) { return make_normal_invoiceCmd_fuhe(m, priced10.data()); }), 1);

    // Refusals leave the stock where it was.
    auto tooMuch = invoiceRecord("", "顾客", {{"设备", "1", 1, "10000.01", ""}}, false);
    expect("over-single-limit", run([&](char* m) { return make_normal_invoiceCmd(m, tooMuch.data()); }), 0,
           "已超过单张发票开票金额限额");
    auto badItem = invoiceRecord("", "顾客", {{"设备", "1", 9, "10.00", ""}}, false);
    expect("illegal-tax-item", run([&](char* m) { return make_normal_invoiceCmd(m, badItem.data()); }), 0,
           "非法税种税目");

    // Returning invoice 1 uses the next number, 5, and the priced return of invoice 3 uses 6. The
    // two refusals above used none, so 7 is current before the void.
    auto ret = invoiceRecord("00000001", "顾客甲", {{"钢笔", "3", 1, "30.00", ""}}, false);
    expect("return", run([&](char* m) { return make_return_invoiceCmd(m, ret.data()); }), 1);
    expect("return-again", run([&](char* m) { return make_return_invoiceCmd(m, ret.data()); }), 0,
           "此发票以作退票处理");
    auto retPriced = invoiceRecord("00000003", "顾客丙", {{"茶叶", "1", 1, "10.00", "10.00"}}, true);
    expect("return-priced", run([&](char* m) { return make_return_invoiceCmd_fuhe(m, retPriced.data()); }), 1);

    char code[32] = {}, number[16] = {}, out[32] = {};
    expect("current-before-void", run([&](char* m) { return send_current_invCmd(m, code, number); }), 1);
    EXPECT_STREQ(number, "00000007");
    // The void consumes number 7. Its own water code is still produced.
    expect("void", run([](char* m) { return abolish_invoiceCmd(m); }), 1);
    expect("void-water", run([&](char* m) { return Get_watercode(m, out); }), 1);
    EXPECT_EQ(std::strlen(out), 20u);
    auto retVoid = invoiceRecord("00000007", "顾客", {{"钢笔", "1", 1, "1.00", ""}}, false);
    // A number already voided cannot be returned.
    expect("return-of-void", run([&](char* m) { return make_return_invoiceCmd(m, retVoid.data()); }), 0,
           "此发票以作废票处理");
}

void DeviceLife::runRollToEnd()
{
    // The next day: the rest of the first roll, alternately issued and voided, until it is used up.
    control("clock advance 1");
    // The first roll ends at 00000025, so numbers 8 to 25 remain: 18 numbers. Even counts issue
    // and odd counts void, giving 9 issued (8, 10, …, 24) and 9 voided.
    char code[32] = {}, number[16] = {}, out[64] = {};
    auto small = invoiceRecord("", "顾客戊", {{"纸张", "1", 2, "5.00", ""}}, false);
    int sealed = 0;
    for (;;) {
        int rc = run([&](char* m) { return send_current_invCmd(m, code, number); });
        // The loop ends on the first non-1 answer; at the end of a roll that answer is 2.
        if (rc != 1)
            break;
        int done = sealed % 2 == 0 ? run([&](char* m) { return make_normal_invoiceCmd(m, small.data()); })
                                   : run([](char* m) { return abolish_invoiceCmd(m); });
        // ASSERT_EQ returns from this function on failure, so a broken roll cannot loop or carry
        // on into the summary checks.
        ASSERT_EQ(done, 1) << number;
        ++sealed;
    }
    expect("roll-used-up", run([&](char* m) { return send_current_invCmd(m, code, number); }), 2, "发票已用完");
    log.push_back("sealed-to-end=" + std::to_string(sealed));
    EXPECT_EQ(sealed, 18);
    expect("state-used-up", run([&](char* m) { return get_device_stateCmd(m, out); }), 2);
    auto one = invoiceRecord("", "顾客", {{"纸张", "1", 2, "5.00", ""}}, false);
    expect("issue-used-up", run([&](char* m) { return make_normal_invoiceCmd(m, one.data()); }), 0, "发票已用完");
    expect("roll-summary", run([](char* m) { return get_inv_vol_infCmd(m, "00000010"); }), 1);
    // 13 issued = 4 from the first day + 9 from the loop. 2 returns. 10 voided = invoice 7 + 9
    // from the loop.
    EXPECT_EQ(element(get_inv_vol_inf_element, "invNums"), "13");
    EXPECT_EQ(element(get_inv_vol_inf_element, "reInvNums"), "2");
    EXPECT_EQ(element(get_inv_vol_inf_element, "invalid"), "10");
    expect("rolls-left", run([](char* m) { return send_deliver_invCmd(m); }), 1);
    // Entering the next roll makes 00000026 current. Issuing it brings the total to 26 invoices,
    // the count the state file must hold at the end.
    expect("enter-next", run([](char* m) { return input_invoiceCmd(m, "1"); }), 1);
    expect("current-next", run([&](char* m) { return send_current_invCmd(m, code, number); }), 1);
    EXPECT_STREQ(number, "00000026");
    expect("issue-next-roll", run([&](char* m) { return make_normal_invoiceCmd(m, one.data()); }), 1);
}

void DeviceLife::declare()
{
    // Combined with the earlier advance, today is now three days after issueDay_. Yesterday, the
    // declaration end, still covers both issuing days.
    control("clock advance 2");
    std::string day = today();
    char start[32] = {}, end[32] = {};
    int flag = -1;
    expect("declare-start", run([&](char* m) { return Get_Declare_Start(m, start); }), 1);
    // With no earlier declaration, the period starts on the first issuing day.
    EXPECT_EQ(std::string(start), issueDay_);
    // An end date equal to today is refused; the end must lie before the current date.
    expect("declare-today", run([&](char* m) { return tax_declareCmd(m, day.c_str()); }), 0,
           "申报截至日期大于或等于当前日期");
    // Up to yesterday, on a card that turns out to be full: the clerk changes the card.
    declareEnd_ = dayBefore(day);
    expect("medium-card", run([](char* m) { return Choice_Device(m, 0); }), 1);
    control("card set user full on");
    // A card that already holds invoices answers 2. After the card swap, change_cardCmd resumes
    // the same declaration and succeeds.
    expect("declare-card-full", run([&](char* m) { return tax_declareCmd(m, declareEnd_.c_str()); }), 2,
           "卡内已有发票");
    control("card swap user-spare");
    expect("declare-changed-card", run([](char* m) { return change_cardCmd(m); }), 1);
    // Until the write-back, a declaration is pending with flag 1 and its end date. A declaration
    // for any other date is refused meanwhile.
    expect("pending", run([&](char* m) { return getDeclareEndDate(m, &flag, end); }), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(std::string(end), declareEnd_);
    expect("declare-other-date", run([&](char* m) { return tax_declareCmd(m, issueDay_.c_str()); }), 0, "请先完税");

    // The details: a detail card is asked for, and they fill two detail cards.
    expect("details-need-card", run([&](char* m) { return InvMxinPut(m, declareEnd_.c_str()); }), 3, "请插入明细卡");
    control("card swap detail-1");
    expect("details-card-full", run([](char* m) { return change_cardCmd(m); }), 2, "卡内已有发票");
    control("card swap detail-2");
    expect("details-done", run([](char* m) { return change_cardCmd(m); }), 1);
    // With nothing left waiting for a card, change_cardCmd is an illegal command.
    expect("change-without-write", run([](char* m) { return change_cardCmd(m); }), 0, "非法命令");

    // The write-back needs the tax office's mark on the declaration card.
    control("card swap user-spare");
    // The write-back is refused until the declaration card carries the tax-paid mark set by "card
    // taxpaid".
    expect("write-back-unpaid", run([](char* m) { return tax_endCmd(m); }), 0, "请到税局完税");
    control("card taxpaid");
    expect("write-back", run([](char* m) { return tax_endCmd(m); }), 1);
    // After the write-back nothing is pending, and the next period starts today, the day after the
    // declared end.
    expect("no-pending", run([&](char* m) { return getDeclareEndDate(m, &flag, end); }), 1);
    EXPECT_EQ(flag, 0);
    expect("next-start", run([&](char* m) { return Get_Declare_Start(m, start); }), 1);
    EXPECT_EQ(std::string(start), day);
}

void DeviceLife::readOuts()
{
    int packets = 0;
    std::string day = today();
    auto days = readAll([&](char* m) { return get_diary_dataCmd(m, issueDay_.c_str(), day.c_str()); },
                        [](char* m) { return get_diary_data_npCmd(m); }, get_diary_data_element, "dayDateNo", &packets);
    EXPECT_EQ(days.size(), 2u);
    EXPECT_EQ(packets, 2);
    log.push_back("days=" + std::to_string(days.size()));

    auto decls =
        readAll([&](char* m) { return get_declare_dataCmd(m, day.c_str(), 0); },
                [](char* m) { return get_declare_data_npCmd(m); }, get_declare_data_element, "endDateNo", &packets);
    ASSERT_EQ(decls.size(), 1u);
    EXPECT_EQ(decls[0], declareEnd_);
    // 14 equals the four normal invoices of the first day plus the nine issued in the roll run and
    // the one on the next roll, all within the declared period.
    EXPECT_EQ(element(get_declare_data_element, "invNumsNo1"), "14");

    auto byNumber =
        readAll([](char* m) { return get_invdata_numberCmd(m, "1", "50"); },
                [](char* m) { return get_invdata_number_npCmd(m); }, get_invdata_number_element, "invNo", &packets);
    EXPECT_EQ(byNumber.size(), 26u);
    EXPECT_EQ(packets, 3);
    EXPECT_EQ(byNumber.front(), "00000001");
    EXPECT_EQ(byNumber.back(), "00000026");
    log.push_back("by-number=" + std::to_string(byNumber.size()) + "/" + std::to_string(packets));

    auto byDate =
        readAll([&](char* m) { return get_invdata_timeCmd(m, issueDay_.c_str(), issueDay_.c_str()); },
                [](char* m) { return get_invdata_time_npCmd(m); }, get_invdata_time_element, "billTypeNo", &packets);
    EXPECT_EQ(byDate.size(), 7u); // four normal, two returns, one void on the first day
    EXPECT_EQ(packets, 1);
    log.push_back("by-date=" + std::to_string(byDate.size()));
}

void DeviceLife::inspect()
{
    std::string day = today();
    // The inspection read-out needs the inspection card inserted first.
    control("card insert inspection");
    expect("inspection", run([&](char* m) { return check_dataCmd(m, issueDay_.c_str(), day.c_str()); }), 1);
    expect("adjust-time", run([](char* m) { return adjust_timeCmd(m, "10:15"); }), 1);
    char out[64] = {};
    expect("all-time", run([&](char* m) { return Get_AllTime(out, m); }), 1);
    // The first 16 characters are "YYYY-MM-DD HH:MM", so the adjusted time must show on today's
    // date.
    EXPECT_EQ(std::string(out).substr(0, 16), day + " 10:15");
    expect("self-check", run([](char* m) { return Machine_Check(m); }), 1);
    std::vector<std::string> lines;
    char line[200] = {};
    // The buffer is cleared after each line so a shorter line does not keep the tail of a longer
    // one. The loop ends at the first call that does not return 1.
    while (Get_CheckInfo(nullptr, line) == 1) {
        lines.push_back(varnox::gbkToUtf8(line));
        std::memset(line, 0, sizeof line);
    }
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.front(), "税控器自检开始");
    EXPECT_EQ(lines.back(), "自检完成");
    control("card remove admin");
    // Once the admin card is removed, time adjustment is refused.
    expect("adjust-without-card", run([](char* m) { return adjust_timeCmd(m, "10:20"); }), 0, "无税务管理卡");

    int packets = 0;
    auto events = readAll([&](char* m) { return Get_Affair_Date(issueDay_.c_str(), day.c_str(), m); },
                          [](char* m) { return Get_Affair_Date_Np(m); }, Get_Affair_Element, "class", &packets);
    EXPECT_GT(packets, 2);
    bool initLogged = false;
    for (const auto& e : events)
        initLogged = initLogged || varnox::gbkToUtf8(e) == "系统初始化";
    EXPECT_TRUE(initLogged);
    log.push_back("events=" + std::to_string(events.size()));
}

// The operator record of the library: code, name, authority digit, six password digits.
std::string operatorRecord(const char* code, const char* utf8Name, char level, const char* password)
{
    // A 22-byte zero-filled record. The code sits at 0 and must fit its 4 bytes. The GBK name sits
    // at 4, cut to 11 bytes. The authority digit is at 15, and the six password bytes are at
    // 16–21, so password must have at least six characters.
    std::string r(22, '\0');
    std::memcpy(r.data(), code, std::strlen(code));
    std::string name = gbk(utf8Name);
    std::memcpy(r.data() + 4, name.data(), std::min<std::size_t>(name.size(), 11));
    r[15] = level;
    std::memcpy(r.data() + 16, password, 6);
    return r;
}

void DeviceLife::operators()
{
    // A device without operators lets the first administrator be set up; he then manages the list.
    std::string zhang = operatorRecord("7", "张三", '1', "a1b2c3");
    std::string li = operatorRecord("8", "李四", '0', "000000");
    expect("operator-add-first", run([&](char* m) { return User_Add(zhang.data(), m); }), 1);
    // Before the administrator logs in, adding another operator is refused for lack of authority.
    expect("operator-add-unlisted", run([&](char* m) { return User_Add(li.data(), m); }), 0, "用户无权限");
    std::string zhangName = gbk("张三"), liName = gbk("李四");
    expect("login-admin", run([&](char* m) { return User_Enter(zhangName.c_str(), m); }), 1);
    // A second add with code 7 is refused as a duplicate.
    expect("operator-duplicate", run([&](char* m) { return User_Add(zhang.data(), m); }), 0, "用户代码重复");
    expect("operator-add", run([&](char* m) { return User_Add(li.data(), m); }), 1);
    // Same code with a new password; User_Mod replaces the stored record.
    li = operatorRecord("8", "李四", '0', "654321");
    expect("operator-change", run([&](char* m) { return User_Mod(li.data(), m); }), 1);
    expect("operator-list", run([](char* m) { return Get_UsrInfo(m); }), 1);
    EXPECT_EQ(element(Get_UsrInfo_Element, "recordNumber"), "2");
    // Code "8" is listed zero-padded to four digits. usrpower1 is the '1' given to code 7.
    EXPECT_EQ(element(Get_UsrInfo_Element, "usrcode2"), "0008");
    EXPECT_EQ(element(Get_UsrInfo_Element, "usrpower1"), "1");
    EXPECT_EQ(element(Get_UsrInfo_Element, "password2"), "654321");
    expect("login-clerk", run([&](char* m) { return User_Enter(liName.c_str(), m); }), 1);
    // Code 8 was given authority '0', so deleting is refused while it is logged in.
    expect("clerk-cannot-delete", run([](char* m) { return User_Del("7", m); }), 0, "用户无权限");
    expect("login-admin-again", run([&](char* m) { return User_Enter(zhangName.c_str(), m); }), 1);
    expect("operator-delete", run([](char* m) { return User_Del("8", m); }), 1);
    // Once 8 is deleted, deleting it again is refused as an unknown code. Only operator 7 remains,
    // as the final model line shows.
    expect("operator-delete-again", run([](char* m) { return User_Del("8", m); }), 0, "用户代码错误");
}

void DeviceLife::play()
{
    initialise();
    stock();
    issue();
    runRollToEnd();
    declare();
    readOuts();
    inspect();
    operators();
}

} // namespace

namespace {

struct Outcome {
    std::vector<std::string> log;
    // The answer of the "model" control line, read after the faults are cleared.
    std::string device; // the model's summary line
    // Stays 0 when state.json is missing or does not parse, so the tests' invoice checks fail.
    std::size_t invoices = 0;
};

Outcome liveALife(const std::vector<std::string>& faults, LinkKind link = LinkKind::Serial)
{
    TempDir dir;
    // Each run gets its own temporary directory and a fresh device, so the two runs of a test
    // start alike.
    DevsimProcess sim(DEVSIM_BINARY, dir.path(), {"--fresh"}, link);
    EXPECT_TRUE(sim.started());
    const bool usb = link == LinkKind::Usb;
    ::setenv(usb ? "VARNOX_USB_PATHS" : "VARNOX_COM1", sim.linkPath().c_str(), 1);
    // The faults are set before any command, so the whole life runs over the misbehaving line.
    for (const auto& f : faults)
        EXPECT_EQ(sim.control(f).rfind("ok", 0), 0u) << f;
    DeviceLife life(sim, usb ? "usb" : "com1");
    life.play();
    sim.control("fault clear");
    Outcome o{life.log, sim.control("model"), 0};
    EXPECT_EQ(sim.quit(), 0);
    // The state file kept everything across the end of the run.
    std::ifstream file(dir.path() + "/state.json");
    // Parsing with exceptions off yields a non-object on bad input instead of throwing, which
    // leaves invoices at 0.
    auto j = nlohmann::json::parse(file, nullptr, false);
    if (j.is_object())
        o.invoices = j["invoices"].size();
    return o;
}

} // namespace

TEST(DeviceLife, CleanLineAndFaultyLineEndTheSame)
{
    Outcome clean = liveALife({});
    // 26 = the 25 numbers of the first roll plus one from the next roll. Current is 27, and
    // operator 7 is the one left after deleting 8.
    EXPECT_EQ(clean.invoices, 26u);
    EXPECT_EQ(clean.device.rfind("ok state=4 operator=7 current=11000613200000000001/27", 0), 0u) << clean.device;
    // Noise before each answer, a "WT" ahead of it and every packet split in two; none of it may change a
    // single result or the device's end state.
    Outcome faulty = liveALife({"fault noise on 3", "fault wt on 1", "fault gap on 5"});
    // The logs hold every return code and raw message, so equality means no step answered
    // differently under the faults.
    EXPECT_EQ(faulty.log, clean.log);
    EXPECT_EQ(faulty.device, clean.device);
    EXPECT_EQ(faulty.invoices, clean.invoices);
}

// The same life over the USB stream node: the link's pauses and its answers in several transfers must not
// change a result either.
TEST(DeviceLife, UsbLinkEndsLikeTheSerialLine)
{
    Outcome serial = liveALife({});
    Outcome usb = liveALife({}, LinkKind::Usb);
    // Compared with a serial run from its own fresh device, not with the clean run of the other
    // test.
    EXPECT_EQ(usb.log, serial.log);
    EXPECT_EQ(usb.device, serial.device);
    EXPECT_EQ(usb.invoices, serial.invoices);
}
