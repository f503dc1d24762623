// Rehoming agent deployments onto another library skill and reconciling an account's deployment
// intents: what moves, what is refused, the intents left for other accounts, and the old target
// coming back whenever a step before the commit fails.
#include "backend/library/deployments/rehome.hpp"

#include <gtest/gtest.h>

#include "backend/records/json/codec.hpp"
#include "tests/library/deploy_fixture.hpp"

namespace {

using namespace deploytest;
using records::DeploymentMode;

// Each test lays links, folders and rows on disk and in the test database, calls the engine, then
// compares what stands at each place with the deployment rows and the intents. SetUp gives every
// test two library skills, S in folder src and T in folder tgt, with u1 attributed to both and u2
// only to S. rehome() moves S's places to T for u1, while reconcile() works from the intents a
// test has written for an owner. Row and disk are set up separately, so a test can make them
// disagree on purpose and see whether the engine still replaces the target.
class Rehome : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        s_ = library_skill("S", "src", "src");
        t_ = library_skill("T", "tgt", "tgt", "target body\n");
        attribute("S", "u1");
        // u2 has S but not T, so when a place of S goes over to T, u2's wish for S is what has to
        // be kept as an intent.
        attribute("S", "u2");
        attribute("T", "u1");
    }
    // The default runs the real file steps. A test passes its own steps to break one rename while
    // the rest of the move runs as usual.
    std::expected<records::RehomeSummary, std::string> rehome(const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        return engine::rehome_deployments_to_skill(db(), library_root_, "v2:dev", "S", "T", std::string("u1"), pool(),
                                                   steps);
    }
    auto reconcile(const std::string& owner) {
        return engine::reconcile_device_deployment_intents(db(), library_root_, "v2:dev", owner, pool());
    }
    // Writes the row directly, without the engine. The agent instance is named after the last part
    // of the target, so a place ending in "one" belongs to agent-one. Values are spliced into the
    // SQL as they are, so a single quote in a path would break the statement.
    void intent(const std::string& owner, const stdfs::path& target, const std::string& skill) {
        exec(
            fmt::format("INSERT INTO deployment_intents (device_key, owner_user_id, target_path, library_skill_id, "
                        "agent_instance_id, tool_type, mode) VALUES ('v2:dev', '{}', '{}', '{}', 'agent-{}', 'codex', "
                        "'symlink')",
                        owner, target.string(), skill, target.filename().string()));
    }
    // Folds the intents into one string such as "u2:S,u2:S", ordered by path and then owner so the
    // result is stable. group_concat over no rows is NULL, which IFNULL turns into an empty
    // string. Paths are left out: this tells whose wishes remain and how many, not where.
    std::string intents() {
        return text(
                   "SELECT IFNULL(group_concat(owner_user_id || ':' || library_skill_id, ','), '') FROM (SELECT * "
                   "FROM deployment_intents ORDER BY target_path, owner_user_id)")
            .value_or("");
    }
    // "skill|mode" of the row at a path.
    std::string at(const stdfs::path& target) {
        // The inner SELECT gives NULL when no row has that path, so a missing row reads "none" and
        // can't be mistaken for a failed query, which gives an empty string.
        return text(
                   "SELECT IFNULL((SELECT library_skill_id || '|' || mode FROM skill_deployments WHERE target_path = '" +
                   target.string() + "'), 'none')")
            .value_or("");
    }
    records::LibrarySkillRecord s_, t_;
};

