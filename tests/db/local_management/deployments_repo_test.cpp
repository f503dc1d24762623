// Deployment rows (stored path forms, the table's refusals, the strict word columns and the order
// in which bad words are reported, the health and mode updates, removal of other skills' rows)
// and deployment intents (other accounts only, older wish kept, project rows ignored).
#include <gtest/gtest.h>

#include <algorithm>

#include "backend/db/local_management/deployment_intents.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::db {
namespace {

using records::DeploymentHealth;
using records::DeploymentMode;
using records::DeploymentScope;
using records::SkillDeploymentRecord;
using testing::DbTest;

// The tests build deployment records by hand, store them through the repository and compare what
// comes back. agent_row and project_row produce the two shapes the table accepts, and tests change
// single fields to reach the refusals. DeploymentsRepoTest seeds two skills; DeploymentIntentsTest
// adds two accounts attributed to s1, because intents arise from a deployment record combined with
// the attributions of its skill.
SkillDeploymentRecord agent_row(std::string id, std::string skill_id, std::string target, std::string instance = "i1") {
    // The three timestamps differ by a second each and the texts are distinct, so swapped columns
    // would show when the whole record is compared.
    return {.id = std::move(id),
            .library_skill_id = std::move(skill_id),
            .target_path = std::move(target),
            .scope = DeploymentScope::AgentGlobal,
            .agent_instance_id = std::move(instance),
            .tool_type = "claude-code",
            .mode = DeploymentMode::Symlink,
            .deployed_hash = "h1",
            .health_status = DeploymentHealth::Behind,
            .fallback_reason = "junction failed",
            .last_error = "boom",
            .last_checked_at = "2025-01-01 00:00:01",
            .created_at = "2025-01-01 00:00:02",
            .updated_at = "2025-01-01 00:00:03"};
}

// Leaves the agent instance and tool type unset and uses Copy. The table refuses a project row
// that has an agent instance or is a symlink.
SkillDeploymentRecord project_row(std::string id, std::string skill_id, std::string target, std::string root) {
    return {.id = std::move(id),
            .library_skill_id = std::move(skill_id),
            .target_path = std::move(target),
            .scope = DeploymentScope::Project,
            .project_id = "p1",
            .project_root = std::move(root),
            .mode = DeploymentMode::Copy,
            .deployed_hash = "h1",
            .health_status = DeploymentHealth::Ok,
            .last_checked_at = "2025-01-01 00:00:00",
            .created_at = "2025-01-01 00:00:00",
            .updated_at = "2025-01-01 00:00:00"};
}

class DeploymentsRepoTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(insert_library_skill(db(), skill("s1", "pdf", "pdf")));
        ASSERT_TRUE(insert_library_skill(db(), skill("s2", "doc", "doc")));
    }
    // ASSERT leaves only this helper, so a test continues after a failed insert, already marked as
    // failed.
    void insert(const SkillDeploymentRecord& r) {
        auto done = insert_skill_deployment(db(), r);
        ASSERT_TRUE(done) << done.error().message;
    }
    // Returns a default record when the query fails or finds nothing, so the caller's field checks
    // can still run without dereferencing an empty optional.
    SkillDeploymentRecord at(std::string_view path) {
        auto row = load_deployment_by_path(db(), path);
        EXPECT_TRUE(row && row->has_value()) << path;
        return row && *row ? **row : SkillDeploymentRecord{};
    }
};

