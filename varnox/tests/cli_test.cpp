// SPDX-License-Identifier: MIT
// The varnox-cli program as a technician runs it: one-shot commands, a session on a terminal and a script
// from a pipe, against the devsim program on a pseudo-terminal.
#include "core/gbk.h"
#include "devsim_process.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// The test's own environment, copied into each child after the port settings are removed.
extern char** environ;

using namespace devsim::testing;

namespace {

struct CliRun {
    int status = -1; // exit status, or -1 when the program did not end in time
    std::string out;
    std::string err;
};

enum class Input { Terminal, Pipe };

// The environment of the test without any port settings, plus `extra`.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // rfind at position 0 tests for the VARNOX_ prefix. Every such variable in the test's
        // environment is dropped, and `extra` may add some back afterwards.
        if (entry.rfind("VARNOX_", 0) != 0)
            env.push_back(entry);
    }
    for (const auto& [name, value] : extra)
        env.push_back(name + "=" + value);
    return env;
}

// Collects what the program writes to both pipes until it closes them, for at most 60 s; false when time ran
// out first.
bool collect(int outFd, int errFd, CliRun& run)
{
    // One deadline for the whole run, however the output arrives.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<pollfd> fds{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // The 100 ms poll timeout brings the loop back to check the deadline. Errors and timeouts
        // both simply retry.
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // POLLHUP is included so that a closed pipe is read once more, gets 0 and is retired.
            // Setting fd to -1 makes poll ignore that entry afterwards.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // True only when both pipes reached their end before the deadline.
    return open == 0;
}

int waitFor(pid_t pid, bool endedItsOutput)
{
    // The child is killed only when it outran the deadline. waitpid reaps it in both cases, so no
    // exited child is left behind.
    if (!endedItsOutput)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!endedItsOutput)
        return -1;
    // A signal is reported in the shell's way, 128 plus its number, e.g. signal 11 gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs varnox-cli with `args`, `input` on its standard input: a pseudo-terminal without echo, or a pipe.
