// The library commands killed at each of their steps: after the next start every user file is
// readable outside the hidden folders, the rows match the folders, the journal is closed, and the
// same command then runs to its end without leaving a hidden entry.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "backend/context/import_endpoints.hpp"
#include "backend/paths/device_key.hpp"
#include "tests/lib/crash_harness.hpp"
#include "tests/library/cloud_fixture.hpp"
#include "tests/skill_import/zip_fixture.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace db = orvane_lib::db;
using crashtest::CrashHarness;
using crashtest::Scenario;
using Json = nlohmann::json;

// The smallest skill file used here: front matter with a name and a description, then a body.
// Several tests compare against it byte for byte to tell that a place leads to this skill.
constexpr const char* kSkillMd = "---\nname: demo-skill\ndescription: A demo skill\n---\n# Demo\n";

// Makes the parent folders, then replaces the file's whole content. The stream is a temporary, so
// it is closed and its bytes are written out by the time the call returns. A path that leads
// through a link is written at the link's target.
void put(const stdfs::path& file, const std::string& bytes) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A query without a value gives -1, which equals none of the counts expected below: a failed query
// is then reported as a fault by the finished checks and does not excuse a missing file in the
// may_be_gone checks.
std::int64_t count(db::Connection& c, const std::string& sql) { return c.query_value<std::int64_t>(sql).value_or(-1); }

// The install arguments shared by the cloud tests, with the same folder name and cloud skill id
// each time, so that a second download is an install over the first one and not another skill.
Json install_args(const librarytest::Download& d, const Json& targets) {
    return librarytest::install_command_args(d, "demo", "cs1", targets);
}

// The fixture builds a home with one skill in codex and an empty claude folder, offers helpers
// that bring the library into a starting state, and passes judgement on the harness's outcome.
// Each test describes one command as a Scenario, says which files may go and when, and what a
// finished run must show.
class CrashConsistency : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::log::init({.directory = {}, .console = false});
        // Links in the temporary path are resolved here, since deployment_in and some of the
        // conditions below compare a row's target_path with this path as text.
        h_ = stdfs::weakly_canonical(home.home());
        codex_ = h_ / ".codex" / "skills";
        claude_ = h_ / ".claude" / "skills";
        stdfs::create_directories(claude_);
        // The demo folder has a file at its top and one in a subfolder, so a move or a copy that
        // stops halfway can show as a missing notes/usage.txt even when SKILL.md is there.
        put(codex_ / "demo" / "SKILL.md", kSkillMd);
        put(codex_ / "demo" / "notes" / "usage.txt", "keep me\n");
    }

    // The prepared home holds the demo skill ingested into the library from codex (its place there
    // becomes a link); the id of the library row comes back.
    std::string prepare_ingested(const std::function<bool(desktop::HeadlessHost&, const std::string&)>& more = {}) {
        // EXPECT and not ASSERT, because the function returns a value and a fatal assertion needs
        // a void one. After a failure the caller goes on with whatever id the database gives,
        // possibly an empty one.
        EXPECT_TRUE(harness.prepare([&](desktop::HeadlessHost& host) {
            auto reply = CrashHarness::call(host, "ingest_skill_into_library",
                                            Json{{"paths", {(codex_ / "demo").string()}}, {"workspaceId", "ws1"}});
            if (!reply.ok) return false;
            const std::string id = Json::parse(reply.json)["librarySkillId"];
            // `more` runs in the same host after the ingest and gets the new id; without it the
            // preparation counts as done. A false from it makes the whole preparation fail.
            return !more || more(host, id);
        }));
        auto c = harness.database();
        // The query names no row, so the id is well defined only while the library holds one
        // skill. The tests whose `more` adds a second skill drop this result and look their ids up
        // by rel_path.
        return c.query_value<std::string>("SELECT id FROM library_skills").value_or("");
    }

    // Finds the deployment whose target_path begins with the given folder, for example the codex
    // skills folder for its demo link. Without a match the id is empty. The prefix should cover
    // one deployment, since the query does not order its rows.
    std::string deployment_in(const std::string& where) {
        auto c = harness.database();
        return c.query_value<std::string>("SELECT id FROM skill_deployments WHERE target_path LIKE '" + where + "%'")
            .value_or("");
    }

    void expect_whole(const crashtest::Outcome& outcome) {
        // Without kill points or killed runs there would be no faults either, and a scenario that
        // tested nothing would pass. These two checks rule that out.
        EXPECT_GT(outcome.kill_points, 0);
        EXPECT_GT(outcome.runs, 0);
        // All faults are joined into one message, so that a failing command shows every step it
        // broke at and not just the first.
        std::string faults;
        for (const auto& f : outcome.faults) faults += f + "\n";
        EXPECT_TRUE(outcome.faults.empty()) << faults;
        std::cout << "[ crash    ] " << ::testing::UnitTest::GetInstance()->current_test_info()->name() << ": "
                  << outcome.kill_points << " kill points, " << outcome.runs << " killed runs";
        // Runs that ended before they reached their kill point are printed but do not fail the
        // test.
        if (outcome.finished_before_point > 0)
            std::cout << ", " << outcome.finished_before_point << " finished before their point";
        std::cout << "\n";
    }

    // The arguments of a committed upload landing into the second space.
    static Json landing_args(const std::string& id, bool overwrite) {
        // "ws2" is the target space in all landings. overwriteExisting is the one choice the tests
        // vary: true to replace the content of a skill standing there, false to move the uploaded
        // skill in.
        return Json{{"librarySkillId", id},           {"workspaceId", "ws2"},           {"ownerUserId", "u1"},
                    {"visibleWorkspaceIds", nullptr}, {"overwriteExisting", overwrite}, {"commitLanding", true}};
    }
    std::string skill_at(const std::string& rel_path) {
        auto c = harness.database();
        // An exact match on the path inside the library, such as .spaces/ws1/demo, which tells
        // apart two skills that share the folder name demo. An empty id means that no row has that
        // path.
        return c.query_value<std::string>("SELECT id FROM library_skills WHERE rel_path = ?1", rel_path).value_or("");
    }
    // The folder on disk for a space. It mirrors rel_path: the row with .spaces/ws2/demo has its
    // files in space("ws2") / "demo".
    stdfs::path space(const std::string& workspace) const { return h_ / ".agents" / "skills" / ".spaces" / workspace; }
    // The demo skill from codex in the first space, and another skill of the same name, from claude,
    // holding OTHER.md, in the second.
    void prepare_occupied_landing() {
        put(claude_ / "demo" / "SKILL.md", kSkillMd);
        put(claude_ / "demo" / "OTHER.md", "the occupant's own\n");
        (void)prepare_ingested([this](desktop::HeadlessHost& host, const std::string&) {
            return CrashHarness::call(host, "ingest_skill_into_library",
                                      Json{{"paths", {(claude_ / "demo").string()}}, {"workspaceId", "ws2"}})
                .ok;
        });
    }

    testsupport::TempHome home;
    CrashHarness harness{home};
    stdfs::path h_, codex_, claude_;
};

