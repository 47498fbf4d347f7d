#include "device_session.h"

#include "core/gbk.h"
#include "varnox.h"

namespace devsim::testing {
namespace {

bool step(int rc, const char* name, const char* msg, std::string& error)
{
    if (rc == 1)
        return true;
    error = std::string(name) + " -> " + std::to_string(rc) + " " + varnox::gbkToUtf8(msg);
    return false;
}

} // namespace

bool initialiseDevice(const char* port, std::string& error)
{
    char msg[64] = {};
    return step(device_onlineCmd(msg, port), "device_onlineCmd", msg, error) &&
           step(Begin_Init(msg), "Begin_Init", msg, error) && step(device_initCmd(msg), "device_initCmd", msg, error) &&
           step(User_Enter("bench", msg), "User_Enter", msg, error);
}

bool enterRolls(int count, std::string& error)
{
    char msg[64] = {};
    if (!step(deliver_invoiceCmd(msg), "deliver_invoiceCmd", msg, error))
        return false;
    // An entered roll leaves the device's list of distributed rolls, so each time the list is read afresh
    // and its first record entered.
    for (int i = 0; i < count; ++i)
        if (!step(send_deliver_invCmd(msg), "send_deliver_invCmd", msg, error) ||
            !step(input_invoiceCmd(msg, "1"), "input_invoiceCmd", msg, error))
            return false;
    return true;
}

} // namespace devsim::testing
