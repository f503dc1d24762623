// The cloud install and update commands through the real dispatcher: the download check before
// the lock (no journal row), the exact answers, the journal rows, and the combined texts when the
// journal itself cannot be written.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "tests/library/cloud_fixture.hpp"
#include "tests/support/command_host.hpp"

namespace {

using Json = nlohmann::json;
namespace db = orvane_lib::db;
namespace stdfs = std::filesystem;

const std::string kDemoContentHash = "e1671da6d8ba147b972ce3c9c181befe1346d60a5af3710e61effc12d7684870";

Json manifest_json(const librarytest::Download& d) {
    Json files = Json::array();
    for (const auto& f : d.manifest.files)
        files.push_back({{"path", f.path},
                         {"blobHash", f.blob_hash},
                         {"size", f.size},
                         {"mime", "text/markdown"},
                         {"executable", false}});
    return {{"rootPath", ""},
            {"contentHash", d.manifest.content_hash},
            {"totalSize", d.manifest.total_size},
            {"files", files}};
}
Json files_json(const librarytest::Download& d) {
    Json files = Json::array();
    for (const auto& f : d.files) files.push_back({{"path", f.path}, {"content", f.content}});
    return files;
}

class CloudInstallCommands : public testsupport::CommandHost {
protected:
    Json install_args(const librarytest::Download& d) {
        return {{"ownerUserId", "u1"},
                {"directoryName", "demo"},
                {"manifest", manifest_json(d)},
                {"files", files_json(d)},
                {"cloudSkillId", "cs1"},
                {"cloudVersionId", "v1"},
                {"workspaceId", "ws1"},
                {"workspaceType", "personal"},
                {"targetInstanceIds", Json::array()},
                {"targetProjectRoots", Json::array()},
                {"confirmOverwrite", false},
                {"listing", nullptr}};
    }
    Json update_args(const std::string& id, const librarytest::Download& d, const std::string& owner = "u1") {
        return {{"ownerUserId", owner},
                {"librarySkillId", id},
                {"manifest", manifest_json(d)},
                {"files", files_json(d)},
                {"cloudVersionId", "v2"}};
    }
    std::string install_demo() {
        auto answer = Json::parse(answer_of("install_cloud_skill_to_library", install_args(demo_)));
        return answer["librarySkillId"].get<std::string>();
    }

    const librarytest::Download demo_ = librarytest::download({{"SKILL.md", librarytest::kDemoSkillMd}});
    const std::string journal_ =
        "SELECT operation_type || '|' || phase || '|' || status || '|' || COALESCE(library_skill_id, 'NULL') || '|' || "
        "source_path || '|' || source_hash || '|' || COALESCE(last_error, '') FROM library_operations ";
};

TEST_F(CloudInstallCommands, InstallAnswersAndJournals) {
    ASSERT_EQ(demo_.manifest.content_hash, kDemoContentHash);
    auto args = install_args(demo_);
    args["files"] = Json::array();
    EXPECT_EQ(error_of("install_cloud_skill_to_library", args), "下载文件数量与 Manifest 不一致");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations"), "0");

    args = install_args(demo_);
    args["targetInstanceIds"] = {"nope:x"};
    const auto answer = answer_of("install_cloud_skill_to_library", args);
    const auto id = Json::parse(answer)["librarySkillId"].get<std::string>();
    EXPECT_EQ(answer, R"({"librarySkillId":")" + id +
                          R"(","deployments":[{"targetKind":"agent_global","targetInstanceId":"nope:x",)"
                          R"("targetProjectRoot":null,"deploymentId":"","targetPath":"","success":false,)"
                          R"("error":"未检测到智能体实例: nope:x"}]})");
    EXPECT_EQ(text(journal_), "cloud_install|completed|completed|" + id + "|cs1|" + kDemoContentHash + "|");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations"), "1");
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
    ASSERT_EQ(answer["deployments"].size(), 1u);
    EXPECT_EQ(answer["deployments"][0]["success"], true) << answer.dump();
    EXPECT_EQ(answer["deployments"][0]["targetProjectRoot"], project.string());
    EXPECT_EQ(text("SELECT library_skill_id FROM skill_deployments"), answer["librarySkillId"].get<std::string>());
    EXPECT_TRUE(stdfs::is_regular_file(project / ".agents/skills/demo/SKILL.md"));
}

TEST_F(CloudInstallCommands, JournalFailuresCombineTheTexts) {
    // The closing write fails after a successful install: the skill stays, the answer says why.
    exec("CREATE TRIGGER no_close BEFORE UPDATE OF phase ON library_operations BEGIN SELECT RAISE(ABORT, 'jam'); END;");
    EXPECT_EQ(error_of("install_cloud_skill_to_library", install_args(demo_)), "操作已完成，但无法写入操作记录: jam");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_skills"), "1");
    EXPECT_EQ(text("SELECT phase FROM library_operations"), "started");
    // A failing install whose row cannot be closed either.
    auto other = install_args(demo_);
    other["cloudSkillId"] = "cs2";
    const auto id = text("SELECT id FROM library_skills");
    EXPECT_EQ(error_of("install_cloud_skill_to_library", other),
              "install-collision:" + id + "; 且失败操作记录写入失败: jam");
    exec("DROP TRIGGER no_close;");

    // The back-fill of the skill id fails.
    exec(
        "CREATE TRIGGER no_owner BEFORE UPDATE OF library_skill_id ON library_operations "
        "WHEN NEW.library_skill_id IS NOT NULL BEGIN SELECT RAISE(ABORT, 'owner'); END;");
    EXPECT_EQ(error_of("install_cloud_skill_to_library", install_args(demo_)), "安装已完成，但无法补写操作归属: owner");
}

TEST_F(CloudInstallCommands, UpdateRefusesAndJournals) {
    const auto id = install_demo();
    const auto v2 = librarytest::download({{"SKILL.md", "v2"}});

    EXPECT_EQ(error_of("update_managed_cloud_skill", update_args(id, v2, "u2")), "库记录无云端身份，无法执行云端更新");
    EXPECT_EQ(
        text(journal_ + "WHERE operation_type = 'cloud_update'"),
        "cloud_update|failed|failed|" + id + "|v2|" + v2.manifest.content_hash + "|库记录无云端身份，无法执行云端更新");

    auto broken = update_args(id, v2);
    broken["manifest"]["files"][0]["blobHash"] = std::string(64, '0');
    EXPECT_EQ(error_of("update_managed_cloud_skill", broken), "文件校验和失败: SKILL.md");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations WHERE operation_type = 'cloud_update'"), "1");

    auto forced = update_args(id, v2);
    forced["force"] = nullptr;
    EXPECT_EQ(answer_of("update_managed_cloud_skill", forced), "null");
    EXPECT_EQ(text(journal_ + "WHERE operation_type = 'cloud_update' AND status = 'completed'"),
              "cloud_update|database_committed|completed|" + id + "|v2|" + v2.manifest.content_hash + "|");
    EXPECT_EQ(text("SELECT base_version FROM library_skill_attributions"), "v2");
}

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
    auto again = install_args(librarytest::download({{"SKILL.md", "---\ndescription: d\n---\n"}}));
    again["confirmOverwrite"] = true;
    EXPECT_EQ(Json::parse(answer_of("install_cloud_skill_to_library", again))["librarySkillId"], id);
    EXPECT_EQ(text(row), "Demo|Mine");
}

