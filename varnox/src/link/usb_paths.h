// SPDX-License-Identifier: MIT
#pragma once

// Where the USB link finds its device: the driver's nodes among the USB core's "usbmisc" class (those whose
// interface carries the driver's interface GUID), in unit order, or the colon-separated paths of
// VARNOX_USB_PATHS when that is set (read afresh at every connect).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnox {

// The device interface class the driver registers its nodes under.
inline constexpr const char* kVexa62InterfaceGuid = "{BEFBDAE6-AA5E-46D3-AD04-0B58C29DD62E}";

// Opens a node for reading and writing; a descriptor or -1.
using NodeOpener = std::function<int(const std::string& path)>;

// The candidate device paths, in the order they are tried.
std::vector<std::string> usbDevicePaths();
// The class's nodes under sysClassDir: entries whose interface (the entry's "device" link) has the driver's
// interface_guid, mapped to devDir/DEVNAME and ordered by unit number.
std::vector<std::string> enumerateClassNodes(const std::string& sysClassDir, const std::string& devDir);
// The first candidate that opens (the test handle is closed again), or none.
std::optional<std::string> findOpenablePath(const std::vector<std::string>& candidates, const NodeOpener& open);

} // namespace varnox
