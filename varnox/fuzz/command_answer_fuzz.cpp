// SPDX-License-Identifier: MIT
// Feeds arbitrary answer data to the parsers of one command family (chosen at build time with
// VARNOX_FUZZ_FAMILY): the first input byte picks the command, the rest is the answer's data, framed as
// checksum-correct "OK" packets so that the bytes reach the command's own parser, not only the framing.
#include "codec/codec.h"
#include "fake_transport.h"
#include "varnox.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace varnox;

namespace {

struct Out {
    char msg[64];
    char out[4096];
};

using Call = int (*)(Out&);

int32_t flag;

// clang-format off
#if VARNOX_FUZZ_FAMILY == 1 // device and setup
const Call kCalls[] = {
    [](Out& o) { return get_machine_infCmd(o.msg); },
    [](Out& o) { return get_user_infCmd(o.msg); },
    [](Out& o) { return get_tax_infCmd(o.msg); },
    [](Out& o) { return get_timeCmd(o.msg, o.out); },
    [](Out& o) { return get_device_stateCmd(o.msg, o.out); },
};
#elif VARNOX_FUZZ_FAMILY == 2 // invoice stock
const Call kCalls[] = {
    [](Out& o) { return send_deliver_invCmd(o.msg); },
    [](Out& o) { return get_card_inv_infCmd(o.msg); },
    [](Out& o) { return get_inv_vol_infCmd(o.msg, "1"); },
    [](Out& o) { return Get_invCode(o.msg, o.out); },
};
#elif VARNOX_FUZZ_FAMILY == 3 // invoice issuing
const Call kCalls[] = {
    [](Out& o) { char code[20]; return send_current_invCmd(o.msg, code, o.out); },
    [](Out& o) {
        static char record[930] = {};
        std::memcpy(record + 70, "1", 2);
        std::memcpy(record + 90, "A", 2);
        std::memcpy(record + 110, "1", 2);
        std::memcpy(record + 130, "1", 2);
        std::memcpy(record + 134, "1", 2);
        std::memcpy(record + 154, "1", 2);
        return make_normal_invoiceCmd_fuhe(o.msg, record);
    },
    [](Out& o) { return Get_watercode(o.msg, o.out); },
};
#elif VARNOX_FUZZ_FAMILY == 4 // declaration
const Call kCalls[] = {
    [](Out& o) { return Get_Declare_Start(o.msg, o.out); },
    [](Out& o) { return getDeclareEndDate(o.msg, &flag, o.out); },
    [](Out& o) { return tax_declareCmd(o.msg, "2006-11-30"); },
};
#elif VARNOX_FUZZ_FAMILY == 5 // data retrieval
const Call kCalls[] = {
    [](Out& o) { return get_declare_dataCmd(o.msg, "2006-11-30", 0); },
    [](Out& o) { return get_invdata_numberCmd(o.msg, "1", "9"); },
    [](Out& o) { return get_invdata_timeCmd(o.msg, "2006-11-01", "2006-11-30"); },
    [](Out& o) { return get_invdata_timeCmd_ceshi(o.msg, "2006-11-01", "2006-11-30", o.out); },
    [](Out& o) { return get_diary_dataCmd(o.msg, "2006-11-01", "2006-11-30"); },
    [](Out& o) { return get_diary_dataCmd_usb(o.msg, "2006-11-01", "2006-11-30", o.out); },
    [](Out& o) { return getUsbinvInfo(o.msg, "2006-11-30", o.out); },
};
#elif VARNOX_FUZZ_FAMILY == 6 // inspection, card and operators
const Call kCalls[] = {
    [](Out& o) { return Get_AllTime(o.out, o.msg); },
    [](Out& o) { return Get_Affair_Date("2006-11-01", "2006-11-30", o.msg); },
    [](Out& o) { return Get_UsrInfo(o.msg); },
    [](Out& o) { return check_dataCmd(o.msg, "2006-11-01", "2006-11-30"); },
};
#else
#error "VARNOX_FUZZ_FAMILY must name a command family (1 to 6)"
#endif
// clang-format on

constexpr std::size_t kPacketData = 250;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const Call call = kCalls[data[0] % (sizeof kCalls / sizeof kCalls[0])];
    testing::Bytes answer(data + 1, data + size);
    testing::FakeTransport transport;
    // The answer as the device sends it: packets of at most 250 data bytes, each but the last flagged "more".
    for (std::size_t at = 0; at == 0 || at < answer.size(); at += kPacketData) {
        std::size_t n = answer.size() - at < kPacketData ? answer.size() - at : kPacketData;
        testing::Bytes part(answer.begin() + static_cast<long>(at), answer.begin() + static_cast<long>(at + n));
        transport.answer(testing::okPacket(part, at + n < answer.size() ? 1 : 0));
    }
    static Out o;
    std::memset(&o, 0, sizeof o);
    call(o);
    return 0;
}