CliRun runCli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
              Input inputKind = Input::Pipe, const std::string& input = "")
{
    CliRun run;
    int out[2], err[2], in[2];
    // If a pipe cannot be made, the run is returned with status -1 and nothing is started.
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return run;
    if (inputKind == Input::Terminal) {
        // openpty gives the master in in[1], which the test writes to, and the slave in in[0],
        // which becomes the child's standard input.
        if (::openpty(&in[1], &in[0], nullptr, nullptr, nullptr) != 0)
            return run;
        termios t{};
        ::tcgetattr(in[0], &t);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(in[0], TCSANOW, &t);
    } else if (::pipe(in) != 0) {
        return run;
    }
    std::vector<std::string> argv{VARNOX_CLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = environmentWith(env);
    pid_t pid = ::fork();
    // In the child, after dup2 the original descriptors are closed. In particular in[1] is closed,
    // so that the child itself does not hold open the writing end of its own input pipe.
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        // The pointer arrays are built from strings made before the fork. data() gives writable
        // pointers, as execve's types require.
        std::vector<char*> a, e;
        for (auto& s : argv)
            a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : envp)
            e.push_back(s.data());
        e.push_back(nullptr);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    // The parent closes the child's ends. The out and err pipes then end when the child exits, and
    // only the child reads the input.
    for (int fd : {in[0], out[1], err[1]})
        ::close(fd);
    // The whole input is written before any output is collected. A short write fails the test.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "input not written";
    // A pipe ends the input when closed; a terminal keeps its end open so that only the input's own
    // quit or Ctrl-D ends the session.
    if (inputKind == Input::Pipe)
        ::close(in[1]);
    // The output is collected first; waitFor then kills the child only if collect ran out of time.
    run.status = waitFor(pid, collect(out[0], err[0], run));
    if (inputKind == Input::Terminal)
        ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return run;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // The search resumes one byte past each match, so overlapping matches are counted too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The rest of the line after the first `prefix` found after `from`; nothing when there is none.
std::optional<std::string> lineAfter(const std::string& text, const std::string& prefix, const std::string& from = "")
{
    // An empty `from` is found at position 0, so the search then covers the whole text.
    std::size_t start = text.find(from);
    std::size_t at = start == std::string::npos ? start : text.find(prefix, start);
    if (at == std::string::npos)
        return std::nullopt;
    at += prefix.size();
    // Without a newline, npos - at makes substr take the rest of the text.
    return text.substr(at, text.find('\n', at) - at);
}

bool digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// The help's entry of a command: its usage line (the name and only argument placeholders), then a description.
bool hasHelpEntry(const std::string& help, const std::string& name)
{
    for (std::size_t at = help.find("\n    " + name); at != std::string::npos;
         at = help.find("\n    " + name, at + 1)) {
        // rest is the position just past the newline, the four spaces and the name, hence at + 5 +
        // name.size().
        std::size_t rest = at + 5 + name.size();
        std::size_t end = help.find('\n', rest);
        std::string args = help.substr(rest, end - rest);
        // This rejects names that only start an entry. For make_normal_invoiceCmd, a match inside
        // "make_normal_invoiceCmd_fuhe <...>" leaves "_fuhe <...>", which does not start with "
        // <", so the search goes on.
        bool onlyPlaceholders = args.empty() || (args.rfind(" <", 0) == 0 && args.back() == '>');
        // The line after the usage must start with eight spaces and then a non-blank: a
        // description indented under the entry.
        if (onlyPlaceholders && help.compare(end, 9, "\n        ") == 0 && help.size() > end + 9 &&
            help[end + 9] != ' ')
            return true;
    }
    return false;
}

// The export names of the library's header, less the element getters, which the "get" command stands for.
std::vector<std::string> commandExports(const std::string& header)
{
    std::vector<std::string> names;
    const std::string mark = "VARNOX_API int32_t ";
    for (std::size_t at = header.find(mark); at != std::string::npos; at = header.find(mark, at + 1)) {
        std::size_t from = at + mark.size();
        std::string name = header.substr(from, header.find('(', from) - from);
        // Names with the prefix varnox_ are skipped.
        if (name.rfind("varnox_", 0) == 0)
            continue; // the library's own settings, no device command
        bool getter = false;
        // Three spellings of the getter suffix are checked. A name equal to a suffix does not
        // count, since the name must be longer.
        for (const char* suffix : {"_element", "_Element", "_elemnt"})
            getter = getter || (name.size() > std::strlen(suffix) &&
                                name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0);
        if (!getter)
            names.push_back(name);
    }
    return names;
}

std::string repeated(const std::string& item, int n)
{
    std::string list;
    for (int i = 0; i < n; ++i)
        list += (i ? ";" : "") + item;
    return list;
}

std::string hex(const std::string& bytes)
{
    // Lowercase hex, as the simulator's state reports byte fields.
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

} // namespace

// Every malformed command line is refused with a usage error and exit 2 before any connection is tried;
// well-formed ones get past the checks to the connection, which without a port fails with exit 3. The
// second half keeps the checks from refusing what the library and the device take.
TEST(CliCommandLine, MalformedLinesAreUsageErrorsAndWellFormedOnesReachTheConnection)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // The first block must exit 2 and the second 3. Several pairs bracket a limit from both sides:
    // 42949673.00 yuan is refused and 42949672.95 taken, quantity 16777.216 refused and 16777.215
    // taken, 30 fuhe items refused and 29 taken, 33 return items refused and 32 taken.
    const Case cases[] = {
        {{"no_such_cmd"}, 2, "unknown command \"no_such_cmd\""},
        {{"get_invcode"}, 2, "did you mean Get_invCode?"},
        {{"set_timeCmd", "2024-01-05"}, 2, "set_timeCmd takes 2 arguments: set_timeCmd <date> <time>"},
        {{"set_timeCmd", "2024-01-05", "get_timeCmd"}, 2, "set_timeCmd takes 2 arguments"},
        {{"set_timeCmd", "2024/01/05", "10:00"}, 2, "<date> \"2024/01/05\" is not a date of the form yyyy-mm-dd"},
        {{"set_timeCmd", "2024-13-05", "10:00"}, 2, "is not a calendar date"},
        {{"adjust_timeCmd", "9:05"}, 2, "is not a time of the form hh:mm"},
        {{"adjust_timeCmd", "24:00"}, 2, "is not a time of day"},
        {{"get_inv_vol_infCmd", "123456789"}, 2, "up to eight digits"},
        {{"input_invoiceCmd", "0"}, 2, "is not a position"},
        {{"delete_cardinv_infCmd", "1100061320000000000", "1", "100"}, 2, "20 hexadecimal digits"},
        {{"verify_pinCmd", "1234"}, 2, "8 hexadecimal digits"},
        {{"Choice_Device", "2"}, 2, "neither 0 (card) nor 1"},
        {{"User_Enter", "开票员开票"}, 2, "1 to 9 bytes"},
        {{"User_Add", "12345", "张三", "1", "123456"}, 2, "1 to 4 digits"},
        {{"User_Add", "1", "张三", "1", "12345g"}, 2, "6 hexadecimal digits"},
        {{"make_normal_invoiceCmd", "客户", "笔,1,1"}, 2, "item 1 has 3 fields, not 4"},
        {{"make_normal_invoiceCmd_fuhe", "客户", "笔,1,1,12.345,1.00"}, 2, "at most two decimals"},
        {{"make_normal_invoiceCmd_fuhe", "客户", "笔,1,1,1.00,1.00;纸,1,1,1.00,1.0.0"}, 2, "item 2 has a unit price"},
        {{"make_normal_invoiceCmd", "客户", "笔,1,1,42949673.00"}, 2, "more than 42949672.95 yuan"},
        {{"make_normal_invoiceCmd", "客户", "笔,-1,1,1.00"}, 2, "has a quantity that"},
        {{"make_normal_invoiceCmd_fuhe", "客户", "笔,16777.216,1,1.00,1.00"}, 2, "too large a quantity"},
        {{"make_normal_invoiceCmd", "客户", "笔,1,256,1.00"}, 2, "tax item that is not a number from 0 to 255"},
        {{"make_normal_invoiceCmd", "客户", "一二三四五六七八九十一,1,1,1.00"}, 2, "longer than 20 bytes"},
        {{"make_normal_invoiceCmd", std::string(41, 'a'), "笔,1,1,1.00"}, 2, "longer than 40 bytes"},
        {{"make_normal_invoiceCmd_fuhe", "客户", repeated("笔,1,1,1.00,1.00", 30)}, 2, "at most 29"},
        {{"make_return_invoiceCmd_fuhe", "1", "客户", repeated("笔,1,1,1.00,1.00", 29)}, 2, "at most 28"},
        {{"make_return_invoiceCmd", "1", "客户", repeated("笔,1,1,1.00", 33)}, 2, "at most 32"},
        {{"--bogus", "get_timeCmd"}, 2, "unknown option --bogus"},
        {{"--port"}, 2, "--port needs a port name"},
        {{"--port", "a-port-name-of-20-ch", "get_timeCmd"}, 2, "1 to 19 characters"},
        {{"help", "no_such_cmd"}, 2, "help: unknown command"},

        {{"set_timeCmd", "2024-02-29", "23:59"}, 3, "no port was given"},
        {{"get_inv_vol_infCmd", "00000012"}, 3, "no port was given"},
        {{"delete_cardinv_infCmd", "11000613200000000ABC", "1", "100"}, 3, "no port was given"},
        {{"make_normal_invoiceCmd_fuhe", "示例 客户", "办公用品,2,1,20.00,10.00;打印纸,1.5,1,30,20.5"}, 3, "no port"},
        {{"make_normal_invoiceCmd", "", "一二三四五六七八九十,0.01,0,42949672.95"}, 3, "no port"},
        {{"make_normal_invoiceCmd_fuhe", "客户", repeated("笔,16777.215,1,1.00,1.00", 29)}, 3, "no port"},
        {{"make_return_invoiceCmd", "12", "客户", repeated("笔,1,1,1.00", 32)}, 3, "no port"},
        {{"User_Add", "9999", "张三李四王", "9", "12ab5F"}, 3, "no port"},
        {{"User_Enter", "开票员"}, 3, "no port"},
        {{"Choice_Device", "1", "verify_pinCmd", "12345678"}, 3, "Choice_Device talks to the device"},
    };
    // Each case is a separate process, and the joined arguments name the case in any failure
    // message.
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        CliRun r = runCli(c.args);
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << line << "\n" << r.err;
        // Nothing is written to standard output: refusals go to standard error, and no command
        // ran.
        EXPECT_EQ(r.out, "") << line;
    }
}

