// SPDX-License-Identifier: MIT
#include "link/usb_paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace varnox {
namespace {

namespace fs = std::filesystem;

// Returns an empty string when the file is missing or empty.
std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The DEVNAME= entry of a class device's uevent: the node's name under /dev.
std::string devName(const fs::path& entry)
{
    std::ifstream in(entry / "uevent");
    constexpr std::string_view key = "DEVNAME=";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key))
            return line.substr(key.size());
    }
    // With no DEVNAME= line, the entry's own directory name is used as the node name.
    return entry.filename().string();
}

// Returns 0 when the unit file is missing or does not start with a number; for example, "3" gives
// 3.
long unitOf(const fs::path& entry)
{
    std::string text = firstLine(entry / "unit");
    char* end = nullptr;
    long unit = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() ? unit : 0;
}

// Empty items are skipped; for example, "a::b:" gives {"a", "b"}.
std::vector<std::string> splitPaths(std::string_view list)
{
    std::vector<std::string> paths;
    while (!list.empty()) {
        auto colon = list.find(':');
        auto item = list.substr(0, colon);
        if (!item.empty())
            paths.emplace_back(item);
        if (colon == std::string_view::npos)
            break;
        list.remove_prefix(colon + 1);
    }
    return paths;
}

} // namespace

std::vector<std::string> enumerateClassNodes(const std::string& sysClassDir, const std::string& devDir)
{
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    // The error_code overload yields no entries for a missing directory instead of throwing.
    for (const auto& entry : fs::directory_iterator(sysClassDir, ec)) {
        const fs::path unit = entry.path() / "device"; // the unit's USB interface carries its attributes
        if (firstLine(unit / "interface_guid") != kVexa62InterfaceGuid)
            continue;
        found.emplace_back(unitOf(unit), (fs::path(devDir) / devName(entry.path())).string());
    }
    // Pairs sort by unit first and then by path, so entries with the same unit (such as several
    // 0s) keep a fixed order.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

std::vector<std::string> usbDevicePaths()
{
    // The variable is read on every call; an empty value falls back to the sysfs scan.
    if (const char* list = std::getenv("VARNOX_USB_PATHS"); list && *list)
        return splitPaths(list);
    return enumerateClassNodes("/sys/class/usbmisc", "/dev");
}

std::optional<std::string> findOpenablePath(const std::vector<std::string>& candidates, const NodeOpener& open)
{
    for (const auto& path : candidates) {
        // The probe handle is closed at once; when none opens, errno is left from the last failed
        // attempt, which UsbLink::open reads to judge EBUSY.
        int fd = open(path);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
    }
    return std::nullopt;
}

} // namespace varnox
