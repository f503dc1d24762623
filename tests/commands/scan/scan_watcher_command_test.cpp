// configure_scan_watcher through the real dispatcher: what it counts, and the one event a change
// from outside gives while the application's announced writes give none. These wait for the
// watcher's quiet period, so each takes a few seconds.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "backend/records/json/codec.hpp"
#include "backend/watcher/scan_suppression.hpp"
#include "tests/adapters/agent_fixtures.hpp"
#include "tests/support/command_host.hpp"

namespace {

using Json = orvane_lib::records::json::Value;
namespace stdfs = std::filesystem;
using agenttest::make_skill;
using agenttest::write_file;
using namespace std::chrono_literals;

class ScanWatcherCommand : public testsupport::CommandHost {
protected:
    void SetUp() override {
        home.set("PATH", home.root() / "empty-bin");
        const auto h = stdfs::canonical(home.home());
        make_skill(h / ".codex/skills/demo");
        p_ = stdfs::canonical(home.root()) / "project";
        make_skill(p_ / ".claude/skills/x");
        make_skill(p_ / ".agents/skills/z");
        make_skill(p_ / "node_modules/y");
        stdfs::create_directories(p_ / ".git/objects");
        CommandHost::SetUp();
    }
    // Codex's `demo` taken into the library (its folder there becomes a link); the skill's id.
    std::string ingest_codex_demo() {
        const auto codex = stdfs::canonical(home.home()) / ".codex/skills";
        write_file(codex / "demo/SKILL.md", "---\nname: Demo\n---\nbody\n");
        const auto ingested = orvane_lib::records::json::parse_json(answer_of(
            "ingest_skill_into_library", Json{{"paths", {(codex / "demo").string()}}, {"workspaceId", "ws1"}}));
        return ingested ? (*ingested)["librarySkillId"].get<std::string>() : std::string();
    }
    Json sources() const { return Json{{"sources", {Json{{"path", p_.string()}, {"kind", "project"}}}}}; }

