// SPDX-License-Identifier: MIT
// Pieces the device benchmarks share: a relay that counts the bytes on the line between the library and devsim,
// and the stand-ins for the services a window needs when nobody sits at the screen.
#pragma once

#include "core/app_control.h"
#include "core/dialog_runner.h"
#include "core/prompt_service.h"

#include <QDialog>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace talvane::bench {

// Passes bytes both ways between a pseudo-terminal of its own (the library's port) and devsim's link.
class CountingRelay {
  public:
    explicit CountingRelay(const std::string& devsimLink)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        slavePath_ = ptsname(master_);
        // Held open so that the master never sees a hang-up between the library's opens.
        keepSlave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
        device_ = ::open(devsimLink.c_str(), O_RDWR | O_NOCTTY);
        for (int fd : {keepSlave_, device_}) {
            termios t{};
            if (fd >= 0 && tcgetattr(fd, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(fd, TCSANOW, &t);
            }
        }
        if (keepSlave_ >= 0 && device_ >= 0)
            thread_ = std::thread([this] { run(); });
    }
    ~CountingRelay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : {master_, keepSlave_, device_})
            if (fd >= 0)
                ::close(fd);
    }
    CountingRelay(const CountingRelay&) = delete;
    CountingRelay& operator=(const CountingRelay&) = delete;

    bool ready() const { return thread_.joinable(); }
    const std::string& portPath() const { return slavePath_; }
    long long bytes() const { return bytes_.load(); }
    void resetBytes() { bytes_ = 0; }

  private:
    void run()
    {
        char buffer[4096];
        while (!stop_) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {device_, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    continue;
                bytes_ += n;
                const int to = i == 0 ? device_ : master_;
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
                    if (w <= 0)
                        break;
                    done += w;
                }
            }
        }
    }

    int master_ = -1;
    int keepSlave_ = -1;
    int device_ = -1;
    std::string slavePath_;
    std::atomic<long long> bytes_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Messages go to the standard error; a bench answers no question.
class PrintedPrompt final : public talvane::PromptService {
  public:
    void information(QWidget*, const QString& text) override { say(text); }
    void warning(QWidget*, const QString& text) override { say(text); }
    void error(QWidget*, const QString& text) override { say(text); }
    bool question(QWidget*, const QString& text) override { return say(text), false; }
    bool confirm(QWidget*, const QString& text) override { return say(text), false; }
    void messageWindow(QWidget*, const QString& text) override { say(text); }
    QString openFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString folder(QWidget*, const QString&) override { return {}; }
    int said = 0;

  private:
    void say(const QString& text)
    {
        ++said;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
};

class NoDialogs final : public talvane::DialogRunner {
  public:
    int run(QDialog&) override { return QDialog::Rejected; }
};

class NoControl final : public talvane::AppControl {
  public:
    void endProgram() override {}
    bool endRequested() const override { return false; }
    bool startProgram(const QString&) override { return false; }
};

} // namespace talvane::bench
