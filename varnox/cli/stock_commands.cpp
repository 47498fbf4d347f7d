// SPDX-License-Identifier: MIT
// Invoice stock commands of varnox-cli.
#include "cli_command.h"
#include "varnox.h"

namespace varnox_cli {

// Builds the "Invoice stock" family: each entry pairs a library export with its help text, its
// argument forms (each checks one typed argument) and a handler that turns the call's result and
// message into an Outcome.
CommandFamily stockCommands()
{
    return {
        "Invoice stock",
        {
            plainCommand("deliver_invoiceCmd",
                         "Moves the segments of invoice rolls on the user card into the device as distributed rolls.",
                         deliver_invoiceCmd),
            {"send_deliver_invCmd",
             "Lists the distributed rolls, numbered 1, 2, ... (invoiceReel is their count): invoice code, first and "
             "last number of each.",
             {},
             [](const Args&) {
                 Outcome o = runPlain(send_deliver_invCmd);
                 // Records are read only when the command returned 1; the count of records comes
                 // from the key invoiceReel and each record supplies these three fields.
                 if (o.result == 1)
                     readRecords(o, get_deliver_inv_inf_element, "invoiceReel",
                                 {"invoiceCodeNo", "startInvNo", "endInvNo"});
                 return o;
             }},
            {"input_invoiceCmd",
             "Enters one distributed roll for issuing: the one at this position of the list the last "
             "send_deliver_invCmd printed. It sends that list's record, so run send_deliver_invCmd just before it "
             "in the same session.",
             {{"roll", &forms::rollIndex}},
             [](const Args& a) {
                 // m.text is the msg buffer the library fills with the device status text on
                 // failure; outcome pairs it with the result.
                 MessageBuffer m;
                 // The position goes over as text and picks from the list that the last
                 // send_deliver_invCmd left in the library's result store, which is why that
                 // command must run first.
                 return outcome(input_invoiceCmd(m.text, a[0].c_str()), m);
             }},
            {"input_invoice_infCmd",
             "Writes the invoice information of a period to a card. Result 2: the card is full, change it; "
             "3: the card asks for its PIN (verify_pinCmd).",
             {{"start-date", &forms::date}, {"end-date", &forms::date}},
             [](const Args& a) {
                 MessageBuffer m;
                 // The start date is passed before the end date, in the order the two forms check
                 // them.
                 return outcome(input_invoice_infCmd(m.text, a[0].c_str(), a[1].c_str()), m);
             }},
            {"get_card_inv_infCmd",
             "Lists the segments of invoices held on the user card: code, number range and rolls.",
             {},
             [](const Args&) {
                 Outcome o = runPlain(get_card_inv_infCmd);
                 // Same pattern as the distributed rolls, but the count key is "segment" and each
                 // segment adds its roll count.
                 if (o.result == 1)
                     readRecords(o, get_card_inv_inf_element, "segment",
                                 {"invoiceCodeNo", "startInvNo", "endInvNo", "invoiceReelNo"});
                 return o;
             }},
            {"delete_cardinv_infCmd",
             "Deletes the distributed roll, or else the segment on the user card, with this code and number range.",
             {{"invoice-code", &forms::invoiceCode},
              {"first-number", &forms::invoiceNumber},
              {"last-number", &forms::invoiceNumber}},
             [](const Args& a) {
                 MessageBuffer m;
                 // The code, first number and last number are passed in that order, as the three
                 // forms list them.
                 return outcome(delete_cardinv_infCmd(m.text, a[0].c_str(), a[1].c_str(), a[2].c_str()), m);
             }},
            {"get_inv_vol_infCmd",
             "Reads the summary of the roll that holds this invoice number: code, range, counts of issued, return "
             "and void invoices, amounts in yuan and the dates of first and last use.",
             {{"invoice-number", &forms::invoiceNumber}},
             [](const Args& a) {
                 MessageBuffer m;
                 Outcome o = outcome(get_inv_vol_infCmd(m.text, a[0].c_str()), m);
                 // One summary comes back, so its fields are read once as plain values rather than
                 // as numbered records.
                 if (o.result == 1)
                     readFields(o, get_inv_vol_inf_element,
                                {"invoiceCode", "startNo", "endNo", "invNums", "reInvNums", "invalid", "amount",
                                 "reAmount", "startTime", "endTime"});
                 return o;
             }},
            {"Get_invCode",
             "Reads the code of the current invoice (20 hexadecimal digits).",
             {},
             [](const Args&) {
                 MessageBuffer m;
                 // The 20 hex digits and their NUL take 21 of the 32 bytes; zero-filling keeps the
                 // text terminated even if nothing is written.
                 char out[32] = {};
                 Outcome o = outcome(Get_invCode(m.text, out), m);
                 if (o.result == 1)
                     o.values.emplace_back("invoiceCode", out);
                 return o;
             }},
            {"IsOk_current_inv",
             "Asks the device whether this number is the current blank invoice; result 1 when it is.",
             {{"invoice-number", &forms::invoiceNumber}},
             [](const Args& a) {
                 MessageBuffer m;
                 // Unlike the other exports here, IsOk_current_inv takes the invoice number first
                 // and msg second.
                 return outcome(IsOk_current_inv(a[0].c_str(), m.text), m);
             }},
        },
    };
}

} // namespace varnox_cli
