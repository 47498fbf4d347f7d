// Inspection and card commands of varnox-cli.
#include "cli_command.h"
#include "varnox.h"

namespace varnox_cli {

namespace {

Outcome readAffairs(Outcome o)
{
    if (o.result == 1) {
        readFields(o, Get_Affair_Element, {"packetFlag"});
        readRecords(o, Get_Affair_Element, "recordNumber", {"class", "date", "UserCode", "CheckCode", "Result"});
    }
    return o;
}

} // namespace

std::vector<CliCommand> inspectionCommands()
{
    return {
        {"check_dataCmd",
         {"start date", "end date"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(check_dataCmd(m.text, a[0].c_str(), a[1].c_str()), m);
         }},
        {"adjust_timeCmd",
         {"hh:mm"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(adjust_timeCmd(m.text, a[0].c_str()), m);
         }},
        plainCommand("Machine_Check", Machine_Check),
        {"Get_CheckInfo",
         {},
         [](const Args&) {
             char out[256] = {};
             Outcome o;
             o.result = Get_CheckInfo(nullptr, out);
             if (o.result == 1)
                 o.values.emplace_back("text", out);
             return o;
         }},
        {"Get_AllTime",
         {},
         [](const Args&) {
             MessageBuffer m;
             char out[32] = {};
             Outcome o = outcome(Get_AllTime(out, m.text), m);
             if (o.result == 1)
                 o.values.emplace_back("time", out);
             return o;
         }},
        plainCommand("In_TidCmd", In_TidCmd),
        {"get_AfterCheckstate",
         {},
         [](const Args&) {
             Outcome o;
             o.result = get_AfterCheckstate();
             return o;
         }},
        plainCommand("update_user_infCmd", update_user_infCmd),
        {"Get_Affair_Date",
         {"start date", "end date"},
         [](const Args& a) {
             MessageBuffer m;
             return readAffairs(outcome(Get_Affair_Date(a[0].c_str(), a[1].c_str(), m.text), m));
         }},
        {"Get_Affair_Date_Np", {}, [](const Args&) { return readAffairs(runPlain(Get_Affair_Date_Np)); }},
    };
}

} // namespace varnox_cli
