// Deploying and removing through the commands: exact answers, journal rows, and what disk and
// database hold afterwards.
#include <string>

#include <gtest/gtest.h>

#include "tests/commands/library/deployment_command_fixture.hpp"

namespace {

using namespace deploycmdtest;

// Mixes an unknown agent, a known agent and a project in one request, to show that targets succeed
// or fail on their own and that the results follow the request: instances first, then project
// roots.
TEST_F(DeploymentCommands, AddAnswersOneResultPerTargetAndCompletesTheJournal) {
    auto answer = answer_of("add_library_skill_deployment", {{"librarySkillId", x_},
                                                             {"targetInstanceIds", {"nope:x", claude_id()}},
                                                             {"targetProjectRoots", {project_.string()}},
                                                             {"replaceConflicts", false}});
    auto results = Json::parse(answer);
    ASSERT_EQ(results.size(), 3U) << answer;
    // The first entry as written, keys in their order.
    EXPECT_EQ(answer.substr(0, answer.find('}') + 1),
              R"([{"targetKind":"agent_global","targetInstanceId":"nope:x","targetProjectRoot":null,)"
              R"("deploymentId":"","targetPath":"","success":false,"error":"未检测到智能体实例: nope:x"})");
    // The deployed folder is named after the skill's slug, demo-skill, and not after the folder
    // demo it was ingested from.
    EXPECT_EQ(results[1]["targetPath"], (claude_ / "demo-skill").string());
    // An agent target becomes a symlink to the library folder, while the project target below is a
    // real copy, recorded as project/copy.
    EXPECT_EQ(stdfs::read_symlink(claude_ / "demo-skill"), library_folder_);
    const auto copy = project_ / ".agents" / "skills" / "demo-skill";
    EXPECT_EQ(results[2]["targetPath"], copy.string());
    EXPECT_EQ(libtest::read(copy / "SKILL.md"), libtest::kDemoSkillMd);
    EXPECT_EQ(text("SELECT scope || '/' || mode FROM skill_deployments WHERE id = '" +
                   results[2]["deploymentId"].get<std::string>() + "'"),
              "project/copy");
    // The operation counts as completed even though the first target failed; that failure lives in
    // the answer alone.
    EXPECT_EQ(journal(), "library_deploy|completed|completed|");

    // No targets is a valid request and answers an empty list. It also leaves out
    // replaceConflicts, which is optional.
    EXPECT_EQ(answer_of("add_library_skill_deployment", {{"librarySkillId", x_},
                                                         {"targetInstanceIds", Json::array()},
                                                         {"targetProjectRoots", Json::array()}}),
              "[]");
    // An unknown skill fails the whole command instead of giving results per target, even with no
    // targets to work on.
    EXPECT_EQ(error_of("add_library_skill_deployment", {{"librarySkillId", "nope"},
                                                        {"targetInstanceIds", Json::array()},
                                                        {"targetProjectRoots", Json::array()}}),
              "库记录不存在");
    EXPECT_EQ(journal(), "library_deploy|failed|failed|库记录不存在");
    // IFNULL makes a missing id visible as text. The unknown id from the request is not kept in
    // the row.
    EXPECT_EQ(text("SELECT IFNULL(library_skill_id, 'NULL') FROM library_operations ORDER BY rowid DESC LIMIT 1"),
              "NULL");
}

// A relative project root would be taken from the process's current folder: it is refused for
// that target, nothing is written there, and the other targets still go.
TEST_F(DeploymentCommands, ARelativeProjectRootIsRefusedWithNothingWritten) {
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // first ASSERT. An early exit then cannot leave later tests running inside this test's folder.
    const auto cwd = stdfs::current_path();
    const auto here = h_ / "cwd";
    stdfs::create_directories(here);
    // An empty folder of its own, so anything resolved against the current folder would show up in
    // it.
    stdfs::current_path(here);
    const auto rows_before = text("SELECT CAST(COUNT(*) AS TEXT) FROM skill_deployments");
    // One relative root, one empty root and one absolute root: the first two must each be refused
    // with their own text while the third is deployed.
    const auto results = Json::parse(
        answer_of("add_library_skill_deployment", {{"librarySkillId", x_},
                                                   {"targetInstanceIds", Json::array()},
                                                   {"targetProjectRoots", {"rel/dir", "", project_.string()}}}));
    const auto other = h_ / "other-project";
    stdfs::create_directories(other);
    // This command reports refused roots in an errors list next to the work it did, not as one
    // entry per target.
    const auto copied = Json::parse(answer_of("copy_skill_to_agents", {{"sourcePath", library_folder_.string()},
                                                                       {"agentInstanceIds", Json::array()},
                                                                       {"projectRoots", {"rel/dir", other.string()}}}));
    // When the sole target is refused nothing is left to do, and the refusal becomes the error of
    // the whole command. The message ends after the colon because the root it quotes is empty.
    EXPECT_EQ(error_of("copy_skill_to_agents", {{"sourcePath", library_folder_.string()},
                                                {"agentInstanceIds", Json::array()},
                                                {"projectRoots", {""}}}),
              "项目根目录必须是绝对路径: ");
    stdfs::current_path(cwd);

    ASSERT_EQ(results.size(), 3U) << results.dump();
    EXPECT_EQ(results[0]["error"], "项目根目录必须是绝对路径: rel/dir");
    EXPECT_EQ(results[0]["targetProjectRoot"], "rel/dir");
    EXPECT_EQ(results[1]["error"], "项目根目录必须是绝对路径: ");
    EXPECT_EQ(results[2]["success"], true) << results.dump();
    EXPECT_EQ(copied["errors"], Json::array({"项目根目录必须是绝对路径: rel/dir"})) << copied.dump();
    EXPECT_TRUE(stdfs::is_empty(here));
    // Exactly one row more, for the absolute project root. The refused roots added none, and
    // neither did copy_skill_to_agents, although it copied into other-project.
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM skill_deployments"), std::to_string(std::stoi(rows_before) + 1));
    // Rows whose project_root is NULL are not counted, since NULL NOT LIKE gives NULL; the check
    // concerns rows that do carry a root.
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM skill_deployments WHERE project_root NOT LIKE '/%'"), "0");
}

// Skill Y (same slug, another space) holds the claude target X would take: refused unless
// replacing, a failed take-over puts Y back whole, a successful one leaves nothing of Y there.
TEST_F(DeploymentCommands, AnotherSkillsTargetIsTakenOnlyWhenAskedAndOnlyWhole) {
    // The front matter sets the same slug as X, so both skills want the folder name demo-skill
    // inside an agent. Ingesting into ws2 keeps their library folders apart.
    libtest::write(codex_ / "other" / "SKILL.md", "---\nname: Other\nslug: demo-skill\n---\nother body\n");
    const std::string y = Json::parse(
        answer_of("ingest_skill_into_library",
                  {{"paths", {(codex_ / "other").string()}}, {"workspaceId", "ws2"}}))["librarySkillId"];
    const auto y_folder = h_ / ".agents" / "skills" / ".spaces" / "ws2" / "demo-skill";
    const auto target = claude_ / "demo-skill";
    // Deploys one skill to the claude folder alone, so element 0 of the answer is the whole
    // result.
    const auto deploy = [&](const std::string& skill, bool replace) {
        return Json::parse(answer_of("add_library_skill_deployment", {{"librarySkillId", skill},
                                                                      {"targetInstanceIds", {claude_id()}},
                                                                      {"targetProjectRoots", Json::array()},
                                                                      {"replaceConflicts", replace}}));
    };
    ASSERT_EQ(deploy(y, false)[0]["success"], true);
    ASSERT_EQ(stdfs::read_symlink(target), y_folder);
    // The deployment ids are part of the text, so a row that was deleted and inserted again under
    // a new id would not pass as unchanged.
    const auto y_rows =
        "SELECT group_concat(id || '|' || target_path, ',') FROM skill_deployments WHERE "
        "library_skill_id = '" +
        y + "'";
    const auto rows_before = text(y_rows);
    // Taken after Y is in place and used twice, after the refusal and after the failed take-over.
    // Both must leave the whole home exactly as it is here.
    const auto before = libtest::tree(h_);

    const auto refused = deploy(x_, false);
    EXPECT_EQ(refused[0]["success"], false);
    // The error names the skill that holds the target, Y, and not the one being deployed.
    EXPECT_EQ(refused[0]["error"], "install-collision:" + y);
    EXPECT_EQ(libtest::tree(h_), before);
    EXPECT_EQ(text(y_rows), rows_before);

    // Makes the insert fail for X's rows alone, so the take-over breaks while it is being recorded
    // and whatever was already done for Y has to be reversed.
    exec("CREATE TRIGGER no_x BEFORE INSERT ON skill_deployments WHEN NEW.library_skill_id = '" + x_ +
         "' BEGIN SELECT RAISE(ABORT, 'insert refused'); END;");
    const auto failed = deploy(x_, true);
    EXPECT_EQ(failed[0]["success"], false);
    EXPECT_NE(failed[0]["error"].get<std::string>().find("insert refused"), std::string::npos) << failed.dump();
    EXPECT_EQ(libtest::tree(h_), before);
    EXPECT_EQ(text(y_rows), rows_before);
    EXPECT_TRUE(libtest::orvane_entries(claude_).empty());
    // Needed before the last attempt, which has to insert the very row this trigger rejects.
    exec("DROP TRIGGER no_x;");

    const auto taken = deploy(x_, true);
    EXPECT_EQ(taken[0]["success"], true) << taken.dump();
    EXPECT_EQ(stdfs::read_symlink(target), library_folder_);
    EXPECT_EQ(text("SELECT library_skill_id FROM skill_deployments WHERE target_path = '" + target.string() + "'"), x_);
    EXPECT_TRUE(libtest::orvane_entries(claude_).empty());
    // Y loses its place in the agent, not its library folder.
    EXPECT_TRUE(stdfs::exists(y_folder / "SKILL.md"));
}

TEST_F(DeploymentCommands, RemoveFromLibraryTakesEverythingOrNothing) {
    const auto backups = h_ / ".agents" / ".orvane-backups";
    // A plain file where the backup folder belongs makes creating that folder fail, so the removal
    // stops with the skill still in place.
    libtest::write(backups, "a plain file");
    const auto before = libtest::tree(h_);
    const auto refused = error_of("remove_from_library", {{"librarySkillId", x_}});
    EXPECT_TRUE(refused.starts_with("无法创建备份目录 ")) << refused;
    EXPECT_EQ(libtest::tree(h_), before);
    // The journal keeps the same text the caller received, including the part after the fixed
    // beginning.
    EXPECT_EQ(journal(), "library_remove|failed|failed|" + refused);
    stdfs::remove(backups);

    EXPECT_EQ(answer_of("remove_from_library", {{"librarySkillId", x_}}), "null");
    // symlink_status looks at the link itself. A plain exists would follow it, and with the
    // library folder deleted a leftover dangling link would wrongly count as gone.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(codex_ / "demo")));
    EXPECT_FALSE(stdfs::exists(library_folder_));
    EXPECT_TRUE(libtest::tree(backups).empty());
    EXPECT_TRUE(libtest::orvane_entries(codex_).empty());
    // The two counts are added, and since neither can be negative the sum is zero only when both
    // tables are empty.
    EXPECT_EQ(text("SELECT CAST((SELECT COUNT(*) FROM skill_deployments) + (SELECT COUNT(*) FROM library_skills) AS "
                   "TEXT)"),
              "0");
    EXPECT_EQ(journal(), "library_remove|database_committed|completed|");
    // The agent's place was journalled by the name it was staged under, and closed with each run.
    EXPECT_EQ(text("SELECT group_concat(status || '|' || target_path, ',') FROM (SELECT status, target_path FROM "
                   "library_operations WHERE operation_type = 'library_remove_stage' ORDER BY rowid)"),
              "failed|" + (codex_ / "demo").string() + ",completed|" + (codex_ / "demo").string());
}

TEST_F(DeploymentCommands, RemoveDeploymentJournalsTheIdAndRefusesAnotherSkillsRow) {
    // The deployment exists but belongs to X. Both ids have to match, otherwise it is treated as
    // not found and the link stays.
    EXPECT_EQ(error_of("remove_deployment", {{"librarySkillId", "other"}, {"deploymentId", a_}}), "部署记录不存在");
    EXPECT_TRUE(stdfs::is_symlink(codex_ / "demo"));
    EXPECT_EQ(answer_of("remove_deployment", {{"librarySkillId", x_}, {"deploymentId", a_}}), "null");
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(codex_ / "demo")));
    // Removing a deployment takes away the agent's link and leaves the library copy whole.
    EXPECT_TRUE(stdfs::exists(library_folder_ / "SKILL.md"));
    // On this row target_path holds the deployment id, not a folder. The folder itself is on the
    // library_remove_stage row checked next, where the deployment id sits in source_path.
    EXPECT_EQ(text("SELECT operation_type || '|' || phase || '|' || target_path FROM library_operations WHERE "
                   "operation_type != 'library_remove_stage' ORDER BY rowid DESC LIMIT 1"),
              "library_uninstall|database_committed|" + a_);
    EXPECT_EQ(text("SELECT source_path || '|' || status || '|' || target_path FROM library_operations WHERE "
                   "operation_type = 'library_remove_stage'"),
              a_ + "|completed|" + (codex_ / "demo").string());
}