TEST_F(Rehome, MovesAgentDeploymentsSkipsProjectsAndLeavesIntentsForTheOtherOwners) {
    // Source and target are the same unknown id, and the call still succeeds with zero counts. The
    // two calls after it use differing ids and fail on whichever one is missing, the source or the
    // target.
    EXPECT_EQ(records::json::to_json(
                  engine::rehome_deployments_to_skill(db(), library_root_, "k", "nope", "nope", std::nullopt, pool())
                      .value()),
              R"({"moved":0,"skipped":0})");
    EXPECT_EQ(engine::rehome_deployments_to_skill(db(), library_root_, "k", "nope", "T", std::nullopt, pool()).error(),
              "换主源实体不存在");
    EXPECT_EQ(engine::rehome_deployments_to_skill(db(), library_root_, "k", "S", "nope", std::nullopt, pool()).error(),
              "换主目标实体不存在");

    const auto link = codex_skills_ / "src";
    const auto copy = claude_skills_ / "src";
    const auto linked_copy = home_ / ".codex" / "other" / "src";
    stdfs::create_directory_symlink(library_root_ / "src", link);
    // An exact copy of the library folder, so its content still matches the hash in row b. The
    // edited copy in the next test has the same kind of row and is refused.
    stdfs::copy(library_root_ / "src", copy, stdfs::copy_options::recursive);
    stdfs::create_directories(linked_copy.parent_path());
    stdfs::create_directory_symlink(library_root_ / "src", linked_copy);  // a copy row whose folder became a link
    row("a", "S", link, DeploymentMode::Symlink, s_.content_hash);
    row("b", "S", copy, DeploymentMode::Copy, s_.content_hash);
    row("c", "S", linked_copy, DeploymentMode::Copy, s_.content_hash);
    project_row("p", "S", project_, project_ / ".agents" / "skills" / "src", s_.content_hash);
    // This wish of u1 for S must be gone after the move: the intents compared at the end hold no
    // entry of u1.
    intent("u1", link, "S");

    auto summary = rehome();
    ASSERT_TRUE(summary) << summary.error();
    // Three agent rows are moved and the one project row is skipped.
    EXPECT_EQ(records::json::to_json(*summary), R"({"moved":3,"skipped":1})");
    for (const auto& place : {link, copy, linked_copy}) {
        SCOPED_TRACE(place.string());
        // Whatever stood there before, each place ends as a link to T's folder. The two copy rows
        // therefore change their mode to symlink as well.
        EXPECT_EQ(link_of(place), (library_root_ / "tgt").string());
        EXPECT_EQ(at(place), "T|symlink");
    }
    // Health, mode and hash of the project row are as they were, so skipping means leaving the row
    // alone.
    EXPECT_EQ(row_state("p"), "ok|copy|" + s_.content_hash + "|");
    // One intent for u2 per moved place, three in all.
    EXPECT_EQ(intents(), "u2:S,u2:S,u2:S");
    EXPECT_TRUE(orvane_entries(codex_skills_).empty());
    EXPECT_TRUE(orvane_entries(claude_skills_).empty());
}

TEST_F(Rehome, StopsAtTheFirstDeploymentItMayNotReplaceAndKeepsEarlierMoves) {
    const auto first = codex_skills_ / "src";
    const auto edited = claude_skills_ / "src";
    const auto file = home_ / "third" / "src";
    stdfs::create_directory_symlink(library_root_ / "src", first);
    // This content differs from what S's hash in row b was taken from, and that difference is what
    // counts as a local edit.
    write(edited / "SKILL.md", "edited copy");
    write(file, "a file");
    row("a", "S", first, DeploymentMode::Symlink, s_.content_hash);
    row("b", "S", edited, DeploymentMode::Copy, s_.content_hash);
    row("c", "S", file, DeploymentMode::Copy, s_.content_hash);

    EXPECT_EQ(rehome().error(), "换主失败 " + edited.string() + ": 目标副本有本地修改，需确认后才能覆盖");
    // Row a was moved before b was refused, and stays moved: each place is settled by itself and a
    // later refusal doesn't take it back.
    EXPECT_EQ(at(first), "T|symlink");
    EXPECT_EQ(read(edited / "SKILL.md"), "edited copy");
    EXPECT_EQ(at(edited), "S|copy");

    // a belongs to T by now and b is deleted, so c is the only row of S left and the second run
    // reaches the bare file.
    exec("DELETE FROM skill_deployments WHERE id = 'b'");
    EXPECT_EQ(rehome().error(), "换主失败 " + file.string() + ": 目标是真实文件，本应用从不部署裸文件，拒绝操作");
}