// Starts from a home without library rows. No may_be_gone is set, so a loss of any user file
// during the ingest is not excused. The count must be exactly one: a repeated command that added
// the skill a second time would give 2.
TEST_F(CrashConsistency, Ingest) {
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    Scenario s{.command = "ingest_skill_into_library",
               .args = Json{{"paths", {(codex_ / "demo").string()}}, {"workspaceId", "ws1"}}};
    s.finished = [](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM library_skills") != 1) return "the skill is not in the library";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(CrashConsistency, DeployToAnAgentReplacingAConflict) {
    const auto id = prepare_ingested();
    // This folder is the user's and is unknown to the library, so it stands in the way of the
    // deployment. It is written before the next prepare, so that the host starts on a home which
    // already holds it.
    put(claude_ / "demo" / "OLD.md", "the user's own folder\n");
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    // An agent is named by its tool and its own folder, .claude, not by the skills folder inside
    // it.
    const auto claude_id = "claude-code:" + (h_ / ".claude").string();
    Scenario s{.command = "add_library_skill_deployment",
               .args = Json{{"librarySkillId", id},
                            {"targetInstanceIds", {claude_id}},
                            {"targetProjectRoots", Json::array()},
                            {"replaceConflicts", true}}};
    // The conflicting folder is replaced on purpose, once the agent's deployment is recorded.
    s.may_be_gone = [this](db::Connection& c, const std::string& rel) {
        // Both parts are needed: only this one file may go, and only when the row for claude
        // exists. A stop that removed OLD.md but left no row would be a loss.
        return rel == ".claude/skills/demo/OLD.md" &&
               count(c, "SELECT COUNT(*) FROM skill_deployments WHERE target_path LIKE '" + claude_.string() + "%'") ==
                   1;
    };
    s.finished = [this](db::Connection& c) -> std::string {
        // Two rows are expected: the codex link that the ingest recorded and the new one for
        // claude.
        if (count(c, "SELECT COUNT(*) FROM skill_deployments") != 2) return "the deployment is not recorded";
        // exists follows links, so this holds for a linked place as well as for a copied one; what
        // matters is that the skill can be read there.
        if (!stdfs::exists(claude_ / "demo" / "SKILL.md")) return "the agent has no skill";
        if (stdfs::exists(claude_ / "demo" / "OLD.md")) return "the conflict was not replaced";
        return {};
    };
    expect_whole(harness.run(s));
}

// The codex place starts as a link made by the ingest and has to become a real folder. The
// finished check looks at both sides, the mode in the row and the kind of entry on disk, since a
// stop between the two could leave them in disagreement.
TEST_F(CrashConsistency, SwitchToCopyAndBack) {
    const auto id = prepare_ingested();
    const auto a = deployment_in(codex_.string());
    ASSERT_FALSE(a.empty());
    Scenario s{.command = "switch_deployment_mode",
               .args = Json{{"librarySkillId", id}, {"deploymentId", a}, {"mode", "copy"}}};
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM skill_deployments WHERE mode = 'copy'") != 1) return "not switched";
        if (stdfs::is_symlink(codex_ / "demo")) return "the place is still a link";
        return {};
    };
    expect_whole(harness.run(s));
}