TEST_F(DeploymentCommands, SwitchJournalsTheModeAndAnUnknownModeWordWritesNothing) {
    const auto rows = text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations");
    // Mode words are case-sensitive. Copy is rejected while the arguments are read, before the
    // command starts, which is why the row count stays the same.
    EXPECT_EQ(error_of("switch_deployment_mode", {{"librarySkillId", x_}, {"deploymentId", a_}, {"mode", "Copy"}}),
              "invalid args `mode` for command `switch_deployment_mode`: unknown variant `Copy`, expected `copy` or "
              "`symlink`");
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations"), rows);

    EXPECT_EQ(answer_of("switch_deployment_mode", {{"librarySkillId", x_}, {"deploymentId", a_}, {"mode", "copy"}}),
              "null");
    EXPECT_FALSE(stdfs::is_symlink(codex_ / "demo"));
    EXPECT_EQ(libtest::read(codex_ / "demo" / "SKILL.md"), libtest::kDemoSkillMd);
    // A mode switch reuses the path columns for other values: source_path holds the deployment id
    // and target_path the new mode word.
    EXPECT_EQ(text("SELECT operation_type || '|' || phase || '|' || source_path || '|' || target_path FROM "
                   "library_operations ORDER BY rowid DESC LIMIT 1"),
              "library_mode_switch|database_committed|" + a_ + "|copy");
}

