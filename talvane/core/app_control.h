// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace talvane {

// The program's title, the caption of its plain message boxes.
inline QString programTitle() { return QStringLiteral("税控器管理软件"); }

// Ending the program and starting other programs, kept behind one interface so that a test can see that the
// program would end without ending itself.
class AppControl {
  public:
    virtual ~AppControl() = default;
    virtual void endProgram() = 0;
    virtual bool endRequested() const = 0;
    // Starts a program by name, not waited for; the result is not looked at by the callers.
    virtual bool startProgram(const QString& name) = 0;
};

} // namespace talvane