TEST_F(CloudInstallCommands, DetachClearAndClaimAnswerThroughTheDispatcher) {
    const std::string detach_row =
        "SELECT operation_type || '|' || phase || '|' || status || '|' || COALESCE(library_skill_id, 'NULL') || '|' || "
        "COALESCE(last_error, '') FROM library_operations WHERE operation_type = 'library_space_detach' ";
    EXPECT_EQ(error_of("detach_space_skill_locally", {{"ownerUserId", "u1"}, {"librarySkillId", "nope"}}),
              "库记录不存在");
    EXPECT_EQ(text(detach_row), "library_space_detach|failed|failed|NULL|库记录不存在");

    const auto id = install_demo();
    EXPECT_EQ(answer_of("clear_library_skill_attribution", {{"ownerUserId", "u1"}, {"librarySkillId", "nope"}}),
              "null");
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
    EXPECT_EQ(answer_of("clear_library_skill_attribution", {{"ownerUserId", "u2"}, {"librarySkillId", id}}), "null");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_skill_attributions"), "1");

    EXPECT_EQ(answer_of("detach_space_skill_locally", {{"ownerUserId", "u1"}, {"librarySkillId", id}}), "null");
    // The row named the skill until its library row was deleted (the column is set to NULL then).
    EXPECT_EQ(text(detach_row + "AND status = 'completed'"), "library_space_detach|database_committed|completed|NULL|");
    EXPECT_FALSE(stdfs::exists(home.home() / ".agents/skills/.spaces/ws1/demo"));
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_skills"), "0");
}

TEST_F(CloudInstallCommands, UploadTargetArgumentRules) {
    const auto id = install_demo();
    const auto folder = (home.home() / ".agents/skills/.spaces/ws1/demo").string();
    const std::string in_place = R"({"kind":"ready","librarySkillId":")" + id +
                                 R"(","slug":"demo","relPath":".spaces/ws1/demo","libraryPath":")" + folder +
                                 R"(","reusedExisting":false,"forked":false,)";
    const std::string identity = R"("cloudSkillId":"cs1","baseVersion":"v1","baseHash":")" + kDemoContentHash + R"(",)";
    const std::string none = R"("cloudSkillId":null,"baseVersion":null,"baseHash":null,)";
    const std::string tail = R"("attributionWorkspaceIds":["ws1"],"pendingLanding":null})";
    EXPECT_EQ(answer_of("resolve_space_upload_target", {{"librarySkillId", id},
                                                        {"workspaceId", "ws1"},
                                                        {"ownerUserId", "u1"},
                                                        {"visibleWorkspaceIds", Json::array()}}),
              in_place + identity + tail);
    EXPECT_EQ(answer_of("resolve_space_upload_target", {{"librarySkillId", id},
                                                        {"workspaceId", "ws1"},
                                                        {"ownerUserId", "u1"},
                                                        {"visibleWorkspaceIds", {"other"}}}),
              in_place + none + tail);
    EXPECT_EQ(answer_of("resolve_space_upload_target",
                        {{"librarySkillId", id}, {"workspaceId", "ws1"}, {"overwriteExisting", nullptr}}),
              in_place + none + tail);
    EXPECT_TRUE(
        error_of("resolve_space_upload_target", {{"librarySkillId", id}}).starts_with("invalid args `workspaceId`"));
}

}  // namespace