TEST_F(DeploymentCommands, ResolveStoresItsAnswerInTheJournal) {
    // The same arguments are sent twice: first while the link is intact, which is refused because
    // there is nothing to resolve, then after a real folder has taken its place.
    const auto args = Json{{"librarySkillId", x_}, {"deploymentId", a_}, {"action", "keep_both"}};
    EXPECT_EQ(error_of("resolve_library_link_replaced", args), "目标当前状态为 LinkToSource，不是 link_replaced");
    EXPECT_EQ(journal(),
              "library_link_replaced_resolution|failed|failed|目标当前状态为 LinkToSource，不是 link_replaced");

    // Removes the link and not the folder behind it. Without this step the write below would go
    // through the link and change the library's own SKILL.md.
    stdfs::remove(codex_ / "demo");
    libtest::write(codex_ / "demo" / "SKILL.md", "mine");
    const auto answer = answer_of("resolve_library_link_replaced", args);
    const std::string preserved = Json::parse(answer)["preservedPath"];
    const auto name = stdfs::path(preserved).filename().string();
    EXPECT_TRUE(name.starts_with(".orvane-link-replaced-") && name.ends_with("-demo")) << name;
    // The name is the fixed beginning, 36 characters that differ from run to run, and the five
    // characters of -demo, so its length is known although its middle is not.
    EXPECT_EQ(name.size(), std::string(".orvane-link-replaced-").size() + 36 + 5);
    // The user's folder is kept beside the original place, in the same skills folder, and the
    // deployment itself survives.
    EXPECT_EQ(answer, R"({"deploymentId":")" + a_ + R"(","targetPath":")" + (codex_ / "demo").string() +
                          R"(","action":"keep_both","preservedPath":")" + (codex_ / name).string() +
                          R"(","deploymentRemoved":false})");
    EXPECT_EQ(libtest::read(codex_ / name / "SKILL.md"), "mine");
    // resolution_json is the answer byte for byte, so the kept path can still be found in the
    // journal afterwards.
    EXPECT_EQ(text("SELECT phase || '|' || status || '|' || resolution_json FROM library_operations ORDER BY rowid "
                   "DESC LIMIT 1"),
              "database_committed|completed|" + answer);
}

