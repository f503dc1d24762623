// Deploying a library skill to agents and projects: the answers per target, what stands on disk
// afterwards, the rows, and the intents written for the accounts whose skill was replaced.
#include "backend/library/deployments/deploy_to_targets.hpp"

#include <gtest/gtest.h>

#include "backend/records/json/codec.hpp"
#include "tests/library/deploy_fixture.hpp"

namespace {

using namespace deploytest;
using records::DeploymentMode;

// Each test sets up what the records say and what stands on disk, deploys, and then checks the
// answer, the disk and the rows together.
class DeployToTargets : public DeployTest {
protected:
    // X and Y both have a library folder named "demo", so the tests can make them compete for the
    // same place in an agent's folder. X's slug differs from its folder name, which shows which of
    // the two names a target: agents get "demo", projects get "demo-skill".
    void SetUp() override {
        DeployTest::SetUp();
        x_ = library_skill("X", "demo", "demo-skill");
        y_ = library_skill("Y", "other/demo", "other-skill", "other body\n");
    }
    // By default nothing is replaced, no account is named and the real file steps run. A failure
    // of the whole call is the outer error; a failure of one target is an entry in the results.
    std::expected<engine::DeploymentTargetResults, std::string> deploy(
        const std::string& skill_id, std::vector<std::string> ids, std::vector<std::string> roots = {},
        bool replace = false, std::optional<std::string> owner = std::nullopt,
        const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        engine::DeployRequest request{std::move(ids), std::move(roots), replace, std::string("v2:dev"),
                                      std::move(owner)};
        return engine::deploy_library_skill_to_targets(db(), library_root_, skill_id, request, agents_, pool(), steps);
    }
    std::string json(const engine::DeploymentTargetResults& r) { return records::json::to_json(r); }

