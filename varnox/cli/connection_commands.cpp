// SPDX-License-Identifier: MIT
// Connecting to the device and reading the library's result store.
#include "cli_command.h"
#include "varnox.h"

namespace varnox_cli {

CommandFamily connectionCommands()
{
    return {"Connection and result store",
            {
                {"device_onlineCmd",
                 "Opens the port and greets the device. The connection lasts for the rest of the run; --port "
                 "makes it before the first device command.",
                 {{"port", &forms::port}},
                 [](const Args& a) {
                     MessageBuffer m;
                     // a[0] is read unchecked, so the caller must pass one text for each ArgSpec,
                     // already in the form forms::port describes.
                     return outcome(device_onlineCmd(m.text, a[0].c_str()), m);
                 }},
                {"get",
                 "Reads one value of the library's result store by its whole key, without talking to the device: "
                 "what the last command of a family stored (getUsbinvInfo_elemnt). Result 0: no such key.",
                 {{"key", &forms::storeKey}},
                 [](const Args& a) {
                     // No MessageBuffer is used, so this command never prints a message. Its
                     // result is the lookup's own return: nonzero when the key exists.
                     Outcome o;
                     char value[1024] = {};
                     o.result = getUsbinvInfo_elemnt(a[0].c_str(), value);
                     // On a missing key, only result 0 is printed and no value. The false below
                     // marks the command as needing no connection, so it also works before
                     // device_onlineCmd.
                     if (o.result)
                         o.values.emplace_back(a[0], value);
                     return o;
                 },
                 false},
            }};
}

} // namespace varnox_cli
