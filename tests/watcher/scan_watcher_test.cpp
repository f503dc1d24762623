// The scan watcher's parts: which folders it watches, what a notification sends on, and how the
// debouncer turns a burst into one change, on a clock the test sets.
#include "backend/watcher/scan_watcher.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "backend/adapters/scanner.hpp"
#include "tests/adapters/agent_fixtures.hpp"
#include "tests/support/compute_pool.hpp"
#include "tests/support/temp_home.hpp"

namespace orvane_lib::watcher {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ScanWatchRoot. Moved into the unnamed namespace below, it would no longer be used for failure
// messages.
void PrintTo(const ScanWatchRoot& root, std::ostream* out) {
    *out << root.path << (root.recursive ? " recursive" : " alone");
}
}  // namespace orvane_lib::watcher

namespace {

namespace watcher = orvane_lib::watcher;
namespace records = orvane_lib::records;
namespace stdfs = std::filesystem;
using agenttest::make_skill;
using namespace std::chrono_literals;

class WatchRoots : public ::testing::Test {
protected:
    // The expected lists are built from this path and compared exactly with resolved roots, so a
    // link in the temporary folder's own path would make them differ.
    void SetUp() override { base = stdfs::canonical(home.root()); }

    // Wraps each source as a Project and passes the agents and library on unchanged, so the result
    // depends on the folders a test made and the order of its arguments.
    std::vector<watcher::ScanWatchRoot> roots(const std::vector<records::AgentInstance>& agents,
                                              const std::optional<stdfs::path>& library,
                                              const std::vector<std::string>& sources) {
        std::vector<records::ScanSource> given;
        for (const auto& s : sources) given.push_back({s, records::ScanSourceKind::Project});
        return watcher::collect_scan_watch_roots(agents, library, given,
                                                 orvane_lib::adapters::manifest_builder(testsupport::compute_pool()));
    }
    static records::AgentInstance agent(const stdfs::path& skills) {
        records::AgentInstance a;
        a.skill_dirs = {skills.string()};
        return a;
    }

