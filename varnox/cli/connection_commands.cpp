#include "cli_command.h"
#include "varnox.h"

namespace varnox_cli {

void readFields(Outcome& out, int (*getter)(const char*, char*), const std::vector<std::string>& fields)
{
    for (const auto& f : fields) {
        char value[1024] = {};
        if (getter(f.c_str(), value))
            out.values.emplace_back(f, value);
    }
}

std::vector<CliCommand> connectionCommands()
{
    return {
        {"device_onlineCmd", {"port"},
         [](const std::vector<std::string>& a) {
             MessageBuffer m;
             Outcome o;
             o.result = device_onlineCmd(m.text, a[0].c_str());
             o.message = m.text;
             return o;
         }},
        {"get", {"key"},
         [](const std::vector<std::string>& a) {
             Outcome o;
             char value[1024] = {};
             o.result = getUsbinvInfo_elemnt(a[0].c_str(), value);
             if (o.result)
                 o.values.emplace_back(a[0], value);
             return o;
         }},
    };
}

} // namespace varnox_cli
