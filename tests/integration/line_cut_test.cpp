// SPDX-License-Identifier: MIT
// The line cut at a byte of an issuing exchange: what the device did depends on where the cut fell, and the
// device's own record says it. These are the cuts the PC's recovery of an interrupted invoice must survive.
#include "core/gbk.h"
#include "device_session.h"
#include "devsim_process.h"
#include "varnox.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

using namespace devsim::testing;

namespace {

class LineCut : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim_.started());
        ::setenv("VARNOX_COM1", sim_.linkPath().c_str(), 1);
        std::string error;
        ASSERT_TRUE(initialiseDevice("com1", error)) << error;
        ASSERT_TRUE(enterRolls(1, error)) << error;
        ASSERT_EQ(currentInvoice(), "00000001");
    }

    // The device's current invoice number, or the library's result when it has none to tell.
    static std::string currentInvoice()
    {
        char msg[64] = {}, code[32] = {}, number[32] = {};
        const int rc = send_current_invCmd(msg, code, number);
        return rc == 1 ? std::string(number) : "result " + std::to_string(rc);
    }

    static int issue()
    {
        const auto record = invoiceRecord("000", "顾客", {{"茶叶", "1", 1, "10.00", "10.00"}}, true);
        char msg[64] = {};
        return make_normal_invoiceCmd_fuhe(msg, record.data());
    }

    void fault(const std::string& line) { ASSERT_EQ(sim_.control(line).rfind("ok", 0), 0u) << line; }

    TempDir dir_;
    DevsimProcess sim_{DEVSIM_BINARY, dir_.path(), {"--fresh"}};
};

} // namespace

TEST_F(LineCut, ARequestCutShortNeverReachesTheDeviceAndTheLineStaysCutUntilJoined)
{
    fault("fault cutreq once 10");
    EXPECT_EQ(issue(), 0);
    EXPECT_EQ(sim_.control("line"), "ok cut");
    fault("line up");
    EXPECT_EQ(currentInvoice(), "00000001"); // nothing was issued
    EXPECT_EQ(issue(), 1);                   // the switch acted once
    EXPECT_EQ(currentInvoice(), "00000002");
}

TEST_F(LineCut, AnAnswerCutShortLeavesTheInvoiceSealedThoughThePcHeardAFailure)
{
    fault("fault cutans once 5");
    EXPECT_EQ(issue(), 0);
    fault("line up");
    EXPECT_EQ(currentInvoice(), "00000002");
}

TEST_F(LineCut, AWholeAnswerThenACutLine)
{
    fault("fault cutans once -1");
    EXPECT_EQ(issue(), 1);
    EXPECT_EQ(sim_.control("line"), "ok cut");
    fault("line up");
    EXPECT_EQ(currentInvoice(), "00000002");
}
