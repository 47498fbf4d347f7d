// SPDX-License-Identifier: MIT
#pragma once

// The trace of the device traffic: every frame sent and every block received, one line each, in a file that
// rotates at a size limit. Off unless a path was given; when off, the device context hands out the link
// itself and nothing here runs.
#include "link/transport.h"
#include "trace/trace_decode.h"

#include <cstdio>
#include <string>

namespace varnox::trace {

constexpr long kDefaultLimitBytes = 4L * 1024 * 1024;
constexpr long kSmallestLimitBytes = 4096;

class TraceFile {
  public:
    TraceFile() = default;
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Opens path for appending (created readable by its owner only). limitBytes <= 0 takes the default; a
    // limit below kSmallestLimitBytes is raised to it. False when the file cannot be opened; tracing is off then.
    bool open(const std::string& path, long limitBytes);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

    // Writes one line; before a line that would pass the limit, the file becomes path.1 and a new one starts.
    void writeLine(const std::string& line);

  private:
    bool reopenFresh();

    std::FILE* file_ = nullptr;
    std::string path_;
    long limit_ = kDefaultLimitBytes;
    long size_ = 0;
};

// Writes what passes through a link to the trace, then hands it on unchanged.
class TracingTransport final : public Transport {
  public:
    explicit TracingTransport(TraceFile& file) : file_(file) {}
    void route(Transport& link, std::string port)
    {
        link_ = &link;
        port_ = std::move(port);
    }

    bool sendBytes(const std::uint8_t* data, std::size_t n) override;
    Received receiveBytes(std::uint8_t* buf, std::size_t capacity, int gapMs, int firstByteMs,
                          const AnswerComplete& complete) override;
    void prepareDrain() override
    {
        if (link_)
            link_->prepareDrain();
    }

  private:
    void write(char direction, const Decoded& d, const char* note = "");

    TraceFile& file_;
    Transport* link_ = nullptr;
    std::string port_;
    OperationTracker tracker_;
};

// "2026-12-13 09:04:31.123" in local time.
std::string timestampNow();

} // namespace varnox::trace
