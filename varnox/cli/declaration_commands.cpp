// SPDX-License-Identifier: MIT
// Declaration commands of varnox-cli.
#include "cli_command.h"
#include "varnox.h"

#include <cstdlib>

namespace varnox_cli {

namespace {

// Both tax_declareCmd and InvMxinPut append this text to their summaries, because they share these
// results. The text starts with a space so it follows the preceding sentence.
const char* const kWriteResults = " Result 2: the card is full, change it and run change_cardCmd; 3: insert the "
                                  "detail card, then change_cardCmd; 4: the card asks for its PIN (verify_pinCmd); "
                                  "5: the card holds an earlier declaration (change_cardCmd overwrites it, "
                                  "stop_sendCmd declines).";

} // namespace

CommandFamily declarationCommands()
{
    return {
        "Declaration",
        {
            {"Choice_Device",
             "Chooses the medium the next declaration is written to.",
             {{"medium", &forms::medium}},
             [](const Args& a) {
                 MessageBuffer m;
                 // The medium text is parsed as base-10 and narrowed to int32_t. Text that is not
                 // a number becomes 0, so the form check on the argument is what keeps wrong media
                 // out.
                 return outcome(Choice_Device(m.text, static_cast<int32_t>(std::strtol(a[0].c_str(), nullptr, 10))), m);
             }},
            {"tax_declareCmd",
             std::string("Declares the open period up to this end date, which must lie before today.") + kWriteResults,
             {{"end-date", &forms::date}},
             [](const Args& a) {
                 MessageBuffer m;
                 // The date goes to the library as text. Its shape is checked only through
                 // forms::date in the ArgSpec, and the library itself reads dates leniently.
                 return outcome(tax_declareCmd(m.text, a[0].c_str()), m);
             }},
            {"InvMxinPut",
             std::string("Writes the details of the pending declaration (the one ending on this date) to detail "
                         "cards again.") +
                 kWriteResults,
             {{"date", &forms::date}},
             [](const Args& a) {
                 MessageBuffer m;
                 // The date names the pending declaration by its end date, as getDeclareEndDate
                 // prints it.
                 return outcome(InvMxinPut(m.text, a[0].c_str()), m);
             }},
            plainCommand("change_cardCmd",
                         "Continues a declaration write after the card was changed. Result 2: this card is full "
                         "too; 3: the card asks for its PIN; 4: it holds an earlier declaration; 5: writing the "
                         "user card failed.",
                         change_cardCmd),
            plainCommand("stop_sendCmd",
                         "Ends a declaration write that spans several cards; after result 5 of a declaration it "
                         "declines the overwrite. Result 2: change the card.",
                         stop_sendCmd),
            plainCommand("tax_endCmd",
                         "Closes the pending declaration once the tax office has marked it paid on the user card; "
                         "the next period starts the day after.",
                         tax_endCmd),
            {"Get_Declare_Start",
             "Reads the start date of the open declaration period.",
             {},
             [](const Args&) {
                 MessageBuffer m;
                 // The buffer is zero-filled, so a start date the library leaves unwritten prints
                 // as empty.
                 char out[32] = {};
                 Outcome o = outcome(Get_Declare_Start(m.text, out), m);
                 // The start value is added only on result 1, so other results print just the
                 // result and the message.
                 if (o.result == 1)
                     o.values.emplace_back("start", out);
                 return o;
             }},
            {"getDeclareEndDate",
             "Tells whether a declaration is pending (pending not 0) and the end date of the last one.",
             {},
             [](const Args&) {
                 MessageBuffer m;
                 char out[32] = {};
                 // flag starts at 0 and is printed as a decimal number. Both values are added
                 // together, and only when the result is 1.
                 int32_t flag = 0;
                 Outcome o = outcome(getDeclareEndDate(m.text, &flag, out), m);
                 if (o.result == 1) {
                     o.values.emplace_back("pending", std::to_string(flag));
                     o.values.emplace_back("end", out);
                 }
                 return o;
             }},
        },
    };
}

} // namespace varnox_cli