TEST_F(DeploymentsRepoTest, InsertedRowReadsBackUnchanged) {
    const auto r = agent_row("d1", "s1", "/home/u/.claude/skills/pdf");
    insert(r);
    EXPECT_EQ(at("/home/u/.claude/skills/pdf"), r);
    auto none = load_deployment_by_path(db(), "/home/u/.claude/skills/doc");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

TEST_F(DeploymentsRepoTest, PathsAreStoredWithoutPrefixOrTrailingSeparator) {
    // Both the verbatim prefix and the final backslash go, leaving C:\agents\skills\demo.
    insert(agent_row("d1", "s1", R"(\\?\C:\agents\skills\demo\)"));
    // A drive root keeps its separator, because C: alone means the current directory on that
    // drive. The second instance is needed because s1 already has a row for i1.
    insert(agent_row("d2", "s1", R"(C:\)", "i2"));
    insert(agent_row("d3", "s2", "/home/u/.claude/skills/doc//"));
    // A verbatim share path turns back into its ordinary form, \\?\UNC\srv\share becoming
    // \\srv\share, and the project root gets the same treatment as the target path.
    insert(project_row("d4", "s1", R"(\\?\UNC\srv\share\repo\.agents\skills\pdf)", R"(\\?\UNC\srv\share\repo\)"));
    EXPECT_EQ(at(R"(C:\agents\skills\demo)").id, "d1");
    EXPECT_EQ(at(R"(C:\)").id, "d2");
    EXPECT_EQ(at("/home/u/.claude/skills/doc").id, "d3");
    const auto project = at(R"(\\srv\share\repo\.agents\skills\pdf)");
    EXPECT_EQ(project.id, "d4");
    EXPECT_EQ(project.project_root, R"(\\srv\share\repo)");
}

TEST_F(DeploymentsRepoTest, TheTableRefusesConflictingRows) {
    // These two rows are the ones the cases below collide with.
    insert(agent_row("d1", "s1", "/a/pdf"));
    insert(project_row("p1", "s1", "/proj/.agents/skills/pdf", "/proj"));
    struct Case {
        SkillDeploymentRecord row;
        std::string error;
    };
    auto symlink_project = project_row("p2", "s2", "/proj2/x", "/proj2");
    symlink_project.mode = DeploymentMode::Symlink;
    auto project_with_agent = project_row("p3", "s2", "/proj3/x", "/proj3");
    project_with_agent.agent_instance_id = "i1";
    // Uses an instance and path of its own, so the missing tool type is the only thing to refuse.
    auto agent_without_tool = agent_row("d4", "s2", "/a/y", "i9");
    agent_without_tool.tool_type = std::nullopt;
    // The first three cases each break one unique rule: a target path belongs to one row, a skill
    // has one row per agent instance, and a skill has one row per project root. d3 and p4 use
    // fresh paths so that the path rule cannot fire first.
    const Case cases[] = {
        {agent_row("d2", "s2", "/a/pdf"), "UNIQUE constraint failed: skill_deployments.target_path"},
        {agent_row("d3", "s1", "/b/pdf"),
         "UNIQUE constraint failed: skill_deployments.library_skill_id, "
         "skill_deployments.agent_instance_id"},
        {project_row("p4", "s1", "/proj/other", "/proj"),
         "UNIQUE constraint failed: skill_deployments.library_skill_id, "
         "skill_deployments.project_root"},
        {symlink_project, "CHECK constraint failed"},
        {project_with_agent, "CHECK constraint failed"},
        {agent_without_tool, "CHECK constraint failed"},
    };
    for (const auto& c : cases) {
        auto refused = insert_skill_deployment(db(), c.row);
        ASSERT_FALSE(refused) << c.row.id;
        // Only the start is compared, since SQLite appends the text or name of the failed
        // constraint to a CHECK message.
        EXPECT_TRUE(refused.error().message.starts_with(c.error)) << refused.error().message;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 2);
}

TEST_F(DeploymentsRepoTest, UnknownWordsFailTheReadInScopeModeHealthOrder) {
    insert(agent_row("d1", "s1", "/a/pdf"));
    struct Case {
        const char* set;
        const char* error;
    };
    // Matching is exact, so a capital letter or a leading space is enough to fail. The last two
    // cases hold two bad words each: with a bad health and a bad scope, the scope at index 3 is
    // reported although the statement sets health first.
    const Case cases[] = {
        {"scope = 'Project'", "Conversion error from type Text at index: 3, 未知部署范围: Project"},
        {"mode = 'Copy'", "Conversion error from type Text at index: 8, 未知部署模式: Copy"},
        {"health_status = ' ok'", "Conversion error from type Text at index: 10, 未知部署状态:  ok"},
        {"health_status = 'stale', scope = 'global'",
         "Conversion error from type Text at index: 3, 未知部署范围: global"},
        {"mode = 'link', health_status = 'stale'", "Conversion error from type Text at index: 8, 未知部署模式: link"},
    };
    for (const auto& c : cases) {
        // Resets all three columns before applying the case. Without this, the bad scope of the
        // first case would remain and hide the mode error expected from the second.
        write_unchecked(std::string("UPDATE skill_deployments SET scope = 'agent_global', mode = 'symlink', "
                                    "health_status = 'ok'; UPDATE skill_deployments SET ") +
                        c.set);
        auto one = load_deployment_by_path(db(), "/a/pdf");
        ASSERT_FALSE(one) << c.set;
        EXPECT_EQ(one.error().message, c.error);
        // The list must fail with the same text as the single load, not drop the row.
        auto listed = list_skill_deployments(db(), "s1");
        ASSERT_FALSE(listed) << c.set;
        EXPECT_EQ(listed.error().message, c.error);
    }
}

TEST_F(DeploymentsRepoTest, ModeSwitchLeavesAHealthyRowWithoutError) {
    // The row starts as Behind with last_error "boom", so the switch has to change both to leave
    // it healthy.
    insert(agent_row("d1", "s1", "/a/pdf"));
    ASSERT_TRUE(record_deployment_mode_switch(db(), "d1", DeploymentMode::Copy, "h2", std::string("links refused")));
    auto row = at("/a/pdf");
    EXPECT_EQ(row.mode, DeploymentMode::Copy);
    EXPECT_EQ(row.deployed_hash, "h2");
    EXPECT_EQ(row.health_status, DeploymentHealth::Ok);
    EXPECT_EQ(row.fallback_reason, "links refused");
    EXPECT_EQ(row.last_error, std::nullopt);
    EXPECT_NE(row.updated_at, "2025-01-01 00:00:03");

    // A missing reason erases the earlier "links refused" instead of keeping it.
    ASSERT_TRUE(record_deployment_mode_switch(db(), "d1", DeploymentMode::Symlink, "h3", std::nullopt));
    EXPECT_EQ(at("/a/pdf").fallback_reason, std::nullopt);
    // An unknown id updates no rows and still counts as success, so callers cannot use the result
    // to learn whether the deployment exists.
    EXPECT_TRUE(record_deployment_mode_switch(db(), "ghost", DeploymentMode::Copy, "h", std::nullopt));
}

TEST_F(DeploymentsRepoTest, HealthUpdateKeepsTheDigestUnlessGivenAndClearsTheError) {
    insert(agent_row("d1", "s1", "/a/pdf"));
    // The two optionals act differently when empty: no digest keeps the stored one, here h1, while
    // no error text clears last_error, as the second update shows.
    ASSERT_TRUE(update_deployment_health(db(), "d1", DeploymentHealth::LinkBroken, std::nullopt, std::string("gone")));
    auto row = at("/a/pdf");
    EXPECT_EQ(row.health_status, DeploymentHealth::LinkBroken);
    EXPECT_EQ(row.deployed_hash, "h1");
    EXPECT_EQ(row.last_error, "gone");

    ASSERT_TRUE(update_deployment_health(db(), "d1", DeploymentHealth::Ok, std::string("h9"), std::nullopt));
    row = at("/a/pdf");
    EXPECT_EQ(row.health_status, DeploymentHealth::Ok);
    EXPECT_EQ(row.deployed_hash, "h9");
    EXPECT_EQ(row.last_error, std::nullopt);
    EXPECT_EQ(text("SELECT health_status FROM skill_deployments"), "ok");
}

TEST_F(DeploymentsRepoTest, DeletingOtherSkillsAtAPathSparesTheGivenSkill) {
    insert(agent_row("d1", "s1", "/a/pdf"));
    // The last argument names the skill to spare. The only row at this path belongs to s1, so
    // sparing s1 removes 0 rows and sparing s2 removes 1.
    auto none = delete_other_deployments_at_path(db(), "/a/pdf", "s1");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0);
    auto one = delete_other_deployments_at_path(db(), "/a/pdf", "s2");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 0);
    EXPECT_TRUE(delete_skill_deployment(db(), "ghost"));
}

