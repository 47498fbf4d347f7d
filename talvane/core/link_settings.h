// SPDX-License-Identifier: MIT
#pragma once

// The device link's own settings in "delcare.ini", read before each connect:
//
//   [trace]               the traffic trace of the device library (off without a file)
//   file=device.trace     a relative name lies beside the INI file
//   maxkb=4096            the file becomes FILE.1 at this size (default 4096 KiB)
//
//   [USB]                 how the USB link waits for answers
//   wait=pauses           pauses (the default) or driver: no pauses, wait on the driver's read alone
//   beforewrite=100       the pauses in ms, 0 to 5000 (defaults 100, 80, 10)
//   poll=80
//   beforeanswer=10
//
// A missing key takes its default; a bad value is ignored for its default and reported as a problem.
#include "ini_file.h"

#include <QString>
#include <QStringList>

namespace talvane {

inline const char* const kTraceSection = "trace";
inline const char* const kUsbSection = "USB";

struct UsbTimingSetting {
    bool waitOnDriver = false;
    int beforeWriteMs = 100;
    int pollMs = 80;
    int beforeAnswerMs = 10;
    bool operator==(const UsbTimingSetting&) const = default;
};

struct TraceSetting {
    QString file;  // absolute; empty: the settings ask for no trace
    int maxKb = 0; // 0: the library's default
    bool operator==(const TraceSetting&) const = default;
};

struct LinkSettings {
    TraceSetting trace;
    UsbTimingSetting usb;
    QStringList problems; // one line per value that was ignored
};

constexpr int kLongestUsbPauseMs = 5000;
constexpr int kLargestTraceKb = 2 * 1024 * 1024 - 1; // the library takes the limit in bytes as a 32-bit number

LinkSettings readLinkSettings(const IniFile& ini);

} // namespace talvane
