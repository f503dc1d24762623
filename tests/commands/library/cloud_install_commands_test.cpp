// The cloud install and update commands through the real dispatcher: the download check before
// the lock (no journal row), the exact answers, the journal rows, and the combined texts when the
// journal itself cannot be written.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "tests/library/cloud_fixture.hpp"
#include "tests/library/ingest_fixture.hpp"
#include "tests/support/command_host.hpp"

namespace {

using Json = nlohmann::json;
namespace db = orvane_lib::db;
namespace stdfs = std::filesystem;

// Pinned as a literal so that a change in the demo text or in the hash calculation shows up as a
// mismatch, instead of moving the expected and actual values together.
const std::string kCloudDemoContentHash = "e1671da6d8ba147b972ce3c9c181befe1346d60a5af3710e61effc12d7684870";

using librarytest::download_files_json;
using librarytest::download_manifest_json;

// The argument builders return a complete, valid request. A test copies it and alters the keys its
// case needs, so a refusal can be traced to that one change.
class CloudInstallCommands : public testsupport::CommandHost {
protected:
    // The cloud ids and the workspace are fixed, so two calls with the same download ask for the
    // same cloud skill in the same place. Both target lists start empty, which limits the install
    // to the library copy, and confirmOverwrite starts false, so a conflict is refused unless the
    // test opts in.
    Json install_args(const librarytest::Download& d) {
        return {{"ownerUserId", "u1"},
                {"directoryName", "demo"},
                {"manifest", download_manifest_json(d)},
                {"files", download_files_json(d)},
                {"cloudSkillId", "cs1"},
                {"cloudVersionId", "v1"},
                {"workspaceId", "ws1"},
                {"workspaceType", "personal"},
                {"targetInstanceIds", Json::array()},
                {"targetProjectRoots", Json::array()},
                {"confirmOverwrite", false},
                {"listing", nullptr}};
    }
    // Leaves out force, which shows the key is optional. The version is v2 where install_args
    // sends v1, so a finished update can be told from the install by its stored version. The
    // default owner matches install_args; passing another one asks for an update by a user who did
    // not install the skill.
    Json update_args(const std::string& id, const librarytest::Download& d, const std::string& owner = "u1") {
        return {{"ownerUserId", owner},
                {"librarySkillId", id},
                {"manifest", download_manifest_json(d)},
                {"files", download_files_json(d)},
                {"cloudVersionId", "v2"}};
    }
    // Deploys nowhere, because install_args names no targets, and leaves one completed
    // cloud_install row behind. Tests that count journal rows have to allow for it or filter by
    // operation type.
    std::string install_demo() {
        auto answer = Json::parse(answer_of("install_cloud_skill_to_library", install_args(demo_)));
        return answer["librarySkillId"].get<std::string>();
    }