    records::LibrarySkillRecord x_, y_;
};

// One result per target, agents first and then projects, each in the order given. An unknown agent
// at the front does not keep the others from being served.
TEST_F(DeployToTargets, ServesAgentsThenProjectsAndRecordsEachTarget) {
    auto results = deploy("X", {"nope:x", claude_id()}, {project_.string()});
    ASSERT_TRUE(results) << results.error();
    ASSERT_EQ(results->size(), 3U);
    // A target that was not found has no row and no place, so its id and path are empty strings,
    // not null.
    EXPECT_EQ(json({(*results)[0]}),
              R"([{"targetKind":"agent_global","targetInstanceId":"nope:x","targetProjectRoot":null,)"
              R"("deploymentId":"","targetPath":"","success":false,"error":"未检测到智能体实例: nope:x"}])");

    // The agent gets a link to the library folder, and the tool type in its row comes from the
    // detected agent.
    const auto& agent = (*results)[1];
    EXPECT_TRUE(agent.success) << agent.error.value_or("");
    EXPECT_EQ(agent.target_path, (claude_skills_ / "demo").string());
    EXPECT_EQ(link_of(claude_skills_ / "demo"), (library_root_ / "demo").string());
    EXPECT_EQ(row_state(agent.deployment_id), "ok|symlink|" + x_.content_hash + "|");
    EXPECT_EQ(text("SELECT scope || '|' || agent_instance_id || '|' || tool_type FROM skill_deployments WHERE id = '" +
                   agent.deployment_id + "'"),
              "agent_global|" + claude_id() + "|claude-code");

    // The project gets a real copy, so its content is compared with the library's and there is no
    // agent instance in the answer.
    const auto& proj = (*results)[2];
    EXPECT_TRUE(proj.success) << proj.error.value_or("");
    EXPECT_EQ(proj.target_project_root, project_.string());
    EXPECT_EQ(proj.target_instance_id, std::nullopt);
    const auto copy = project_ / ".agents" / "skills" / "demo-skill";
    EXPECT_EQ(proj.target_path, copy.string());
    EXPECT_EQ(read(copy / "SKILL.md"), read(library_root_ / "demo" / "SKILL.md"));
    EXPECT_EQ(text("SELECT scope || '|' || mode || '|' || project_root || '|' || target_path FROM skill_deployments "
                   "WHERE id = '" +
                   proj.deployment_id + "'"),
              "project|copy|" + project_.string() + "|" + copy.string());

    // Both lists empty: an empty answer, nothing written.
    auto none = deploy("X", {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // An unknown skill concerns every target alike, so the call itself fails and no results are
    // returned.
    EXPECT_EQ(deploy("missing", {claude_id()}).error(), "库记录不存在");
}

// The occupant is Y's recorded link. Without replacing, the answer names the skill in the way
// after "install-collision:", and nothing on disk changes. With it, X takes over the path, Y's row
// goes, and Y's owners are considered for intents.
TEST_F(DeployToTargets, AnotherSkillsRowIsACollisionUnlessReplacingAndThenItsOwnersGetIntents) {
    const auto target = claude_skills_ / "demo";
    stdfs::create_directory_symlink(library_root_ / "other" / "demo", target);
    row("y-row", "Y", target, DeploymentMode::Symlink, y_.content_hash, claude_id());
    // Two owners of Y, so the test can tell the account that makes the change from one that does
    // not.
    attribute("Y", "u1");
    attribute("Y", "u2");
    const auto before = tree(home_);

    auto refused = deploy("X", {claude_id()});
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[0].error, "install-collision:Y");
    EXPECT_EQ(tree(home_), before);

    // An earlier intent of u1 for the same device and path. It has to disappear, because u1's own
    // deployment has now settled what stands there.
    exec(
        "INSERT INTO deployment_intents (device_key, owner_user_id, target_path, library_skill_id, "
        "agent_instance_id, tool_type, mode) VALUES ('v2:dev', 'u1', '" +
        target.string() + "', 'X', 'a', 'codex', 'symlink')");
    auto taken = deploy("X", {claude_id()}, {}, true, std::string("u1"));
    ASSERT_TRUE(taken) << taken.error();
    ASSERT_TRUE((*taken)[0].success) << (*taken)[0].error.value_or("");
    EXPECT_EQ(link_of(target), (library_root_ / "demo").string());
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments WHERE library_skill_id = 'Y'"), 0);
    // The old link was set aside during the replacement; once X's row is written, no hidden
    // leftover may stay in the agent's folder.
    EXPECT_TRUE(orvane_entries(claude_skills_).empty());
    // u2 is told that Y stood there; u1 made the change and its own intent for the path is gone.
    EXPECT_EQ(text("SELECT group_concat(owner_user_id || ':' || library_skill_id, ',') FROM deployment_intents"),
              "u2:Y");
}

// Disk and database must end up as they were when the new row cannot be written, even though
// replacing was allowed.
TEST_F(DeployToTargets, AFailedTakeOverPutsTheOccupantAndItsRowBack) {
    const auto target = claude_skills_ / "demo";
    stdfs::create_directory_symlink(library_root_ / "other" / "demo", target);
    row("y-row", "Y", target, DeploymentMode::Symlink, y_.content_hash, claude_id());
    // Limited to rows of X, so writing Y's row back is not blocked by the same trigger.
    exec(
        "CREATE TRIGGER no_x BEFORE INSERT ON skill_deployments WHEN NEW.library_skill_id = 'X' "
        "BEGIN SELECT RAISE(ABORT, 'insert refused'); END;");
    const auto before = tree(home_);

    auto results = deploy("X", {claude_id()}, {}, true);
    ASSERT_TRUE(results) << results.error();
    EXPECT_FALSE((*results)[0].success);
    EXPECT_NE((*results)[0].error->find("insert refused"), std::string::npos) << *(*results)[0].error;
    // Equal trees show two things: Y's link stands at the path again, and no set-aside entry was
    // left beside it.
    EXPECT_EQ(tree(home_), before);
    EXPECT_EQ(row_state("y-row"), "ok|symlink|" + y_.content_hash + "|");
}

// With no row for the path, a real folder could be the user's own work. It is refused with its
// content intact until the caller asks for replacement, after which the usual link takes its
// place.
TEST_F(DeployToTargets, AnUnrecordedFolderIsRefusedUnlessReplacing) {
    const auto target = codex_skills_ / "demo";
    write(target / "SKILL.md", "mine");
    auto refused = deploy("X", {codex_id()});
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[0].error, "目标是真实目录，无法证明属于本应用，拒绝覆盖");
    EXPECT_EQ(read(target / "SKILL.md"), "mine");

    auto replaced = deploy("X", {codex_id()}, {}, true);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE((*replaced)[0].success) << (*replaced)[0].error.value_or("");
    EXPECT_EQ(link_of(target), (library_root_ / "demo").string());
    EXPECT_TRUE(orvane_entries(codex_skills_).empty());
}

// When the link cannot be made, a junction is tried and then a copy. The target still succeeds,
// the row says copy instead of symlink, and the reasons of both failed attempts are kept in order,
// joined by "; ".
TEST_F(DeployToTargets, WithoutSymlinksTheLinkFallsBackToACopyThatSaysWhy) {
    NoSymlinks steps;
    auto results = deploy("X", {codex_id()}, {}, false, std::nullopt, steps);
    ASSERT_TRUE(results);
    ASSERT_TRUE((*results)[0].success) << (*results)[0].error.value_or("");
    EXPECT_FALSE(stdfs::is_symlink(codex_skills_ / "demo"));
    EXPECT_EQ(read(codex_skills_ / "demo" / "SKILL.md"), read(library_root_ / "demo" / "SKILL.md"));
    EXPECT_EQ(row_state((*results)[0].deployment_id),
              "ok|copy|" + x_.content_hash +
                  "|symlink_failed: Operation not permitted (os error 1); junction_failed: NTFS junctions are not "
                  "available on Linux");
}

// The row alone says that a link belongs here. An empty place is filled again under the same row,
// but anything put there since is left for the user to decide about.
TEST_F(DeployToTargets, RedeployingOverARecordedLinkRebuildsOnlyAMissingOne) {
    const auto target = codex_skills_ / "demo";
    // Nothing is created at the target, so the first deployment finds a recorded link that is
    // missing.
    row("a", "X", target, DeploymentMode::Symlink, x_.content_hash, codex_id());

    auto rebuilt = deploy("X", {codex_id()});
    ASSERT_TRUE(rebuilt);
    // The answer carries the existing id "a": the link is rebuilt for the old row, and no second
    // row is made.
    EXPECT_EQ(json(*rebuilt), R"([{"targetKind":"agent_global","targetInstanceId":")" + codex_id() +
                                  R"(","targetProjectRoot":null,"deploymentId":"a","targetPath":")" + target.string() +
                                  R"(","success":true,"error":null}])");
    EXPECT_EQ(link_of(target), (library_root_ / "demo").string());
    EXPECT_EQ(row_state("a"), "ok|symlink|" + x_.content_hash + "|");

    // Takes away the link itself, not the library folder behind it. Without this step the write
    // below would go through the link and change the library's own SKILL.md.
    stdfs::remove(target);
    write(target / "SKILL.md", "replaced by hand");
    auto refused = deploy("X", {codex_id()});
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[0].error, "目标非真空缺（RealDir），不自动重建，等待用户确认处置");
    // The refusal still updates the row's health, so the record shows that the link was replaced
    // although the deployment did not go through.
    EXPECT_EQ(row_state("a"), "link_replaced|symlink|" + x_.content_hash + "|");
    EXPECT_EQ(read(target / "SKILL.md"), "replaced by hand");
}

