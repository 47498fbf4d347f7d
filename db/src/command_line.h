// SPDX-License-Identifier: MIT
#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <optional>

// The command line of the Qt programs. A windowed program answers --help and --version before it starts its
// windows, so that both work without a display (package checks, scripts, a shell over ssh).
namespace taldb {

// Exit statuses common to every program of the system.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A parser with the standard -h/--help and -v/--version options and the description given.
void prepareParser(QCommandLineParser& parser, const QString& description);

// When the raw command line asks for help or the version, prints it to standard output and returns kExitOk;
// otherwise nullopt (a command line the parser cannot read yet may still hold the toolkit's own options).
std::optional<int> answerHelpOrVersion(QCommandLineParser& parser, int argc, char** argv);

// Parses the arguments left once the toolkit took its own: on an error, says what is wrong on standard error
// and returns kExitUsage.
std::optional<int> rejectBadArguments(QCommandLineParser& parser, const QStringList& arguments);

} // namespace taldb
