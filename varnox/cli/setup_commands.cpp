// SPDX-License-Identifier: MIT
// Device and setup commands of varnox-cli.
#include "cli_command.h"
#include "varnox.h"

namespace varnox_cli {

namespace {

// Adds the out text only when the result is above 0 and the device wrote something, so an empty
// reply prints no value line.
Outcome withOut(int result, const MessageBuffer& m, const char* outName, const char* out)
{
    Outcome o = outcome(result, m);
    if (result > 0 && out[0])
        o.values.emplace_back(outName, out);
    return o;
}

} // namespace

CommandFamily setupCommands()
{
    return {
        "Device and setup",
        {
            plainCommand("Begin_Init", "Announces the initialisation; device_initCmd follows.", Begin_Init),
            plainCommand("device_initCmd",
                         "Initialises the device from its tax-control card and the user card of the same taxpayer "
                         "(after Begin_Init); the device may take up to a minute.",
                         device_initCmd),
            {"get_machine_infCmd",
             "Reads the machine number, the manufacture date and the hardware and software versions.",
             {},
             [](const Args&) {
                 // All four names are read through get_machine_inf_element.
                 return runPlain(get_machine_infCmd, get_machine_inf_element,
                                 {"machineNo", "manufacture_Date", "hard_Edition", "soft_Edition"});
             }},
            {"get_user_infCmd",
             "Reads the taxpayer data of the user card: name, tax number, dates of use, the last issuing date and "
             "the amount limits in yuan.",
             {},
             [](const Args&) {
                 // userPin is among these names; Session::report prints it as stars.
                 return runPlain(get_user_infCmd, get_user_inf_element,
                                 {"cardSerial", "userPin", "startUse_Date", "endUse_Date", "userName", "userCode",
                                  "taxNumber", "managerCode", "declareMode", "endMakedate", "invMaxMoney",
                                  "maxInvTaxMoney", "maxRetTaxMoney"});
             }},
            {"get_tax_infCmd",
             "Reads the tax items: number (as items name it), code, rate in percent and names.",
             {},
             [](const Args&) {
                 Outcome o = runPlain(get_tax_infCmd);
                 // Tax items are records counted under taxitemRecordNumber rather than
                 // recordNumber, and they are read only for result 1.
                 if (o.result == 1)
                     readRecords(
                         o, get_tax_inf_element, "taxitemRecordNumber",
                         {"taxitemNumberNo", "taxitemCodeNo", "taxRateNo", "itemChineseNameNo", "itemEnglishNameNo"});
                 return o;
             }},
            {"get_timeCmd",
             "Reads the device clock: yyyy-mm-dd hh:mm.",
             {},
             [](const Args&) {
                 MessageBuffer m;
                 // 32 zeroed bytes hold the clock text. An unwritten buffer reads as empty, which
                 // withOut skips.
                 char out[32] = {};
                 return withOut(get_timeCmd(m.text, out), m, "time", out);
             }},
            {"set_timeCmd",
             "Sets the device clock. The device takes it only before it is initialised; afterwards the clock moves "
             "only by adjust_timeCmd under inspection.",
             {{"date", &forms::date}, {"time", &forms::time}},
             [](const Args& a) {
                 MessageBuffer m;
                 // Date and time go to the device as two separate texts, each already checked
                 // against its form.
                 return outcome(set_timeCmd(m.text, a[0].c_str(), a[1].c_str()), m);
             }},
            {"get_device_stateCmd",
             "Reads the device state; the result is the state: 1 self-check (not initialised), 2 invoices used up, "
             "3 locked, 4 normal, 5 unknown, 6 no operator logged in (User_Enter).",
             {},
             [](const Args&) {
                 MessageBuffer m;
                 char out[64] = {};
                 // Every state from 1 to 6 is a result above 0, so withOut adds the state text for
                 // each, and the session counts each state as success.
                 return withOut(get_device_stateCmd(m.text, out), m, "state", out);
             }},
            {"verify_pinCmd",
             "Verifies the PIN of the inserted card, when a command's result asked for it. Result 2: the device "
             "refused it with status 40.",
             {{"pin", &forms::pin}},
             [](const Args& a) {
                 MessageBuffer m;
                 // Result 2, a refused PIN, is still at least 1, so the session reports this
                 // command as Ok.
                 return outcome(verify_pinCmd(m.text, a[0].c_str()), m);
             }},
        },
    };
}

} // namespace varnox_cli
