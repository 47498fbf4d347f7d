// Invoice stock commands of varnox-cli.
#include "cli_command.h"
#include "varnox.h"

namespace varnox_cli {

std::vector<CliCommand> stockCommands()
{
    return {
        plainCommand("deliver_invoiceCmd", deliver_invoiceCmd),
        {"send_deliver_invCmd",
         {},
         [](const Args&) {
             Outcome o = runPlain(send_deliver_invCmd);
             if (o.result == 1)
                 readRecords(o, get_deliver_inv_inf_element, "invoiceReel",
                             {"invoiceCodeNo", "startInvNo", "endInvNo"});
             return o;
         }},
        {"input_invoiceCmd",
         {"roll number"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(input_invoiceCmd(m.text, a[0].c_str()), m);
         }},
        {"input_invoice_infCmd",
         {"start date", "end date"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(input_invoice_infCmd(m.text, a[0].c_str(), a[1].c_str()), m);
         }},
        {"get_card_inv_infCmd",
         {},
         [](const Args&) {
             Outcome o = runPlain(get_card_inv_infCmd);
             if (o.result == 1)
                 readRecords(o, get_card_inv_inf_element, "segment",
                             {"invoiceCodeNo", "startInvNo", "endInvNo", "invoiceReelNo"});
             return o;
         }},
        {"delete_cardinv_infCmd",
         {"invoice code", "first number", "last number"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(delete_cardinv_infCmd(m.text, a[0].c_str(), a[1].c_str(), a[2].c_str()), m);
         }},
        {"get_inv_vol_infCmd",
         {"invoice number"},
         [](const Args& a) {
             MessageBuffer m;
             Outcome o = outcome(get_inv_vol_infCmd(m.text, a[0].c_str()), m);
             if (o.result == 1)
                 readFields(o, get_inv_vol_inf_element,
                            {"invoiceCode", "startNo", "endNo", "invNums", "reInvNums", "invalid", "amount", "reAmount",
                             "startTime", "endTime"});
             return o;
         }},
        {"Get_invCode",
         {},
         [](const Args&) {
             MessageBuffer m;
             char out[32] = {};
             Outcome o = outcome(Get_invCode(m.text, out), m);
             if (o.result == 1)
                 o.values.emplace_back("invoiceCode", out);
             return o;
         }},
        {"IsOk_current_inv",
         {"invoice number"},
         [](const Args& a) {
             MessageBuffer m;
             return outcome(IsOk_current_inv(a[0].c_str(), m.text), m);
         }},
    };
}

} // namespace varnox_cli
