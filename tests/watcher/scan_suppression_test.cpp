// The announcements of the application's own writes: one canonical form for announced and
// reported paths, and a window of its own for every announcement. Time is passed in, never waited.
#include "backend/watcher/scan_suppression.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_home.hpp"

namespace {

namespace watcher = orvane_lib::watcher;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Suppression : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::canonical(home.root());
        fs::create_directories(base / "real/skills");
        fs::create_symlink(base / "real", base / "alias");
    }
    testsupport::TempHome home;
    fs::path base;
    watcher::SuppressionClock::time_point t0 = watcher::SuppressionClock::now();
};

TEST_F(Suppression, MissingPathsTakeTheCanonicalFormOfTheirDeepestExistingFolder) {
    EXPECT_EQ(watcher::canonical_watch_path(base / "alias/skills"), base / "real/skills");
    EXPECT_EQ(watcher::canonical_watch_path(base / "alias/skills/new/deeper"), base / "real/skills/new/deeper");
    const fs::path cwd = fs::current_path();
    fs::current_path(base / "alias");
    EXPECT_EQ(watcher::canonical_watch_path("skills/x"), base / "real/skills/x");
    fs::current_path(cwd);
}

TEST_F(Suppression, AnAnnouncementCoversItsPathsInAnySpellingForItsOwnWindow) {
    watcher::ScanSuppression slot;
    slot.announce({base / "alias/skills/demo"}, t0);
    slot.announce({}, t0 + 1s);
    slot.announce({base / "real/skills/other"}, t0 + 1s);

    struct Case {
        fs::path changed;
        std::chrono::milliseconds at;
        bool covered;
    };
    const Case cases[] = {
        {base / "real/skills/demo/SKILL.md", 0ms, true},
        {base / "alias/skills/demo", 1499ms, true},    // reported through the link
        {base / "real/skills/demo", 1500ms, false},    // its own window is over
        {base / "real/skills/other/a", 2499ms, true},  // the later one still runs
        {base / "real/skills/demoX", 100ms, false},    // a text prefix is no folder prefix
        {base / "real/skills", 100ms, false},
        {"", 100ms, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(slot.covers(k.changed, t0 + k.at), k.covered) << k.changed << " at " << k.at.count();
    EXPECT_EQ(slot.active_until(t0 + 100ms), t0 + 2500ms);
    EXPECT_EQ(slot.active_until(t0 + 2500ms), std::nullopt);
}

// A link is an entry of its own: announcing where one is made, switched or removed covers that
// place, whatever the link points to before or after.
TEST_F(Suppression, LinksAreCoveredAtTheirOwnPlace) {
    fs::create_directories(base / "library/demo");
    fs::create_directories(base / "other");
    fs::create_directory_symlink(base / "library/demo", base / "real/skills/old");
    watcher::ScanSuppression slot;
    slot.announce({base / "alias/skills/made", base / "alias/skills/old", base / "real/agent"}, t0);
    fs::create_directory_symlink(base / "library/demo", base / "real/skills/made");
    fs::remove(base / "real/skills/old");
    fs::create_directories(base / "real/agent");
    fs::create_directory_symlink(base / "library/demo", base / "real/agent/new");

    struct Case {
        fs::path changed;
        bool covered;
    };
    const Case cases[] = {
        {base / "real/skills/made", true},    // made after the announcement, pointing elsewhere
        {base / "alias/skills/old", true},    // removed after it
        {base / "real/agent/new", true},      // made inside an announced folder
        {base / "real/skills/other", false},  // beside them
        {base / "other/x", false},            // elsewhere
    };
    for (const auto& k : cases) EXPECT_EQ(slot.covers(k.changed, t0 + 100ms), k.covered) << k.changed;
}

TEST_F(Suppression, TheFilterPassesDropsOrHoldsBack) {
    const auto now = watcher::SuppressionClock::now();
    std::optional<std::string> held;
    // Far in the future: no announcement made by this process can be running then.
    EXPECT_EQ(watcher::filter_suppressed_scan_path("/x", held, now + 1h), "/x");

    watcher::suppress_scan_events({base / "alias/skills"});
    const std::string inside = (base / "real/skills/a").string();
    const std::string outside = (base / "elsewhere").string();
    EXPECT_EQ(watcher::filter_suppressed_scan_path(inside, held, now), std::nullopt);
    EXPECT_EQ(held, std::nullopt);
    EXPECT_EQ(watcher::filter_suppressed_scan_path(outside, held, now), std::nullopt);
    EXPECT_EQ(held, outside);
}

}  // namespace