TEST_F(DeploymentCommands, RepairAnswersTheDeploymentAsATargetResult) {
    // With the link gone and nothing in its place there is nothing to overwrite, so confirmReplace
    // can stay false.
    stdfs::remove(codex_ / "demo");
    const auto answer = answer_of("repair_library_skill_deployment",
                                  {{"librarySkillId", x_}, {"deploymentId", a_}, {"confirmReplace", false}});
    // The shape matches one entry of the add command's list, but comes as a single object, and
    // error is null on success where a failed target carries text.
    EXPECT_EQ(answer, R"({"targetKind":"agent_global","targetInstanceId":"codex:)" + (h_ / ".codex").string() +
                          R"(","targetProjectRoot":null,"deploymentId":")" + a_ + R"(","targetPath":")" +
                          (codex_ / "demo").string() + R"(","success":true,"error":null})");
    EXPECT_EQ(stdfs::read_symlink(codex_ / "demo"), library_folder_);
    EXPECT_EQ(journal(), "library_link_repair|database_committed|completed|");
}

TEST_F(DeploymentCommands, ProjectCopyEditedThenPulledIntoTheLibrary) {
    const auto deployed = Json::parse(answer_of(
        "add_library_skill_deployment",
        {{"librarySkillId", x_}, {"targetInstanceIds", Json::array()}, {"targetProjectRoots", {project_.string()}}}));
    const std::string id = deployed[0]["deploymentId"];
    const auto copy = project_ / ".agents" / "skills" / "demo-skill";
    // Counted after the deployment, so its journal row is already included and a later difference
    // must come from the project commands.
    const auto rows = text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations");
    libtest::write(copy / "SKILL.md", "---\nname: Demo\nslug: demo-skill\n---\nedited in the project\n");

    const auto args = Json{{"librarySkillId", x_}, {"projectRoot", project_.string()}};
    // A push copies from the library to the project and would overwrite the edit, so it is
    // refused. The pull goes the other way and carries the edit into the library.
    EXPECT_EQ(error_of("push_project_deployment", args),
              "项目副本有本地修改或与库内容分叉，禁止推送覆盖，请先处理冲突");
    EXPECT_EQ(answer_of("pull_project_deployment", args),
              R"({"deploymentId":")" + id + R"(","targetPath":")" + copy.string() + R"(","status":"ok"})");
    EXPECT_EQ(libtest::read(library_folder_ / "SKILL.md"), libtest::read(copy / "SKILL.md"));
    // The action word is case-sensitive as well, but here the command itself rejects it with its
    // own message, not the argument reader as with the deployment mode.
    EXPECT_EQ(error_of("resolve_project_divergence",
                       {{"librarySkillId", x_}, {"projectRoot", project_.string()}, {"action", "Keep_target"}}),
              "未知分叉处置: Keep_target");
    // The project commands write no journal row of their own; only the replacement of the library
    // folder by the pulled copy is journalled, so that a start after a crash can put it back.
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM library_operations WHERE operation_type != "
                   "'library_project_reclaim'"),
              rows);
    // One pair means one row: the successful pull is the one call here that replaced the library
    // folder.
    EXPECT_EQ(text("SELECT group_concat(phase || '|' || status) FROM library_operations WHERE operation_type = "
                   "'library_project_reclaim'"),
              "completed|completed");
}

