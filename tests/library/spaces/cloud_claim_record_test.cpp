// The claim written after a publish and the clearing of an owner's attribution: which identity
// may be replaced, the row's values and listing digest, and that other owners are never touched.
#include <gtest/gtest.h>

#include "backend/library/spaces/cloud_claim_record.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace lib = orvane_lib::library;

// Seeds two skills for owner u1 and checks the stored attribution rows after claims and clears. A
// test writes a claim, then reads the row back as one joined string, so several columns are
// compared at once.
class ClaimRecord : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // "flat" lies at the library root and "landed" inside the folder of space "new". Only
        // "landed" can therefore pass as having arrived when a claim targets workspace "new".
        add_skill("flat", "flat");
        add_skill("landed", ".spaces/new/landed");
    }
    // Owner, version and hash are fixed so cases differ only in skill, identity and visible
    // workspaces. An absent set and an empty set are different inputs, and both are tested.
    lib::LibrarySkillClaim claim(std::string skill, std::string cloud, std::string workspace,
                                 std::optional<std::unordered_set<std::string>> visible = std::nullopt) {
        return {"u1",
                std::move(skill),
                std::move(cloud),
                "v1",
                "hash1",
                std::move(workspace),
                records::CloudWorkspaceType::Team,
                std::move(visible)};
    }
    std::string row(std::string_view skill, std::string_view owner = "u1") {
        // In SQLite, || with a NULL operand makes the whole string NULL, so the nullable listing
        // hash is replaced by the text NULL.
        return text(fmt::format("SELECT cloud_skill_id || '|' || workspace_id || '|' || workspace_type || '|' || "
                                "base_version || '|' || latest_cloud_version || '|' || base_hash || '|' || "
                                "latest_cloud_hash || '|' || COALESCE(listing_hash, 'NULL') FROM "
                                "library_skill_attributions WHERE library_skill_id = '{}' AND owner_user_id = '{}'",
                                skill, owner))
            .value_or("none");
    }
};

TEST_F(ClaimRecord, WritesAndMovesTheSameIdentity) {
    ASSERT_TRUE(lib::record_library_skill_claim(c(), claim("flat", "cs1", "old")));
    EXPECT_TRUE(row("flat").starts_with("cs1|old|team|v1|v1|hash1|hash1|"));
    // The prefix stops at the last separator, so 64 more characters mean a digest was stored; an
    // unset one would add only the 4 letters of NULL.
    EXPECT_EQ(row("flat").size(), std::string("cs1|old|team|v1|v1|hash1|hash1|").size() + 64);
    // Same cloud skill and workspace as the stored row, so the claim updates it in place. The new
    // version and hash go into both the base and the latest columns.
    auto next = claim("flat", "cs1", "old");
    next.cloud_version_id = "v2";
    next.manifest_content_hash = "hash2";
    ASSERT_TRUE(lib::record_library_skill_claim(c(), next));
    EXPECT_TRUE(row("flat").starts_with("cs1|old|team|v2|v2|hash2|hash2|"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 1);
}

TEST_F(ClaimRecord, AnotherIdentityIsReplacedOnlyOnceTheSkillLanded) {
    ASSERT_TRUE(lib::record_library_skill_claim(c(), claim("flat", "csA", "old")));
    ASSERT_TRUE(lib::record_library_skill_claim(c(), claim("landed", "csL", "old")));
    // A second owner's row on the same skill, written directly and without a listing hash. It must
    // come out unchanged at the end.
    exec(
        "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
        "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) "
        "VALUES ('flat', 'u2', 'x', 'w', 'personal', 'v', 'h', 'v', 'h')");
    const std::string taken = "该技能已归属其他云端身份，请先移出本地库后再重新发布";
    const std::string not_landed = "技能尚未落位目标空间，请重新发起上传";
    using Set = std::unordered_set<std::string>;
    struct Case {
        std::string skill;
        std::optional<Set> visible;
        std::string cloud;
        std::string error;
    };
    // The row holds csA in "old" and the target is "new". With no set, an empty set, or "old"
    // still visible, the identity counts as taken. With only "new" visible the old link may go,
    // but "flat" is not in that space's folder. The last case keeps csA, so a change of workspace
    // alone is checked too.
    const std::vector<Case> cases = {
        {"flat", std::nullopt, "csB", taken},      {"flat", Set{}, "csB", taken},
        {"flat", Set{"old", "new"}, "csB", taken}, {"flat", Set{"new"}, "csB", not_landed},
        {"flat", Set{"new"}, "csA", not_landed},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(lib::record_library_skill_claim(c(), claim(k.skill, k.cloud, "new", k.visible)).error(), k.error)
            << k.skill << " " << k.cloud;
        EXPECT_TRUE(row(k.skill).starts_with("csA|old|")) << k.skill;
    }
    // Here both conditions hold: "old" is no longer visible and the skill lies under .spaces/new,
    // so csL gives way to csB.
    ASSERT_TRUE(lib::record_library_skill_claim(c(), claim("landed", "csB", "new", Set{"new"})));
    EXPECT_TRUE(row("landed").starts_with("csB|new|team|v1|"));
    EXPECT_EQ(row("flat", "u2"), "x|w|personal|v|v|h|h|NULL");

    // One library skill per owner and cloud skill: the table's own rule refuses a second.
    add_skill("third", "third");
    auto twice = lib::record_library_skill_claim(c(), claim("third", "csB", "new"));
    ASSERT_FALSE(twice);
    EXPECT_TRUE(twice.error().starts_with("sqlite error: UNIQUE constraint failed")) << twice.error();
    EXPECT_EQ(row("third"), "none");
}

TEST_F(ClaimRecord, ClearingTouchesOnlyTheOwnersRow) {
    ASSERT_TRUE(lib::record_library_skill_claim(c(), claim("landed", "cs1", "new")));
    // Clearing has two places to clean, the table row and the index claim for the folder, so both
    // are filled first.
    records::IndexClaim index;
    index.owner_user_id = "u1";
    ASSERT_TRUE(lib::upsert_index_claim(root(), ".spaces/new/landed", index));
    exec(
        "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
        "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) "
        "VALUES ('landed', 'u2', 'x', 'w', 'personal', 'v', 'h', 'v', 'h')");
    ASSERT_TRUE(lib::clear_owner_attribution(c(), root(), "u1", "landed"));
    EXPECT_EQ(row("landed"), "none");
    EXPECT_NE(row("landed", "u2"), "none");
    EXPECT_FALSE(lib::read_owner_index_claim(root(), ".spaces/new/landed", "u1"));
    // Clearing a skill that has no row succeeds, so a caller may repeat it.
    EXPECT_TRUE(lib::clear_owner_attribution(c(), root(), "u1", "missing"));
}

}  // namespace
}  // namespace librarytest