TEST_F(DeploymentsRepoTest, LookupsBySkillProjectAndScope) {
    auto later = agent_row("late", "s1", "/a/pdf", "i1");
    later.created_at = "2025-03-01 00:00:00";
    auto earlier = project_row("early", "s1", "/proj/.agents/skills/pdf", "/proj");
    earlier.created_at = "2025-02-01 00:00:00";
    // The later row is inserted first, so the expected order has to come from created_at rather
    // than from insertion.
    insert(later);
    insert(earlier);
    insert(agent_row("other", "s2", "/b/doc", "i2"));

    auto of_s1 = list_skill_deployments(db(), "s1");
    ASSERT_TRUE(of_s1);
    ASSERT_EQ(of_s1->size(), 2u);
    EXPECT_EQ((*of_s1)[0].id, "early");
    EXPECT_EQ((*of_s1)[1].id, "late");

    // The lookup goes by skill and project root; the target path plays no part.
    auto project = find_project_deployment(db(), "s1", "/proj");
    ASSERT_TRUE(project && project->has_value());
    EXPECT_EQ((*project)->id, "early");
    auto no_project = find_project_deployment(db(), "s2", "/proj");
    ASSERT_TRUE(no_project);
    EXPECT_FALSE(no_project->has_value());

    auto paths = list_agent_global_target_paths(db());
    ASSERT_TRUE(paths);
    // Sorted here because this test makes no demand on the order of the paths, only that the
    // project path is left out.
    std::sort(paths->begin(), paths->end());
    EXPECT_EQ(*paths, (std::vector<std::string>{"/a/pdf", "/b/doc"}));
}

