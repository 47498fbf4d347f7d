// SPDX-License-Identifier: MIT
#pragma once

class QDialog;

namespace talvane {

// Runs a dialog modally and returns its result code. Tests replace it to drive the real dialog through its
// controls instead of blocking in a nested event loop.
class DialogRunner {
  public:
    virtual ~DialogRunner() = default;
    virtual int run(QDialog& dialog) = 0;
};

} // namespace talvane
