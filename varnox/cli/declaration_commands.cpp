// Declaration commands of varnox-cli.
#include "cli_command.h"
#include "varnox.h"

#include <cstdlib>

namespace varnox_cli {

std::vector<CliCommand> declarationCommands()
{
    return {
        {"Choice_Device",
         {"medium (0 card, 1 disk)"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(Choice_Device(m.text, static_cast<int32_t>(std::strtol(a[0].c_str(), nullptr, 10))), m);
         }},
        {"tax_declareCmd",
         {"end date"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(tax_declareCmd(m.text, a[0].c_str()), m);
         }},
        {"InvMxinPut",
         {"date"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(InvMxinPut(m.text, a[0].c_str()), m);
         }},
        plainCommand("change_cardCmd", change_cardCmd),
        plainCommand("stop_sendCmd", stop_sendCmd),
        plainCommand("tax_endCmd", tax_endCmd),
        {"Get_Declare_Start",
         {},
         [](const Args&) {
             MessageBuffer m;
             char out[32] = {};
             Outcome o = outcome(Get_Declare_Start(m.text, out), m);
             if (o.result == 1)
                 o.values.emplace_back("start", out);
             return o;
         }},
        {"getDeclareEndDate",
         {},
         [](const Args&) {
             MessageBuffer m;
             char out[32] = {};
             int32_t flag = 0;
             Outcome o = outcome(getDeclareEndDate(m.text, &flag, out), m);
             if (o.result == 1) {
                 o.values.emplace_back("pending", std::to_string(flag));
                 o.values.emplace_back("end", out);
             }
             return o;
         }},
    };
}

} // namespace varnox_cli
