// SPDX-License-Identifier: MIT
#pragma once

// The devsim program run for a test or a benchmark: in a folder of its own, serving a link at a path,
// with a control socket.
#include <string>
#include <sys/types.h>
#include <vector>

namespace devsim::testing {

enum class LinkKind { Serial, Usb }; // --pty or --stream

class DevsimProcess {
  public:
    // Starts `binary` in folder dir with the given extra arguments and waits for its "PTY" line.
    DevsimProcess(const std::string& binary, const std::string& dir, const std::vector<std::string>& extraArgs,
                  LinkKind link = LinkKind::Serial);
    ~DevsimProcess();
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    const std::string& linkPath() const { return linkPath_; }
    const std::string& slavePath() const { return slavePath_; }
    bool started() const { return !slavePath_.empty(); }

    // One control command; the answer line ("ok ..." / "error ...") or "unreachable: ...".
    std::string control(const std::string& line) const;
    // Sends "quit" and waits for the exit; the exit status, or -1 when it did not end in time.
    int quit();

  private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string linkPath_;
    std::string controlPath_;
    std::string slavePath_;
};

// A fresh temporary folder, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace devsim::testing
