// SPDX-License-Identifier: MIT
#pragma once

// The device link's settings in "delcare.ini", the one place that reads and writes that file's keys. The device
// facade reads them before each connect and hands them to the library:
//
//   [comset]              the device port that "联机" opens
//   value=usb             com1 … com5 or usb; none: the port window asks for one
//
//   [ports]               serial ports mapped to device nodes (optional); a port without a line opens
//   com1=/dev/ttyUSB0     $VARNOX_COMN, else /dev/ttyS<N-1>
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

#include <QMap>
#include <QString>
#include <QStringList>

namespace talvane {

inline const char* const kPortSection = "comset";
inline const char* const kPortKey = "value";
inline const char* const kPortMapSection = "ports";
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
    QString port;                 // empty: none chosen yet
    QMap<QString, QString> ports; // "com1" -> "/dev/ttyUSB0"
    TraceSetting trace;
    UsbTimingSetting usb;
    QStringList problems; // one line per value that was ignored
};

constexpr int kLongestUsbPauseMs = 5000;
constexpr int kLargestTraceKb = 2 * 1024 * 1024 - 1; // the library takes the limit in bytes as a 32-bit number

LinkSettings readLinkSettings(const IniFile& ini);
LinkSettings readLinkSettings(const QString& programFolder);

// The port chosen in the program folder's "delcare.ini"; `fallback` when none is.
QString readDevicePort(const QString& programFolder, const QString& fallback = {});
// False when the file cannot be written.
bool writeDevicePort(const QString& programFolder, const QString& port);

} // namespace talvane
