// SPDX-License-Identifier: MIT
#include "trace/trace_decode.h"

#include "codec/codec.h"
#include "codec/frame.h"
#include "codec/status_messages.h"
#include "core/gbk.h"

#include <array>
#include <cstdio>

namespace varnox::trace {
namespace {

constexpr std::size_t kHeader = 5; // 1B 10 cmd flag len
constexpr std::size_t kCrc = 2;
constexpr std::uint8_t kVerifyPin = 0x52;
constexpr std::uint8_t kUserInfo = 0x38;
constexpr std::uint8_t kOperatorAdd = 0x66;
constexpr std::uint8_t kOperatorMod = 0x68;
constexpr std::uint8_t kOperatorList = 0x69;
// A full operator record for add or modify: 19 data bytes, the last 3 of them the password (16 + 3
// = 19).
constexpr std::size_t kOperatorRecord = 19;
constexpr std::size_t kOperatorPasswordAt = 16, kOperatorPasswordSize = 3;
constexpr std::size_t kUserPinAt = 8, kUserPinSize = 8;

struct Name {
    std::uint8_t cmd;
    const char* name;
};

// Codes that several exports share are told apart by their request length where that differs.
constexpr std::array kNames{
    Name{0x00, "device_onlineCmd"},
    Name{0x30, "device_initCmd"},
    Name{0x31, "deliver_invoiceCmd"},
    Name{0x32, "send_deliver_invCmd"},
    Name{0x33, "send_current_invCmd"},
    Name{0x34, "make_normal_invoiceCmd"},
    Name{0x35, "make_return_invoiceCmd"},
    Name{0x36, "abolish_invoiceCmd"},
    Name{0x37, "get_machine_infCmd"},
    Name{0x38, "get_user_infCmd"},
    Name{0x39, "get_tax_infCmd"},
    Name{0x3A, "get_timeCmd"},
    Name{0x3B, "adjust_timeCmd"},
    Name{0x3C, "get_inv_vol_infCmd"},
    Name{0x3D, "tax_declareCmd"},
    Name{0x3E, "get_declare_dataCmd"},
    Name{0x40, "tax_endCmd"},
    Name{0x41, "get_device_stateCmd"},
    Name{0x42, "get_invdata_numberCmd"},
    Name{0x43, "get_invdata_timeCmd"},
    Name{0x44, "get_diary_dataCmd"},
    Name{0x45, "check_dataCmd"},
    Name{0x48, "input_invoiceCmd"},
    Name{0x51, "set_timeCmd"},
    Name{0x52, "verify_pinCmd"},
    Name{0x53, "input_invoice_infCmd"},
    Name{0x54, "get_card_inv_infCmd"},
    Name{0x55, "stop_sendCmd"},
    Name{0x56, "update_user_infCmd"},
    Name{0x57, "delete_cardinv_infCmd"},
    Name{0x5A, "make_normal_invoiceCmd_fuhe"},
    Name{0x5B, "make_return_invoiceCmd_fuhe"},
    Name{0x63, "Machine_Check"},
    Name{0x64, "Get_AllTime/In_TidCmd"},
    Name{0x65, "User_Enter"},
    Name{0x6C, "getUsbinvInfo"},
    Name{0x6D, "getDeclareEndDate"},
    Name{0x6E, "Begin_Init"},
    Name{0x6F, "IsOk_current_inv"},
    Name{0x7A, "get_invdata_timeCmd_ceshi"},
};

// snprintf cuts the text to 159 characters plus the terminator, so a longer result comes back
// shortened rather than overrunning buf.
std::string format(const char* fmt, auto... args)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

bool isRequestFrame(std::span<const std::uint8_t> f)
{
    // At least 7 bytes (5 header + 2 checksum) starting 1B 10. The len byte at f[4] is not
    // compared with the size; callers derive the data length from the frame size instead.
    return f.size() >= kHeader + kCrc && f[0] == 0x1B && f[1] == 0x10;
}

bool isContinuationFrame(std::span<const std::uint8_t> f)
{
    // A continuation frame is exactly kFrameOverhead bytes long and starts with the two characters
    // N and P.
    return f.size() == kFrameOverhead && f[0] == 'N' && f[1] == 'P';
}

void markRange(std::vector<bool>& mask, std::size_t from, std::size_t to)
{
    // Clamped to the mask's size, so callers may pass end positions past the block without
    // checking.
    for (std::size_t i = from; i < to && i < mask.size(); ++i)
        mask[i] = true;
}

bool carriesSecretRequest(std::uint8_t cmd, std::size_t n)
{
    // A PIN verification always carries its secret. Codes 0x66 and 0x68 carry a password only with
    // a 19-byte record, because with other lengths commandName names them as other commands.
    return cmd == kVerifyPin || ((cmd == kOperatorAdd || cmd == kOperatorMod) && n == kOperatorRecord);
}

// An unknown operation is never treated as having secret answers.
bool answersWithSecrets(const Operation& op) { return op.known && (op.cmd == kUserInfo || op.cmd == kOperatorList); }

// Marks the secret fields of an answer's data (offsets relative to the data) for the operation.
void markAnswerFields(std::vector<bool>& mask, std::size_t dataAt, std::size_t dataLen, const Operation& op)
{
    if (op.cmd == kUserInfo) {
        // The PIN takes data bytes 8 to 15, clamped to the data. Example: with dataLen 12 only
        // data bytes 8 to 11 are masked.
        markRange(mask, dataAt + kUserPinAt, dataAt + std::min(dataLen, kUserPinAt + kUserPinSize));
        return;
    }
    // Operator list: a count byte, then records; every record slot present is masked, whatever the count says.
    for (std::size_t r = 1 + kOperatorPasswordAt; r < dataLen; r += kOperatorRecord)
        markRange(mask, dataAt + r, dataAt + std::min(dataLen, r + kOperatorPasswordSize));
}

std::string hexOf(std::span<const std::uint8_t> bytes, const std::vector<bool>& mask)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        // mask must have at least bytes.size() entries. Each caller builds it with the size of the
        // same span.
        if (mask[i]) {
            out += "**";
        } else {
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 0xF];
        }
    }
    return out;
}

