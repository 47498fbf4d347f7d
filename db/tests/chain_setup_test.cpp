// SPDX-License-Identifier: MIT
// A shop's name becomes the name of a subscription and of a replication slot on the shop's server, so only names
// that are safe there pass.
#include "chain_setup.h"

#include <gtest/gtest.h>

namespace {

TEST(ChainShopName, OnlyLowerCaseLettersDigitsAndUnderscoreStartingWithALetterUpToFortyCharacters)
{
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"north", true},
        {"shop_12", true},
        {"a", true},
        {"abcdefghijabcdefghijabcdefghijabcdefghij", true},   // 40
        {"abcdefghijabcdefghijabcdefghijabcdefghijk", false}, // 41: the subscription's name would pass 63 bytes
        {"", false},
        {"North", false},
        {"1shop", false},
        {"_shop", false},
        {"shop-1", false},
        {"shop name", false},
        {"x\"; drop table tb_bill; --", false},
        {"north\n", false},
        {"店铺", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(taldb::chain::isValidShopName(QString::fromUtf8(c.name)), c.valid) << c.name;
    EXPECT_EQ(taldb::chain::subscriptionOf(QStringLiteral("north")), QStringLiteral("talvane_shop_north"));
}

} // namespace
