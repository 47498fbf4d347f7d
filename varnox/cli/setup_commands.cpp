// Device and setup commands of varnox-cli.
#include "cli_command.h"
#include "varnox.h"

namespace varnox_cli {

namespace {

Outcome withOut(int result, const MessageBuffer& m, const char* outName, const char* out)
{
    Outcome o = outcome(result, m);
    if (result > 0 && out[0])
        o.values.emplace_back(outName, out);
    return o;
}

} // namespace

std::vector<CliCommand> setupCommands()
{
    return {
        plainCommand("Begin_Init", Begin_Init),
        plainCommand("device_initCmd", device_initCmd),
        {"get_machine_infCmd",
         {},
         [](const Args&) {
             return runPlain(get_machine_infCmd, get_machine_inf_element,
                             {"machineNo", "manufacture_Date", "hard_Edition", "soft_Edition"});
         }},
        {"get_user_infCmd",
         {},
         [](const Args&) {
             return runPlain(get_user_infCmd, get_user_inf_element,
                             {"cardSerial", "userPin", "startUse_Date", "endUse_Date", "userName", "userCode",
                              "taxNumber", "managerCode", "declareMode", "endMakedate", "invMaxMoney", "maxInvTaxMoney",
                              "maxRetTaxMoney"});
         }},
        {"get_tax_infCmd",
         {},
         [](const Args&) {
             Outcome o = runPlain(get_tax_infCmd);
             if (o.result == 1)
                 readRecords(
                     o, get_tax_inf_element, "taxitemRecordNumber",
                     {"taxitemNumberNo", "taxitemCodeNo", "taxRateNo", "itemChineseNameNo", "itemEnglishNameNo"});
             return o;
         }},
        {"get_timeCmd",
         {},
         [](const Args&) {
             MessageBuffer m;
             char out[32] = {};
             return withOut(get_timeCmd(m.text, out), m, "time", out);
         }},
        {"set_timeCmd",
         {"yyyy-mm-dd", "hh:mm"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(set_timeCmd(m.text, a[0].c_str(), a[1].c_str()), m);
         }},
        {"get_device_stateCmd",
         {},
         [](const Args&) {
             MessageBuffer m;
             char out[64] = {};
             return withOut(get_device_stateCmd(m.text, out), m, "state", out);
         }},
        {"verify_pinCmd",
         {"pin"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(verify_pinCmd(m.text, a[0].c_str()), m);
         }},
    };
}

} // namespace varnox_cli
