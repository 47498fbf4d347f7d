// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>

namespace taldb {

// Registers the options whose names "help" and "version" answerHelpOrVersion later tests with
// isSet, so a parser must pass through here before it reaches that function.
void prepareParser(QCommandLineParser& parser, const QString& description)
{
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
}

std::optional<int> answerHelpOrVersion(QCommandLineParser& parser, int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A command line that does not parse gives nullopt rather than an error, because it may still
    // hold the toolkit's own options; rejectBadArguments reports what remains wrong once those are
    // taken.
    if (!parser.parse(arguments))
        return std::nullopt;
    const bool help = parser.isSet(QStringLiteral("help"));
    if (!help && !parser.isSet(QStringLiteral("version")))
        return std::nullopt;
    // The help text names the program through the application object; a windowless one is enough.
    std::unique_ptr<QCoreApplication> core;
    // The application object is made only when none exists, and core destroys it again when the
    // function returns.
    if (!QCoreApplication::instance())
        core = std::make_unique<QCoreApplication>(argc, argv);
    // Help prints the parser's text; version prints one line of application name and version, e.g.
    // "name 1.2\n".
    const QString text = help ? parser.helpText()
                              : QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                              QCoreApplication::applicationVersion());
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return kExitOk;
}

std::optional<int> rejectBadArguments(QCommandLineParser& parser, const QStringList& arguments)
{
    if (parser.parse(arguments))
        return std::nullopt;
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(parser.errorText()),
                 qPrintable(QCoreApplication::applicationName()));
    return kExitUsage;
}

} // namespace taldb
