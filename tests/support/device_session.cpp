// SPDX-License-Identifier: MIT
#include "device_session.h"

#include "core/gbk.h"
#include "varnox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace devsim::testing {
namespace {

// Passes rc 1 through as true. Any other rc fills error with "name -> rc msg", the message
// converted from GBK, for example "Begin_Init -> 0 ...", and returns false.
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
    // The && chain stops at the first failing call, so error names that call and the later steps
    // never run.
    return step(device_onlineCmd(msg, port), "device_onlineCmd", msg, error) &&
           step(Begin_Init(msg), "Begin_Init", msg, error) && step(device_initCmd(msg), "device_initCmd", msg, error) &&
           step(User_Enter("bench", msg), "User_Enter", msg, error);
}

bool enterRolls(int count, std::string& error)
{
    char msg[64] = {};
    // deliver_invoiceCmd runs once; each roll after it costs a send_deliver_invCmd and an
    // input_invoiceCmd.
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

std::vector<char> invoiceRecord(const char* returned, const char* customer, const std::vector<Line>& lines, bool priced)
{
    const std::size_t stride = priced ? 84 : 64;
    // The record is zero-filled: 90 header bytes, then stride bytes per line, then one byte. One
    // priced line gives 90+84+1 = 175 bytes.
    std::vector<char> r(90 + stride * lines.size() + 1, 0);
    // Copying at most 19 bytes into a 20-byte field leaves its last byte zero from the fill.
    std::strncpy(r.data(), returned, 19);
    std::strncpy(r.data() + 20, "00", 9);
    const std::string c = varnox::utf8ToGbk(customer);
    // The customer text is cut at 40 GBK bytes, exactly the span up to the count field at offset
    // 70.
    std::memcpy(r.data() + 30, c.data(), std::min<std::size_t>(c.size(), 40));
    std::snprintf(r.data() + 70, 20, "%zu", lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        char* item = r.data() + 90 + stride * i;
        const std::string name = varnox::utf8ToGbk(lines[i].name);
        std::memcpy(item, name.data(), std::min<std::size_t>(name.size(), 20));
        std::strncpy(item + 20, lines[i].quantity, 19);
        // The 4-byte limit keeps the tax item to three digits plus its terminator.
        std::snprintf(item + 40, 4, "%d", lines[i].taxItem);
        std::strncpy(item + 44, lines[i].amount, 19);
        if (priced)
            std::strncpy(item + 64, lines[i].price, 19);
    }
    return r;
}

} // namespace devsim::testing