bool anyMasked(const std::vector<bool>& mask)
{
    for (bool m : mask)
        if (m)
            return true;
    return false;
}

std::string secretNote(const Operation& op)
{
    // The PIN note covers PIN verification and user information; every other masked command gets
    // the password note.
    return op.cmd == kVerifyPin || op.cmd == kUserInfo ? " [PIN masked]" : " [password masked]";
}

std::string operationText(const Operation& op)
{
    if (!op.known)
        return "no request yet";
    return format("0x%02X ", op.cmd) + commandName(op.cmd, op.requestLength);
}

std::string packetText(std::span<const std::uint8_t> block)
{
    PacketScan s = scanPacket(block.data(), block.size());
    // The position is named only when the tag is not at byte 0.
    std::string where = s.tagAt ? format(" at byte %zu", s.tagAt) : std::string();
    switch (s.kind) {
    case PacketKind::TooShort:
        return "too short for a packet";
    case PacketKind::None:
        return "no packet tag";
    case PacketKind::Wait:
        return "WT device busy" + where;
    case PacketKind::Ok:
        if (!s.valid)
            return "OK incomplete or checksum wrong" + where;
        // The shown len is the data plus the 4 bytes from the tag to the data, without the
        // checksum. Example: dataLen 10 gives "len 14 data 10".
        return format("OK more %u len %zu data %zu", unsigned{s.moreFlag}, s.dataLen + 4, s.dataLen) + where;
    case PacketKind::Er:
    case PacketKind::Np: {
        const char* tag = s.kind == PacketKind::Er ? "ER" : "NP";
        if (!s.valid)
            return std::string(tag) + " incomplete or checksum wrong" + where;
        std::string text = format("%s status %u", tag, unsigned{s.status});
        // A status of 0 gets no message text.
        if (s.status)
            text += " \"" + gbkToUtf8(statusText(s.status)) + "\"";
        return text + where;
    }
    }
    // Reached only for a kind value outside the listed cases; such a block is described by an
    // empty text.
    return {};
}

} // namespace

void OperationTracker::frameSent(std::span<const std::uint8_t> frame)
{
    // The current operation stays unchanged, so the answers to later NP frames are still judged by
    // the request that began it.
    if (isContinuationFrame(frame))
        return;
    if (!isRequestFrame(frame)) {
        // Anything else resets the operation to unknown, so the answers that follow get no field
        // masking.
        op_ = {};
        return;
    }
    // The request length is the frame size minus 7. Example: a 26-byte frame gives 19, the
    // operator record length.
    op_ = {true, frame[2], frame.size() - kHeader - kCrc};
}

std::string commandName(std::uint8_t cmd, std::size_t n)
{
    switch (cmd) {
    case 0x66:
        // Shared codes are told apart by the data length, e.g. 0x66 with 19 bytes is User_Add and
        // with any other length Get_Declare_Start.
        return n == kOperatorRecord ? "User_Add" : "Get_Declare_Start";
    case 0x67:
        return n == 4 ? "User_Del" : "Get_invCode";
    case 0x68:
        return n == kOperatorRecord ? "User_Mod" : "Get_watercode";
    case 0x69:
        return n == 0 ? "Get_UsrInfo" : "Choice_Device";
    case 0x6A:
        return n == 8 ? "Get_Affair_Date" : "InvMxinPut";
    default:
        // Linear search over kNames. Codes not listed there and not handled above get "unknown
        // command".
        for (const Name& entry : kNames)
            if (entry.cmd == cmd)
                return entry.name;
        return "unknown command";
    }
}