    const librarytest::Download demo_ = librarytest::download({{"SKILL.md", librarytest::kDemoSkillMd}});
    // In SQLite, joining NULL with || gives NULL for the whole expression, so the two columns that
    // may be NULL go through COALESCE. The text ends in a space so that a WHERE clause can be
    // appended directly. A row without an error ends in a bare bar.
    const std::string journal_ =
        "SELECT operation_type || '|' || phase || '|' || status || '|' || COALESCE(library_skill_id, 'NULL') || '|' || "
        "source_path || '|' || source_hash || '|' || COALESCE(last_error, '') FROM library_operations ";
};

TEST_F(CloudInstallCommands, InstallAnswersAndJournals) {
    // An ASSERT, since the journal text expected further down is built from this constant and
    // would fail for a misleading reason.
    ASSERT_EQ(demo_.manifest.content_hash, kCloudDemoContentHash);
    auto args = install_args(demo_);
    // The manifest still lists SKILL.md while no file comes with it: one entry against zero files.
    args["files"] = Json::array();
    EXPECT_EQ(error_of("install_cloud_skill_to_library", args), "下载文件数量与 Manifest 不一致");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations"), "0");

    args = install_args(demo_);
    // No such agent instance exists. The install still succeeds, and the failure is reported
    // inside the target's own entry, with success false and an error text.
    args["targetInstanceIds"] = {"nope:x"};
    const auto answer = answer_of("install_cloud_skill_to_library", args);
    const auto id = Json::parse(answer)["librarySkillId"].get<std::string>();
    // Compared as raw text rather than parsed JSON, so the key order and the difference between
    // null and an empty string are part of what is checked.
    EXPECT_EQ(answer, R"({"librarySkillId":")" + id +
                          R"(","deployments":[{"targetKind":"agent_global","targetInstanceId":"nope:x",)"
                          R"("targetProjectRoot":null,"deploymentId":"","targetPath":"","success":false,)"
                          R"("error":"未检测到智能体实例: nope:x"}]})");
    // For an install, source_path holds the cloud skill id and source_hash the manifest's content
    // hash. The row reads completed although the one target failed, so a target's failure does not
    // fail the operation.
    EXPECT_EQ(text(journal_), "cloud_install|completed|completed|" + id + "|cs1|" + kCloudDemoContentHash + "|");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations"), "1");
    // The path is made of the workspace id and the directory name from the request: ws1 and demo
    // give .spaces/ws1/demo.
    EXPECT_EQ(text("SELECT rel_path FROM library_skills"), ".spaces/ws1/demo");

    // A listing that is not an object fails while the arguments are read.
    args["listing"] = "x";
    EXPECT_TRUE(error_of("install_cloud_skill_to_library", args).starts_with("invalid args `listing`"));
}

TEST_F(CloudInstallCommands, InstallDeploysToAProject) {
    const auto project = home.root() / "proj";
    stdfs::create_directories(project);
    auto args = install_args(demo_);
    args["targetProjectRoots"] = {project.string()};
    const auto answer = Json::parse(answer_of("install_cloud_skill_to_library", args));
    // Stops here when the entry is missing, because the checks below index element 0.
    ASSERT_EQ(answer["deployments"].size(), 1u);
    EXPECT_EQ(answer["deployments"][0]["success"], true) << answer.dump();
    EXPECT_EQ(answer["deployments"][0]["targetProjectRoot"], project.string());
    EXPECT_EQ(text("SELECT library_skill_id FROM skill_deployments"), answer["librarySkillId"].get<std::string>());
    EXPECT_TRUE(stdfs::is_regular_file(project / ".agents/skills/demo/SKILL.md"));
}

// Installing the same cloud skill into one more agent while the library copy holds edits that
// were never uploaded: the refusal names those edits (not a name clash), and the confirmed install
// keeps the edited folder as a download snapshot before the cloud version takes its place.
TEST_F(CloudInstallCommands, OneMoreAgentOverLocalEditsAsksAboutTheEditsAndKeepsThem) {
    // The test compares the link's target and a stored path with paths built from this one, so
    // symlinks in the temporary folder's own path have to be resolved first.
    const auto h = stdfs::canonical(home.home());
    stdfs::create_directories(h / ".claude" / "skills");
    const auto id = install_demo();
    const auto folder = h / ".agents" / "skills" / ".spaces" / "ws1" / "demo";
    const std::string edited = librarytest::kDemoSkillMd + "my unsubmitted edit\n";
    // Written straight to disk, past the commands, so the database still describes the content as
    // installed. That difference is what the next install has to notice.
    libtest::write(folder / "SKILL.md", edited);

    auto args = install_args(demo_);
    // An instance id is the agent's name, a colon and the agent's root folder, here .claude and
    // not its skills subfolder.
    args["targetInstanceIds"] = {"claude-code:" + (h / ".claude").string()};
    EXPECT_EQ(error_of("install_cloud_skill_to_library", args), "local-changes:" + id);
    EXPECT_EQ(libtest::read(folder / "SKILL.md"), edited);
    // The refusal comes before any deployment: the agent's folder has gained nothing.
    EXPECT_FALSE(stdfs::exists(h / ".claude" / "skills" / "demo"));

    args["confirmOverwrite"] = true;
    const auto answer = Json::parse(answer_of("install_cloud_skill_to_library", args));
    // The confirmed install reuses the existing library record instead of adding a second one for
    // cs1.
    EXPECT_EQ(answer["librarySkillId"], id);
    EXPECT_EQ(answer["deployments"][0]["success"], true) << answer.dump();
    EXPECT_EQ(libtest::read(folder / "SKILL.md"), librarytest::kDemoSkillMd);
    EXPECT_EQ(stdfs::read_symlink(h / ".claude" / "skills" / "demo"), folder);
    const stdfs::path snapshot(text("SELECT snapshot_path FROM local_download_snapshots WHERE status = 'active'"));
    EXPECT_EQ(libtest::read(snapshot / "SKILL.md"), edited);
    EXPECT_EQ(text("SELECT skill_path FROM local_download_snapshots"), folder.string());
    // The inner query orders by rowid, which follows insertion here, so the list reads in time
    // order. The first entry is install_demo, the second the refused attempt. The confirmed
    // install accounts for the last two: its own cloud_install row and, opened after it, a
    // cloud_update row for replacing the content.
    EXPECT_EQ(text("SELECT group_concat(operation_type || '|' || status, ',') FROM (SELECT * FROM library_operations "
                   "ORDER BY rowid)"),
              "cloud_install|completed,cloud_install|failed,cloud_install|completed,cloud_update|completed");
}

// SQLite triggers stand in for a journal that cannot be written. RAISE(ABORT) undoes the statement
// that fired it, and its text comes back at the end of the command's error, which lets the test
// tell the causes jam and owner apart.
TEST_F(CloudInstallCommands, JournalFailuresCombineTheTexts) {
    // The closing write fails after a successful install: the skill stays, the answer says why.
    exec("CREATE TRIGGER no_close BEFORE UPDATE OF phase ON library_operations BEGIN SELECT RAISE(ABORT, 'jam'); END;");
    EXPECT_EQ(error_of("install_cloud_skill_to_library", install_args(demo_)), "操作已完成，但无法写入操作记录: jam");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_skills"), "1");
    // The row was inserted before the install began, and the aborted UPDATE left it as it was, so
    // it still reads started.
    EXPECT_EQ(text("SELECT phase FROM library_operations"), "started");
    // A failing install whose row cannot be closed either.
    auto other = install_args(demo_);
    // A different cloud skill with the same directory name in the same workspace wants
    // .spaces/ws1/demo, which the first install holds. That gives a genuine failure while the
    // trigger still blocks closing the row. The answer puts the install's own error first and the
    // journal's after it.
    other["cloudSkillId"] = "cs2";
    const auto id = text("SELECT id FROM library_skills");
    EXPECT_EQ(error_of("install_cloud_skill_to_library", other),
              "install-collision:" + id + "; 且失败操作记录写入失败: jam");
    // With this trigger still in place the closing write could fail as well, and the next case
    // would not isolate the back-fill.
    exec("DROP TRIGGER no_close;");

    // The back-fill of the skill id fails.
    exec(
        "CREATE TRIGGER no_owner BEFORE UPDATE OF library_skill_id ON library_operations "
        "WHEN NEW.library_skill_id IS NOT NULL BEGIN SELECT RAISE(ABORT, 'owner'); END;");
    // The trigger fires when the column goes to a non-NULL id, so this error shows that the id is
    // filled in by an UPDATE after the install. The request repeats cs1 with unedited content, so
    // it passes without confirmOverwrite.
    EXPECT_EQ(error_of("install_cloud_skill_to_library", install_args(demo_)), "安装已完成，但无法补写操作归属: owner");
}

TEST_F(CloudInstallCommands, UpdateRefusesAndJournals) {
    const auto id = install_demo();
    const auto v2 = librarytest::download({{"SKILL.md", "v2"}});

    // The library row exists, but u2 has no cloud identity on it. This download is valid, so the
    // refusal comes after the download check and is journalled.
    EXPECT_EQ(error_of("update_managed_cloud_skill", update_args(id, v2, "u2")), "库记录无云端身份，无法执行云端更新");
    EXPECT_EQ(
        text(journal_ + "WHERE operation_type = 'cloud_update'"),
        "cloud_update|failed|failed|" + id + "|v2|" + v2.manifest.content_hash + "|库记录无云端身份，无法执行云端更新");

    auto broken = update_args(id, v2);
    // The file itself is unchanged, but its manifest entry now carries a hash that does not match
    // its bytes.
    broken["manifest"]["files"][0]["blobHash"] = std::string(64, '0');
    EXPECT_EQ(error_of("update_managed_cloud_skill", broken), "文件校验和失败: SKILL.md");
    // The single row is the one u2's refusal left. The checksum failure added none, so the
    // download is checked before the journal is opened for updates too.
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations WHERE operation_type = 'cloud_update'"), "1");

    auto forced = update_args(id, v2);
    forced["force"] = nullptr;
    EXPECT_EQ(answer_of("update_managed_cloud_skill", forced), "null");
    // A successful update ends with phase database_committed, unlike an install, which ends with
    // completed. Its source_path holds the version id v2, not the cloud skill id.
    EXPECT_EQ(text(journal_ + "WHERE operation_type = 'cloud_update' AND status = 'completed'"),
              "cloud_update|database_committed|completed|" + id + "|v2|" + v2.manifest.content_hash + "|");
    EXPECT_EQ(text("SELECT base_version FROM library_skill_attributions"), "v2");
}

// The title comes from SKILL.md and the display name from the user. When a new SKILL.md gives no
// name, the display name must not be used as a fallback for the title, so the two are read back
// side by side.
TEST_F(CloudInstallCommands, AShownDisplayNameNeverLandsInTheTitle) {
    const auto id = install_demo();
    EXPECT_EQ(answer_of("set_library_skill_display_metadata",
                        Json{{"librarySkillId", id}, {"displayName", "Mine"}, {"tags", Json::array()}}),
              "null");
    const auto row = "SELECT title || '|' || display_name FROM library_skills";

    // An update, then a re-install, each with a SKILL.md that names nothing: the title stays what
    // the last SKILL.md said.
    EXPECT_EQ(answer_of("update_managed_cloud_skill",
                        update_args(id, librarytest::download({{"SKILL.md", "no front matter"}}))),
              "null");
    EXPECT_EQ(text(row), "Demo|Mine");
    // This file has front matter but no name key, a different case from the update above, which
    // had no front matter at all.
    auto again = install_args(librarytest::download({{"SKILL.md", "---\ndescription: d\n---\n"}}));
    again["confirmOverwrite"] = true;
    EXPECT_EQ(Json::parse(answer_of("install_cloud_skill_to_library", again))["librarySkillId"], id);
    EXPECT_EQ(text(row), "Demo|Mine");
}

TEST_F(CloudInstallCommands, DetachClearAndClaimAnswerThroughTheDispatcher) {
    const std::string detach_row =
        "SELECT operation_type || '|' || phase || '|' || status || '|' || COALESCE(library_skill_id, 'NULL') || '|' || "
        "COALESCE(last_error, '') FROM library_operations WHERE operation_type = 'library_space_detach' ";
    // The request names an id with no library row. The failure is still journalled, but with a
    // NULL skill id: the unknown id is not stored.
    EXPECT_EQ(error_of("detach_space_skill_locally", {{"ownerUserId", "u1"}, {"librarySkillId", "nope"}}),
              "库记录不存在");
    EXPECT_EQ(text(detach_row), "library_space_detach|failed|failed|NULL|库记录不存在");

    const auto id = install_demo();
    // Clearing is not an error when there is nothing to clear, in contrast to the detach above,
    // which refuses the same id.
    EXPECT_EQ(answer_of("clear_library_skill_attribution", {{"ownerUserId", "u1"}, {"librarySkillId", "nope"}}),
              "null");
    // A second user claims the skill u1 installed. Attributions are kept per owner, so u2's
    // identity is added beside u1's and does not replace it.
    EXPECT_EQ(answer_of("complete_library_skill_claim", {{"ownerUserId", "u2"},
                                                         {"librarySkillId", id},
                                                         {"cloudSkillId", "cs9"},
                                                         {"cloudVersionId", "v9"},
                                                         {"manifestContentHash", "h9"},
                                                         {"workspaceId", "ws1"},
                                                         {"workspaceType", "team"},
                                                         {"visibleWorkspaceIds", Json::array()}}),
              "null");
    EXPECT_EQ(text("SELECT cloud_skill_id || base_version || base_hash FROM library_skill_attributions "
                   "WHERE owner_user_id = 'u2'"),
              "cs9v9h9");
    // Clears u2's attribution alone; the one row counted next is u1's, which the detach below acts
    // under.
    EXPECT_EQ(answer_of("clear_library_skill_attribution", {{"ownerUserId", "u2"}, {"librarySkillId", id}}), "null");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_skill_attributions"), "1");

    EXPECT_EQ(answer_of("detach_space_skill_locally", {{"ownerUserId", "u1"}, {"librarySkillId", id}}), "null");
    // The row named the skill until its library row was deleted (the column is set to NULL then).
    EXPECT_EQ(text(detach_row + "AND status = 'completed'"), "library_space_detach|database_committed|completed|NULL|");
    EXPECT_FALSE(stdfs::exists(home.home() / ".agents/skills/.spaces/ws1/demo"));
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_skills"), "0");
}

// "Remove from the space, keep the local copies" on a personal skill whose content a team space
// also holds: the copies left in the agents stay the user's own across scans, and only uploading
// them again ties them to the library.
TEST_F(CloudInstallCommands, CopiesKeptByADetachStayStandaloneUntilUploadedAgain) {
    const auto h = stdfs::canonical(home.home());
    stdfs::create_directories(h / ".codex" / "skills");
    const auto copy = h / ".codex" / "skills" / "demo";
    auto personal = install_args(demo_);
    personal["targetInstanceIds"] = {"codex:" + (h / ".codex").string()};
    const auto id = Json::parse(answer_of("install_cloud_skill_to_library", personal))["librarySkillId"];
    auto team = install_args(demo_);
    // The same content under another cloud id and another workspace. Its library folder differs
    // from the personal one, so there is no collision, and the library still holds matching
    // content after the personal skill is gone.
    team["cloudSkillId"] = "cs-team";
    team["workspaceId"] = "ws-team";
    team["workspaceType"] = "team";
    const std::string team_id = Json::parse(answer_of("install_cloud_skill_to_library", team))["librarySkillId"];
    // Establishes that the agent starts with a link, so that the real folder found after the
    // detach is the detach's work.
    ASSERT_TRUE(stdfs::is_symlink(copy));

    EXPECT_EQ(answer_of("detach_space_skill_locally", {{"ownerUserId", "u1"}, {"librarySkillId", id}}), "null");
    // is_directory follows symlinks and would also accept a link to a folder, so the second half
    // is needed to prove a real copy.
    ASSERT_TRUE(stdfs::is_directory(copy) && !stdfs::is_symlink(copy));
    const std::string deployments = "SELECT CAST(COUNT(*) AS TEXT) FROM skill_deployments";
    // Scanned twice because the second scan starts from the state the first one left. A copy that
    // was recognised once and then forgotten would gain a deployment row on the second pass.
    for (int scan = 0; scan < 2; ++scan) {
        answer_of("scan_agents", {{"sources", nullptr}});
        EXPECT_EQ(text(deployments), "0") << "scan " << scan;
    }
    EXPECT_EQ(libtest::read(copy / "SKILL.md"), librarytest::kDemoSkillMd);

    // Uploading the copy again ingests it, and it is the library's from then on.
    answer_of("ingest_skill_into_library", {{"paths", {copy.string()}}, {"workspaceId", "ws1"}});
    // The scan state keeps the standalone copies as a JSON list. Ingesting the path takes it off
    // that list, leaving it empty.
    EXPECT_EQ(text("SELECT value FROM local_skill_scan_state WHERE key = 'standalone_copies'"), "[]");
    // The upload went to ws1, so the copy must not end up tied to the team's skill merely because
    // the content matches.
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM skill_deployments WHERE library_skill_id = '" + team_id + "'"),
              "0");
}