// The help names every command export of the library, and for one command what it does and the form of
// each argument; --help documents the port option and the exit codes.
TEST(CliHelp, ListsEveryExportAndDescribesArgumentsAndExitCodes)
{
    // The list of all commands comes from "help" with no name.
    CliRun all = runCli({"help"});
    ASSERT_EQ(all.status, 0) << all.err;
    std::ifstream header(VARNOX_HEADER);
    std::stringstream text;
    text << header.rdbuf();
    std::string h = text.str();
    // The export names are taken from the library's public header, so a new export without a help
    // entry fails here.
    std::vector<std::string> exports = commandExports(text.str());
    // The lower bound fails the test if the header's declaration mark stops matching, which would
    // otherwise leave the loop below with nothing to check.
    EXPECT_GT(exports.size(), 60u);
    for (const auto& name : exports)
        EXPECT_TRUE(hasHelpEntry(all.out, name)) << name << " is missing from the help or has no description";

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {{"help", "set_timeCmd"}, {"set_timeCmd <date> <time>", "<date>: yyyy-mm-dd", "<time>: hh:mm", "--port"}},
        {{"help", "make_return_invoiceCmd_fuhe"},
         {"<returned-number> <customer> <priced-items>", "eight digits", "yuan as 0.00", "unit-price",
          "at most 29 items (28 on a return)"}},
        {{"help", "delete_cardinv_infCmd"}, {"<invoice-code>: 20 hexadecimal digits", "<first-number>"}},
        {{"help", "get"}, {"get <key>", "needs no connection"}},
        {{"help", "get_device_stateCmd"}, {"6 no operator logged in"}},
        {{"--help"},
         {"--port PORT", "VARNOX_CLI_PORT", "--trace FILE", "VARNOX_TRACE", "Exit status", "0  every command succeeded",
          "1  a device command failed", "2  usage error", "3  no connection", "quit, exit", "Ctrl-D",
          "a file or a pipe", "    User_Del <operator-code>"}},
    };
    for (const Case& c : cases) {
        CliRun r = runCli(c.args);
        // Help for a single command, and --help, also exit 0.
        EXPECT_EQ(r.status, 0) << c.args.back();
        for (const auto& s : c.says)
            EXPECT_TRUE(contains(r.out, s)) << c.args.back() << " should say " << s << "\n" << r.out;
    }
}

