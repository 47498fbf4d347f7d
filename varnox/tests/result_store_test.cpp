// SPDX-License-Identifier: MIT
#include "core/result_store.h"
#include "fake_transport.h"
#include "varnox.h"

#include <cstring>
#include <gtest/gtest.h>

using varnox::ResultStore;

// The second set on "machineInfo_machineNo" replaces its value rather than adding an entry, so
// size stays 2. get matches keys whatever their case, and a key that was never set reads as false.
TEST(ResultStore, ReplacesExactKeysAndReadsIgnoringCase)
{
    ResultStore s;
    EXPECT_TRUE(s.set("machineInfo_machineNo", "0011223344556677"));
    EXPECT_TRUE(s.set("userInfo_startUse_Date", "2006-11-27"));
    EXPECT_TRUE(s.set("machineInfo_machineNo", "8899"));
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(s.get("machineinfo_machineno"), "8899");
    EXPECT_EQ(s.get("USERINFO_STARTUSE_DATE"), "2006-11-27");
    EXPECT_FALSE(s.get("userInfo_decstddate"));
}

// An empty key is rejected and nothing is stored.
TEST(ResultStore, EmptyKeyIsRefused)
{
    ResultStore s;
    EXPECT_FALSE(s.set("", "x"));
    EXPECT_EQ(s.size(), 0u);
}

// set compares keys by exact spelling, so "abc" and "ABC" become two entries. A read that ignores
// case then returns the entry that was stored first, "1".
TEST(ResultStore, KeysDifferingOnlyInCaseAreSeparateAndTheFirstIsRead)
{
    ResultStore s;
    s.set("abc", "1");
    s.set("ABC", "2");
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(s.get("Abc"), "1");
}

TEST(ElementGetters, ReadTheirFamilyPrefixAndLeaveOutAloneWhenMissingOrEmpty)
{
    // The getters read the store of the shared device context, so the values set here stay in
    // place for any later test that uses that context.
    auto& store = varnox::deviceContext().store;
    store.set("machineInfo_machineNo", "0011223344556677");
    store.set("userInfo_userName", "");
    store.set("usb_datalen", "42");
    char out[64] = "untouched";
    // The getter is passed only "machineno", in a different case, and still finds
    // "machineInfo_machineNo". On a hit it copies the value and returns 1.
    EXPECT_EQ(get_machine_inf_element("machineno", out), 1);
    EXPECT_STREQ(out, "0011223344556677");
    std::strcpy(out, "untouched");
    // A key whose stored value is empty is treated like a missing key: the getter returns 0 and
    // leaves out unchanged.
    EXPECT_EQ(get_user_inf_element("userName", out), 0);
    EXPECT_EQ(get_user_inf_element("decstddate", out), 0);
    EXPECT_STREQ(out, "untouched");
    // This getter is passed the whole key, "usb_datalen", and finds it.
    EXPECT_EQ(getUsbinvInfo_elemnt("usb_datalen", out), 1);
    EXPECT_STREQ(out, "42");
    EXPECT_EQ(Get_UsrLogin_Element("anything", out), 0);
}
