// SPDX-License-Identifier: MIT
// The commands that report particular device statuses with result values of their own.
#include "command_test_support.h"
#include "varnox.h"

#include <functional>
#include <gtest/gtest.h>

using namespace varnox::testing;

namespace {

// Checks how commands turn a device error code into a result value of their own. Each row queues
// one answer, runs one command and compares the return value and the UTF-8 text left in msg. The
// same code maps differently by command: code 56 gives 4 for tax_declareCmd, 3 for change_cardCmd
// and 0 for stop_sendCmd. Each command also has a row whose code returns 0, still with the
// device's message in msg. An empty answer gives 0 with kCommFail. PrintTo lets gtest show a row
// as its command name and answer bytes.
struct StatusCase {
    const char* command;
    std::function<int(Buffers&)> call;
    Bytes answer;
    int result;
    const char* message; // UTF-8 text left in msg
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.command << " " << hexOf(c.answer); }

class StatusResults : public ::testing::TestWithParam<StatusCase> {};

// msg is checked even for nonzero results, so a mapped status must still leave its text.
TEST_P(StatusResults, MapTheDeviceStatusAndKeepItsMessage)
{
    const StatusCase& c = GetParam();
    FakeTransport t;
    t.answer(c.answer);
    Buffers b;
    EXPECT_EQ(c.call(b), c.result);
    EXPECT_EQ(utf8(b.msg), c.message);
}

// Adapters that let each row name its command; the fixed dates and PIN are only arguments and are
// not checked here.
int declare(Buffers& b) { return tax_declareCmd(b.msg, "2006-11-30"); }
int mxin(Buffers& b) { return InvMxinPut(b.msg, "2006-11-30"); }
int changeCard(Buffers& b) { return change_cardCmd(b.msg); }
int stopSend(Buffers& b) { return stop_sendCmd(b.msg); }
int inputInf(Buffers& b) { return input_invoice_infCmd(b.msg, "2006-11-01", "2006-11-30"); }
int verifyPin(Buffers& b) { return verify_pinCmd(b.msg, "12345678"); }
// send_current_invCmd gets two output areas inside b.out, 100 bytes apart.
int currentInv(Buffers& b) { return send_current_invCmd(b.msg, b.out, b.out + 100); }
int checkData(Buffers& b) { return check_dataCmd(b.msg, "2006-11-01", "2006-11-30"); }
int adjustTime(Buffers& b) { return adjust_timeCmd(b.msg, "11:20"); }
int deviceState(Buffers& b) { return get_device_stateCmd(b.msg, b.out); }

// Expected in msg when the transport has no answer to give.
const char* const kCommFail = "与端口设备通讯失败";

// Code 101 becomes 5 for tax_declareCmd and InvMxinPut and 4 for change_cardCmd, each with the
// text prefixed by the code number. Code 40 returns 2 from every command that has a row for it
// except send_current_invCmd, where 35 takes result 2 and 40 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Commands, StatusResults,
    ::testing::Values(StatusCase{"tax_declareCmd", declare, erPacket(40), 2, "卡内已有发票"},
                      StatusCase{"tax_declareCmd", declare, erPacket(67), 3, "请插入明细卡"},
                      StatusCase{"tax_declareCmd", declare, erPacket(56), 4, "请求输入密码"},
                      StatusCase{"tax_declareCmd", declare, erPacket(101), 5, "代码:101 其他错误"},
                      StatusCase{"tax_declareCmd", declare, erPacket(11), 0, "写用户卡错误"},
                      StatusCase{"tax_declareCmd", declare, {}, 0, kCommFail},
                      StatusCase{"InvMxinPut", mxin, erPacket(40), 2, "卡内已有发票"},
                      StatusCase{"InvMxinPut", mxin, erPacket(67), 3, "请插入明细卡"},
                      StatusCase{"InvMxinPut", mxin, erPacket(56), 4, "请求输入密码"},
                      StatusCase{"InvMxinPut", mxin, erPacket(101), 5, "代码:101 其他错误"},
                      StatusCase{"InvMxinPut", mxin, erPacket(26), 0, "申报截至日期大于或等于当前日期"},
                      StatusCase{"change_cardCmd", changeCard, erPacket(40), 2, "卡内已有发票"},
                      StatusCase{"change_cardCmd", changeCard, erPacket(56), 3, "请求输入密码"},
                      StatusCase{"change_cardCmd", changeCard, erPacket(101), 4, "代码:101 其他错误"},
                      StatusCase{"change_cardCmd", changeCard, erPacket(11), 5, "写用户卡错误"},
                      StatusCase{"change_cardCmd", changeCard, erPacket(67), 0, "请插入明细卡"},
                      StatusCase{"stop_sendCmd", stopSend, erPacket(40), 2, "卡内已有发票"},
                      StatusCase{"stop_sendCmd", stopSend, erPacket(56), 0, "请求输入密码"},
                      StatusCase{"input_invoice_infCmd", inputInf, erPacket(40), 2, "卡内已有发票"},
                      StatusCase{"input_invoice_infCmd", inputInf, erPacket(56), 3, "请求输入密码"},
                      StatusCase{"input_invoice_infCmd", inputInf, erPacket(41), 0, "没有已分发但未使用的发票号"},
                      StatusCase{"verify_pinCmd", verifyPin, erPacket(40), 2, "卡内已有发票"},
                      StatusCase{"verify_pinCmd", verifyPin, erPacket(24), 0, "检查PIN失效"},
                      StatusCase{"send_current_invCmd", currentInv, erPacket(35), 2, "发票已用完"},
                      StatusCase{"send_current_invCmd", currentInv, erPacket(40), 0, "卡内已有发票"},
                      StatusCase{"check_dataCmd", checkData, erPacket(40), 2, "卡内已有发票"},
                      StatusCase{"check_dataCmd", checkData, erPacket(56), 3, "请求输入密码"},
                      StatusCase{"check_dataCmd", checkData, erPacket(71), 4, "卡无可写空间.请换卡重新稽查"},
                      StatusCase{"check_dataCmd", checkData, erPacket(66), 0, "非本次稽查类型卡"},
                      StatusCase{"adjust_timeCmd", adjustTime, erPacket(56), 2, "请求输入密码"},
                      StatusCase{"adjust_timeCmd", adjustTime, erPacket(49), 0, "调整时间错误"},
                      StatusCase{"get_device_stateCmd", deviceState, erPacket(61), 6, "无用户信息"},
                      StatusCase{"get_device_stateCmd", deviceState, erPacket(62), 0, "未登录"},
                      StatusCase{"get_device_stateCmd", deviceState, {}, 0, kCommFail}));

TEST(DeviceState, NoOperatorWritesItsText)
{
    // The table expects code 61 to leave "无用户信息" in msg, while out gets the different text checked
    // here.
    FakeTransport t;
    t.answer(erPacket(61));
    Buffers b;
    ASSERT_EQ(get_device_stateCmd(b.msg, b.out), 6);
    EXPECT_EQ(utf8(b.out), "没有开票员");
}

} // namespace