TEST_F(Rehome, FailuresBeforeTheCommitPutTheOldTargetBack) {
    const auto target = codex_skills_ / "src";
    stdfs::create_directory_symlink(library_root_ / "src", target);
    row("a", "S", target, DeploymentMode::Symlink, s_.content_hash);
    // Both failures below are compared with this one snapshot, so the first has to restore the
    // folder fully before the second starts.
    const auto before = tree(codex_skills_);

    // Aims the failure at the entry with this prefix, so the new link never gets to the target's
    // place and the error is the one for a failed replacement.
    FailingRename no_move_in(".orvane-rehome-new-");
    auto refused = rehome(no_move_in);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("换主失败 " + target.string() + ": 替换部署失败: ")) << refused.error();
    EXPECT_EQ(tree(codex_skills_), before);

    // Lets the file steps run for real and makes the database refuse the new deployment row
    // instead. The abort text has to turn up in the returned error.
    exec("CREATE TRIGGER no_t BEFORE INSERT ON skill_deployments BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto failed = rehome();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("refused"), std::string::npos) << failed.error();
    EXPECT_EQ(tree(codex_skills_), before);
    EXPECT_EQ(at(target), "S|symlink");
    // Without a move, u2 has lost nothing, so no intent may be left from the failed attempts.
    EXPECT_EQ(intents(), "");
}

TEST_F(Rehome, ReconciliationActsOnlyOnTheCallersIntentsAndOnlyWhereItMayReplace) {
    // No intents at all is a success with zero counts, not an error.
    EXPECT_EQ(records::json::to_json(reconcile("u1").value()),
              R"({"restored":0,"skipped":0,"satisfied":0,"refused":0})");

    // Satisfied: S's link already stands there. Restored: T's link stands where u1 wants S.
    // Refused: a real folder nobody recorded. Skipped: another account's wish, and one without an
    // attribution for u1. Restored too: an empty place with no row.
    const auto satisfied = codex_skills_ / "one";
    const auto taken = codex_skills_ / "two";
    const auto foreign = codex_skills_ / "three";
    const auto empty = codex_skills_ / "four";
    stdfs::create_directory_symlink(library_root_ / "src", satisfied);
    row("sat", "S", satisfied, DeploymentMode::Symlink, s_.content_hash);
    stdfs::create_directory_symlink(library_root_ / "tgt", taken);
    // The row says T and the link leads to T's folder, so the place is known to the records and
    // may be switched to S.
    row("tk", "T", taken, DeploymentMode::Symlink, t_.content_hash);
    write(foreign / "SKILL.md", "theirs");
    intent("u1", satisfied, "S");
    intent("u1", taken, "S");
    intent("u1", foreign, "S");
    intent("u1", empty, "S");
    // Same path as u1's second intent but another owner, so a path alone doesn't identify an
    // intent. u2 wants what stands there now, and u1's call still changes it.
    intent("u2", taken, "T");
    library_skill("N", "none", "none");
    intent("u1", codex_skills_ / "five", "N");

    auto outcome = reconcile("u1");
    ASSERT_TRUE(outcome) << outcome.error();
    // Six intents in all: two and five restored places aside, the tally is taken and empty
    // restored, u2's wish and N's skipped, one satisfied and foreign refused.
    EXPECT_EQ(records::json::to_json(*outcome), R"({"restored":2,"skipped":2,"satisfied":1,"refused":1})");
    EXPECT_EQ(link_of(taken), (library_root_ / "src").string());
    EXPECT_EQ(at(taken), "S|symlink");
    EXPECT_EQ(link_of(empty), (library_root_ / "src").string());
    EXPECT_EQ(read(foreign / "SKILL.md"), "theirs");
    // Left: u1's refused and unattributed wishes, u2's own wish, and nothing new (T has no other owner).
    EXPECT_EQ(count("SELECT COUNT(*) FROM deployment_intents WHERE owner_user_id = 'u1'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deployment_intents WHERE owner_user_id = 'u2'"), 1);
}

}  // namespace