// Keeping both sides moves the project's copy out of every folder an agent loads skills from, so
// the project never holds two skills of one name, and says where it went.
TEST_F(DeploymentCommands, KeepingBothMovesTheProjectCopyOutOfTheSkillFolders) {
    const auto deployed = Json::parse(answer_of(
        "add_library_skill_deployment",
        {{"librarySkillId", x_}, {"targetInstanceIds", Json::array()}, {"targetProjectRoots", {project_.string()}}}));
    const std::string id = deployed[0]["deploymentId"];
    const auto copy = project_ / ".agents" / "skills" / "demo-skill";
    const std::string project_text = "---\nname: Demo\nslug: demo-skill\n---\nedited in the project\n";
    // Both sides are changed after the deployment, here and in the library folder below, so
    // neither still matches what was deployed and the two have diverged.
    libtest::write(copy / "SKILL.md", project_text);
    // A nested file that exists on the project side alone, to show that the whole folder is kept
    // and not just SKILL.md.
    libtest::write(copy / "notes" / "mine.md", "only in the project\n");
    libtest::write(library_folder_ / "SKILL.md", "---\nname: Demo\nslug: demo-skill\n---\nedited in the library\n");

    const auto answer = answer_of(
        "resolve_project_divergence",
        {{"librarySkillId", x_}, {"projectRoot", project_.string()}, {"action", "keep_both"}});
    const auto kept_root = project_ / ".agents" / "kept";
    std::vector<stdfs::path> kept;
    for (const auto& entry : stdfs::directory_iterator(kept_root)) kept.push_back(entry.path());
    // The kept folder's name contains a time and cannot be predicted, so it is read from disk. The
    // check also guards the use of element 0.
    ASSERT_EQ(kept.size(), 1U);
    const auto name = kept[0].filename().string();
    // "<folder name>-<yyyymmdd-hhmmss>"
    ASSERT_EQ(name.size(), std::string("demo-skill-").size() + 15) << name;
    EXPECT_TRUE(name.starts_with("demo-skill-")) << name;
    // demo-skill- is 11 characters and the date 8, so index 19 holds the hyphen between date and
    // time.
    EXPECT_EQ(name[std::string("demo-skill-").size() + 8], '-') << name;
    EXPECT_EQ(answer, R"({"deploymentId":")" + id + R"(","targetPath":")" + copy.string() +
                          R"(","status":"ok","preservedPath":")" + kept[0].string() + R"("})");
    EXPECT_EQ(libtest::read(kept[0] / "SKILL.md"), project_text);
    EXPECT_EQ(libtest::read(kept[0] / "notes" / "mine.md"), "only in the project\n");
    // After the project's version has been moved away, its old place holds the library's text, so
    // the deployment is in step again.
    EXPECT_EQ(libtest::read(copy / "SKILL.md"), libtest::read(library_folder_ / "SKILL.md"));
    std::vector<std::string> in_skills;
    for (const auto& entry : stdfs::directory_iterator(copy.parent_path()))
        in_skills.push_back(entry.path().filename().string());
    EXPECT_EQ(in_skills, std::vector<std::string>{"demo-skill"});

    // The other choices answer no kept place.
    EXPECT_EQ(answer_of("push_project_deployment", {{"librarySkillId", x_}, {"projectRoot", project_.string()}}),
              R"({"deploymentId":")" + id + R"(","targetPath":")" + copy.string() + R"(","status":"ok"})");
}

// Source and target are the same skill, so nothing is moved, and it is not an error. A target id
// that does not exist is one, as the last call shows.
TEST_F(DeploymentCommands, RehomeAndReconcileWithNothingToDoAnswerZeroCounts) {
    EXPECT_EQ(
        answer_of("rehome_library_skill_deployments", {{"sourceLibrarySkillId", x_}, {"targetLibrarySkillId", x_}}),
        R"({"moved":0,"skipped":0})");
    EXPECT_EQ(answer_of("reconcile_deployment_intents", {{"ownerUserId", "u1"}}),
              R"({"restored":0,"skipped":0,"satisfied":0,"refused":0})");
    EXPECT_EQ(
        error_of("rehome_library_skill_deployments", {{"sourceLibrarySkillId", x_}, {"targetLibrarySkillId", "gone"}}),
        "换主目标实体不存在");
}

}  // namespace