class DeploymentIntentsTest : public DeploymentsRepoTest {
protected:
    void SetUp() override {
        DeploymentsRepoTest::SetUp();
        // Two accounts share s1, so one can act as the current owner and the other receive the
        // intent. s2 stays without any attribution for the test that expects nothing to be
        // written.
        for (const char* owner : {"A", "B"}) {
            ASSERT_TRUE(db().execute(
                "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, "
                "workspace_id, workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) "
                "VALUES ('s1', ?1, 'c1', 'w1', 'personal', 'v', 'h', 'v', 'h')",
                std::string(owner)));
        }
    }
    // Reads through the repository for one device; a failed read marks the test as failed and
    // yields an empty list.
    std::vector<DeploymentIntentRow> intents(std::string_view device = "dev") {
        auto rows = list_device_deployment_intents(db(), device);
        EXPECT_TRUE(rows) << rows.error().message;
        return rows ? *rows : std::vector<DeploymentIntentRow>{};
    }
};

TEST_F(DeploymentIntentsTest, OtherAccountsGetAnIntentAndKeepTheirFirstWish) {
    auto record = agent_row("d1", "s1", "/a/pdf");
    // A is the current owner and is left out, so only B receives an intent, carrying the path,
    // instance, tool and mode of the record.
    ASSERT_TRUE(record_deployment_intents_for_other_owners(db(), "dev", record, std::string("A")));
    const DeploymentIntentRow expected{"/a/pdf", "s1", "i1", "claude-code", DeploymentMode::Symlink, "B"};
    EXPECT_EQ(intents(), (std::vector<DeploymentIntentRow>{expected}));
    // Backdated so that any rewrite by the next call would show, even one made within the same
    // second.
    exec("UPDATE deployment_intents SET updated_at = '2020-01-01 00:00:00'");

    record.mode = DeploymentMode::Copy;
    // B already has an intent for this path, so the Copy mode is not taken over and the timestamp
    // stays at 2020.
    ASSERT_TRUE(record_deployment_intents_for_other_owners(db(), "dev", record, std::string("A")));
    EXPECT_EQ(intents(), (std::vector<DeploymentIntentRow>{expected}));
    EXPECT_EQ(text("SELECT updated_at FROM deployment_intents"), "2020-01-01 00:00:00");

    // Without a current owner every attributed account gets one; B's older wish still stands.
    ASSERT_TRUE(record_deployment_intents_for_other_owners(db(), "dev", record, std::nullopt));
    const auto all = intents();
    ASSERT_EQ(all.size(), 2u);
    // A's intent is written after B's yet comes first in the list, and it carries Copy because A
    // had no earlier wish to keep.
    EXPECT_EQ(all[0].owner_user_id, "A");
    EXPECT_EQ(all[0].mode, DeploymentMode::Copy);
    EXPECT_EQ(all[1], expected);
    EXPECT_TRUE(intents("other-device").empty());
}