namespace {

class CliAgainstDevsim : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Each test gets its own simulator, started fresh in its own temporary directory.
        sim = std::make_unique<DevsimProcess>(DEVSIM_BINARY, dir.path(), std::vector<std::string>{"--fresh"});
        ASSERT_TRUE(sim->started());
    }

    std::map<std::string, std::string> env(std::map<std::string, std::string> more = {}) const
    {
        // The library's com1 is mapped to the simulator's link. Only the VARNOX_ variables set
        // here and by the case reach the child.
        more["VARNOX_COM1"] = sim->linkPath();
        return more;
    }

    nlohmann::json state() const
    {
        // The control reply starts with "ok " before its JSON; any other reply gives an empty
        // value.
        std::string answer = sim->control("state");
        if (answer.rfind("ok ", 0) != 0)
            return {};
        return nlohmann::json::parse(answer.substr(3));
    }

    // Each greeting, the first exchange of a connection, leaves a serial-link entry in the device's log.
    int greetings() const
    {
        int n = 0;
        nlohmann::json s = state();
        // With an empty state, the null log has no elements, so the count is 0.
        for (const auto& e : s["eventLog"])
            n += e["class"] == 9;
        return n;
    }

    TempDir dir;
    std::unique_ptr<DevsimProcess> sim;
};

} // namespace