    testsupport::TempHome home;
    stdfs::path base;
};

TEST_F(WatchRoots, AProjectAddsItsHiddenFoldersAndEachSkillWithTheFoldersAboveIt) {
    const auto p = base / "p";
    make_skill(p / ".claude/skills/x");
    make_skill(p / ".agents/skills/z");
    make_skill(p / "node_modules/y");
    make_skill(p / "docs/team/deep/s");
    stdfs::create_directories(p / ".git/objects");
    const auto codex = base / "h/.codex/skills";
    const auto library = base / "h/.agents/skills";
    stdfs::create_directories(codex);
    stdfs::create_directories(library);
    // A link to the project resolves, so the second mention is the same folder.
    stdfs::create_directory_symlink(p, base / "p-link");

    using R = watcher::ScanWatchRoot;
    // The order is part of the check: agents, library, then the project with its hidden folders
    // and skills. Only equal paths are merged, so .claude/skills/x is listed although .claude is
    // already watched recursively. Going up from x meets .claude/skills, .claude and p; the last
    // two are listed already, so just the first is added.
    const std::vector<R> expected{
        {codex, true},
        {library, true},
        {p, false},
        {p / ".agents", true},
        {p / ".claude", true},
        {p / "docs/team/deep/s", true},
        {p / "docs/team/deep", false},
        {p / "docs/team", false},
        {p / "docs", false},
        {p / ".claude/skills/x", true},
        {p / ".claude/skills", false},
        {p / ".agents/skills/z", true},
        {p / ".agents/skills", false},
    };
    // Both kinds of repetition are tried: the same agent folder twice, and one project through its
    // link and by its real path.
    auto got = roots({agent(codex), agent(codex)}, library, {(base / "p-link").string(), p.string()});
    // Listing order decides the hidden folders' order; compare them as a set.
    ASSERT_EQ(got.size(), expected.size());
    // Positions 3 and 4 hold the hidden folders, after codex, library and p. The size assertion
    // above must come first, since it keeps these iterators inside the vector.
    std::sort(got.begin() + 3, got.begin() + 5, [](const R& a, const R& b) { return a.path < b.path; });
    // Skills in the scan's order (by name, here the folder names), each followed by the folders
    // above it; node_modules and .git are left out.
    EXPECT_EQ(got, expected);
}

TEST_F(WatchRoots, TheFirstMentionOfAFolderDecidesItsMode) {
    const auto p = base / "p";
    make_skill(p / ".claude/skills/x");
    const auto missing = base / "gone";
    // The agent mentions .claude/skills first, as recursive. It comes up again as a folder above
    // x, which alone would make it non-recursive, but the earlier mode stays. The missing folder
    // is given as agent, library and source, and yields no root in any of these roles.
    auto got = roots({agent(p / ".claude/skills"), agent(missing)}, missing, {p.string(), missing.string()});
    const std::vector<watcher::ScanWatchRoot> expected{{p / ".claude/skills", true},
                                                       {p, false},
                                                       {p / ".claude", true},
                                                       {p / ".claude/skills/x", true}};
    EXPECT_EQ(got, expected);
}

TEST(ForwardScanWatchEvent, SendsTheFirstPathWorthReporting) {
    using Event = std::expected<orvane_lib::platform::ChangeEvent, std::string>;
    struct Case {
        Event event;
        // Empty optional means nothing was queued; an empty string means a change was sent without
        // a path.
        std::optional<std::string> sent;
    };
    // A skipped path does not end the search: "/a/._x" is passed over and "/a/b" is sent. The
    // ".orvane-" prefix counts in a parent folder as well as in the last name, but needs its dot.
    // The byte \xff is not valid UTF-8 and arrives as the replacement character U+FFFD.
    const Case cases[] = {
        {orvane_lib::platform::ChangeEvent{{"/a/skills/x/SKILL.md"}}, "/a/skills/x/SKILL.md"},
        {orvane_lib::platform::ChangeEvent{{}}, ""},
        {orvane_lib::platform::ChangeEvent{{"/a/THUMBS.DB"}}, std::nullopt},
        {orvane_lib::platform::ChangeEvent{{"/a/._x", "/a/b"}}, "/a/b"},
        {orvane_lib::platform::ChangeEvent{{"/a/skills/.orvane-uninstall-1/SKILL.md"}}, std::nullopt},
        {orvane_lib::platform::ChangeEvent{{"/a/.orvane-stage"}}, std::nullopt},
        {orvane_lib::platform::ChangeEvent{{"/a/orvane-x"}}, "/a/orvane-x"},
        {orvane_lib::platform::ChangeEvent{{"/a/\xff"}}, "/a/\xEF\xBF\xBD"},
        {std::unexpected(std::string("boom")), std::nullopt},
    };
    for (const auto& c : cases) {
        watcher::ScanEventQueue queue;
        watcher::forward_scan_watch_event(queue, c.event);
        std::string out;
        const auto next = queue.pop(out, watcher::SuppressionClock::now());
        // The text in `out` counts only when pop reports a path; otherwise an empty `out` would
        // look like the pathless change of the second case.
        EXPECT_EQ(next == watcher::ScanEventQueue::Next::Path ? std::optional(out) : std::nullopt, c.sent);
    }
}

// A slot of its own, so that no other announcement of the process plays a part.
class Debouncer : public ::testing::Test {
protected:
    watcher::ScanSuppression slot;
    // Built from `slot`, so it must be declared after it: members are initialised in declaration
    // order. Announcements a test makes later on `slot` still reach it.
    watcher::ScanDebouncer d{slot};
    watcher::SuppressionClock::time_point t0 = watcher::SuppressionClock::now();
};

TEST_F(Debouncer, ABurstBecomesOneChangeThreeQuietSecondsAfterItsLastPath) {
    EXPECT_EQ(d.quiet_until(), std::nullopt);
    d.receive("/a", t0);
    d.receive("/b", t0 + 2900ms);
    // "/b" comes 100 ms before the first quiet period would end at 3000 ms, and moves the end to
    // 2900 + 3000 = 5900 ms.
    EXPECT_EQ(d.quiet_until(), t0 + 5900ms);
    EXPECT_FALSE(d.holds_back());
    EXPECT_EQ(d.finish(), "/b");
    // Finishing also resets the state, so a second finish has nothing to report.
    EXPECT_EQ(d.quiet_until(), std::nullopt);
    EXPECT_EQ(d.finish(), std::nullopt);
}

TEST_F(Debouncer, AnnouncedPathsAreDroppedAndOthersHeldBackUntilTheSuppressionEnds) {
    const auto base = stdfs::canonical(stdfs::temp_directory_path());
    // The announced folder is not created here; covering works on paths, not on existing files.
    slot.announce({base / "announced"}, t0);
    const auto inside = (base / "announced/x/SKILL.md").string();
    const auto elsewhere = (base / "elsewhere").string();

    d.receive(inside, t0 + 100ms);
    EXPECT_FALSE(d.holds_back());
    EXPECT_EQ(d.quiet_until(), t0 + 3100ms);  // a dropped path restarts the quiet period too
    // A running quiet period does not promise a change: here it held only a dropped path.
    EXPECT_EQ(d.finish(), std::nullopt);

    d.receive(inside, t0 + 200ms);
    d.receive(elsewhere, t0 + 300ms);
    // The announcement's window lasts 1500 ms, so at 1600 ms this path passes by itself. It is
    // also the latest, yet the path held back at 300 ms is the one reported.
    d.receive("/passes/after/the/window", t0 + 1600ms);
    EXPECT_TRUE(d.holds_back());
    EXPECT_EQ(d.finish(), elsewhere);  // the held-back change wins
}

TEST(DebouncerThread, ClosingTheQueueEndsItWithoutReportingWhatItHeld) {
    watcher::ScanEventQueue queue;
    std::vector<std::string> emitted;
    // The lambda refers to `queue` and `emitted`, so the thread must be joined before either goes
    // out of scope.
    std::thread thread(
        [&] { watcher::run_scan_watcher_debouncer(queue, [&](const std::string& p) { emitted.push_back(p); }); });
    EXPECT_TRUE(queue.push("/x"));
    queue.close();
    // Joining before `emitted` is read makes that read free of a data race without a lock. The
    // close has to come first, as it is what ends the thread.
    thread.join();
    EXPECT_FALSE(queue.push("/y"));
    EXPECT_EQ(emitted, std::vector<std::string>{});
}

}  // namespace
