// SPDX-License-Identifier: MIT
#include "link/ffs_gadget.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <iostream>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <thread>
#include <unistd.h>

namespace devsim {
namespace {

constexpr std::size_t kMaxTransfer = 256;

// dummy_hcd and most UDCs hand out bulk IN endpoints in the order ep1, ep6, ep11, then ep2: three unused
// bulk IN endpoints ahead of the real ones make the host see the unit's addresses 0x82 and 0x02. A UDC
// that numbers differently shows up in the driver's log as "Failed to open pipe object".
constexpr int kPlaceholderEndpoints = 3;
constexpr int kEndpoints = kPlaceholderEndpoints + 2;
constexpr int kInFile = kPlaceholderEndpoints + 1; // endpoint files are numbered in descriptor order
constexpr int kOutFile = kPlaceholderEndpoints + 2;

struct __attribute__((packed)) SpeedDescriptors {
    usb_interface_descriptor intf;
    usb_endpoint_descriptor_no_audio eps[kEndpoints];
};

struct __attribute__((packed)) Descriptors {
    usb_functionfs_descs_head_v2 header;
    __le32 fsCount;
    __le32 hsCount;
    SpeedDescriptors fs;
    SpeedDescriptors hs;
};

constexpr char kInterfaceName[] = "Vexa62";

struct __attribute__((packed)) Strings {
    usb_functionfs_strings_head header;
    __le16 language;
    char interfaceName[sizeof kInterfaceName];
};

usb_endpoint_descriptor_no_audio bulk(std::uint8_t address, std::uint16_t maxPacket)
{
    usb_endpoint_descriptor_no_audio ep{};
    ep.bLength = sizeof ep;
    ep.bDescriptorType = USB_DT_ENDPOINT;
    ep.bEndpointAddress = address;
    ep.bmAttributes = USB_ENDPOINT_XFER_BULK;
    ep.wMaxPacketSize = htole16(maxPacket);
    return ep;
}

SpeedDescriptors speedDescriptors(std::uint16_t maxPacket)
{
    SpeedDescriptors d{};
    d.intf.bLength = sizeof d.intf;
    d.intf.bDescriptorType = USB_DT_INTERFACE;
    d.intf.bInterfaceNumber = 0;
    d.intf.bNumEndpoints = kEndpoints;
    d.intf.bInterfaceClass = USB_CLASS_VENDOR_SPEC;
    d.intf.iInterface = 1;
    for (int i = 0; i < kPlaceholderEndpoints; ++i)
        d.eps[i] = bulk(static_cast<std::uint8_t>(USB_DIR_IN | (i + 3)), maxPacket);
    d.eps[kPlaceholderEndpoints] = bulk(USB_DIR_IN | 2, maxPacket);
    d.eps[kPlaceholderEndpoints + 1] = bulk(USB_DIR_OUT | 2, maxPacket);
    return d;
}

Descriptors descriptors()
{
    Descriptors d{};
    d.header.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    d.header.length = htole32(sizeof d);
    d.header.flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    d.fsCount = htole32(1 + kEndpoints);
    d.hsCount = htole32(1 + kEndpoints);
    d.fs = speedDescriptors(64);
    d.hs = speedDescriptors(512);
    return d;
}

Strings strings()
{
    Strings s{};
    s.header.magic = htole32(FUNCTIONFS_STRINGS_MAGIC);
    s.header.length = htole32(sizeof s);
    s.header.str_count = htole32(1);
    s.header.lang_count = htole32(1);
    s.language = htole16(0x0409);
    std::memcpy(s.interfaceName, kInterfaceName, sizeof kInterfaceName);
    return s;
}

bool writeWhole(int fd, const void* data, std::size_t n)
{
    ssize_t put;
    do
        put = ::write(fd, data, n);
    while (put < 0 && errno == EINTR);
    return put == static_cast<ssize_t>(n);
}

ssize_t readSome(int fd, void* buf, std::size_t n)
{
    ssize_t got;
    do
        got = ::read(fd, buf, n);
    while (got < 0 && errno == EINTR);
    return got;
}

const char* eventName(int type)
{
    switch (type) {
    case FUNCTIONFS_BIND:
        return "bind";
    case FUNCTIONFS_UNBIND:
        return "unbind";
    case FUNCTIONFS_ENABLE:
        return "enable";
    case FUNCTIONFS_DISABLE:
        return "disable";
    case FUNCTIONFS_SETUP:
        return "setup";
    case FUNCTIONFS_SUSPEND:
        return "suspend";
    case FUNCTIONFS_RESUME:
        return "resume";
    default:
        return "?";
    }
}

// ep0 must be read for FunctionFS to deliver its events; the unit has no control requests, so any setup
// request aimed at the function is stalled (by answering in the opposite direction).
void serveEp0(int ep0)
{
    usb_functionfs_event events[4];
    for (;;) {
        ssize_t got = readSome(ep0, events, sizeof events);
        if (got <= 0)
            return;
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof events[0]; ++i) {
            std::cerr << "devsim: ffs " << eventName(events[i].type) << std::endl;
            if (events[i].type != FUNCTIONFS_SETUP)
                continue;
            if (events[i].u.setup.bRequestType & USB_DIR_IN) [[maybe_unused]]
                auto r = ::write(ep0, nullptr, 0);
            else [[maybe_unused]]
                auto r = ::read(ep0, nullptr, 0);
        }
    }
}

// Moves bytes from `from` to `to`, `chunk` at most per write, until either side ends.
void pump(int from, int to, std::size_t chunk)
{
    std::uint8_t buf[512];
    for (;;) {
        ssize_t got = readSome(from, buf, std::min(chunk, sizeof buf));
        if (got <= 0 || !writeWhole(to, buf, static_cast<std::size_t>(got)))
            return;
    }
}

int openEndpoint(const std::string& dir, int number, int flags)
{
    return ::open((dir + "/ep" + std::to_string(number)).c_str(), flags | O_CLOEXEC);
}

} // namespace

