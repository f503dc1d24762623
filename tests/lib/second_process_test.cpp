// A second process started on a data folder where another one is working: it leaves the live
// process's half-done work alone (its open journal rows, its stages), which the next start with
// nobody else there settles; and commands of several processes at once lose nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/db/local_management/operation_journal.hpp"
#include "backend/db/open_database.hpp"
#include "backend/lib/builder.hpp"
#include "backend/library/recovery/interrupted_operations.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/library/cloud_fixture.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_home.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;

// Starts quillmere-invoke with the test's environment; its output goes to `out`.
pid_t spawn_invoke(const std::vector<std::string>& args, const stdfs::path& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is truncated on each run, so the file holds the last run's answer alone.
    // Standard error is dropped.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // `all` owns the strings and argv only points into them, so `all` must not change once the
    // pointers are taken, and both must live until posix_spawn returns. The program's path goes
    // first as argv[0], and a null pointer ends the list.
    std::vector<std::string> all = {QUILLMERE_INVOKE_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno. Any failure becomes -1, which
    // wait_exit passes on as a failed run.
    if (posix_spawn(&pid, QUILLMERE_INVOKE_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Gives the exit code, or -1 if the process never started, could not be waited for or was ended by
// a signal. The pid check comes first because waitpid takes 0 and negative numbers as groups of
// children: -1 would collect some other run's status.
int wait_exit(pid_t pid) {
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class SecondProcess : public ::testing::Test {
protected:
    void SetUp() override { desktop::log::init({.directory = {}, .console = false}); }

    // A new connection of the test's own to the file the hosts use. It closes with the caller's
    // scope.
    orvane_lib::db::Connection database() {
        auto c = orvane_lib::db::open_database(home.app_data() / "orvane.db");
        EXPECT_TRUE(c);
        return std::move(*c);
    }
    desktop::Reply call(desktop::HeadlessHost& host, const std::string& command, const Json& args) {
        desktop::Payload payload;
        payload.body = args;
        return host.invoke(command, std::move(payload), "main", std::chrono::seconds(120)).value_or(desktop::Reply{});
    }
    stdfs::path staging() const { return home.home() / ".agents" / ".orvane-staging"; }

    // Hosts are locals of the test bodies, so they are gone before this folder is.
    testsupport::TempHome home;
};

TEST_F(SecondProcess, LeavesTheLiveProcessWorkToItAndTheNextSoleStartSettlesIt) {
    // Optional, so that the live process's part can be ended in the middle of the test.
    std::optional<desktop::HeadlessHost> live;
    live.emplace();
    ASSERT_TRUE(live->start(orvane_lib::lib::make_builder()));
    // What the live process is in the middle of: a deploy's open row and a stage being filled.
    std::string row;
    {
        // The row is written straight to the journal, not through a command, so nothing in the
        // live host will finish it. The block closes the connection before another process starts.
        auto c = database();
        orvane_lib::db::NewLibraryOperation op;
        op.operation_type = orvane_lib::db::LibraryOperationKind::LibraryDeploy;
        row = orvane_lib::db::begin_library_operation(c, op).value_or("");
    }
    ASSERT_FALSE(row.empty());
    const auto stage = staging() / "0b5c1f3e-7a52-4d51-9a43-3f0e5a1c2d7b";
    stdfs::create_directories(stage);
    std::ofstream(stage / "SKILL.md", std::ios::binary) << "being written\n";
    // Connects anew on each call and so reads what other processes have committed. The result is
    // "status|error" with a null error as nothing, hence "pending|" for an untouched row; "?"
    // means that the row could not be read.
    const auto status_of = [&] {
        auto c = database();
        return c
            .query_value<std::string>(
                "SELECT status || '|' || IFNULL(last_error, '') FROM library_operations "
                "WHERE id = ?1",
                row)
            .value_or("?");
    };

    const auto out = home.root() / "out";
    // The command itself does not matter, its process's start does. Waiting for the exit means
    // that both its start and its end are over before the row and the stage are checked.
    ASSERT_EQ(wait_exit(spawn_invoke({"e2e_paths", "{}"}, out)), 0);
    EXPECT_EQ(status_of(), "pending|");
    EXPECT_EQ(slurp(stage / "SKILL.md"), "being written\n");
    // Beside a live process, a start through a second host in this process leaves them too.
    {
        desktop::HeadlessHost second;
        ASSERT_TRUE(second.start(orvane_lib::lib::make_builder()));
    }
    EXPECT_EQ(status_of(), "pending|");
    EXPECT_TRUE(stdfs::exists(stage / "SKILL.md"));

    // Once the live process has gone, the next start is alone and settles what it left.
    live.reset();
    // Must come after the reset above: with `live` still running, this start would leave the row
    // pending, as the second one did.
    desktop::HeadlessHost next;
    ASSERT_TRUE(next.start(orvane_lib::lib::make_builder()));
    EXPECT_EQ(status_of(), "failed|" + std::string(orvane_lib::library::kInterruptedText));
    EXPECT_FALSE(stdfs::exists(stage));
}

// A skill of `count` files, each naming itself, as a cloud download.
librarytest::Download many_files(const std::string& name, int count) {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("SKILL.md", "---\nname: " + name + "\ndescription: many files\n---\n# " + name + "\n");
    // SKILL.md counts as one of the files, so the loop adds count - 1: for 2000, refs/00000.md to
    // refs/01998.md.
    for (int i = 0; i < count - 1; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "refs/%05d.md", i);
        // The text holds both the skill's name and the file's path, so a file swapped within a
        // skill or between two skills does not match.
        files.emplace_back(file, name + " " + file + "\n");
    }
    // Sorted by path: in byte order SKILL.md comes before refs/, and the zero padding keeps the
    // numbers in sequence.
    std::sort(files.begin(), files.end());
    return librarytest::download(files);
}

// Every file of `d` stands in the library folder of `directory` with its bytes.
std::string missing_in_library(const stdfs::path& home, const std::string& directory, const librarytest::Download& d) {
    const auto folder = home / ".agents" / "skills" / ".spaces" / "ws1" / directory;
    // A file with wrong bytes counts as missing too, since contents are compared. The caller
    // expects an empty string, so a failure prints the folder and the count.
    std::size_t missing = 0;
    for (const auto& f : d.files)
        if (slurp(folder / f.path) != std::string(f.content.begin(), f.content.end())) ++missing;
    return missing == 0 ? "" : directory + ": " + std::to_string(missing) + " files missing";
}

TEST_F(SecondProcess, AnInstallOfTwoThousandFilesIsWholeWhileOtherProcessesStart) {
    const auto big = many_files("big", 2000);
    desktop::HeadlessHost host;
    ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    std::atomic<bool> done{false};
    desktop::Reply reply;
    // The thread writes `reply` before it sets `done`, and the test reads it only after the join,
    // so `reply` needs no lock.
    std::thread install([&] {
        reply = call(host, "install_cloud_skill_to_library",
                     librarytest::install_command_args(big, "big", "cs-big", Json::array()));
        done = true;
    });
    // Starts of the command runner, one after another, for as long as the install runs.
    int starts = 0;
    while (!done) {
        // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
        // joined, which ends the program.
        EXPECT_EQ(wait_exit(spawn_invoke({"e2e_paths", "{}"}, home.root() / "out")), 0);
        ++starts;
    }
    install.join();
    ASSERT_TRUE(reply.ok) << reply.error_text();
    // A pass begins only while `done` is still false, so one counted start is enough to show that
    // a process was started before the install had finished.
    EXPECT_GT(starts, 0);
    EXPECT_EQ(missing_in_library(home.home(), "big", big), "");
    auto c = database();
    EXPECT_EQ(c.query_value<std::string>("SELECT status FROM library_operations WHERE operation_type = "
                                         "'cloud_install'")
                  .value_or(""),
              "completed");
}

TEST_F(SecondProcess, SixteenInstallsInParallelProcessesLoseNothing) {
    constexpr int kProcesses = 16;
    {
        // One start by itself, over before the sixteen begin, so they meet a data folder that has
        // already been used.
        desktop::HeadlessHost first;
        ASSERT_TRUE(first.start(orvane_lib::lib::make_builder()));
    }
    std::vector<librarytest::Download> skills;
    std::vector<pid_t> runs;
    for (std::size_t i = 0; i < kProcesses; ++i) {
        const auto name = "skill-" + std::to_string(i);
        skills.push_back(many_files(name, 120));
        const auto args = librarytest::install_command_args(skills.back(), name, "cs-" + std::to_string(i),
                                                            Json::array());
        // Not waited for here, so the runs overlap. Each has its own skill name, id and output
        // file; the data folder and the database are what they share.
        runs.push_back(
            spawn_invoke({"install_cloud_skill_to_library", args.dump()}, home.root() / ("out-" + std::to_string(i))));
    }
    for (std::size_t i = 0; i < kProcesses; ++i) {
        // The output is read only after its process has exited. Waiting in starting order is fine,
        // as a child that ends early keeps its status until it is collected.
        EXPECT_EQ(wait_exit(runs[i]), 0) << "install " << i;
        const auto answer = slurp(home.root() / ("out-" + std::to_string(i)));
        EXPECT_NE(answer.find("\"librarySkillId\""), std::string::npos) << i << ": " << answer;
    }
    for (std::size_t i = 0; i < kProcesses; ++i)
        EXPECT_EQ(missing_in_library(home.home(), "skill-" + std::to_string(i), skills[i]), "");
    auto c = database();
    EXPECT_EQ(c.query_value<std::int64_t>("SELECT COUNT(*) FROM library_skills").value_or(-1), kProcesses);
    // Looks for any row that is not completed, which would also show an install that another
    // process's start had settled as interrupted. The fallback of -1 keeps a failed query from
    // passing as zero.
    EXPECT_EQ(
        c.query_value<std::int64_t>("SELECT COUNT(*) FROM library_operations WHERE status != 'completed'").value_or(-1),
        0);
}

}  // namespace
