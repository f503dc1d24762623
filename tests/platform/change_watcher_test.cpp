// Change notifications on real folders. Events of one watcher arrive in the order they happened,
// so "this change was not reported" is shown by a later change arriving first.
#include "backend/platform/change_watcher.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_home.hpp"

namespace {

namespace platform = orvane_lib::platform;
namespace stdfs = std::filesystem;

void write(const stdfs::path& at, const std::string& bytes = "x") { std::ofstream(at, std::ios::binary) << bytes; }

class ChangeWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = stdfs::canonical(home.root());
        auto made = platform::ChangeWatcher::create(
            [this](std::expected<platform::ChangeEvent, std::string> event) {
                std::lock_guard lock(mutex);
                if (!event) received.push_back("error: " + event.error());
                else if (event->paths.empty()) received.push_back("<none>");
                else received.push_back(event->paths.front().string());
                arrived.notify_all();
            },
            platform::ChangeWatcherOptions{[](std::string_view name) { return name.starts_with(".skip"); }});
        ASSERT_TRUE(made) << made.error();
        watcher = std::move(*made);
    }

    // The next reported path; generous, since only the order of events is under test.
    std::string next() {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::seconds(20), [&] { return !received.empty(); })) return "<timeout>";
        auto first = received.front();
        received.pop_front();
        return first;
    }
    // Skips the repeats one write produces (modify, close), up to a different path.
    std::string next_other_than(const std::string& same) {
        for (;;) {
            auto path = next();
            if (path != same) return path;
        }
    }

    testsupport::TempHome home;
    stdfs::path base;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> received;
    // Last, so that it stops before what its handler fills goes away.
    std::unique_ptr<platform::ChangeWatcher> watcher;
};

TEST_F(ChangeWatcherTest, ARecursiveRootReportsBelowItAndWatchesNewFolders) {
    const auto root = base / "root";
    stdfs::create_directories(root / "a/b");
    stdfs::create_directories(base / "outside");
    stdfs::create_directory_symlink(base / "outside", root / "link");
    stdfs::create_directories(root / ".skipped");
    ASSERT_TRUE(watcher->watch(root, true));
    EXPECT_EQ(watcher->kernel_watch_count(), 3u);  // root, a, a/b

    write(root / "a/b/f");
    EXPECT_EQ(next(), (root / "a/b/f").string());
    // Neither a link's target nor a skipped folder is watched, and reading is no change.
    write(base / "outside/g");
    write(root / ".skipped/h");
    std::ifstream(root / "a/b/f").get();
    stdfs::create_directory(root / "new");
    EXPECT_EQ(next_other_than((root / "a/b/f").string()), (root / "new").string());
    // The new folder is watched from its creation on, so a change inside it is reported.
    write(root / "new/inner");
    EXPECT_EQ(next(), (root / "new/inner").string());
    EXPECT_EQ(watcher->kernel_watch_count(), 4u);
}

TEST_F(ChangeWatcherTest, AFolderAloneReportsOnlyItsOwnEntries) {
    const auto root = base / "root";
    stdfs::create_directories(root / "sub");
    ASSERT_TRUE(watcher->watch(root, false));
    write(root / "sub/deep");
    write(root / "direct");
    EXPECT_EQ(next(), (root / "direct").string());
}

TEST_F(ChangeWatcherTest, OverlappingRootsShareTheirWatches) {
    const auto root = base / "root";
    stdfs::create_directories(root / "a/b");
    ASSERT_TRUE(watcher->watch(root, false));
    ASSERT_TRUE(watcher->watch(root / "a", true));
    EXPECT_EQ(watcher->kernel_watch_count(), 3u);
    ASSERT_TRUE(watcher->watch(root, true));
    EXPECT_EQ(watcher->kernel_watch_count(), 3u);
    // The first root that watches a folder names its changes.
    write(root / "a/b/f");
    EXPECT_EQ(next(), (root / "a/b/f").string());
}

TEST_F(ChangeWatcherTest, AFolderMovedAwayIsLetGo) {
    const auto root = base / "root";
    stdfs::create_directories(root / "a/b");
    ASSERT_TRUE(watcher->watch(root, true));
    stdfs::rename(root / "a", base / "away");
    EXPECT_EQ(next(), (root / "a").string());
    write(base / "away/b/later");
    write(root / "after");
    EXPECT_EQ(next_other_than((root / "a").string()), (root / "after").string());
    EXPECT_EQ(watcher->kernel_watch_count(), 1u);
}

TEST_F(ChangeWatcherTest, AFolderThatCannotBeWatchedIsRefused) {
    EXPECT_EQ(watcher->watch(base / "missing", true).error(), "No such file or directory (os error 2)");
    write(base / "file");
    EXPECT_EQ(watcher->watch(base / "file", false).error(), "Not a directory (os error 20)");
    EXPECT_EQ(watcher->kernel_watch_count(), 0u);
}

}  // namespace