TEST_F(CliAgainstDevsim, APortFromTheOptionOrTheEnvironmentConnectsBeforeTheCommand)
{
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {{"--port", "com1", "get_machine_infCmd"}, {}},
        {{"-p", "com1", "get_machine_infCmd"}, {}},
        {{"--port=com1", "get_machine_infCmd"}, {}},
        {{"get_machine_infCmd"}, {{"VARNOX_CLI_PORT", "com1"}}},
        {{"--port", "com1", "get_machine_infCmd"}, {{"VARNOX_CLI_PORT", "com7"}}}, // the option wins
    };
    for (const Case& c : cases) {
        // Each way of giving the port must cost exactly one connection.
        int before = greetings();
        CliRun r = runCli(c.args, env(c.env));
        EXPECT_EQ(r.status, 0) << c.args[0] << "\n" << r.err;
        EXPECT_TRUE(contains(r.out, "get_machine_infCmd -> 1\n  machineNo = 6200000000000017\n")) << r.out;
        EXPECT_EQ(r.err, "") << c.args[0];
        EXPECT_EQ(greetings(), before + 1) << c.args[0];
    }
}

// --trace (or VARNOX_TRACE) writes this run's traffic to a file, appended to what an earlier run left there,
// with the PIN masked; a file that cannot be written is a usage error before anything is sent.
TEST_F(CliAgainstDevsim, TraceOptionWritesTheRunsTrafficWithThePinMasked)
{
    // The cases share one trace file, so the expected counts grow from run to run: 1, 2, 3, and 3
    // again when tracing is off.
    const std::string trace = dir.path() + "/cli.trace";
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int greetingsInFile; // after this run
    };
    const Case cases[] = {
        {{"--trace", trace, "--port", "com1", "get_user_infCmd", "verify_pinCmd", "12345678"}, {}, 1},
        {{"--trace=" + trace, "--port", "com1", "get_machine_infCmd"}, {}, 2},
        {{"--port", "com1", "get_machine_infCmd"}, {{"VARNOX_TRACE", trace}}, 3},
        {{"--port", "com1", "get_machine_infCmd"}, {}, 3}, // off without either
    };
    for (const Case& c : cases) {
        CliRun r = runCli(c.args, env(c.env));
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(trace);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        std::size_t greetings = 0;
        // Each run's connection sends one device_onlineCmd request, so counting its lines counts
        // the runs traced.
        for (std::size_t at = all.find("device_onlineCmd flag 0"); at != std::string::npos;
             at = all.find("device_onlineCmd flag 0", at + 1))
            ++greetings;
        EXPECT_EQ(greetings, static_cast<std::size_t>(c.greetingsInFile)) << all;
        // The answer from the first run stays in the file, so every later case still finds it.
        EXPECT_TRUE(contains(all, " com1 < 4F 4B 00 75 ")) << "the user information answer:\n" << all;
        EXPECT_TRUE(contains(all, "| cmd 0x52 verify_pinCmd flag 0 len 9 data 4 [PIN masked]")) << all;
        // The PIN 12345678 must appear neither as its characters' codes nor as packed digit pairs.
        EXPECT_FALSE(contains(all, "31 32 33 34 35 36 37 38")) << all;
        EXPECT_FALSE(contains(all, "12 34 56 78")) << all;
        // Only the first case has get_user_infCmd at args[4]; the CLI's own output must mask the
        // PIN there too.
        if (c.args.size() > 4 && c.args[4] == "get_user_infCmd") {
            EXPECT_TRUE(contains(r.out, "userPin = ********")) << r.out;
            EXPECT_FALSE(contains(r.out, "12345678")) << r.out;
        }
    }

    const int before = greetings();
    // The directory "none" does not exist, so the trace file cannot be opened, and no connection
    // may follow.
    CliRun refused = runCli({"--trace", dir.path() + "/none/cli.trace", "--port", "com1", "get_machine_infCmd"}, env());
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, "cannot write the trace file")) << refused.err;
    EXPECT_EQ(greetings(), before);
}

TEST_F(CliAgainstDevsim, ARefusedCommandExitsWithOneAndEndsTheCommandLine)
{
    // A fresh device refuses the initialisation until Begin_Init announced it.
    CliRun r = runCli({"--port", "com1", "get_machine_infCmd", "device_initCmd", "get_timeCmd"}, env());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.out, "get_machine_infCmd -> 1\n")) << r.out;
    // The refused command's line quotes the device's message. lineAfter returns what follows the
    // opening quote.
    auto refusal = lineAfter(r.out, "device_initCmd -> 0 \"");
    ASSERT_TRUE(refusal) << r.out;
    EXPECT_GT(refusal->size(), 1u) << "the device's message, in quotes: " << *refusal;
    // A refusal ends the command line, so the third command never runs.
    EXPECT_FALSE(contains(r.out, "get_timeCmd")) << r.out;
}

