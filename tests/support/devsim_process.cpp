// SPDX-License-Identifier: MIT
#include "devsim_process.h"

#include "control/control_server.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace devsim::testing {
namespace {

// Reads one byte at a time and polls in 50 ms slices so the deadline is rechecked. It returns the
// line without its newline. A timeout, end of file or read error returns "", so a partial line is
// dropped.
std::string readLine(int fd, int timeoutMs)
{
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char c;
        if (::read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return "";
}

// Polls waitpid every 10 ms. It returns the exit code, or 128 plus the signal number when a signal
// ended the child, or -1 when the child is still running after timeoutMs.
int waitExit(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

} // namespace

DevsimProcess::DevsimProcess(const std::string& binary, const std::string& dir,
                             const std::vector<std::string>& extraArgs, LinkKind link)
    : linkPath_(dir + "/link"), controlPath_(dir + "/control")
{
    // The link kind picks --stream or --pty; the state file sits in dir, and the caller's extra
    // arguments come last.
    std::vector<std::string> args{binary,
                                  link == LinkKind::Usb ? "--stream" : "--pty",
                                  linkPath_,
                                  "--control",
                                  controlPath_,
                                  "--state",
                                  dir + "/state.json"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int out[2];
    if (::pipe(out) != 0)
        return;
    pid_ = ::fork();
    // The child sends its stdout into the pipe and execs the binary; _exit(127) ends it if execv
    // returns.
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    stdoutFd_ = out[0];
    // Waits up to 5 s for the first line of the child's output. Only a "PTY " line sets
    // slavePath_, which is what started() checks. When the pipe cannot be made, pid_ stays -1 and
    // the object is never started.
    std::string line = readLine(stdoutFd_, 5000);
    if (line.rfind("PTY ", 0) == 0)
        slavePath_ = line.substr(4);
}

DevsimProcess::~DevsimProcess()
{
    if (pid_ > 0 && waitExit(pid_, 0) == -1) {
        ::kill(pid_, SIGTERM);
        if (waitExit(pid_, 3000) == -1) {
            ::kill(pid_, SIGKILL);
            waitExit(pid_, 3000);
        }
    }
    if (stdoutFd_ >= 0)
        ::close(stdoutFd_);
}

std::string DevsimProcess::control(const std::string& line) const
{
    std::string error;
    std::string answer = controlRequest(controlPath_, line, error);
    // The "unreachable: " prefix never begins with "ok", so the tests' rfind("ok", 0) checks fail
    // when the socket cannot be reached.
    return error.empty() ? answer : "unreachable: " + error;
}

int DevsimProcess::quit()
{
    control("quit");
    int rc = waitExit(pid_, 5000);
    // Clearing pid_ after a reaped exit keeps the destructor from signalling a process that has
    // already ended.
    if (rc != -1)
        pid_ = -1;
    return rc;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "devsim-it-XXXXXX").string();
    // mkdtemp replaces the X characters in place. On failure path_ stays empty and the destructor
    // removes nothing.
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

TempDir::~TempDir()
{
    if (!path_.empty())
        std::filesystem::remove_all(path_);
}

} // namespace devsim::testing
