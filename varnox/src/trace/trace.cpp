// SPDX-License-Identifier: MIT
#include "trace/trace.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnox::trace {
namespace {

using Clock = std::chrono::steady_clock;

// The traffic holds taxpayer and invoice data: the file is made readable by its owner only.
std::FILE* openForAppend(const std::string& path)
{
    // O_APPEND sends each write to the current end of the file, even when another process appended
    // in between. The 0600 mode applies only when the file is created, so an existing file keeps
    // its mode. O_CLOEXEC keeps the descriptor out of any program started with exec.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "a");
    // When fdopen fails, no FILE owns the descriptor, so it is closed here. On success the FILE
    // owns it, and the later fclose closes both.
    if (!f)
        ::close(fd);
    return f;
}

} // namespace

TraceFile::~TraceFile() { close(); }

bool TraceFile::open(const std::string& path, long limitBytes)
{
    // Closing first lets open be called on an already open trace. The old file is released, and
    // path and size are cleared, even when the new path then fails.
    close();
    if (path.empty())
        return false;
    file_ = openForAppend(path);
    if (!file_)
        return false;
    path_ = path;
    // Examples: 0 or -5 give 4194304, 100 is raised to 4096, and 10000 stays as it is.
    limit_ = limitBytes <= 0 ? kDefaultLimitBytes : std::max(limitBytes, kSmallestLimitBytes);
    struct stat st {};
    // The size starts from the existing file's length, so lines appended by earlier runs count
    // towards the limit. When fstat fails the size is taken as 0.
    size_ = ::fstat(::fileno(file_), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    return true;
}

void TraceFile::close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    path_.clear();
    size_ = 0;
}

bool TraceFile::reopenFresh()
{
    // The file is closed before the rename. POSIX rename replaces any earlier path.1, so only one
    // older generation is kept beside the current file.
    std::fclose(file_);
    file_ = nullptr;
    std::rename(path_.c_str(), (path_ + ".1").c_str());
    file_ = openForAppend(path_);
    // The new file starts counting from zero, whatever its length on disk.
    size_ = 0;
    return file_ != nullptr;
}

void TraceFile::writeLine(const std::string& line)
{
    if (!file_)
        return;
    // One extra byte for the newline written after the line.
    const long bytes = static_cast<long>(line.size()) + 1;
    // The size_ > 0 test writes a line longer than the limit into a fresh file instead of rotating
    // again and again. Example with a limit of 4096: at size 4000, a 99-character line makes bytes
    // 100, and 4100 > 4096 rotates. The line becomes the first of the new file, at size 100.
    if (size_ > 0 && size_ + bytes > limit_ && !reopenFresh()) {
        path_.clear(); // the folder went away or filled up: tracing ends rather than failing every command
        return;
    }
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    // Flushed at once, so that the last lines before a crash or a hung device are in the file.
    std::fflush(file_);
    size_ += bytes;
}

std::string timestampNow()
{
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The remainder of the milliseconds since the epoch, 0 to 999, is appended after the seconds
    // that strftime prints.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[40];
    // This pattern gives 19 characters. snprintf then writes ".123" right after them, and the
    // 40-byte buffer holds both with the terminator.
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(ms));
    return buf;
}

void TracingTransport::write(char direction, const Decoded& d, const char* note)
{
    std::string line = timestampNow();
    line += ' ';
    line += port_;
    line += ' ';
    line += direction;
    line += ' ';
    line += d.hex.empty() ? "-" : d.hex;
    line += " | ";
    line += d.text;
    // The note is appended as given, so callers pass their own leading space, as in " (sending
    // failed)".
    line += note;
    file_.writeLine(line);
}

bool TracingTransport::sendBytes(const std::uint8_t* data, std::size_t n)
{
    const bool sent = link_->sendBytes(data, n);
    std::span<const std::uint8_t> frame(data, data ? n : 0);
    tracker_.frameSent(frame);
    write('>', decodeSent(frame, tracker_.current()), sent ? "" : " (sending failed)");
    return sent;
}

Received TracingTransport::receiveBytes(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                                        const AnswerComplete& complete)
{
    const auto start = Clock::now();
    Received r = link_->receiveBytes(buf, capacity, gapMs, firstByteMs, complete);
    const long waited =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    write('<', decodeReceived({buf, r.count}, tracker_.current(), waited, firstByteMs, r.overflow));
    return r;
}

} // namespace varnox::trace