TEST_F(CloudInstallCommands, UploadTargetArgumentRules) {
    const auto id = install_demo();
    const auto folder = (home.home() / ".agents/skills/.spaces/ws1/demo").string();
    // The expected answers are assembled from pieces in their exact key order: in_place, then
    // either identity or none, then tail. The cases differ in the middle piece alone.
    const std::string in_place = R"({"kind":"ready","librarySkillId":")" + id +
                                 R"(","slug":"demo","relPath":".spaces/ws1/demo","libraryPath":")" + folder +
                                 R"(","reusedExisting":false,"forked":false,)";
    const std::string identity = R"("cloudSkillId":"cs1","baseVersion":"v1","baseHash":")" + kCloudDemoContentHash +
                                 R"(",)";
    const std::string none = R"("cloudSkillId":null,"baseVersion":null,"baseHash":null,)";
    const std::string tail = R"("attributionWorkspaceIds":["ws1"],"pendingLanding":null})";
    // With an empty visibleWorkspaceIds list the owner's cloud identity is returned, so empty does
    // not mean that no workspace is visible.
    EXPECT_EQ(answer_of("resolve_space_upload_target", {{"librarySkillId", id},
                                                        {"workspaceId", "ws1"},
                                                        {"ownerUserId", "u1"},
                                                        {"visibleWorkspaceIds", Json::array()}}),
              in_place + identity + tail);
    // A list that is not empty and lacks ws1 withholds the cloud identity, although
    // attributionWorkspaceIds in the tail still names ws1.
    EXPECT_EQ(answer_of("resolve_space_upload_target", {{"librarySkillId", id},
                                                        {"workspaceId", "ws1"},
                                                        {"ownerUserId", "u1"},
                                                        {"visibleWorkspaceIds", {"other"}}}),
              in_place + none + tail);
    // Without ownerUserId there is no user whose identity could be looked up, so the three fields
    // are null. The optional overwriteExisting may be sent as null.
    EXPECT_EQ(answer_of("resolve_space_upload_target",
                        {{"librarySkillId", id}, {"workspaceId", "ws1"}, {"overwriteExisting", nullptr}}),
              in_place + none + tail);
    EXPECT_TRUE(
        error_of("resolve_space_upload_target", {{"librarySkillId", id}}).starts_with("invalid args `workspaceId`"));
}

}  // namespace
