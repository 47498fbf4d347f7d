// SPDX-License-Identifier: MIT
// Inspection and card commands of varnox-cli.
#include "cli_command.h"
#include "varnox.h"

namespace varnox_cli {

namespace {

// Takes the outcome by value and returns the extended copy. Values are read only on result 1:
// packetFlag first, then the numbered records. A recordNumber of 3 adds class1 through Result3,
// which is 15 values after the count.
Outcome readAffairs(Outcome o)
{
    if (o.result == 1) {
        // packetFlag 1 means more packets remain for Get_Affair_Date_Np.
        readFields(o, Get_Affair_Element, {"packetFlag"});
        readRecords(o, Get_Affair_Element, "recordNumber", {"class", "date", "UserCode", "CheckCode", "Result"});
    }
    return o;
}

} // namespace

CommandFamily inspectionCommands()
{
    return {
        "Inspection and card",
        {
            {"check_dataCmd",
             "Writes the inspection data of a period to the inspection card. Result 2: the card is full; "
             "3: the card asks for its PIN (verify_pinCmd); 4: no space left on the card, change it and check again.",
             {{"start-date", &forms::date}, {"end-date", &forms::date}},
             [](const Args& a) {
                 MessageBuffer m;
                 // The start date is passed first and the end date second, both as text.
                 return outcome(check_dataCmd(m.text, a[0].c_str(), a[1].c_str()), m);
             }},
            {"adjust_timeCmd",
             "Adjusts the device clock to this time of today, with the inspection card inserted. Result 2: "
             "the card asks for its PIN.",
             {{"time", &forms::time}},
             [](const Args& a) {
                 MessageBuffer m;
                 return outcome(adjust_timeCmd(m.text, a[0].c_str()), m);
             }},
            plainCommand("Machine_Check", "Starts the self-check; Get_CheckInfo then reads its report.", Machine_Check),
            {"Get_CheckInfo",
             "Reads the self-check report the device sends after Machine_Check (waits up to 3 s for it).",
             {},
             [](const Args&) {
                 // Get_CheckInfo gets nullptr in its first parameter and no MessageBuffer, so this
                 // outcome never carries a message. Up to 256 bytes of report are kept.
                 char out[256] = {};
                 Outcome o;
                 o.result = Get_CheckInfo(nullptr, out);
                 if (o.result == 1)
                     o.values.emplace_back("text", out);
                 return o;
             }},
            {"Get_AllTime",
             "Reads the device clock with seconds: yyyy-mm-dd hh:mm:ss.",
             {},
             [](const Args&) {
                 MessageBuffer m;
                 char out[32] = {};
                 // Get_AllTime takes the time buffer before the message buffer, the reverse of
                 // most calls here.
                 Outcome o = outcome(Get_AllTime(out, m.text), m);
                 if (o.result == 1)
                     o.values.emplace_back("time", out);
                 return o;
             }},
            plainCommand("In_TidCmd", "Sends the command of Get_AllTime without reading its answer.", In_TidCmd),
            {"get_AfterCheckstate",
             "Tells how the last exchange of this session ended, without talking to the device: 1 OK, "
             "2 status 40, 3 status 59, 0 no answer or another status.",
             {},
             [](const Args&) {
                 Outcome o;
                 // The result is the state code itself (0 to 3), not a success flag. A state of 0
                 // therefore counts as a failed command in the exit status.
                 o.result = get_AfterCheckstate();
                 return o;
             },
             false},
            plainCommand("update_user_infCmd", "Updates the taxpayer information in the device from the user card.",
                         update_user_infCmd),
            {"Get_Affair_Date",
             "Reads the device's event log of a date range: class, time, operator, check code, result; "
             "Get_Affair_Date_Np reads on while packetFlag is 1.",
             {{"start-date", &forms::date}, {"end-date", &forms::date}},
             [](const Args& a) {
                 MessageBuffer m;
                 // Here the message buffer comes after the two dates. The readAffairs wrapper
                 // gives this command the same output as Get_Affair_Date_Np.
                 return readAffairs(outcome(Get_Affair_Date(a[0].c_str(), a[1].c_str(), m.text), m));
             }},
            {"Get_Affair_Date_Np",
             "Reads the next packet of the event log, after Get_Affair_Date printed packetFlag 1.",
             {},
             [](const Args&) { return readAffairs(runPlain(Get_Affair_Date_Np)); }},
        }};
}

} // namespace varnox_cli
