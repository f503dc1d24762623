// The cloud version, cover, icon and listing-sync commands through the real dispatcher.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "tests/support/command_host.hpp"

namespace {

using Json = nlohmann::json;
namespace db = orvane_lib::db;

// Tests commands that record what the cloud holds for a library skill, and checks them by reading
// the rows back through a separate connection. Both seeded skills carry the cloud id `cs1` but
// belong to different owners, which shows whether a command reaches every owner or just the one it
// was given. `attributions` and `skill_a` condense rows into one text, so a single comparison also
// catches a column that should not have changed.
class ListingCommands : public testsupport::CommandHost {
protected:
    // Both attributions start at `v1/h1` with no listing digest. Skill `a` has the content hash
    // `h3`, which differs from its base and matches a version observed later; `b` has `hb`, which
    // matches none.
    void SetUp() override {
        CommandHost::SetUp();
        auto opened = db::Connection::open(home.app_data() / "orvane.db");
        ASSERT_TRUE(opened);
        connection.emplace(std::move(*opened));
        ASSERT_TRUE(connection->execute_batch(
            "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json, created_at, "
            "updated_at) VALUES ('a', 'a', 'a', 'A', 'h3', '{}', 'c', 'u'), ('b', 'b', 'b', 'B', 'hb', '{}', 'c', "
            "'u');"
            "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
            "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES "
            "('a', 'u1', 'cs1', 'ws1', 'team', 'v1', 'h1', 'v1', 'h1'), "
            "('b', 'u2', 'cs1', 'ws1', 'team', 'v1', 'h1', 'v1', 'h1');"));
    }
    // If the query fails, the test is marked as failed and continues with a text that no
    // expectation contains.
    std::string query(const std::string& sql) {
        auto value = connection->query_value<std::string>(sql);
        EXPECT_TRUE(value) << value.error().to_string();
        return value.value_or("<error>");
    }
    // The form is `skill:base>latest:digest`, with `-` for a missing digest. As seeded, the first
    // entry reads `a:v1/h1>v1/h1:-`. The inner query sorts by skill id to keep the joined text
    // stable.
    std::string attributions() {
        return query(
            "SELECT group_concat(x, ' ') FROM (SELECT library_skill_id || ':' || base_version || '/' || base_hash || "
            "'>' || latest_cloud_version || '/' || latest_cloud_hash || ':' || IFNULL(listing_hash, '-') AS x FROM "
            "library_skill_attributions ORDER BY library_skill_id)");
    }
    // Shows cover, style, icon and icon source in this order, with `-` for NULL. The seeded row
    // reads `-|icon|-|-`, where `icon` is the default style.
    std::string skill_a() {
        return query(
            "SELECT IFNULL(cover_blob_ref, '-') || '|' || display_style || '|' || IFNULL(icon, '-') || '|' "
            "|| IFNULL(icon_source, '-') FROM library_skills WHERE id = 'a'");
    }
    std::optional<db::Connection> connection;
};

TEST_F(ListingCommands, ObservationsMoveLatestForEveryOwnerAndBaseWhereContentMatches) {
    EXPECT_EQ(answer_of("observe_library_cloud_versions", {{"observations", Json::array()}}), "null");
    // Two observations of `cs1` arrive in one call and the later one prevails, so the latest
    // version ends at `v3/h3`. The id `other` matches no attribution and is passed over without an
    // error.
    EXPECT_EQ(answer_of("observe_library_cloud_versions",
                        {{"observations",
                          {{{"cloudSkillId", "cs1"}, {"latestVersion", "v2"}, {"latestHash", "h2"}},
                           {{"cloudSkillId", "cs1"}, {"latestVersion", "v3"}, {"latestHash", "h3"}},
                           {{"cloudSkillId", "other"}, {"latestVersion", "v9"}, {"latestHash", "h9"}}}}}),
              "null");
    // "a" holds the content of v3 and is rebased; "b" keeps its base.
    EXPECT_EQ(attributions(), "a:v3/h3>v3/h3:- b:v1/h1>v3/h3:-");
}

TEST_F(ListingCommands, CoverChecksTheStyleFirstAndKeepsTheStepState) {
    // Style names are case-sensitive. The request also carries a cover, so the unchanged row
    // afterwards shows that the style is checked before anything is written.
    EXPECT_EQ(
        error_of(
            "apply_cloud_skill_cover_to_library",
            {{"ownerUserId", "u1"}, {"cloudSkillId", "cs1"}, {"coverBlobRef", "blob:c"}, {"displayStyle", "Cover"}}),
        "未知展示样式: Cover");
    EXPECT_EQ(skill_a(), "-|icon|-|-");

    // No stored digest counts as in step: afterwards the digest describes the changed row.
    EXPECT_EQ(
        answer_of(
            "apply_cloud_skill_cover_to_library",
            {{"ownerUserId", "u1"}, {"cloudSkillId", "cs1"}, {"coverBlobRef", "blob:c"}, {"displayStyle", "cover"}}),
        "true");
    EXPECT_EQ(skill_a(), "blob:c|cover|-|-");
    const std::string synced = query(
        "SELECT listing_hash FROM library_skill_attributions WHERE library_skill_id = 'a'");
    // The digest depends on the whole row, so the test checks its length and not its value.
    EXPECT_EQ(synced.size(), 64u);
    // Skill `b` has the same cloud id but another owner, so the cover call for `u1` must leave it
    // alone.
    EXPECT_EQ(query("SELECT IFNULL(listing_hash, '-') FROM library_skill_attributions WHERE library_skill_id = 'b'"),
              "-");

    // A stale listing stays stale.
    ASSERT_TRUE(connection->execute(
        "UPDATE library_skill_attributions SET listing_hash = 'stale' WHERE library_skill_id = 'a'"));
    // The two omitted fields act differently: a missing cover reference clears the stored cover,
    // while a missing style keeps `cover`.
    EXPECT_EQ(answer_of("apply_cloud_skill_cover_to_library", {{"ownerUserId", "u1"}, {"cloudSkillId", "cs1"}}),
              "true");
    EXPECT_EQ(skill_a(), "-|cover|-|-");
    EXPECT_EQ(query("SELECT listing_hash FROM library_skill_attributions WHERE library_skill_id = 'a'"), "stale");

    // An owner without an attribution for this cloud skill gets `false`, not an error.
    EXPECT_EQ(answer_of("apply_cloud_skill_cover_to_library", {{"ownerUserId", "u3"}, {"cloudSkillId", "cs1"}}),
              "false");
}

TEST_F(ListingCommands, IconAndListingSync) {
    // The spaces around the icon are trimmed, and the source becomes `custom` along with it.
    EXPECT_EQ(answer_of("apply_cloud_skill_icon_to_library",
                        {{"ownerUserId", "u1"}, {"cloudSkillId", "cs1"}, {"icon", " 🦊 "}}),
              "true");
    EXPECT_EQ(skill_a(), "-|icon|🦊|custom");
    // An icon that is blank after trimming counts as none, so the icon and its source are both
    // cleared.
    EXPECT_EQ(answer_of("apply_cloud_skill_icon_to_library",
                        {{"ownerUserId", "u1"}, {"cloudSkillId", "cs1"}, {"icon", "  "}}),
              "true");
    EXPECT_EQ(skill_a(), "-|icon|-|-");
    EXPECT_EQ(answer_of("apply_cloud_skill_icon_to_library", {{"ownerUserId", "u1"}, {"cloudSkillId", "nope"}}),
              "false");

    // The icon calls can leave a digest behind. Resetting the column means that a digest found
    // below comes from the sync command.
    ASSERT_TRUE(connection->execute("UPDATE library_skill_attributions SET listing_hash = NULL"));
    EXPECT_EQ(answer_of("mark_library_skill_listing_synced", {{"librarySkillId", "b"}, {"ownerUserId", "u2"}}), "null");
    EXPECT_EQ(
        query("SELECT IFNULL(listing_hash, '-') FROM library_skill_attributions WHERE library_skill_id = 'b'").size(),
        64u);
    // An unknown skill is answered with `null`, just like a successful mark, so the reply does not
    // tell the two apart.
    EXPECT_EQ(answer_of("mark_library_skill_listing_synced", {{"librarySkillId", "nope"}, {"ownerUserId", "u2"}}),
              "null");
    // The skill exists but `u9` has no attribution for it. The digest of `u1` has to stay empty,
    // which the next query confirms.
    EXPECT_EQ(answer_of("mark_library_skill_listing_synced", {{"librarySkillId", "a"}, {"ownerUserId", "u9"}}), "null");
    EXPECT_EQ(query("SELECT IFNULL(listing_hash, '-') FROM library_skill_attributions WHERE library_skill_id = 'a'"),
              "-");
}

}  // namespace
