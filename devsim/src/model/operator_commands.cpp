// SPDX-License-Identifier: MIT
// The device's own operators: login, add, delete, change and the list.
#include "model/commands.h"

#include <algorithm>

namespace devsim::model {
namespace {

// Adding past this count answers memory full.
constexpr std::size_t kMaxOperators = 32;
constexpr std::size_t kOperatorsPerPacket = 13; // 1 + 13 x 19 = 248 bytes

// Reads a 19-byte record: a big-endian code at bytes 0 to 3, an 11-byte name field, the level at
// byte 15 and a 3-byte password at bytes 16 to 18. The name is kept as hex of its raw bytes, cut
// to the length fieldText reports.
Operator parseOperator(Data data)
{
    Operator o;
    o.code = be32(data, 0);
    o.name = hexText(Bytes(data.begin() + 4, data.begin() + 4 + static_cast<long>(fieldText(data, 4, 11).size())));
    o.level = data[15];
    o.password = hexText(data.subspan(16, 3));
    return o;
}

// Writes the same 19-byte layout; a name that is not valid hex becomes an empty field.
Bytes operatorRecord(const Operator& o)
{
    Bytes b;
    putBe(b, o.code, 4);
    Bytes name = hexBytes(o.name).value_or(Bytes{});
    putField(b, std::string(name.begin(), name.end()), 11);
    b.push_back(static_cast<std::uint8_t>(o.level));
    putHexField(b, o.password, 3);
    return b;
}

// Replaces the whole stored array with the given list.
void saveOperators(DeviceState& s, const std::vector<Operator>& ops)
{
    s.operators = nlohmann::json::array();
    for (const auto& o : ops)
        s.operators.push_back(o);
}

// Managing operators takes an administrator (level 1 or more); a device without operators lets the first
// one be set up by whoever is logged in.
std::uint8_t managerCheck(const DeviceState& s, const Model& m)
{
    // A login is always needed; when no operators are stored, level 0 is enough to add the first
    // one.
    if (!m.login)
        return st::kNotLoggedIn;
    if (m.login->level < 1 && !s.operators.empty())
        return st::kNoRight;
    return 0;
}

// The 10-byte name field is matched as hex against the stored names, and the last match wins. An
// unknown name still logs in, with code 0 and level 0. The commit result is ignored.
Reply login(Device& d, Model& m, Data data)
{
    if (data.size() != 10)
        return Reply::error(st::kCommandLength);
    std::string name = fieldText(data, 0, 10);
    if (name.empty())
        return Reply::error(st::kOperatorName);
    std::string hex = hexText(Bytes(name.begin(), name.end()));
    Login l{0, hex, 0};
    for (const auto& o : listOf<Operator>(d.state().operators))
        if (o.name == hex)
            l = Login{o.code, hex, o.level};
    m.login = l;
    logEvent(d, m, ev::kLogin);
    d.commit();
    return Reply::ok();
}

} // namespace

Reply operatorAddCommand(Device& d, Model& m, Data data)
{
    DeviceState& s = d.state();
    if (std::uint8_t e = managerCheck(s, m))
        return Reply::error(e);
    Operator o = parseOperator(data);
    // Codes must lie between 1 and 9999.
    if (o.code == 0 || o.code > 9999)
        return Reply::error(st::kOperatorCode);
    if (o.name.empty())
        return Reply::error(st::kOperatorName);
    std::vector<Operator> ops = listOf<Operator>(s.operators);
    // A duplicate code is refused and logged with result 49.
    for (const auto& x : ops)
        if (x.code == o.code)
            return refuse(d, st::kDuplicateOperator, ev::kAddOperator, 49, &m);
    if (ops.size() >= kMaxOperators)
        return Reply::error(st::kMemoryFull);
    ops.push_back(o);
    saveOperators(s, ops);
    logEvent(d, m, ev::kAddOperator);
    return okCommitted(d);
}

Reply operatorDeleteCommand(Device& d, Model& m, Data data)
{
    DeviceState& s = d.state();
    if (std::uint8_t e = managerCheck(s, m))
        return Reply::error(e);
    std::uint32_t code = be32(data, 0);
    // managerCheck has already ensured a login, so dereferencing is fine here.
    if (m.login->code == code)
        return Reply::error(st::kNoRight); // nobody deletes himself
    std::vector<Operator> ops = listOf<Operator>(s.operators);
    auto it = std::find_if(ops.begin(), ops.end(), [code](const Operator& o) { return o.code == code; });
    if (it == ops.end())
        return refuse(d, st::kOperatorCode, ev::kDeleteOperator, 49, &m);
    ops.erase(it);
    saveOperators(s, ops);
    logEvent(d, m, ev::kDeleteOperator);
    return okCommitted(d);
}

Reply operatorChangeCommand(Device& d, Model& m, Data data)
{
    DeviceState& s = d.state();
    if (!m.login)
        return Reply::error(st::kNotLoggedIn);
    Operator o = parseOperator(data);
    // An operator may change his own name and password; everything else takes an administrator.
    bool self = o.code == m.login->code && o.code != 0;
    if (!self)
        if (std::uint8_t e = managerCheck(s, m))
            return Reply::error(e);
    if (o.name.empty())
        return Reply::error(st::kOperatorName);
    std::vector<Operator> ops = listOf<Operator>(s.operators);
    auto it = std::find_if(ops.begin(), ops.end(), [&](const Operator& x) { return x.code == o.code; });
    if (it == ops.end())
        return Reply::error(st::kOperatorCode);
    // Editing one's own record may not change one's level unless one is already level 1 or more.
    if (self && o.level != it->level && m.login->level < 1)
        return Reply::error(st::kNoRight);
    // The first difference picks the event: level, then name, then password; an unchanged record
    // logs as a name change.
    int eventClass = o.level != it->level         ? ev::kOperatorLevel
                     : o.name != it->name         ? ev::kOperatorName
                     : o.password != it->password ? ev::kOperatorPassword
                                                  : ev::kOperatorName;
    *it = o;
    saveOperators(s, ops);
    // Refreshing the session makes a change to one's own level apply at once.
    if (self)
        m.login = Login{o.code, o.name, o.level};
    logEvent(d, m, eventClass);
    return okCommitted(d);
}

// Needs no login; each record has 19 bytes, with 13 records to a packet.
Reply operatorListCommand(Device& d, Model&, Data)
{
    std::vector<Bytes> records;
    for (const auto& o : listOf<Operator>(d.state().operators))
        records.push_back(operatorRecord(o));
    return Reply::okPackets(recordPackets(records, kOperatorsPerPacket));
}

void registerOperatorCommands(CommandTable& t, const ModelPtr& m)
{
    // Only login is bound here; it reaches the shared Model through the captured pointer.
    t.add(0x65, "User_Enter", [m](Device& d, Data data) { return login(d, *m, data); });
}

} // namespace devsim::model
