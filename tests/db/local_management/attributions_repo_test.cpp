// Attribution rows: per-account visibility, NULL listing digests, the strict workspace-type word,
// ordering, the workspace-id map across accounts, and the attributed-skill lookup with tags.
#include <gtest/gtest.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::db {
namespace {

using records::CloudWorkspaceType;
using testing::DbTest;

// These tests run the attribution queries against a migrated database that SetUp seeds with skills
// s1 and s2. Link rows go in through attribute(), which issues raw SQL, so the reads are checked
// without relying on a repository write. Loads answer in two layers: the outer one tells whether
// the query worked, the inner one whether a row was found, which is why the tests dereference
// twice.
class AttributionsRepoTest : public DbTest {
protected:
    void SetUp() override {
        // The base SetUp opens and migrates the database, so it has to run before db() is used.
        DbTest::SetUp();
        auto s1 = skill("s1", "pdf", "pdf");
        // Listed in the opposite order from what the lookup test expects back, so returning tags
        // in input order would fail there.
        s1.tags = {"pdf-processing", "office-productivity"};
        ASSERT_TRUE(insert_library_skill(db(), s1));
        ASSERT_TRUE(insert_library_skill(db(), skill("s2", "doc", "doc")));
    }

    // Leaves listing_hash out, so it starts as NULL, and binds created_at to both timestamp
    // columns through ?5.
    void attribute(std::string_view skill_id, std::string_view owner, std::string_view cloud_id,
                   std::string_view workspace, std::string_view created_at = "2025-01-01 00:00:00") {
        ASSERT_TRUE(db().execute(
            "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
            "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, 'personal', 'b1', 'bh', 'l1', 'lh', ?5, ?5)",
            skill_id, owner, cloud_id, workspace, created_at));
    }
};

TEST_F(AttributionsRepoTest, AnAttributionBelongsToItsAccountOnly) {
    attribute("s1", "u2", "c1", "w1");
    auto mine = load_skill_attribution(db(), "s1", "u1");
    ASSERT_TRUE(mine);
    // A row of another account counts as no row: the query succeeds and the inner optional is
    // empty.
    EXPECT_FALSE(mine->has_value());

    auto theirs = load_skill_attribution(db(), "s1", "u2");
    ASSERT_TRUE(theirs && theirs->has_value());
    const auto& a = **theirs;
    EXPECT_EQ(a.library_skill_id, "s1");
    EXPECT_EQ(a.owner_user_id, "u2");
    EXPECT_EQ(a.cloud_skill_id, "c1");
    EXPECT_EQ(a.workspace_id, "w1");
    EXPECT_EQ(a.workspace_type, CloudWorkspaceType::Personal);
    EXPECT_EQ(a.base_version, "b1");
    EXPECT_EQ(a.base_hash, "bh");
    EXPECT_EQ(a.latest_cloud_version, "l1");
    EXPECT_EQ(a.latest_cloud_hash, "lh");
    EXPECT_EQ(a.listing_hash, std::nullopt);
    EXPECT_EQ(a.created_at, "2025-01-01 00:00:00");

    exec("UPDATE library_skill_attributions SET listing_hash = 'li'");
    EXPECT_EQ((*load_skill_attribution(db(), "s1", "u2"))->listing_hash, "li");
}

TEST_F(AttributionsRepoTest, AnUnknownWorkspaceTypeFailsEveryReadThatMeetsIt) {
    attribute("s1", "u1", "c1", "w1");
    // The table's CHECK refuses this word, so it must be written with the checks switched off.
    write_unchecked("UPDATE library_skill_attributions SET workspace_type = 'Team'");
    const std::string expected = "Conversion error from type Text at index: 4, 未知工作区类型: Team";
    auto one = load_skill_attribution(db(), "s1", "u1");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().message, expected);
    // The single bad row fails the whole list instead of being skipped, and all three reads must
    // report the same column index.
    auto of_skill = list_skill_attributions(db(), "s1");
    ASSERT_FALSE(of_skill);
    EXPECT_EQ(of_skill.error().message, expected);
    auto of_owner = list_owner_skill_attributions(db(), "u1");
    ASSERT_FALSE(of_owner);
    EXPECT_EQ(of_owner.error().message, expected);
}

TEST_F(AttributionsRepoTest, ListsAreOrderedAndKeyed) {
    attribute("s1", "u1", "c1", "w-b", "2025-02-01 00:00:00");
    attribute("s1", "u2", "c1", "w-z", "2025-01-01 00:00:00");
    // Shares its time with the u1 row but was inserted later. The expected w-z, w-a, w-b is oldest
    // first, with the tie going to the smaller workspace id.
    attribute("s1", "u3", "c1", "w-a", "2025-02-01 00:00:00");
    attribute("s2", "u1", "c2", "w-b");

    auto of_skill = list_skill_attributions(db(), "s1");
    ASSERT_TRUE(of_skill);
    std::vector<std::string> workspaces;
    for (const auto& a : *of_skill) workspaces.push_back(a.workspace_id);
    EXPECT_EQ(workspaces, (std::vector<std::string>{"w-z", "w-a", "w-b"}));

    auto of_owner = list_owner_skill_attributions(db(), "u1");
    ASSERT_TRUE(of_owner);
    // The map is keyed by skill id and holds u1's rows only, so the s1 rows of u2 and u3 add
    // nothing.
    ASSERT_EQ(of_owner->size(), 2u);
    EXPECT_EQ(of_owner->at("s1").cloud_skill_id, "c1");
    EXPECT_EQ(of_owner->at("s2").cloud_skill_id, "c2");
}

TEST_F(AttributionsRepoTest, WorkspaceIdsAreDistinctAndAscendingAcrossAccounts) {
    attribute("s1", "u1", "c1", "w2");
    attribute("s1", "u2", "c1", "w2");
    // w1 goes in after both w2 rows, so the expected {w1, w2} needs sorting as well as removal of
    // the duplicate.
    attribute("s1", "u3", "c1", "w1");
    attribute("s2", "u1", "c2", "w3");
    auto ids = list_attribution_workspace_ids(db());
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), 2u);
    EXPECT_EQ(ids->at("s1"), (std::vector<std::string>{"w1", "w2"}));
    EXPECT_EQ(ids->at("s2"), (std::vector<std::string>{"w3"}));
}

TEST_F(AttributionsRepoTest, FindsTheAccountsSkillForACloudSkillWithItsTags) {
    attribute("s1", "u1", "c1", "w1");
    // Both accounts link the same cloud skill to different library skills, so a lookup by cloud id
    // alone could return the wrong one.
    attribute("s2", "u2", "c1", "w1");
    auto found = find_attributed_library_skill(db(), "u1", "c1");
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->id, "s1");
    EXPECT_EQ((*found)->tags, (std::vector<std::string>{"office-productivity", "pdf-processing"}));
    auto other = find_attributed_library_skill(db(), "u2", "c1");
    ASSERT_TRUE(other && other->has_value());
    EXPECT_EQ((*other)->id, "s2");
    auto none = find_attributed_library_skill(db(), "u1", "c2");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace orvane_lib::db
