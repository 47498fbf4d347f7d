// SPDX-License-Identifier: MIT
#pragma once

// The state file: loaded once at start, rewritten whole after every change. A write goes to a temporary file
// beside the target, is flushed to disk and then renamed over it, so a crash leaves either the old or the
// new state, never a torn one.
#include "state/device_state.h"

#include <string>

namespace devsim {

struct LoadResult {
    DeviceState state;
    std::string error;    // empty on success
    bool created = false; // no file existed: the state is the default one
};

class StateFile {
  public:
    explicit StateFile(std::string path) : path_(std::move(path)) {}

    // A missing file gives the default state; an unreadable or malformed one is an error (the file is left
    // alone so no data is lost by starting over it).
    LoadResult load() const;
    // Empty on success, else the reason.
    std::string save(const DeviceState& state) const;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace devsim