TEST_F(CliAgainstDevsim, WithoutAConnectionADeviceCommandSaysHowToGiveAPortAndSendsNothing)
{
    // One-shot, and as the first line of a script and of a session.
    int before = greetings();
    // The same refusal one-shot, from a pipe and on a terminal; each ends at its first line with
    // exit 3.
    const CliRun runs[] = {runCli({"get_machine_infCmd"}, env()),
                           runCli({}, env(), Input::Pipe, "get_machine_infCmd\nquit\n"),
                           runCli({}, env(), Input::Terminal, "get_machine_infCmd\nquit\n")};
    for (const CliRun& r : runs) {
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_TRUE(contains(r.err, "get_machine_infCmd talks to the device, but no port was given")) << r.err;
        EXPECT_TRUE(contains(r.err, "--port PORT")) << r.err;
        EXPECT_TRUE(contains(r.err, "VARNOX_CLI_PORT")) << r.err;
        // Neither stream carries that library message, since no port was opened.
        EXPECT_FALSE(contains(r.out + r.err, "与端口设备通讯失败"));
    }
    EXPECT_EQ(greetings(), before);

    // com2 is mapped to a path that does not exist. The failure is reported with the
    // device_onlineCmd result and ends with exit 3 before the command.
    CliRun missing = runCli({"--port", "com2", "get_machine_infCmd"}, env({{"VARNOX_COM2", dir.path() + "/none"}}));
    EXPECT_EQ(missing.status, 3);
    EXPECT_TRUE(contains(missing.err, "could not connect on port com2: device_onlineCmd -> 0 \"打开端口失败\""))
        << missing.err;
    EXPECT_FALSE(contains(missing.out, "get_machine_infCmd")) << missing.out;
}

