// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>

namespace varnox {

// What a transport does between the slices of a wait: it runs the idle hook, which keeps the caller's window
// painted, and stops waiting once a cancel was asked for (from the hook or another thread). The device context
// owns one and hands it to its transports; a transport given none waits without either.
class WaitControl {
  public:
    using IdleHook = void (*)(void);

    void setIdleHook(IdleHook hook) { hook_.store(hook); }
    void requestCancel() { cancel_.store(true); }
    void clearCancel() { cancel_.store(false); }
    bool cancelRequested() const { return cancel_.load(); }

    // Runs the idle hook; false when the wait is to end because a cancel was asked for.
    bool idle() const
    {
        if (const IdleHook hook = hook_.load())
            hook();
        return !cancelRequested();
    }

  private:
    std::atomic<IdleHook> hook_{nullptr};
    std::atomic<bool> cancel_{false};
};

// Runs the wait control's slice when there is one; true when the wait goes on.
inline bool idleSlice(const WaitControl* wait) { return !wait || wait->idle(); }

// The wait control of the library's one context, for the exported serial port class, whose objects a program
// may make on their own and which cannot carry one of their own without changing the class's layout.
const WaitControl& libraryWaitControl();

} // namespace varnox
