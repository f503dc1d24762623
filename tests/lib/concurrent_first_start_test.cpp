// Several copies of the program started at once on an empty data folder: each one starts (no
// failure dialog), none falls back to a key of its own, and the folder ends with one database
// and one device file.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "tests/support/files.hpp"
#include "tests/support/temp_home.hpp"

extern char** environ;

namespace {

// pid keeps -1 when the spawn fails, and the test checks it before waiting, because waitpid with
// -1 would take whichever child ended first.
struct Started {
    pid_t pid = -1;
    std::filesystem::path out, err;
};

// Started with the test's HOME and XDG folders, standard output and error into files.
Started start_invoke(const std::filesystem::path& logs, std::size_t index) {
    Started run{.out = logs / ("out-" + std::to_string(index)), .err = logs / ("err-" + std::to_string(index))};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child before the program starts there: descriptors 1 and 2 are opened
    // onto this copy's own files, so the texts of eight copies do not mix.
    posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv points into these strings, so the vector is filled completely first and has to outlive
    // the spawn; the null pointer marks the end of the list.
    std::vector<std::string> args = {QUILLMERE_INVOKE_PATH, "--log-stderr", "e2e_paths", "{}"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&run.pid, QUILLMERE_INVOKE_PATH, &actions, nullptr, argv.data(), environ) != 0) run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

TEST(ConcurrentFirstStart, EveryCopyStartsOnTheSameDatabaseAndDeviceFile) {
    constexpr std::size_t kCopies = 8;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // A fresh home each round, so all three rounds meet an empty data folder.
        testsupport::TempHome home;
        const auto logs = home.root() / "logs";
        std::filesystem::create_directories(logs);

        std::vector<Started> runs;
        // All copies are spawned before the first wait; waiting inside this loop would run them
        // one after another, with nothing to compete for.
        for (std::size_t i = 0; i < kCopies; ++i) runs.push_back(start_invoke(logs, i));
        for (std::size_t i = 0; i < kCopies; ++i) {
            ASSERT_GT(runs[i].pid, 0) << "could not start copy " << i;
            int status = 0;
            ASSERT_EQ(::waitpid(runs[i].pid, &status, 0), runs[i].pid);
            const std::string err = slurp(runs[i].err);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "copy " << i << " ended with " << status << "\n"
                << err;
            EXPECT_EQ(slurp(runs[i].out), "null\n") << "copy " << i;
            EXPECT_EQ(err.find("failed to persist device key"), std::string::npos) << "copy " << i << "\n" << err;
        }

        const auto data = home.app_data();
        std::vector<std::string> device_files;
        for (const auto& entry : std::filesystem::directory_iterator(data)) {
            auto name = entry.path().filename().string();
            if (name.starts_with(".orvane-device")) device_files.push_back(name);
        }
        // The prefix also catches names with something added, for example .orvane-device.x, so a
        // leftover fails this comparison just as a missing file does.
        EXPECT_EQ(device_files, std::vector<std::string>{".orvane-device"});
        EXPECT_EQ(slurp(data / ".orvane-device").size(), 37u);

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((data / "orvane.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        // The two counts together find a migration recorded twice: one repeated name among 45
        // would give 46 and 45.
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*), count(DISTINCT name) FROM _migrations", -1, &stmt, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(stmt, 0), 45);
        EXPECT_EQ(sqlite3_column_int(stmt, 1), 45);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
}

}  // namespace