std::vector<bool> sentSecrets(std::span<const std::uint8_t> f)
{
    std::vector<bool> mask(f.size(), false);
    if (!isRequestFrame(f))
        return mask;
    const std::size_t n = f.size() - kHeader - kCrc;
    const std::uint8_t cmd = f[2];
    // A non-zero flag byte marks a chunk that more frames follow (decodeSent says so in the text).
    const bool chunk = f[3] != 0;
    // A chunked operator add or modify frame is masked whatever its length, since the password may
    // lie in any chunk.
    if (!carriesSecretRequest(cmd, n) && !(chunk && (cmd == kOperatorAdd || cmd == kOperatorMod)))
        return mask;
    // A PIN frame or a chunk has all its data masked. A single full operator record has only its 3
    // password bytes masked, so the operator code and name stay readable.
    if (cmd == kVerifyPin || chunk)
        markRange(mask, kHeader, kHeader + n);
    else
        markRange(mask, kHeader + kOperatorPasswordAt, kHeader + kOperatorPasswordAt + kOperatorPasswordSize);
    // The checksum is a linear function of the data: shown, it would give away half of the secret's bits.
    markRange(mask, f.size() - kCrc, f.size());
    return mask;
}

std::vector<bool> receivedSecrets(std::span<const std::uint8_t> block, const Operation& op)
{
    std::vector<bool> mask(block.size(), false);
    if (!answersWithSecrets(op))
        return mask;
    // Only the recognised packet's plain parts stay readable: noise around it may be a garbled copy of it.
    PacketScan s = scanPacket(block.data(), block.size());
    // When kind is TooShort or None, both bounds stay 0, and the second markRange below masks the
    // whole block.
    std::size_t keepFrom = 0, keepTo = 0;
    switch (s.kind) {
    case PacketKind::Ok:
        if (s.valid) {
            keepFrom = s.tagAt;
            // A valid OK keeps the tag, the 4 bytes up to the data and the data, and masks the
            // checksum and anything after it. Secret fields inside the data are masked further
            // below.
            keepTo = s.tagAt + 4 + s.dataLen; // the checksum after the data stays masked
        } else {
            keepFrom = s.tagAt;
            // Without a valid packet the data length is not trusted, so only the first 4 bytes
            // from the tag stay readable.
            keepTo = std::min(block.size(), s.tagAt + 4);
        }
        break;
    case PacketKind::Er:
    case PacketKind::Np:
        keepFrom = s.tagAt;
        // ER and NP keep 7 bytes from the tag, clamped to the block.
        keepTo = std::min(block.size(), s.tagAt + 7);
        break;
    case PacketKind::Wait:
        keepFrom = s.tagAt;
        // Not clamped here because markRange stops at the mask's end anyway.
        keepTo = s.tagAt + 2;
        break;
    case PacketKind::TooShort:
    case PacketKind::None:
        break;
    }
    markRange(mask, 0, keepFrom);
    markRange(mask, keepTo, block.size());
    if (s.kind == PacketKind::Ok && s.valid)
        markAnswerFields(mask, s.tagAt + 4, s.dataLen, op);
    return mask;
}

Decoded decodeSent(std::span<const std::uint8_t> frame, const Operation& op)
{
    std::vector<bool> mask = sentSecrets(frame);
    Decoded d{hexOf(frame, mask), {}};
    if (isContinuationFrame(frame)) {
        d.text = "NP continuation of " + operationText(op);
    } else if (isRequestFrame(frame)) {
        const std::size_t n = frame.size() - kHeader - kCrc;
        d.text = format("cmd 0x%02X ", frame[2]) + commandName(frame[2], n) +
                 format(" flag %u len %u data %zu", unsigned{frame[3]}, unsigned{frame[4]}, n);
        if (frame[3])
            d.text += " (chunk, more frames follow)";
    } else {
        d.text = format("unframed %zu bytes", frame.size());
    }
    if (anyMasked(mask))
        d.text += secretNote(Operation{true, frame[2], 0});
    return d;
}

Decoded decodeReceived(std::span<const std::uint8_t> block, const Operation& op, long waitedMs, int timeoutMs,
                       bool overflow)
{
    std::vector<bool> mask = receivedSecrets(block, op);
    Decoded d{hexOf(block, mask), {}};
    if (block.empty()) {
        // An empty block records how long the receive waited next to the first-byte time it
        // allowed, to tell a silent device from a slow one.
        d.text = format("nothing received (waited %ld ms, first byte allowed %d ms)", waitedMs, timeoutMs);
    } else {
        d.text = packetText(block) + format(", %zu bytes in %ld ms", block.size(), waitedMs);
        if (overflow)
            d.text += ", more than the buffer holds";
    }
    // Every answer names the operation it was judged by, or "no request yet".
    d.text += " for " + operationText(op);
    if (anyMasked(mask))
        d.text += secretNote(op);
    return d;
}

} // namespace varnox::trace