// The recorded hash tells an outdated copy from an edited one. If the folder still has the hash
// stored at deployment, nobody has changed it and it may be updated; any other hash means local
// edits, which need confirmation.
TEST_F(DeployToTargets, RedeployingOverARecordedCopyKeepsLocalEditsUnlessReplacing) {
    const auto target = codex_skills_ / "demo";
    write(target / "SKILL.md", "an older library version");
    // Taken from the folder as it stands, so recorded and actual hash agree while both differ from
    // the library's. That is the case of a copy that is merely behind.
    const auto old_hash = hash_of(target);
    row("a", "X", target, DeploymentMode::Copy, old_hash, codex_id());

    // Behind: brought up to the library.
    auto updated = deploy("X", {codex_id()});
    ASSERT_TRUE(updated && (*updated)[0].success) << (*updated)[0].error.value_or("");
    EXPECT_EQ(read(target / "SKILL.md"), read(library_root_ / "demo" / "SKILL.md"));
    // The row now holds the library's hash, and this is the value the next edit is measured
    // against.
    EXPECT_EQ(row_state("a"), "ok|copy|" + x_.content_hash + "|");

    // Edited after the deployment: refused, then replaced on confirmation.
    write(target / "SKILL.md", "my edit");
    // The folder's hash no longer matches the one just recorded, so the same call that updated the
    // copy a moment ago now refuses.
    auto refused = deploy("X", {codex_id()});
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[0].error, "目标副本有本地修改，需确认后才能覆盖");
    EXPECT_EQ(read(target / "SKILL.md"), "my edit");
    auto confirmed = deploy("X", {codex_id()}, {}, true);
    ASSERT_TRUE(confirmed && (*confirmed)[0].success);
    EXPECT_EQ(read(target / "SKILL.md"), read(library_root_ / "demo" / "SKILL.md"));
    EXPECT_TRUE(orvane_entries(codex_skills_).empty());
}