std::unique_ptr<FfsGadget> FfsGadget::open(const std::string& dir, std::string& error)
{
    std::unique_ptr<FfsGadget> g(new FfsGadget);
    g->ep0_ = ::open((dir + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (g->ep0_ < 0) {
        error = "cannot open " + dir + "/ep0: " + std::strerror(errno);
        return nullptr;
    }
    Descriptors d = descriptors();
    Strings s = strings();
    if (!writeWhole(g->ep0_, &d, sizeof d) || !writeWhole(g->ep0_, &s, sizeof s)) {
        error = "FunctionFS refused the descriptors: " + std::string(std::strerror(errno));
        return nullptr;
    }
    int epIn = openEndpoint(dir, kInFile, O_WRONLY);
    int epOut = openEndpoint(dir, kOutFile, O_RDONLY);
    int toHost[2];
    int fromHost[2];
    if (epIn < 0 || epOut < 0 || ::pipe2(toHost, O_CLOEXEC) != 0 || ::pipe2(fromHost, O_CLOEXEC) != 0) {
        error = "cannot open the endpoint files in " + dir + ": " + std::strerror(errno);
        return nullptr;
    }
    g->toHost_ = toHost[1];
    g->fromHost_ = fromHost[0];
    // A bulk OUT read takes whole packets; reading 512 bytes at a time never cuts one.
    std::thread([epOut, w = fromHost[1]] {
        pump(epOut, w, 512);
        ::close(w);
    }).detach(); // blocked in the endpoint until the host sends or the process ends
    std::thread([ep0 = g->ep0_] { serveEp0(ep0); }).detach();
    std::thread([r = toHost[0], epIn] { // ends when writeFd() is closed
        pump(r, epIn, kMaxTransfer);
        ::close(r);
        ::close(epIn);
    })
        .detach();
    return g;
}

FfsGadget::~FfsGadget()
{
    if (toHost_ >= 0)
        ::close(toHost_);
    if (fromHost_ >= 0)
        ::close(fromHost_);
    // ep0 stays open until the process ends: closing it would take the function away under the threads above.
}

} // namespace devsim
