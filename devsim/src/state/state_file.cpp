// SPDX-License-Identifier: MIT
#include "state/state_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace devsim {
namespace {

// strerror reads errno, so this must run right after the failing call.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// write may take fewer bytes than asked, so the loop advances by what it took. EINTR is retried,
// while a zero or failed write gives false.
bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

LoadResult StateFile::load() const
{
    LoadResult r;
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        // Only a missing file counts as a fresh start. Any other open failure is an error, and the
        // state stays default.
        if (errno == ENOENT)
            r.created = true;
        else
            r.error = systemError("cannot open " + path_);
        return r;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        r.state = fromJson(nlohmann::json::parse(text.str()));
    } catch (const nlohmann::json::exception& e) {
        r.error = path_ + ": " + e.what();
    }
    return r;
}

std::string StateFile::save(const DeviceState& state) const
{
    std::string tmp = path_ + ".tmp";
    // Owner only: the file holds the device key and the cards' PINs.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemError("cannot write " + tmp);
    // Invalid UTF-8 in strings is replaced rather than thrown on. fsync puts the data on disk
    // before the rename can expose it.
    bool written = writeAll(fd, toJson(state).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n") &&
                   ::fsync(fd) == 0;
    std::string error = written ? "" : systemError("cannot write " + tmp);
    // The first reason is kept: a failing close is reported only when nothing failed before it.
    if (::close(fd) != 0 && error.empty())
        error = systemError("cannot write " + tmp);
    if (error.empty() && ::rename(tmp.c_str(), path_.c_str()) != 0)
        error = systemError("cannot replace " + path_);
    if (!error.empty())
        ::unlink(tmp.c_str());
    return error;
}

} // namespace devsim