// Intents are written after the deployments and in a transaction of their own. Their failure is
// the error of the whole call, but it does not undo the link or the row already made, so a caller
// must not read such an error as "nothing changed".
TEST_F(DeployToTargets, AFailedIntentTransactionFailsTheCallButKeepsTheDeployments) {
    const auto target = claude_skills_ / "demo";
    stdfs::create_directory_symlink(library_root_ / "other" / "demo", target);
    row("y-row", "Y", target, DeploymentMode::Symlink, y_.content_hash, claude_id());
    // Y needs an owner other than the acting u1; otherwise there would be no intent to write and
    // the trigger would not fire.
    attribute("Y", "u2");
    exec(
        "CREATE TRIGGER no_intents BEFORE INSERT ON deployment_intents BEGIN SELECT RAISE(ABORT, 'no intents'); "
        "END;");
    auto results = deploy("X", {claude_id()}, {}, true, std::string("u1"));
    ASSERT_FALSE(results);
    EXPECT_NE(results.error().find("no intents"), std::string::npos) << results.error();
    EXPECT_EQ(link_of(target), (library_root_ / "demo").string());
    // X's row was kept together with its link, so the disk and the records still agree.
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments WHERE library_skill_id = 'X'"), 1);
}

// Projects follow gentler rules than agents: a folder without a row is adopted, not refused, and a
// copy that is already recorded is reported as it is, without being updated.
TEST_F(DeployToTargets, ProjectTargetsAdoptReportOrRefuseWhatIsThere) {
    const auto skills = project_ / ".agents" / "skills";
    const auto target = skills / "demo-skill";

    // Another skill's row at the place: a collision, then an overwrite on confirmation.
    write(target / "SKILL.md", "y copy");
    // Y's row at this path is what makes it a collision; the recorded hash "h" does not match the
    // folder and plays no part in the answer.
    project_row("py", "Y", project_, target, "h");
    auto refused = deploy("X", {}, {project_.string()});
    ASSERT_TRUE(refused);
    EXPECT_EQ(json(*refused),
              R"([{"targetKind":"project","targetInstanceId":null,"targetProjectRoot":")" + project_.string() +
                  R"(","deploymentId":"","targetPath":"","success":false,"error":"install-collision:Y"}])");
    auto replaced = deploy("X", {}, {project_.string()}, true);
    ASSERT_TRUE(replaced && (*replaced)[0].success) << (*replaced)[0].error.value_or("");
    EXPECT_EQ(read(target / "SKILL.md"), read(library_root_ / "demo" / "SKILL.md"));
    EXPECT_EQ(row_state((*replaced)[0].deployment_id), "ok|copy|" + x_.content_hash + "|");
    // The overwrite removes Y's row, so the path is not claimed by two skills.
    EXPECT_EQ(row_state("py"), "none");

    // Deploying again reports the same row and leaves the edited copy alone.
    write(target / "SKILL.md", "edited in the project");
    auto again = deploy("X", {}, {project_.string()});
    ASSERT_TRUE(again && (*again)[0].success);
    // The same id comes back, so deploying twice to a project makes one row. Even a changed copy
    // counts as success here, whereas the same edit in an agent's folder is refused.
    EXPECT_EQ((*again)[0].deployment_id, (*replaced)[0].deployment_id);
    EXPECT_EQ(read(target / "SKILL.md"), "edited in the project");

    // A link elsewhere at another project's place is refused; a folder there is adopted as it is.
    const auto other = home_ / "p2";
    stdfs::create_directories(other / ".agents" / "skills");
    // The link leads to a folder outside the library, so it is neither a copy to adopt nor a link
    // of this application.
    stdfs::create_directory_symlink(codex_skills_, other / ".agents" / "skills" / "demo-skill");
    auto occupied = deploy("X", {}, {other.string()});
    ASSERT_TRUE(occupied);
    EXPECT_EQ((*occupied)[0].error, "项目技能目标被真实文件或外部链接占用，拒绝覆盖");
    // For this refusal the answer's path is the project's skills folder, not the occupied entry
    // inside it.
    EXPECT_EQ((*occupied)[0].target_path, (other / ".agents" / "skills").string());

    const auto third = home_ / "p3";
    write(third / ".agents" / "skills" / "demo-skill" / "SKILL.md", "their own");
    auto adopted = deploy("X", {}, {third.string()});
    ASSERT_TRUE(adopted && (*adopted)[0].success);
    EXPECT_EQ(read(third / ".agents" / "skills" / "demo-skill" / "SKILL.md"), "their own");
    // Adoption records the library's hash, not that of the folder found. As the two differ, the
    // new row starts out as locally modified, and the user's text is kept.
    EXPECT_EQ(row_state((*adopted)[0].deployment_id), "locally_modified|copy|" + x_.content_hash + "|");
}

}  // namespace
