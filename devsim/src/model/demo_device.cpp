// SPDX-License-Identifier: MIT
#include "model/demo_device.h"

#include "model/records.h"
#include "model/sealing.h"
#include "model/wire.h"

namespace devsim::model {
namespace {

// Validity and last issue date count from today, so a newly built demo is usable at once. Limits
// are in hundredths of a yuan; a limit of 0 would switch its check off in checkInvoice.
Taxpayer demoTaxpayer(const Date& today)
{
    Taxpayer t;
    t.cardSerial = "5a00000000000017";
    t.pin = "12345678";
    t.startUse = "2006-01-01";
    t.endUse = today.plusDays(3650).text();
    t.name = "演示商贸有限公司";
    t.userCode = "1101080000000042";
    t.taxNumber = "110108600000042";
    t.managerCode = 11010800;
    t.declareMode = 1;
    t.lastIssueDate = today.plusDays(90).text();
    t.singleLimit = 10'000'00; // 10 000.00 yuan
    t.issueLimit = 500'000'00; // per declaration period
    t.returnLimit = 50'000'00;
    return t;
}

// Invoice lines must name one of these item numbers (1 to 3), or checkInvoice refuses them with
// kIllegalTaxItem.
nlohmann::json demoTaxItems()
{
    nlohmann::json items = nlohmann::json::array();
    items.push_back(TaxItem{1, "01010000", 1700, "商品销售", "Goods"});
    items.push_back(TaxItem{2, "02010000", 500, "服务业", "Services"});
    items.push_back(TaxItem{3, "03010000", 300, "餐饮业", "Catering"});
    return items;
}

} // namespace

// Every card starts with used at 0. Only user cards copy the taxpayer and get an empty segment
// list; other kinds ignore the taxpayer, so callers pass null.
nlohmann::json blankCard(const std::string& name, const std::string& kind, long capacity,
                         const nlohmann::json& taxpayer)
{
    nlohmann::json c{{"name", name}, {"kind", kind}, {"capacity", capacity}, {"used", 0}};
    if (kind == "user") {
        c["taxpayer"] = taxpayer;
        c["segments"] = nlohmann::json::array();
    }
    return c;
}

// buildDemoDevice always sets deviceKey, so a state it has built is never fresh again.
bool isFreshState(const DeviceState& s) { return !s.extra.is_object() || !s.extra.contains("deviceKey"); }

void buildDemoDevice(DeviceState& s)
{
    Date today = localDateTime(std::chrono::system_clock::now()).date;
    // Resetting first drops every invoice, declaration and log entry of the previous state.
    s = DeviceState{};
    s.machineNo = "6200000000000017";
    s.manufactureDate = "2006-11-27";
    s.hardwareVersion = "VX62-HW 2.1";
    s.softwareVersion = "VX62-FW 3.07";
    nlohmann::json payer = demoTaxpayer(today);

    s.taxCard.inserted = true;
    s.taxCard.content = {{"name", "tax"},
                         {"kind", "tax"},
                         {"machineNo", s.machineNo},
                         {"taxpayerName", payer["name"]},
                         {"taxItems", demoTaxItems()},
                         {"capacity", 0}};
    s.userCard.inserted = true;
    s.userCard.content = blankCard("user", "user", 4, payer);
    s.userCard.content["segments"] =
        nlohmann::json::array({Segment{"11000613200000000001", 1, 100, 4}, Segment{"11000613200000000002", 1, 50, 2}});

    // The box is keyed by card name. Inspection cards are of kind admin and carry their own PIN,
    // unlike the inserted user card, whose taxpayer carries it.
    nlohmann::json box = nlohmann::json::object();
    box["user-spare"] = blankCard("user-spare", "user", 4, payer);
    for (const char* name : {"detail-1", "detail-2", "detail-3"})
        box[name] = blankCard(name, "detail", 20, nullptr);
    box["inspection"] = blankCard("inspection", "admin", 200, nullptr);
    box["inspection"]["pin"] = "11223344";
    box["inspection-2"] = blankCard("inspection-2", "admin", 200, nullptr);
    box["inspection-2"]["pin"] = "11223344";

    // extra is replaced as a whole and holds only the device key and the card box.
    s.extra = {{"deviceKey", newDeviceKey()}, {"cardBox", box}};
}

} // namespace devsim::model
