// Running programs captured: argument vectors that no shell reads, separate output streams, exit
// codes, the time limit that ends a program with everything it started, and what a child does
// not get from us (descriptors, ignored signals).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "backend/platform/process.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using orvane_lib::platform::CapturedRun;
using orvane_lib::platform::run_captured;
using namespace std::chrono_literals;

constexpr auto kGenerous = 20s;  // only ever reached when something is wrong

bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    // A killed child of someone else may linger as a zombie until its new parent reaps it.
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST(RunCaptured, ArgumentsOutputsAndExitCodes) {
    struct Case {
        std::vector<std::string> argv;
        std::string out, err;
        std::optional<int> exit_code;
    };
    const Case cases[] = {
        // No shell reads the arguments: its special characters arrive as written.
        {{"/bin/echo", "$(id) ; `id` | x > y", "*"}, "$(id) ; `id` | x > y *\n", "", 0},
        {{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, "out\n", "err\n", 3},
        {{"/bin/sh", "-c", "read line || echo 'input is empty'"}, "input is empty\n", "", 0},
        {{"/bin/sh", "-c", "echo before; kill -KILL $$"}, "before\n", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto run = run_captured(c.argv, kGenerous);
        ASSERT_TRUE(run) << c.argv[0] << ": " << run.error();
        EXPECT_EQ(run->out, c.out) << c.argv.back();
        EXPECT_EQ(run->err, c.err) << c.argv.back();
        EXPECT_EQ(run->exit_code, c.exit_code) << c.argv.back();
        EXPECT_FALSE(run->timed_out);
    }
}

TEST(RunCaptured, AProgramThatCannotStartIsAnError) {
    testsupport::TempHome home;
    const auto plain = home.root() / "plain";
    std::ofstream(plain) << "#!/bin/sh\necho 1\n";
    ::chmod(plain.c_str(), 0644);
    const auto missing = run_captured({(home.root() / "missing").string()}, kGenerous);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    const auto not_executable = run_captured({plain.string()}, kGenerous);
    ASSERT_FALSE(not_executable);
    EXPECT_EQ(not_executable.error(), "Permission denied (os error 13)");
    // A bare name is not looked up on PATH.
    EXPECT_FALSE(run_captured({"sh", "-c", "echo 1"}, kGenerous));
    EXPECT_FALSE(run_captured({}, kGenerous));
}

TEST(RunCaptured, OutputBeyondWhatIsKeptIsDrainedSoTheChildFinishes) {
    const auto run = run_captured({"/bin/sh", "-c", "head -c 4194304 /dev/zero; echo done >&2; exit 7"}, kGenerous,
                                  1000);
    ASSERT_TRUE(run) << run.error();
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->out, std::string(1000, '\0'));
    EXPECT_EQ(run->err, "done\n");
    EXPECT_EQ(run->exit_code, 7);
}

TEST(RunCaptured, AtTheLimitTheChildIsKilledWithWhatItStarted) {
    testsupport::TempHome home;
    const auto pids = home.root() / "pids";
    const auto run = run_captured(
        {"/bin/sh", "-c", "echo partial; /bin/sleep 30 & echo $$ $! > '" + pids.string() + "'; wait"}, 300ms);
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->timed_out);
    EXPECT_EQ(run->exit_code, std::nullopt);
    EXPECT_EQ(run->out, "partial\n");

    pid_t shell = 0;
    pid_t sleeper = 0;
    std::istringstream(slurp(pids)) >> shell >> sleeper;
    ASSERT_GT(shell, 0);
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(process_gone(shell));
    bool sleeper_gone = false;
    for (int i = 0; i < 200 && !sleeper_gone; ++i) {
        sleeper_gone = process_gone(sleeper);
        if (!sleeper_gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(sleeper_gone);
}

TEST(RunCaptured, TheChildGetsNoneOfOurDescriptorsAndNoIgnoredSignals) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 3);
    const auto fd_check = run_captured(
        {"/bin/sh", "-c",
         "if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then echo inherited; else echo closed; fi"},
        kGenerous);
    ::close(leaked);
    ASSERT_TRUE(fd_check) << fd_check.error();
    EXPECT_EQ(fd_check->out, "closed\n");

    // A signal we ignore is the default again in the child: SIGTERM ends it.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &previous);
    const auto signal_check = run_captured({"/bin/sh", "-c", "kill -TERM $$; echo survived"}, kGenerous);
    ::sigaction(SIGTERM, &previous, nullptr);
    ASSERT_TRUE(signal_check) << signal_check.error();
    EXPECT_EQ(signal_check->out, "");
    EXPECT_EQ(signal_check->exit_code, std::nullopt);
}

}  // namespace