// Removing the deployment takes away the agent's link and its row, while the library keeps the
// skill. With no may_be_gone set, a removal that followed the link and deleted the library's files
// would not be excused.
TEST_F(CrashConsistency, RemoveDeployment) {
    const auto id = prepare_ingested();
    const auto a = deployment_in(codex_.string());
    Scenario s{.command = "remove_deployment", .args = Json{{"librarySkillId", id}, {"deploymentId", a}}};
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM skill_deployments") != 0) return "the deployment is still recorded";
        // symlink_status looks at the entry itself. A plain exists would follow the link and
        // report a link with a lost target as gone.
        if (stdfs::exists(stdfs::symlink_status(codex_ / "demo"))) return "the link is still there";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(CrashConsistency, RemoveFromLibrary) {
    const auto id = prepare_ingested();
    Scenario s{.command = "remove_from_library", .args = Json{{"librarySkillId", id}}};
    // The library's files go with the row, and only with it.
    s.may_be_gone = [](db::Connection& c, const std::string& rel) {
        // Files under .agents/ may go when no library row is left. Should the row still stand
        // after the next start, the files have to be there too, so a half-done removal must be
        // either completed or undone.
        return rel.starts_with(".agents/") && count(c, "SELECT COUNT(*) FROM library_skills") == 0;
    };
    s.finished = [](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM library_skills") != 0) return "the skill is still in the library";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

// A first install does two things, the library entry and the claude deployment, and the finished
// check asks for both. Nothing may disappear on the way, the codex skill of the fixture included,
// although it has the same folder name.
TEST_F(CrashConsistency, CloudInstall) {
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    const auto v1 = librarytest::download({{"SKILL.md", kSkillMd}, {"notes.md", "cloud notes\n"}});
    Scenario s{.command = "install_cloud_skill_to_library",
               .args = install_args(v1, Json::array({"claude-code:" + (h_ / ".claude").string()}))};
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM library_skills") != 1) return "the skill is not in the library";
        if (!stdfs::exists(claude_ / "demo" / "SKILL.md")) return "the agent has no skill";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(CrashConsistency, CloudManagedUpdate) {
    const auto v1 = librarytest::download({{"SKILL.md", kSkillMd}, {"notes.md", "version one\n"}});
    // The versions differ in notes.md alone, so that file shows which version a folder holds.
    const auto v2 = librarytest::download({{"SKILL.md", kSkillMd}, {"notes.md", "version two\n"}});
    std::string id;
    ASSERT_TRUE(harness.prepare([&](desktop::HeadlessHost& host) {
        return CrashHarness::call(host, "install_cloud_skill_to_library",
                                  install_args(v1, Json::array({"claude-code:" + (h_ / ".claude").string()})))
            .ok;
    }));
    {
        auto c = harness.database();
        // The connection lives in its own block and is closed before the scenario runs.
        id = c.query_value<std::string>("SELECT id FROM library_skills").value_or("");
    }
    Scenario s{.command = "update_managed_cloud_skill",
               .args = Json{{"ownerUserId", "u1"},
                            {"librarySkillId", id},
                            {"manifest", librarytest::download_manifest_json(v2)},
                            {"files", librarytest::download_files_json(v2)},
                            {"cloudVersionId", "v2"}}};
    // The first version's notes leave the library folder once the update is committed; its
    // snapshot keeps them.
    s.may_be_gone = [](db::Connection& c, const std::string& rel) {
        // base_version in the attribution row marks the commit. Before it reads v2, a missing
        // notes.md of the first version is a fault; a lost row reads as an empty string and
        // excuses nothing.
        return rel.ends_with("notes.md") &&
               c.query_value<std::string>("SELECT base_version FROM library_skill_attributions").value_or("") == "v2";
    };
    s.finished = [](db::Connection& c) -> std::string {
        if (c.query_value<std::string>("SELECT base_version FROM library_skill_attributions").value_or("") != "v2")
            return "the update is not recorded";
        // The update must act on the existing rows: still one skill and one deployment, neither
        // dropped nor doubled by the repeated command.
        if (count(c, "SELECT COUNT(*) FROM library_skills") != 1) return "the library lost the skill";
        if (count(c, "SELECT COUNT(*) FROM skill_deployments") != 1) return "the deployment is gone";
        return {};
    };
    expect_whole(harness.run(s));
}

// A confirmed re-install over edits made in the library folder: the edit stays in the folder
// until the install commits, and then in the folder's download snapshot.
TEST_F(CrashConsistency, CloudReinstallOverLocalEdits) {
    const auto v1 = librarytest::download({{"SKILL.md", kSkillMd}, {"notes.md", "version one\n"}});
    const auto v2 = librarytest::download({{"SKILL.md", kSkillMd}, {"notes.md", "version two\n"}});
    const auto claude = Json::array({"claude-code:" + (h_ / ".claude").string()});
    ASSERT_TRUE(harness.prepare([&](desktop::HeadlessHost& host) {
        if (!CrashHarness::call(host, "install_cloud_skill_to_library", install_args(v1, claude)).ok) return false;
        // Written after the install, inside the library folder itself, so the folder differs from
        // the version that was downloaded.
        put(space("ws1") / "demo" / "notes.md", "my own edit\n");
        return true;
    }));
    auto args = install_args(v2, claude);
    args["cloudVersionId"] = "v2";
    // The install meets local edits here, so the arguments carry the confirmation. They also
    // differ from the first install in the version id, which the finished check reads back.
    args["confirmOverwrite"] = true;
    Scenario s{.command = "install_cloud_skill_to_library", .args = args};
    // Reads the edit through the path stored in the row. A missing row gives false, and a missing
    // file leaves the stream empty, which does not match either, so a snapshot counts only when it
    // holds the edit's exact bytes.
    const auto snapshot_holds_edit = [](db::Connection& c) {
        auto snapshot = c.query_value<std::string>("SELECT snapshot_path FROM local_download_snapshots");
        if (!snapshot) return false;
        std::ifstream in(stdfs::path(*snapshot) / "notes.md");
        return std::string(std::istreambuf_iterator<char>(in), {}) == "my own edit\n";
    };
    s.may_be_gone = [&](db::Connection& c, const std::string& rel) {
        // The condition asks for the saved copy itself and not for a version number: the edit may
        // leave the folder from the moment it can be read in the snapshot.
        return rel.ends_with("notes.md") && snapshot_holds_edit(c);
    };
    s.finished = [&](db::Connection& c) -> std::string {
        if (c.query_value<std::string>("SELECT base_version FROM library_skill_attributions").value_or("") != "v2")
            return "the install is not recorded";
        // Even a completed install has to keep the edit, so this check repeats after the end what
        // may_be_gone asks during the run.
        if (!snapshot_holds_edit(c)) return "the edit is not in the snapshot";
        if (count(c, "SELECT COUNT(*) FROM skill_deployments") != 1) return "the deployment is gone";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

// Begins with an installed cloud skill that is deployed to claude, then detaches it. A space copy
// whose row is still there has to keep its files at every stop.
TEST_F(CrashConsistency, DetachFromTheSpace) {
    const auto v1 = librarytest::download({{"SKILL.md", kSkillMd}, {"notes.md", "cloud notes\n"}});
    ASSERT_TRUE(harness.prepare([&](desktop::HeadlessHost& host) {
        return CrashHarness::call(host, "install_cloud_skill_to_library",
                                  install_args(v1, Json::array({"claude-code:" + (h_ / ".claude").string()})))
            .ok;
    }));
    auto prepared = harness.database();
    const auto id = prepared.query_value<std::string>("SELECT id FROM library_skills").value_or("");
    Scenario s{.command = "detach_space_skill_locally", .args = Json{{"ownerUserId", "u1"}, {"librarySkillId", id}}};
    // The space copy goes with its row, and only with it.
    s.may_be_gone = [](db::Connection& c, const std::string& rel) {
        return rel.starts_with(".agents/") && count(c, "SELECT COUNT(*) FROM library_skills") == 0;
    };
    s.finished = [](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM library_skills") != 0) return "the space copy is still recorded";
        return {};
    };
    expect_whole(harness.run(s));
}

// A fork leaves the first skill alone, so no loss is excused here.
TEST_F(CrashConsistency, ForkIntoAnotherSpace) {
    const auto id = prepare_ingested();
    Scenario s{.command = "fork_library_skill_to_space", .args = Json{{"librarySkillId", id}, {"workspaceId", "ws2"}}};
    s.finished = [](db::Connection& c) -> std::string {
        // Looks for at least one skill below the second space and does not fix its folder name or
        // the number of forks. The failed-query value -1 is below 1 too and is reported.
        if (count(c, "SELECT COUNT(*) FROM library_skills WHERE rel_path LIKE '.spaces/ws2/%'") < 1)
            return "no fork in the second space";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(CrashConsistency, SaveExportedFileReplacesWholeOrNotAtAll) {
    const auto target = h_ / "export.json";
    // The old export exists beforehand, since replacing a file has a state that a first write
    // lacks: a moment where the old content could be lost and the new one not yet whole.
    put(target, "old export\n");
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    const std::string fresh = "new export\n";
    // The bytes travel as a JSON array of numbers: "new export\n" becomes 11 of them, beginning
    // with 110, 101, 119 for n, e, w.
    Scenario s{.command = "save_exported_file",
               .args = Json{{"path", target.string()}, {"bytes", std::vector<int>(fresh.begin(), fresh.end())}}};
    // target is captured by value, and this lambda is copied into the two callbacks, so they do
    // not depend on local variables.
    const auto content = [target] {
        std::ifstream in(target, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The old bytes give way to the new ones in one step, never to a part of them.
    s.may_be_gone = [content, fresh](db::Connection&, const std::string& rel) {
        // The old content may be gone only when the file equals the new one completely. An empty
        // file or "new exp" matches neither text and stays a fault.
        return rel == "export.json" && content() == fresh;
    };
    s.finished = [this, content, fresh](db::Connection&) -> std::string {
        if (content() != fresh) return "the file does not hold the new export";
        // Any other name containing export.json, for example export.json.tmp, counts as a
        // leftover, so the check does not have to know how a temporary file is named.
        for (const auto& entry : stdfs::directory_iterator(h_))
            if (entry.path().filename().string().find("export.json") != std::string::npos &&
                entry.path().filename() != "export.json")
                return "a temporary file stayed: " + entry.path().string();
        return {};
    };
    expect_whole(harness.run(s));
}

// Stores the first token during preparation, so that the killed command is a replacement. The
// token is checked through the program's own load command and not by reading files, hence a probe
// in place of a finished check.
TEST_F(CrashConsistency, RefreshTokenIsTheOldOrTheNewOne) {
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost& host) {
        return CrashHarness::call(host, "store_refresh_token", Json{{"token", "old-token"}}).ok;
    }));
    Scenario s{.command = "store_refresh_token", .args = Json{{"token", "new-token"}}};
    s.probe = [](desktop::HeadlessHost& host, bool rerun) {
        const auto loaded = CrashHarness::call(host, "load_refresh_token", Json::object());
        if (!loaded.ok) return false;
        // The reply is JSON, so the quotes are part of the compared text. After a stop either
        // token will do; once the command was run again, just the new one does. A null reply, a
        // token lost altogether, matches neither.
        if (rerun) return loaded.json == R"("new-token")";
        return loaded.json == R"("old-token")" || loaded.json == R"("new-token")";
    };
    expect_whole(harness.run(s));
}

TEST_F(CrashConsistency, PullProjectEditsIntoTheLibrary) {
    const auto project = h_ / "project";
    stdfs::create_directories(project);
    const auto copy = project / ".agents" / "skills" / "demo";
    const std::string edited = "---\nname: demo-skill\ndescription: A demo skill\n---\nedited in the project\n";
    std::string original_hash;
    const auto id = prepare_ingested([&](desktop::HeadlessHost& host, const std::string& skill) {
        auto deployed = CrashHarness::call(
            host, "add_library_skill_deployment",
            Json{{"librarySkillId", skill}, {"targetInstanceIds", Json::array()}, {"targetProjectRoots", {project}}});
        // The copy is checked before it is edited, because put creates missing folders itself and
        // would hide a deployment that never made one.
        if (!deployed.ok || !stdfs::exists(copy / "SKILL.md")) return false;
        put(copy / "SKILL.md", edited);
        return true;
    });
    {
        auto c = harness.database();
        // The hash of the library's content before the pull. A different value in the row later is
        // the sign that the pull was committed.
        original_hash = c.query_value<std::string>("SELECT content_hash FROM library_skills").value_or("");
    }
    Scenario s{.command = "pull_project_deployment",
               .args = Json{{"librarySkillId", id}, {"projectRoot", project.string()}}};
    // The library's first SKILL.md gives way to the project's once the pull is committed.
    s.may_be_gone = [original_hash](db::Connection& c, const std::string& rel) {
        // Three conditions narrow the permission: inside the library, a file named SKILL.md, and a
        // row whose hash has changed. The project's own copy, under project/, is not covered and
        // has to survive.
        return rel.starts_with(".agents/") && rel.ends_with("SKILL.md") &&
               c.query_value<std::string>("SELECT content_hash FROM library_skills").value_or("") != original_hash;
    };
    s.finished = [this, edited](db::Connection&) -> std::string {
        std::ifstream in(h_ / ".agents" / "skills" / ".spaces" / "ws1" / "demo" / "SKILL.md", std::ios::binary);
        const std::string now(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
        // Compares the whole text, so a library file that was written in part is not taken for the
        // edit.
        if (now != edited) return "the library does not hold the project's edit";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

// A file that is missing or cannot be opened gives an empty string rather than an error. The
// callers compare with text that is not empty, so an absent file simply fails their check.
std::string read_all(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{}};
}

// Starting states for the commands between the library and a project. The skill is first ingested
// and deployed as a copy into the project; then the library's side, the project's side or both are
// edited, so that a command meets a known difference.
class ProjectCrash : public CrashConsistency {
protected:
    // The demo skill in the library, copied into a project; `edit` then changes the prepared home.
    std::string prepare_project(const std::function<void()>& edit) {
        stdfs::create_directories(project_);
        const auto id = prepare_ingested([&](desktop::HeadlessHost& host, const std::string& skill) {
            auto deployed = CrashHarness::call(host, "add_library_skill_deployment",
                                               Json{{"librarySkillId", skill},
                                                    {"targetInstanceIds", Json::array()},
                                                    {"targetProjectRoots", {project_}}});
            // As edit may write into the copy and put makes missing folders, the deployment has to
            // be proven before edit runs.
            if (!deployed.ok || !stdfs::exists(copy_ / "SKILL.md")) return false;
            edit();
            return true;
        });
        return id;
    }

    // Both the library's folder and the project's copy edited since the copy was made.
    std::string prepare_diverged() {
        // The edits come after the deployment, so neither side still equals the content that was
        // copied. With one edit alone there would be a plain push or pull and no divergence.
        return prepare_project([this] {
            put(library_skill_md(), in_library_);
            put(copy_ / "SKILL.md", in_project_);
        });
    }

    stdfs::path library_skill_md() const { return h_ / ".agents" / "skills" / ".spaces" / "ws1" / "demo" / "SKILL.md"; }

    // Built from home.home() and not from h_, which gets its value in SetUp, after the members are
    // constructed. copy_ in turn uses project_, so these two have to stay in this order.
    stdfs::path project_ = stdfs::weakly_canonical(home.home()) / "project";
    stdfs::path copy_ = project_ / ".agents" / "skills" / "demo";
    // The two edits share their front matter and differ in the last line, so both remain the same
    // skill by name and a full comparison tells which side a file came from.
    const std::string in_library_ = "---\nname: demo-skill\ndescription: A demo skill\n---\nedited in the library\n";
    const std::string in_project_ = "---\nname: demo-skill\ndescription: A demo skill\n---\nedited in the project\n";
};

TEST_F(ProjectCrash, PushLibraryEditsToTheProject) {
    // Only the library is edited, so the project's copy is still as it was deployed and a push has
    // nothing of the user's to overwrite.
    const auto id = prepare_project([this] { put(library_skill_md(), in_library_); });
    Scenario s{.command = "push_project_deployment",
               .args = Json{{"librarySkillId", id}, {"projectRoot", project_.string()}}};
    // The project's untouched copy gives way to the library's content, which the push asked for.
    s.may_be_gone = [this](db::Connection&, const std::string& rel) {
        // The old text may be missing when the copy holds the complete new one. An empty or partly
        // written SKILL.md is different from in_library_ and is not excused.
        return rel == "project/.agents/skills/demo/SKILL.md" && read_all(copy_ / "SKILL.md") == in_library_;
    };
    s.finished = [this](db::Connection&) -> std::string {
        if (read_all(copy_ / "SKILL.md") != in_library_) return "the project does not hold the library's edit";
        return {};
    };
    expect_whole(harness.run(s));
}

// No may_be_gone is set: with this choice neither edit may be lost at any stop, whichever file it
// is in at that moment.
TEST_F(ProjectCrash, KeepBothSidesOfADivergence) {
    const auto id = prepare_diverged();
    Scenario s{.command = "resolve_project_divergence",
               .args = Json{{"librarySkillId", id}, {"projectRoot", project_.string()}, {"action", "keep_both"}}};
    // Both edits stay: the library's in the project copy, the project's in the project's kept folder.
    s.finished = [this](db::Connection&) -> std::string {
        if (read_all(copy_ / "SKILL.md") != in_library_) return "the project does not hold the library's edit";
        // With an error code, a kept folder that does not exist yields no entries instead of
        // throwing, and the test ends with the message below.
        std::error_code missing;
        // The folder's name under kept is left open; what counts is an entry whose SKILL.md has
        // the project's exact text.
        for (const auto& entry : stdfs::directory_iterator(project_ / ".agents" / "kept", missing))
            if (read_all(entry.path() / "SKILL.md") == in_project_) return {};
        return "the project's edit was not kept in .agents/kept";
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

// Starting states where the recorded deployment and the disk disagree. The ingest turns the codex
// place into a link, then `change` alters that place directly, without the program, so the row
// still describes a link that is no longer there or leads elsewhere.
class LinkCrash : public CrashConsistency {
protected:
    // The demo skill in the library, its codex place a link; `change` then alters that place.
    std::pair<std::string, std::string> prepare_place(const std::function<void()>& change) {
        const auto id = prepare_ingested([&](desktop::HeadlessHost&, const std::string&) {
            change();
            return true;
        });
        // The deployment is found by its path in the database. `change` touches the disk alone, so
        // the row can still be looked up after the link is gone.
        return {id, deployment_in(codex_.string())};
    }
    // The codex place's link replaced by a folder of the user's holding MINE.md.
    std::pair<std::string, std::string> prepare_replaced_place() {
        return prepare_place([this] {
            // remove deletes the link itself and not what it leads to. It has to come first: with
            // the link in place, put would write through it and change the library's folder.
            stdfs::remove(codex_ / "demo");
            put(codex_ / "demo" / "SKILL.md", kSkillMd);
            put(codex_ / "demo" / "MINE.md", "written over the link\n");
        });
    }
};

TEST_F(LinkCrash, UseTheLibraryOverAFolderThatReplacedTheLink) {
    const auto [id, deployment] = prepare_replaced_place();
    Scenario s{.command = "resolve_library_link_replaced",
               .args = Json{{"librarySkillId", id}, {"deploymentId", deployment}, {"action", "use_library"}}};
    // The folder standing at the place goes, as asked, once the link is recorded; a start after a
    // stop before that puts the folder back in place of the link.
    s.may_be_gone = [this](db::Connection&, const std::string& rel) {
        // MINE.md exists solely in the user's folder, so its absence shows that the folder is
        // gone. This is accepted when a link stands at the place; a place left empty between the
        // two is a fault.
        return rel == ".codex/skills/demo/MINE.md" && stdfs::is_symlink(codex_ / "demo");
    };
    s.finished = [this](db::Connection&) -> std::string {
        if (!stdfs::is_symlink(codex_ / "demo")) return "the place is not a link again";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(LinkCrash, RepairALinkThatPointsElsewhere) {
    const auto [id, deployment] = prepare_place([this] {
        put(h_ / "elsewhere" / "SKILL.md", "somewhere else\n");
        // The right link is removed before the wrong one is made, as a link cannot be created at a
        // name that is taken.
        stdfs::remove(codex_ / "demo");
        stdfs::create_directory_symlink(h_ / "elsewhere", codex_ / "demo");
    });
    // The place holds something other than the recorded link, so the arguments confirm that it may
    // be replaced.
    Scenario s{.command = "repair_library_skill_deployment",
               .args = Json{{"librarySkillId", id}, {"deploymentId", deployment}, {"confirmReplace", true}}};
    s.finished = [this](db::Connection&) -> std::string {
        if (!stdfs::exists(codex_ / "demo" / "SKILL.md") || stdfs::exists(codex_ / "demo" / "OTHER.md"))
            return "the link does not lead to the library";
        // Both targets have a SKILL.md, so its existence proves little; the content does. The
        // wrong folder's file reads "somewhere else" while the library's equals kSkillMd.
        if (read_all(codex_ / "demo" / "SKILL.md") != kSkillMd) return "the link does not lead to the library";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

TEST_F(CrashConsistency, RehomeDeploymentsToAnotherSkill) {
    // A second skill with another name and text, so that reading through a link shows which of the
    // two it leads to.
    put(claude_ / "other" / "SKILL.md", "---\nname: other-skill\ndescription: Another skill\n---\n# Other\n");
    (void)prepare_ingested([&](desktop::HeadlessHost& host, const std::string&) {
        return CrashHarness::call(host, "ingest_skill_into_library",
                                  Json{{"paths", {(claude_ / "other").string()}}, {"workspaceId", "ws1"}})
            .ok;
    });
    auto prepared = harness.database();
    // rel_path ends with the folder name, as in .spaces/ws1/demo, so a suffix finds each skill.
    // Both ids are checked for being empty, since the command needs two real skills.
    const auto source =
        prepared.query_value<std::string>("SELECT id FROM library_skills WHERE rel_path LIKE '%/demo'").value_or("");
    const auto target =
        prepared.query_value<std::string>("SELECT id FROM library_skills WHERE rel_path LIKE '%/other'").value_or("");
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(target.empty());
    Scenario s{
        .command = "rehome_library_skill_deployments",
        .args = Json{{"sourceLibrarySkillId", source}, {"targetLibrarySkillId", target}, {"ownerUserId", nullptr}}};
    s.finished = [this, target](db::Connection& c) -> std::string {
        // Two rows are expected at the target: the one it got from its own ingest out of claude
        // and the one moved over from demo.
        if (count(c, "SELECT COUNT(*) FROM skill_deployments WHERE library_skill_id = '" + target + "'") != 2)
            return "the deployment did not move to the other skill";
        // The place keeps its name, codex's demo, while its content is now the other skill's. The
        // row and the link have to agree for both checks to hold.
        if (read_all(codex_ / "demo" / "SKILL.md").find("other-skill") == std::string::npos)
            return "the place does not lead to the other skill";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

// The skill moves from ws1 to ws2 with a link in codex leading to it. The folder, the row and the
// link all have to change, and a stop between them could leave a link to the old place.
TEST_F(CrashConsistency, RelocateIntoAnotherSpace) {
    const auto id = prepare_ingested();
    Scenario s{.command = "relocate_library_skill_to_space",
               .args = Json{{"librarySkillId", id}, {"workspaceId", "ws2"}}};
    s.finished = [this](db::Connection& c) -> std::string {
        // The exact new path has to appear once; a skill that was copied and then recorded again
        // would give 2.
        if (count(c, "SELECT COUNT(*) FROM library_skills WHERE rel_path = '.spaces/ws2/demo'") != 1)
            return "the skill is not recorded in the second space";
        // Read through the agent's place, so a link which still leads to the old folder shows as
        // an empty text and fails.
        if (read_all(codex_ / "demo" / "SKILL.md") != kSkillMd) return "the agent's place lost the skill";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

TEST_F(CrashConsistency, MigrateAFlatSkillIntoItsSpace) {
    const auto v1 = librarytest::download({{"SKILL.md", kSkillMd}, {"notes.md", "cloud notes\n"}});
    ASSERT_TRUE(harness.prepare([&](desktop::HeadlessHost& host) {
        return CrashHarness::call(host, "install_cloud_skill_to_library",
                                  install_args(v1, Json::array({"claude-code:" + (h_ / ".claude").string()})))
            .ok;
    }));
    // The skill as an older build kept it: flat in the library, the agent's link leading there.
    const auto library = h_ / ".agents" / "skills";
    // The folder, its row and the agent's link are changed together by hand. If one of them were
    // left out, the next start would meet a home that contradicts itself instead of an old layout.
    stdfs::rename(library / ".spaces" / "ws1" / "demo", library / "demo");
    ASSERT_TRUE(harness.database().execute_batch("UPDATE library_skills SET rel_path = 'demo'"));
    stdfs::remove(claude_ / "demo");
    // The link is made anew because a link stores the path it leads to, and the former one still
    // names the folder inside the space.
    stdfs::create_directory_symlink(library / "demo", claude_ / "demo");
    // The host is started on the flat layout before the scenario, so that the command begins from
    // what a start makes of it.
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    Scenario s{.command = "migrate_library_entities_to_spaces", .args = Json{{"ownerUserId", "u1"}}};
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM library_skills WHERE rel_path = '.spaces/ws1/demo'") != 1)
            return "the skill is not in its space";
        // notes.md comes from the download and is read through claude's link, which proves that
        // the link was moved along with the folder.
        if (read_all(claude_ / "demo" / "notes.md") != "cloud notes\n") return "the agent's place lost the skill";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

// The target list of agents is empty, so the project is the sole target. It is an empty folder,
// nothing there has to give way, and therefore no loss is excused.
TEST_F(CrashConsistency, DeployIntoAProject) {
    const auto id = prepare_ingested();
    const auto project = h_ / "project";
    stdfs::create_directories(project);
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    Scenario s{.command = "add_library_skill_deployment",
               .args = Json{{"librarySkillId", id},
                            {"targetInstanceIds", Json::array()},
                            {"targetProjectRoots", {project.string()}}}};
    s.finished = [project](db::Connection&) -> std::string {
        // A whole comparison, since a copy stopped halfway can leave a SKILL.md that exists but is
        // short.
        if (read_all(project / ".agents" / "skills" / "demo" / "SKILL.md") != kSkillMd)
            return "the project has no copy";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

TEST_F(CrashConsistency, UninstallAScannedSkill) {
    const auto demo = (codex_ / "demo").string();
    // The skill is not in the library here. It is recorded as a path of the last scan, and the
    // same path is then given to the uninstall command, with codex's skills folder as the custom
    // root.
    ASSERT_TRUE(harness.prepare([&](desktop::HeadlessHost& host) {
        return CrashHarness::call(host, "save_skill_scan_state",
                                  Json{{"firstSeen", Json::object()}, {"lastScanPaths", {demo}}})
            .ok;
    }));
    Scenario s{.command = "uninstall_skills", .args = Json{{"paths", {demo}}, {"customRoots", {codex_.string()}}}};
    // The folder goes whole or stays whole: none of its files may be missing while its place stands.
    s.may_be_gone = [this](db::Connection&, const std::string& rel) {
        // The permission depends on the place and not on a row: if demo still exists in any form,
        // as a folder or as a link, each of its files has to be there.
        return rel.starts_with(".codex/skills/demo/") && !stdfs::exists(stdfs::symlink_status(codex_ / "demo"));
    };
    s.finished = [this](db::Connection&) -> std::string {
        if (stdfs::exists(stdfs::symlink_status(codex_ / "demo"))) return "the skill folder is still there";
        // The uninstall may take the skill's folder but has to leave the parent, where the agent
        // keeps its other skills.
        if (!stdfs::is_directory(codex_)) return "the agent's skill folder went with it";
        return {};
    };
    expect_whole(harness.run(s));
}

// Builds the case of a deployment that is wanted but absent: the intent row is made out of the
// real deployment, and afterwards the deployment's row and link are removed. The command has to
// bring both back and close the intent.
TEST_F(CrashConsistency, ReconcileRestoresAWishedDeployment) {
    const auto v1 = librarytest::download({{"SKILL.md", kSkillMd}, {"notes.md", "cloud notes\n"}});
    ASSERT_TRUE(harness.prepare([&](desktop::HeadlessHost& host) {
        return CrashHarness::call(host, "install_cloud_skill_to_library",
                                  install_args(v1, Json::array({"claude-code:" + (h_ / ".claude").string()})))
            .ok;
    }));
    // The account's wish stands while the deployment itself is gone from this device.
    const auto device = orvane_lib::paths::load_device_key(harness.app_data());
    ASSERT_TRUE(device.has_value());
    {
        auto c = harness.database();
        // The intent copies its values from the deployment row, so the insert comes before the
        // delete; in the opposite order the SELECT would find no row and insert nothing.
        ASSERT_TRUE(
            c.execute("INSERT INTO deployment_intents (device_key, owner_user_id, target_path, "
                      "library_skill_id, agent_instance_id, tool_type, mode) "
                      "SELECT ?1, 'u1', target_path, library_skill_id, agent_instance_id, tool_type, mode "
                      "FROM skill_deployments",
                      *device));
        ASSERT_TRUE(c.execute_batch("DELETE FROM skill_deployments"));
    }
    stdfs::remove(claude_ / "demo");
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    Scenario s{.command = "reconcile_deployment_intents", .args = Json{{"ownerUserId", "u1"}}};
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM skill_deployments") != 1) return "the deployment is not restored";
        // An intent is an open wish, so none may be left once the deployment is recorded again.
        // Without this check a later run could act on a wish that was already met.
        if (count(c, "SELECT COUNT(*) FROM deployment_intents") != 0) return "the wish is still open";
        if (read_all(claude_ / "demo" / "notes.md") != "cloud notes\n") return "the agent has no skill";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

// Files in `folder` and below whose name `matches`.
std::vector<std::string> files_named(const stdfs::path& folder,
                                     const std::function<bool(const std::string&)>& matches) {
    std::vector<std::string> out;
    // The error code keeps a missing folder from throwing: the iterator then equals the end at
    // once and the list is empty, which the callers read as no leftovers.
    std::error_code ec;
    // The loop advances by hand because the ++ of a range loop throws on an error, while increment
    // reports it in ec.
    for (auto it = stdfs::recursive_directory_iterator(folder, ec); it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (matches(it->path().filename().string())) out.push_back(it->path().string());
    }
    return out;
}

TEST_F(CrashConsistency, MediaCacheHoldsTheWholeBytesOrNothing) {
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    const Json reference{{"reference", "blob:039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81"}};
    Scenario s{.command = "write_cloud_media_cache",
               .args = Json{{"reference", reference["reference"]}, {"bytes", {1, 2, 3}}}};
    s.probe = [reference](desktop::HeadlessHost& host, bool rerun) {
        const auto read = CrashHarness::call(host, "read_cloud_media_cache", reference);
        if (!read.ok) return false;
        // Three cases are told apart: the whole bytes pass at any time, null passes after a stop
        // but not after the repeated command, and a part such as [1,2] does not pass at all.
        return read.json == "[1,2,3]" || (!rerun && read.json == "null");
    };
    s.finished = [this](db::Connection&) -> std::string {
        // Searched below the whole cache folder, so the check does not depend on where in it a
        // temporary file is written.
        const auto left = files_named(harness.app_data() / "media-cache",
                                      [](const std::string& name) { return name.ends_with(".tmp"); });
        return left.empty() ? std::string() : "a temporary file stayed: " + left.front();
    };
    expect_whole(harness.run(s));
}

// The index is a file beside the database, so it is judged on its own: at each probe it is absent
// or complete, and after the command it has to exist, with no temporary file next to it.
TEST_F(CrashConsistency, IdentityIndexFileIsTheOldOrTheNewOne) {
    const auto v1 = librarytest::download({{"SKILL.md", kSkillMd}, {"notes.md", "cloud notes\n"}});
    ASSERT_TRUE(harness.prepare([&](desktop::HeadlessHost& host) {
        return CrashHarness::call(host, "install_cloud_skill_to_library",
                                  install_args(v1, Json::array({"claude-code:" + (h_ / ".claude").string()})))
            .ok;
    }));
    const auto index = h_ / ".agents" / "skills" / ".orvane-index" / "claims";
    const auto file = index / "ws1" / "demo.json";
    // Whatever stands at the index file's name is a whole file naming the account's claim.
    const auto whole = [file] {
        // An absent file is accepted here, as a stop may come before the index is written at all.
        // The finished check asks for its existence separately.
        if (!stdfs::exists(file)) return true;
        // The last argument turns exceptions off: broken JSON, such as a file cut in the middle,
        // comes back as a discarded value. An empty file is discarded too.
        const auto parsed = Json::parse(read_all(file), nullptr, false);
        return !parsed.is_discarded() && read_all(file).find("u1") != std::string::npos;
    };
    Scenario s{.command = "refresh_library_identity_index", .args = Json{{"ownerUserId", "u1"}}};
    s.probe = [whole](desktop::HeadlessHost&, bool) { return whole(); };
    s.finished = [index, file, whole](db::Connection&) -> std::string {
        if (!stdfs::exists(file) || !whole()) return "the index does not hold the claim";
        // The search starts at the claims folder and not at ws1, so a temporary file at either
        // level is found.
        const auto left = files_named(index, [](const std::string& name) { return name.starts_with("tmp-"); });
        return left.empty() ? std::string() : "a temporary file stayed: " + left.front();
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

TEST_F(CrashConsistency, ScanAdoptsALinkIntoAnotherStore) {
    const auto store = h_ / ".skills-manager" / "skills" / "demo";
    // The skill's files are in a folder of another store and codex has a link to it. The scan is
    // expected to take the skill into the library without the agent losing sight of it.
    put(store / "SKILL.md", kSkillMd);
    put(store / "notes.md", "from the other store\n");
    // SetUp put a real demo folder here; it has to go entirely before a link can take its name.
    stdfs::remove_all(codex_ / "demo");
    stdfs::create_directory_symlink(store, codex_ / "demo");
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    Scenario s{.command = "scan_agents", .args = Json{{"sources", nullptr}}};
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM library_skills") != 1) return "the skill is not in the library";
        // One row each for the skill and the link: a scan repeated after a stop has to recognise
        // what the stopped one had already recorded.
        if (count(c, "SELECT COUNT(*) FROM skill_deployments") != 1) return "the link is not recorded";
        // notes.md was put in the other store alone, so reading it through codex shows that the
        // place still leads to this skill, wherever its files are now.
        if (read_all(codex_ / "demo" / "notes.md") != "from the other store\n") return "the agent lost the skill";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

TEST_F(ProjectCrash, KeepTheProjectSideOfADivergence) {
    // Both sides are edited, so the choice has something to lose on each of them, and the test can
    // see which text survived.
    const auto id = prepare_diverged();
    Scenario s{.command = "resolve_project_divergence",
               .args = Json{{"librarySkillId", id}, {"projectRoot", project_.string()}, {"action", "keep_target"}}};
    // The library's edit gives way to the project's, as chosen, once the library holds it; its
    // snapshot keeps the library's side.
    s.may_be_gone = [this](db::Connection&, const std::string& rel) {
        // The excuse covers the library's SKILL.md alone, and it counts from the moment that file
        // equals the project's whole text. The project's copy is not covered, so it has to stay
        // readable throughout.
        return rel.starts_with(".agents/") && rel.ends_with("SKILL.md") && read_all(library_skill_md()) == in_project_;
    };
    s.finished = [this](db::Connection&) -> std::string {
        if (read_all(library_skill_md()) != in_project_) return "the library does not hold the project's edit";
        // The chosen side has to be intact as well: the command brings the edit into the library
        // and must not take it away from the project.
        if (read_all(copy_ / "SKILL.md") != in_project_) return "the project lost its edit";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(ProjectCrash, UseTheLibrarySideOfADivergence) {
    // The opposite choice to keep_target, from the same starting state; here the project's text is
    // the one to go.
    const auto id = prepare_diverged();
    Scenario s{.command = "resolve_project_divergence",
               .args = Json{{"librarySkillId", id}, {"projectRoot", project_.string()}, {"action", "use_library"}}};
    // The project's edit is dropped on the user's word, and only once the journal holds that word
    // as done; until then it stays, at its place or put back there.
    s.may_be_gone = [](db::Connection& c, const std::string& rel) {
        // The file's content would not do as a condition: the new text at the place does not say
        // whether the operation is closed. The journal row does, and a count of one means that it
        // was completed once.
        return rel == "project/.agents/skills/demo/SKILL.md" &&
               count(c,
                     "SELECT COUNT(*) FROM library_operations WHERE operation_type = 'library_project_overwrite' "
                     "AND status = 'completed'") == 1;
    };
    s.finished = [this](db::Connection&) -> std::string {
        // Both files must end with the library's edit, the project's because it was replaced and
        // the library's because it was the source.
        if (read_all(copy_ / "SKILL.md") != in_library_) return "the project does not hold the library's edit";
        if (read_all(library_skill_md()) != in_library_) return "the library lost its edit";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(LinkCrash, KeepBothTheLinkAndTheFolderThatReplacedIt) {
    const auto [id, deployment] = prepare_replaced_place();
    // The folder that stood at the place, kept aside beside it under its hidden name.
    const auto kept_aside = [this] {
        std::vector<stdfs::path> out;
        // The list counts only folders which have the hidden prefix and also hold the user's exact
        // MINE.md, so an empty or half-moved folder is not taken for the kept one.
        for (const auto& entry : stdfs::directory_iterator(codex_))
            if (entry.path().filename().string().starts_with(".orvane-link-replaced-") &&
                read_all(entry.path() / "MINE.md") == "written over the link\n")
                out.push_back(entry.path());
        return out;
    };
    Scenario s{.command = "resolve_library_link_replaced",
               .args = Json{{"librarySkillId", id}, {"deploymentId", deployment}, {"action", "keep_both"}}};
    // The user's folder moves aside whole, and stays there once the link is back.
    s.may_be_gone = [kept_aside](db::Connection&, const std::string& rel) {
        // Missing from its place is fine when exactly one complete folder stands aside. None would
        // be a loss, and two would mean that it was moved or copied twice.
        return rel == ".codex/skills/demo/MINE.md" && kept_aside().size() == 1;
    };
    s.kept = [this](const std::string& entry) {
        // This command leaves a hidden entry on purpose. The exception is narrow: directly in
        // codex's skills folder and with this prefix, so other hidden entries still count as
        // leftovers.
        return stdfs::path(entry).parent_path() == codex_ &&
               stdfs::path(entry).filename().string().starts_with(".orvane-link-replaced-");
    };
    s.finished = [this, kept_aside](db::Connection& c) -> std::string {
        if (!stdfs::is_symlink(codex_ / "demo")) return "the place is not a link again";
        // Beyond the link on disk, the row's health has to say ok again, since the place had been
        // altered behind the program's back.
        if (count(c, "SELECT COUNT(*) FROM skill_deployments WHERE health_status = 'ok'") != 1)
            return "the link is not ok";
        if (kept_aside().size() != 1) return "the user's folder is not kept exactly once";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(ProjectCrash, RemoveTheProjectCopy) {
    // No edit is made, so the project's copy is unchanged when it is removed.
    const auto id = prepare_project([] {});
    Scenario s{.command = "remove_deployment",
               .args = Json{{"librarySkillId", id}, {"deploymentId", deployment_in(project_.string())}}};
    // The copy goes with its row, and only with it.
    s.may_be_gone = [](db::Connection& c, const std::string& rel) {
        // The preparation leaves two rows, the codex link and the project copy. One row left is
        // thus the sign that the copy's row has gone; with two rows the copy's files must all be
        // there.
        return rel.starts_with("project/.agents/") && count(c, "SELECT COUNT(*) FROM skill_deployments") == 1;
    };
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM skill_deployments") != 1) return "the copy is still recorded";
        // symlink_status makes sure that nothing is left under the name, not even a link without a
        // target.
        if (stdfs::exists(stdfs::symlink_status(copy_))) return "the project copy is still there";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(ProjectCrash, RemoveFromLibraryWithAProjectCopy) {
    // The library skill now has two deployments, the codex link and the project copy, and removing
    // the skill has to deal with both.
    const auto id = prepare_project([] {});
    Scenario s{.command = "remove_from_library", .args = Json{{"librarySkillId", id}}};
    // The library's files and the copy it deployed go with the row, and only with it.
    s.may_be_gone = [](db::Connection& c, const std::string& rel) {
        // Both groups of files depend on the same row. While the skill is recorded, neither the
        // library's files nor the project's copy may be missing, which rules out a stop that
        // leaves one group deleted and the skill still listed.
        return (rel.starts_with(".agents/") || rel.starts_with("project/.agents/")) &&
               count(c, "SELECT COUNT(*) FROM library_skills") == 0;
    };
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM library_skills") != 0) return "the skill is still in the library";
        if (stdfs::exists(stdfs::symlink_status(copy_))) return "the project copy is still there";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(LinkCrash, KeepTheFolderThatReplacedTheLink) {
    // The same start as for use_library and keep_both; with keep_target the folder stays and the
    // deployment goes. Nothing may be lost, so the scenario names no exception.
    const auto [id, deployment] = prepare_replaced_place();
    Scenario s{.command = "resolve_library_link_replaced",
               .args = Json{{"librarySkillId", id}, {"deploymentId", deployment}, {"action", "keep_target"}}};
    s.finished = [this](db::Connection& c) -> std::string {
        // The codex link was the sole deployment, so no row is left once it has been given up.
        if (count(c, "SELECT COUNT(*) FROM skill_deployments") != 0) return "the deployment is still recorded";
        if (read_all(codex_ / "demo" / "MINE.md") != "written over the link\n") return "the folder was not kept";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

TEST_F(CrashConsistency, DeviceFileIsWholeOrAbsentAfterAStoppedStart) {
    // A home where the program ran before, but not with this device file: the next start makes it.
    ASSERT_TRUE(harness.prepare([this](desktop::HeadlessHost&) {
        // Removed inside the callback, after the host has started, so that whatever this start
        // wrote is gone before the killed starts begin.
        stdfs::remove(harness.app_data() / orvane_lib::paths::kDeviceFileName);
        return true;
    }));
    const auto file = harness.app_data() / orvane_lib::paths::kDeviceFileName;
    expect_whole(harness.run_start([this, file]() -> std::string {
        const auto text = read_all(file);
        // A whole file has 37 bytes, 36 for the identifier and a line break at the end. The break
        // comes last, so a file cut short lacks it, and its length is wrong as well.
        if (text.size() != 37 || text.back() != '\n') return "the device file is not one whole identifier: " + text;
        const auto key = orvane_lib::paths::load_device_key(harness.app_data());
        // Loading the key must find the existing one. The file is read again after the load, and a
        // difference would mean that the identifier was made anew.
        if (!key || read_all(file) != text) return "the device file changed on the next start";
        // Temporary names are taken to be a dot, the device file's name and another dot, followed
        // by anything.
        const auto stray = files_named(harness.app_data(), [](const std::string& name) {
            return name.starts_with(std::string(".") + orvane_lib::paths::kDeviceFileName + ".");
        });
        return stray.empty() ? std::string() : "a temporary file stayed: " + stray.front();
    }));
}

}  // namespace

namespace {

TEST_F(CrashConsistency, UploadLandingOnAFreePlaceMovesTheSkill) {
    const auto id = prepare_ingested();
    // ws2 is empty here, so the landing has no occupant to deal with and overwriteExisting is
    // false. Nothing may be lost on the way.
    Scenario s{.command = "resolve_space_upload_target", .args = landing_args(id, false)};
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM library_skills WHERE rel_path = '.spaces/ws2/demo'") != 1)
            return "the skill did not land in the second space";
        // Read through the codex place, in a subfolder, so this proves both that the link follows
        // the skill to its new space and that the folder arrived with its lower levels.
        if (read_all(codex_ / "demo" / "notes" / "usage.txt") != "keep me\n") return "the agent lost the skill";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(CrashConsistency, UploadLandingOverADeployedSkillReplacesItsContent) {
    prepare_occupied_landing();
    // The occupant is identified by its id before the landing. With overwriting, its row stays and
    // takes new content, so the id still finds it afterwards.
    const auto occupant = skill_at(".spaces/ws2/demo");
    ASSERT_FALSE(occupant.empty());
    std::string before;
    {
        auto c = harness.database();
        before =
            c.query_value<std::string>("SELECT content_hash FROM library_skills WHERE id = ?1", occupant).value_or("");
    }
    Scenario s{.command = "resolve_space_upload_target", .args = landing_args(skill_at(".spaces/ws1/demo"), true)};
    // The occupant's content gives way to the uploaded skill's, as asked, once its row says so.
    s.may_be_gone = [occupant, before](db::Connection& c, const std::string& rel) {
        return rel.ends_with("OTHER.md") &&
               c.query_value<std::string>("SELECT content_hash FROM library_skills WHERE id = ?1", occupant)
                       .value_or(before) != before;
    };
    s.finished = [this](db::Connection&) -> std::string {
        if (read_all(space("ws2") / "demo" / "notes" / "usage.txt") != "keep me\n")
            return "the second space does not hold the uploaded skill";
        // With an occupant the content is copied over, so the uploaded skill also remains in the
        // first space. usage.txt belongs to it alone, which makes it the sign of its content in
        // both places.
        if (read_all(space("ws1") / "demo" / "notes" / "usage.txt") != "keep me\n") return "the source lost its files";
        return {};
    };
    expect_whole(harness.run(s));
}

TEST_F(CrashConsistency, UploadLandingOverAnOrphanRetiresItAndMovesTheSkill) {
    prepare_occupied_landing();
    // The orphan has no deployment left: its link in claude is gone, its folder only in the library.
    {
        auto c = harness.database();
        // The deployment's row is removed here and its link just below, so that neither the
        // database nor the disk points to the occupant any longer. The skill's own row and folder
        // stay.
        ASSERT_TRUE(c.execute_batch("DELETE FROM skill_deployments WHERE target_path LIKE '%/.claude/%'"));
    }
    stdfs::remove(claude_ / "demo");
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    // The start in between could have dropped the skill. The test is worth something only if the
    // orphan is still recorded when the landing meets it.
    ASSERT_FALSE(skill_at(".spaces/ws2/demo").empty());
    // overwriteExisting is false although the place is taken: an occupant without deployments is
    // moved out of the way, and its content is not written over.
    Scenario s{.command = "resolve_space_upload_target", .args = landing_args(skill_at(".spaces/ws1/demo"), false)};
    // The orphan is retired once the landing deleted its row (a row the start-up drops for a missing
    // folder does not count): its folder is then kept aside in the library's backups, which a later
    // start clears as a backup without a record.
    s.may_be_gone = [](db::Connection& c, const std::string& rel) {
        // The completed journal row tells this retirement from other ways in which the orphan's
        // row could vanish, so a missing row alone does not excuse the loss of OTHER.md.
        return rel.ends_with("OTHER.md") &&
               count(c,
                     "SELECT COUNT(*) FROM library_operations WHERE operation_type = 'library_orphan_retire' AND "
                     "status = 'completed'") == 1;
    };
    s.kept = [this](const std::string& entry) {
        return stdfs::path(entry).parent_path() == h_ / ".agents" / ".orvane-backups";
    };
    s.finished = [this](db::Connection& c) -> std::string {
        if (count(c, "SELECT COUNT(*) FROM library_skills WHERE rel_path = '.spaces/ws2/demo'") != 1)
            return "the skill did not land in the second space";
        // The path alone would also match the orphan, which had the same one. usage.txt exists
        // only in the uploaded skill and shows which of the two is there.
        if (read_all(space("ws2") / "demo" / "notes" / "usage.txt") != "keep me\n") return "the wrong skill landed";
        return {};
    };
    expect_whole(harness.run(s));
}

}  // namespace

namespace {

// GitHub's archive host stood in by a loopback server in a process of its own, so that the test
// process holds no thread when the harness forks. It serves one repository, octo/demo.
class ArchiveStandIn {
public:
    explicit ArchiveStandIn(testsupport::TempHome& home) {
        // Proxy settings from the surrounding environment are blanked and loopback is exempted, so
        // that the requests reach the server on this machine directly.
        home.set("no_proxy", "127.0.0.1,localhost");
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
            home.set(name, "");
        // The archive has one folder at its root, demo-main, which holds the repository's files;
        // the fetch test later looks for the skill below that name.
        const auto zip = ziptest::make_zip({ziptest::file("demo-main/skills/a/SKILL.md", "---\nname: a\n---\nbody\n"),
                                            ziptest::file("demo-main/skills/a/notes.md", "notes\n"),
                                            ziptest::file("demo-main/README.md", "readme")});
        server_.Get("/octo/demo/zip/HEAD", [zip](const httplib::Request&, httplib::Response& res) {
            res.set_content(zip, "application/zip");
        });
        // The port is picked and bound before the fork: the parent can read its number for the
        // endpoint below, and the child inherits the socket that is already bound.
        const int port = server_.bind_to_any_port("127.0.0.1");
        EXPECT_GT(port, 0);
        pid_ = ::fork();
        // The child serves until it is killed. Should listening end by itself, _exit leaves at
        // once, without running the rest of the test or the exit handlers a second time.
        if (pid_ == 0) {
            server_.listen_after_bind();
            ::_exit(0);
        }
        orvane_lib::context::ImportEndpoints endpoints;
        endpoints.github_archive_origin = "http://127.0.0.1:" + std::to_string(port);
        // Set in the test process before the harness runs, so that the processes it forks start
        // with this origin.
        orvane_lib::context::set_import_endpoints(endpoints);
    }
    ~ArchiveStandIn() {
        orvane_lib::context::set_import_endpoints({});
        // The guard matters when the fork failed and pid_ is -1: kill with -1 would signal every
        // process the user may signal. The wait collects the killed child, so that it does not
        // remain as a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The object owns a process. A copy would hold the same pid, and both destructors would kill
    // and wait for it.
    ArchiveStandIn(const ArchiveStandIn&) = delete;
    ArchiveStandIn& operator=(const ArchiveStandIn&) = delete;

    static Json github() { return Json{{"source", {{"kind", "github"}, {"owner", "octo"}, {"repo", "demo"}}}}; }

private:
    httplib::Server server_;
    pid_t pid_ = -1;
};

// Entries left in the library's staging folder.
std::string staged_left(const stdfs::path& staging) {
    // A staging folder that does not exist is treated as an empty one: the iterator is at its end
    // at once and no fault is returned.
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(staging, ec))
        return "an import staging folder stayed: " + entry.path().string();
    return {};
}

TEST_F(CrashConsistency, ImportFetchStagesNothingTheNextStartKeeps) {
    // Declared in the test body, so it is destroyed before the fixture's home and serves for the
    // whole run of the scenario.
    ArchiveStandIn archive(home);
    const auto staging = h_ / ".agents" / ".orvane-staging";
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    Scenario s{.command = "fetch_import_source", .args = ArchiveStandIn::github()};
    // After a stop, the start leaves no staging; a whole fetch keeps its own until released.
    s.probe = [staging](desktop::HeadlessHost&, bool rerun) { return rerun || staged_left(staging).empty(); };
    // The whole fetch leaves its staging on purpose, so entries directly in the staging folder are
    // not counted as leftovers there. The probe above is what finds them after a stop.
    s.kept = [staging](const std::string& entry) { return stdfs::path(entry).parent_path() == staging; };
    s.finished = [staging](db::Connection&) -> std::string {
        std::error_code ec;
        // The staging folder's name is not known in advance, so each entry is searched for the
        // package; the text of notes.md shows that it was unpacked down to the lowest level.
        for (const auto& entry : stdfs::directory_iterator(staging, ec))
            if (read_all(entry.path() / "demo-main" / "skills" / "a" / "notes.md") == "notes\n") return {};
        return "the fetch did not stage the package";
    };
    expect_whole(harness.run(s));
}

TEST_F(CrashConsistency, ImportStagingReleaseLeavesNoStaging) {
    ArchiveStandIn archive(home);
    const auto staging = h_ / ".agents" / ".orvane-staging";
    ASSERT_TRUE(harness.prepare([](desktop::HeadlessHost&) { return true; }));
    Scenario s{.command = "discard_import_staging", .args = Json()};
    // The id to release is made by a fetch and is not known when the scenario is written, so the
    // arguments are built here. A failed fetch is read as {} and gives an empty id.
    s.before_run = [](desktop::HeadlessHost& host) {
        const auto fetched = CrashHarness::call(host, "fetch_import_source", ArchiveStandIn::github());
        const auto answer = Json::parse(fetched.ok ? fetched.json : "{}");
        return Json{{"stagingId", answer.value("stagingId", std::string())}};
    };
    // Unlike after a fetch, the rule is the same after a stop and after the repeated command: in
    // both cases the staging folder has to be empty or absent.
    s.probe = [staging](desktop::HeadlessHost&, bool) { return staged_left(staging).empty(); };
    expect_whole(harness.run(s));
}

}  // namespace