    // The events sent so far, as "name payload" lines.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& e : host.events()) out.push_back(e.event + " " + e.payload);
        return out;
    }
    // Waits (generously, the machine may be busy) for a first event, then long enough for a
    // second one to have come.
    std::vector<std::string> events_after_a_burst() {
        for (auto until = std::chrono::steady_clock::now() + 20s;
             host.events().empty() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(3500ms);
        return events();
    }

    stdfs::path p_;
};

TEST_F(ScanWatcherCommand, AnOutsideChangeIsReportedOnceAndAnAnnouncedOneNot) {
    EXPECT_EQ(error_of("configure_scan_watcher", Json{{"sources", {Json{{"path", p_.string()}, {"kind", "agent"}}}}}),
              "invalid args `sources` for command `configure_scan_watcher`: unknown variant `agent`, expected "
              "`project`");
    // The codex skill folder, the library, the project, its .claude and .agents, and each of its
    // two skills with the skills folder above it; node_modules and .git are not watched.
    EXPECT_EQ(answer_of("configure_scan_watcher", sources()), "9");

    const auto x = (p_ / ".claude/skills/x/SKILL.md").string();
    orvane_lib::watcher::suppress_scan_events({p_ / ".agents/skills/z"});
    write_file(p_ / ".agents/skills/z/SKILL.md", "---\nname: z2\n---\n");
    write_file(p_ / ".agents/skills/z/.orvane-staging-1", "own");
    write_file(x, "---\nname: x2\n---\n");
    EXPECT_EQ(events_after_a_burst(), std::vector<std::string>{"scan-sources-changed " + Json(x).dump()});
}

// A deployment command run while the watcher holds the agent folder announces its own writes (the
// copy, the hidden staging beside it, the removed link): none of them is reported, and a change
// from outside right after it still is, once.
TEST_F(ScanWatcherCommand, ASwitchedDeploymentIsNotReportedButAnOutsideChangeAfterItIs) {
    const auto codex = stdfs::canonical(home.home()) / ".codex/skills";
    const std::string skill = ingest_codex_demo();
    ASSERT_FALSE(skill.empty());
    const auto deployment = text("SELECT id FROM skill_deployments WHERE library_skill_id = '" + skill + "'");
    ASSERT_TRUE(stdfs::is_symlink(codex / "demo"));
    const auto outside = (codex / "other/SKILL.md").string();
    write_file(outside, "---\nname: Other\n---\n");

    EXPECT_EQ(answer_of("configure_scan_watcher", Json{{"sources", Json::array()}}), "2");
    EXPECT_EQ(answer_of("switch_deployment_mode",
                        Json{{"librarySkillId", skill}, {"deploymentId", deployment}, {"mode", "copy"}}),
              "null");
    ASSERT_FALSE(stdfs::is_symlink(codex / "demo"));
    write_file(outside, "---\nname: Other, edited\n---\n");
    EXPECT_EQ(events_after_a_burst(), std::vector<std::string>{"scan-sources-changed " + Json(outside).dump()});
}

// The links the deployment commands make, switch and remove are their own writes. An outside
// change made only after every announcement has run out is the one event: a link reported as an
// outside change would be held back through the suppression and sent in its place.
TEST_F(ScanWatcherCommand, LinksTheCommandsMakeSwitchOrRemoveAreNotReported) {
    const auto codex = stdfs::canonical(home.home()) / ".codex/skills";
    const std::string skill = ingest_codex_demo();
    ASSERT_FALSE(skill.empty());
    const auto row = [&](const std::string& column) {
        return text("SELECT " + column + " FROM skill_deployments WHERE library_skill_id = '" + skill + "'");
    };
    const auto instance = row("agent_instance_id");
    ASSERT_TRUE(stdfs::is_symlink(codex / "demo"));
    ASSERT_EQ(answer_of("switch_deployment_mode",
                        Json{{"librarySkillId", skill}, {"deploymentId", row("id")}, {"mode", "copy"}}),
              "null");
    const auto outside = (codex / "other/SKILL.md").string();
    write_file(outside, "---\nname: Other\n---\n");

    EXPECT_EQ(answer_of("configure_scan_watcher", Json{{"sources", Json::array()}}), "2");
    EXPECT_EQ(answer_of("switch_deployment_mode",
                        Json{{"librarySkillId", skill}, {"deploymentId", row("id")}, {"mode", "symlink"}}),
              "null");
    ASSERT_TRUE(stdfs::is_symlink(codex / "demo"));
    EXPECT_EQ(answer_of("remove_deployment", Json{{"librarySkillId", skill}, {"deploymentId", row("id")}}), "null");
    ASSERT_FALSE(stdfs::exists(stdfs::symlink_status(codex / "demo")));
    const auto deployed = orvane_lib::records::json::parse_json(answer_of(
        "add_library_skill_deployment",
        Json{{"librarySkillId", skill}, {"targetInstanceIds", {instance}}, {"targetProjectRoots", Json::array()}}));
    ASSERT_TRUE(deployed);
    ASSERT_EQ((*deployed)[0]["success"], true) << deployed->dump();
    ASSERT_TRUE(stdfs::is_symlink(codex / "demo"));

    for (auto until = std::chrono::steady_clock::now() + 20s;
         orvane_lib::watcher::scan_suppression().active_until(orvane_lib::watcher::SuppressionClock::now()) &&
         std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    write_file(outside, "---\nname: Other, edited\n---\n");
    EXPECT_EQ(events_after_a_burst(), std::vector<std::string>{"scan-sources-changed " + Json(outside).dump()});
}

TEST_F(ScanWatcherCommand, AReplacedWatcherNeverReportsWhatItHeld) {
    EXPECT_EQ(answer_of("configure_scan_watcher", sources()), "9");
    write_file(p_ / ".claude/skills/x/SKILL.md", "changed");
    std::this_thread::sleep_for(200ms);  // let the change reach the first watcher's debouncer
    EXPECT_EQ(answer_of("configure_scan_watcher", Json{{"sources", Json::array()}}), "2");
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(events(), std::vector<std::string>{});
}

}  // namespace
