// SPDX-License-Identifier: MIT
#include "device_facade.h"

namespace talvane {

namespace {

// Runs an upload read-out in packets. Each upload set maps to a first command, a follow-on command
// and the element family its values are read from. startUpload sends the first command with its
// range. nextUploadPacket sends the follow-on command with no arguments. The record count, the
// packet flag and any other value are then read back as element text of that set's family, and the
// two counters are parsed from that text into integers.
struct UploadCommands {
    // Command that opens the read-out and takes the range arguments.
    const char* first;
    // Command that asks for the following packet.
    const char* next;
    ElementFamily family;
};

UploadCommands commandsOf(UploadSet set)
{
    switch (set) {
    case UploadSet::DailyTotals:
        return {"get_diary_dataCmd", "get_diary_data_npCmd", ElementFamily::DiaryData};
    case UploadSet::Declarations:
        return {"get_declare_dataCmd", "get_declare_data_npCmd", ElementFamily::DeclareData};
    case UploadSet::InvoicesByNumber:
        return {"get_invdata_numberCmd", "get_invdata_number_npCmd", ElementFamily::InvdataNumber};
    case UploadSet::InvoicesByDate:
        return {"get_invdata_timeCmd", "get_invdata_time_npCmd", ElementFamily::InvdataTime};
    }
    // Returned only for a value outside the four listed sets: empty command names with the diary
    // family.
    return {"", "", ElementFamily::DiaryData};
}

// The packet counters are short decimal texts; 16 bytes hold any of them.
constexpr int kCounterBytes = 16;

// Gives nullopt when the text can't be read or isn't an integer after trimming; for example " 12 "
// gives 12 and "1a" gives nullopt.
std::optional<int> counter(DeviceFacade& device, UploadSet set, const char* key)
{
    const std::optional<QString> text = uploadValue(device, set, QString::fromLatin1(key), kCounterBytes);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

ElementFamily uploadFamily(UploadSet set) { return commandsOf(set).family; }

CommandResult startUpload(DeviceFacade& device, UploadSet set, const QString& from, const QString& to)
{
    const QString command = QString::fromLatin1(commandsOf(set).first);
    // The declaration read-out's second argument is an integer that the library ignores.
    const std::vector<DeviceArg> args =
        set == UploadSet::Declarations ? std::vector<DeviceArg>{from, int32_t{0}} : std::vector<DeviceArg>{from, to};
    return resultOf<CommandResult>(device.exchange(command, args));
}

CommandResult nextUploadPacket(DeviceFacade& device, UploadSet set)
{
    return resultOf<CommandResult>(device.exchange(QString::fromLatin1(commandsOf(set).next), {}));
}

std::optional<int> uploadRecordCount(DeviceFacade& device, UploadSet set)
{
    return counter(device, set, "recordNumber");
}

std::optional<int> uploadPacketFlag(DeviceFacade& device, UploadSet set) { return counter(device, set, "packetFlag"); }

// The key is looked up in the element family of the set, so the same key can read different data
// for different sets.
std::optional<QString> uploadValue(DeviceFacade& device, UploadSet set, const QString& key, int bufferBytes)
{
    return readElementText(device, uploadFamily(set), key, bufferBytes);
}

} // namespace talvane