TEST_F(CliAgainstDevsim, ASessionOnATerminalRunsItsCommandsOnOneConnection)
{
    int before = greetings();
    // On a terminal the CLI prints a "varnox> " prompt before reading each line.
    CliRun r = runCli({"--port", "com1"}, env(), Input::Terminal, "get_machine_infCmd\nget_device_stateCmd\nquit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "varnox> ")) << r.out;
    EXPECT_TRUE(contains(r.out, "get_machine_infCmd -> 1\n  machineNo = 6200000000000017\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "get_device_stateCmd -> 1\n  state = 自检状态\n")) << r.out;
    EXPECT_EQ(greetings(), before + 1);
}

TEST_F(CliAgainstDevsim, ASessionGoesOnAfterAMistakeAndEndsAtCtrlDWithTheFirstFailure)
{
    int before = greetings();
    // The capitalised Get_machine_infCmd is a usage error the session survives, and \x04 is
    // Ctrl-D. The status is 2 because that mistake was the first failure.
    CliRun r = runCli({}, env(), Input::Terminal,
                      "device_onlineCmd com1\nGet_machine_infCmd\nget_machine_infCmd\nget_timeCmd\n\x04");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "did you mean get_machine_infCmd?")) << r.err;
    EXPECT_TRUE(contains(r.out, "device_onlineCmd -> 1\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "get_machine_infCmd -> 1\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "get_timeCmd -> 1\n")) << r.out;
    // Five prompts: one for each of the four lines and one more at which Ctrl-D arrives.
    EXPECT_EQ(countOf(r.out, "varnox> "), 5u) << r.out;
    EXPECT_EQ(greetings(), before + 1);
}

TEST_F(CliAgainstDevsim, AScriptFromAPipeRunsEveryLineOnOneConnection)
{
    int before = greetings();
    // A script skips the comment, continues past argument errors and an unclosed quote, and stops
    // at exit, so get_user_infCmd never runs. A pipe gets no prompts.
    CliRun r = runCli({}, env({{"VARNOX_CLI_PORT", "com1"}}), Input::Pipe,
                      "# a comment\n"
                      "get_machine_infCmd\n"
                      "device_initCmd\n"
                      "get_timeCmd now\n"
                      "User_Enter \"open quote\n"
                      "get_timeCmd\n"
                      "exit\n"
                      "get_user_infCmd\n");
    // The later argument errors would give 2, but the status is that of the first failure.
    EXPECT_EQ(r.status, 1) << r.err; // the first failure: device_initCmd
    EXPECT_FALSE(contains(r.out, "varnox> ")) << r.out;
    EXPECT_TRUE(contains(r.out, "get_machine_infCmd -> 1\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "device_initCmd -> 0")) << r.out;
    EXPECT_TRUE(contains(r.err, "get_timeCmd takes no arguments")) << r.err;
    EXPECT_TRUE(contains(r.err, "a quote is not closed")) << r.err;
    auto time = lineAfter(r.out, "get_timeCmd -> 1\n  time = ");
    ASSERT_TRUE(time) << r.out;
    EXPECT_EQ(time->size(), 16u) << *time;
    // The time is "yyyy-mm-dd hh:mm": 16 characters, with the separators at positions 4, 7, 10 and
    // 13.
    EXPECT_EQ(time->substr(4, 1) + time->substr(7, 1) + time->substr(10, 1) + time->substr(13, 1), "-- :") << *time;
    EXPECT_FALSE(contains(r.out, "get_user_infCmd")) << r.out;
    EXPECT_EQ(greetings(), before + 1);
}

// A script takes the device from fresh to an issued invoice; the invoice the device sealed carries the
// quoted customer with its blank and the items' quantities and amounts exactly as typed.
TEST_F(CliAgainstDevsim, AScriptIssuesAnInvoiceWithTheItemsAsTyped)
{
    // The device is initialised, an operator entered and invoices delivered before the sale. The
    // customer is quoted so that its blank stays part of one argument.
    CliRun r = runCli({"--port", "com1"}, env(), Input::Pipe,
                      "Begin_Init\n"
                      "device_initCmd\n"
                      "User_Enter 开票员\n"
                      "deliver_invoiceCmd\n"
                      "send_deliver_invCmd\n"
                      "input_invoiceCmd 1\n"
                      "send_current_invCmd\n"
                      "make_normal_invoiceCmd_fuhe \"示例 客户\" 办公用品,2,1,20.00,10.00;打印纸,1.5,2,30.05,20\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto waterCode = lineAfter(r.out, "\n  waterCode = ", "make_normal_invoiceCmd_fuhe -> 1\n");
    ASSERT_TRUE(waterCode) << r.out;
    EXPECT_EQ(waterCode->size(), 20u);
    EXPECT_TRUE(digits(*waterCode)) << *waterCode;

    nlohmann::json invoices = state()["invoices"];
    ASSERT_EQ(invoices.size(), 1u);
    const auto& inv = invoices[0];
    // The customer's 4 two-byte GBK characters and the blank make 9 bytes, which are 18 hex
    // digits, followed by a 00 byte: 20 characters in all.
    EXPECT_EQ(inv["customer"].get<std::string>().substr(0, 20), hex(varnox::utf8ToGbk("示例 客户")) + "00");
    // The amounts are kept in hundredths: 20.00 + 30.05 yuan gives 2000 + 3005 = 5005.
    EXPECT_EQ(inv["total"], 5005);
    ASSERT_EQ(inv["items"].size(), 2u);
    struct Item {
        int quantity, decimals, taxItem, amount, unitPrice;
    };
    // Quantity 1.5 is kept as 15 with 1 decimal. Unit prices 10.00 and 20 become 1000 and 2000, in
    // the item order name, quantity, tax item, amount, unit price.
    const Item expected[] = {{2, 0, 1, 2000, 1000}, {15, 1, 2, 3005, 2000}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& it = inv["items"][i];
        EXPECT_EQ(it["quantity"], expected[i].quantity) << i;
        EXPECT_EQ(it["decimals"], expected[i].decimals) << i;
        EXPECT_EQ(it["taxItem"], expected[i].taxItem) << i;
        EXPECT_EQ(it["amount"], expected[i].amount) << i;
        EXPECT_EQ(it["unitPrice"], expected[i].unitPrice) << i;
    }
    // 4 two-byte GBK characters make 8 bytes, which are 16 hex digits.
    EXPECT_EQ(inv["items"][0]["name"].get<std::string>().substr(0, 16), hex(varnox::utf8ToGbk("办公用品")));
}
