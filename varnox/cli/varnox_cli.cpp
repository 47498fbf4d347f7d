// SPDX-License-Identifier: MIT
// varnox-cli: talks to a tax-control device by hand through the command library.
//
//   varnox-cli [--port PORT] [--trace FILE] COMMAND [ARGS...] [COMMAND [ARGS...]]...   runs the commands in order
//   varnox-cli [--port PORT]                                            a session on a terminal, else a script
//   varnox-cli help [COMMAND]                                           what the commands do and take
//   varnox-cli --help | --version
//
// Each command is named after the library export it calls.
#include "catalog.h"
#include "help_text.h"
#include "line_input.h"
#include "session.h"
#include "varnox.h"

#include <cstdlib>
#include <getopt.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using varnox_cli::Status;

struct Options {
    std::string port;
    std::string trace; // the traffic of this run goes to this file
    bool help = false;
    bool version = false;
    std::vector<std::string> words; // the commands and their arguments
    std::string error;              // a usage error in the options
};

Options parseOptions(int argc, char** argv)
{
    Options o;
    // "+": the options end at the first command, whose own arguments may start with '-'.
    static const option longOptions[] = {{"port", required_argument, nullptr, 'p'},
                                         {"trace", required_argument, nullptr, 't'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {"version", no_argument, nullptr, 'V'},
                                         {nullptr, 0, nullptr, 0}};
    opterr = 0;
    optind = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, "+:p:h", longOptions, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 'p':
            o.port = optarg;
            break;
        case 't':
            o.trace = optarg;
            break;
        case 'h':
            o.help = true;
            break;
        case 'V':
            o.version = true;
            break;
        case ':':
            o.error =
                std::string(argv[optind - 1]) + (optopt == 't' ? " needs a file name, e.g. --trace /tmp/varnox.trace"
                                                               : " needs a port name, e.g. --port com1");
            return o;
        default:
            o.error = "unknown option " + std::string(argv[optind - 1]) + "; --help describes the options";
            return o;
        }
    }
    o.words.assign(argv + optind, argv + argc);
    if (const char* env = std::getenv("VARNOX_CLI_PORT"); o.port.empty() && env)
        o.port = env;
    if (std::string problem = varnox_cli::forms::port.problem(o.port); !o.port.empty() && !problem.empty())
        o.error = "the port \"" + o.port + "\" " + problem;
    return o;
}

int exitCode(Status s) { return static_cast<int>(s); }

} // namespace

int main(int argc, char** argv)
{
    varnox_cli::Catalog catalog;
    Options options = parseOptions(argc, argv);
    if (!options.error.empty()) {
        std::cerr << "varnox-cli: " << options.error << std::endl;
        return exitCode(Status::Usage);
    }
    if (options.help) {
        varnox_cli::printHelp(std::cout, catalog);
        return exitCode(Status::Ok);
    }
    if (options.version) {
        std::cout << "varnox-cli " << VARNOX_VERSION << std::endl;
        return exitCode(Status::Ok);
    }
    if (!options.trace.empty() && varnox_set_trace(options.trace.c_str(), 0) != 1) {
        std::cerr << "varnox-cli: cannot write the trace file " << options.trace << std::endl;
        return exitCode(Status::Usage);
    }
    varnox_cli::Session session(catalog, options.port, std::cout, std::cerr);
    if (!options.words.empty())
        return exitCode(session.runSequence(options.words));
    bool interactive = ::isatty(STDIN_FILENO) == 1;
    Status first = Status::Ok;
    if (interactive) {
        std::cout << "varnox-cli: one command per line; help lists them, quit ends the session." << std::endl;
        first = session.connectNow();
    }
    return exitCode(varnox_cli::runLines(session, std::cin, std::cout, std::cerr, interactive, first));
}