TEST_F(DeploymentIntentsTest, ProjectRowsAndUnattributedSkillsWriteNothing) {
    // Passing no current owner excludes nobody, so the empty result is due to the project scope
    // here and to the missing attribution of s2 in the next call.
    ASSERT_TRUE(record_deployment_intents_for_other_owners(
        db(), "dev", project_row("p1", "s1", "/proj/.agents/skills/pdf", "/proj"), std::nullopt));
    ASSERT_TRUE(record_deployment_intents_for_other_owners(db(), "dev", agent_row("d2", "s2", "/a/doc"), std::nullopt));
    EXPECT_TRUE(intents().empty());
}

TEST_F(DeploymentIntentsTest, DeleteRemovesOnlyThatOwnersWish) {
    ASSERT_TRUE(record_deployment_intents_for_other_owners(db(), "dev", agent_row("d1", "s1", "/a/pdf"), std::nullopt));
    ASSERT_TRUE(delete_deployment_intent(db(), "dev", "/a/pdf", "A"));
    // Deleting an intent that does not exist succeeds, and B's intent for /a/pdf must survive it.
    ASSERT_TRUE(delete_deployment_intent(db(), "dev", "/a/none", "B"));
    const auto left = intents();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].owner_user_id, "B");
}

TEST_F(DeploymentIntentsTest, AnyModeWordButCopyReadsAsALink) {
    ASSERT_TRUE(record_deployment_intents_for_other_owners(db(), "dev", agent_row("d1", "s1", "/a/pdf"), std::nullopt));
    // The same word makes a deployment row unreadable, whereas an intent stays readable and falls
    // back to Symlink.
    write_unchecked("UPDATE deployment_intents SET mode = 'Copy'");
    for (const auto& row : intents()) EXPECT_EQ(row.mode, DeploymentMode::Symlink);
}

TEST_F(DeploymentIntentsTest, DatabaseErrorsCarryTheirOwnPrefix) {
    // Attributions have no foreign key, so a link can outlive its skill; the intent's key refuses it.
    exec(
        "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
        "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) "
        "VALUES ('ghost', 'A', 'c9', 'w1', 'personal', 'v', 'h', 'v', 'h')");
    // The attribution of ghost gets the function as far as the insert, where the foreign key to
    // the skill fails. The fixture turns foreign_keys on, without which SQLite would accept the
    // row.
    auto written = record_deployment_intents_for_other_owners(db(), "dev", agent_row("d1", "ghost", "/a/x"),
                                                              std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "无法写入部署意图: FOREIGN KEY constraint failed");

    // Dropping the table is a simple way to make the delete fail, which shows that writing and
    // clearing use different prefixes.
    exec("DROP TABLE deployment_intents");
    auto deleted = delete_deployment_intent(db(), "dev", "/a/pdf", "A");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "无法清除部署意图: no such table: deployment_intents");
}

}  // namespace
}  // namespace orvane_lib::db
