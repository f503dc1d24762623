// The library listing through the real dispatcher: the exact answer with attributions and
// workspace filters, and the errors that end it.
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/sync/manifest.hpp"
#include "tests/support/command_host.hpp"
#include "tests/support/compute_pool.hpp"
#include "tests/sync/tree.hpp"

namespace {

using namespace manifesttest;
using Json = nlohmann::json;
namespace db = orvane_lib::db;
namespace records = orvane_lib::records;

// Runs `list_library_skills` against rows inserted directly into the database and compares its
// JSON text. The first test pairs a row with a real folder and two attributions, then varies the
// owner and workspace filters; the second plants a row whose path is refused. The helpers fix the
// command name, so a test passes just the arguments.
class ListingCommand : public testsupport::CommandHostOn<Tree> {
protected:
    // The base must be up before the database file is opened, and a fatal failure there has to be
    // checked because it does not end this function by itself.
    void SetUp() override {
        CommandHostOn::SetUp();
        if (HasFatalFailure()) return;
        auto opened = db::Connection::open(home.app_data() / "orvane.db");
        ASSERT_TRUE(opened) << opened.error().to_string();
        connection.emplace(std::move(*opened));
    }

    std::string answer(const Json& args) { return answer_of("list_library_skills", args); }
    std::string error(const Json& args) { return error_of("list_library_skills", args); }
    // The library lies inside the temporary home; a record's `rel_path` is resolved against this
    // folder.
    fs::path library_root() const { return home.home() / ".agents/skills"; }

    std::optional<db::Connection> connection;
};

TEST_F(ListingCommand, AnswersEveryItemWithItsAttributionAsTheFiltersAllow) {
    // An empty library gives an empty array, with or without a status refresh.
    EXPECT_EQ(answer({{"refreshStatus", true}}), "[]");
    EXPECT_EQ(answer({{"refreshStatus", false}}), "[]");

    // The folder, the manifest and the stored hash describe the same content. The listing can then
    // refresh the status without finding a local change.
    const auto folder = library_root() / "demo";
    write_file(folder / "SKILL.md", kDemoSkillMd);
    auto manifest = orvane_lib::sync::build_skill_manifest(folder, testsupport::compute_pool());
    ASSERT_TRUE(manifest);
    // Fields not set here have to come back as null or, for the tags, as an empty array.
    records::LibrarySkillRecord r;
    r.id = "s1";
    r.slug = "demo-skill";
    r.rel_path = "demo";
    r.title = "Demo";
    r.content_hash = std::string(kDemoContentHash);
    r.manifest_json = orvane_lib::records::json::to_json(*manifest);
    r.icon_tone = 4;
    r.created_at = {"2026-01-02T03:04:05+00:00"};
    r.updated_at = {"2026-01-02T03:04:05+00:00"};
    ASSERT_TRUE(db::insert_library_skill(*connection, r));
    // For `u1` the base hash equals the local content while the latest hash is `newer`, which
    // leads to `can_update`. The row of `u2` lies in another workspace and has equal base and
    // latest versions.
    exec(
        "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
        "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash, created_at, updated_at) "
        "VALUES ('s1', 'u1', 'c1', 'ws-b', 'personal', 'v1', '" +
        std::string(kDemoContentHash) +
        "', 'v2', 'newer', 't1', 't2'), ('s1', 'u2', 'c2', 'ws-a', 'team', 'v1', 'h', 'v1', 'h', 't1', 't2')");

    // A first call fetches the two file times, which cannot be known beforehand. They are spliced
    // into the expected text, and nothing touches the folder in between.
    const auto listed = Json::parse(answer({{"refreshStatus", true}, {"ownerUserId", "u1"}}));
    ASSERT_EQ(listed.size(), 1u);
    const auto item = listed[0];
    // Without this check a null time would be copied into the expected text and match itself.
    ASSERT_TRUE(item["createdAtMs"].is_number());
    ASSERT_TRUE(item["modifiedAtMs"].is_number());
    const std::string times = ",\"createdAtMs\":" + item["createdAtMs"].dump() +
                              ",\"modifiedAtMs\":" + item["modifiedAtMs"].dump();
    // The manifest is stored as a text, so it appears in the answer as a quoted string; `dump` on
    // that string adds the quotes and escapes.
    const std::string record_json =
        R"({"id":"s1","slug":"demo-skill","relPath":"demo","title":"Demo","description":null,"version":null,)"
        R"("icon":null,"iconSource":null,"iconTone":4,"coverBlobRef":null,"displayStyle":"icon","contentHash":")" +
        std::string(kDemoContentHash) + R"(","manifestJson":)" + Json(r.manifest_json).dump() +
        R"(,"displayName":null,"displayDescription":null,"displayVersion":null,"tags":[],)"
        R"("createdAt":"2026-01-02T03:04:05+00:00","updatedAt":"2026-01-02T03:04:05+00:00",)";
    const std::string attribution =
        R"({"librarySkillId":"s1","ownerUserId":"u1","cloudSkillId":"c1","workspaceId":"ws-b",)"
        R"("workspaceType":"personal","baseVersion":"v1","baseHash":")" +
        std::string(kDemoContentHash) +
        R"(","latestCloudVersion":"v2","latestCloudHash":"newer","listingHash":null,"createdAt":"t1","updatedAt":"t2"})";
    const std::string tail = R"(,"libraryPath":")" + folder.string() + "\"" + times +
                             R"(,"deployments":[],"declaredIcon":null}])";
    // An empty workspace list does not filter: the attribution in `ws-b` is still shown. The
    // workspace ids come from both owners and are sorted, though `ws-b` was inserted first. A null
    // listing hash counts as `synced`, and `source` takes the workspace type.
    EXPECT_EQ(
        answer({{"refreshStatus", true}, {"ownerUserId", "u1"}, {"visibleWorkspaceIds", Json::array()}}),
        "[" + record_json + R"("attribution":)" + attribution +
            R"(,"attributionWorkspaceIds":["ws-a","ws-b"],"actionState":"can_update","listingSyncState":"synced","source":"personal")" +
            tail);
    // A filter without the attribution's workspace, or no owner at all: a local skill.
    const std::string local =
        "[" + record_json +
        R"("attribution":null,"attributionWorkspaceIds":["ws-a","ws-b"],"actionState":"can_upload",)"
        R"("listingSyncState":"not_uploaded","source":"local")" +
        tail;
    // `u1` has its attribution in `ws-b`, so the filter hides it. The row in `ws-a` belongs to
    // `u2` and does not step in, yet `attributionWorkspaceIds` still names both workspaces.
    EXPECT_EQ(answer({{"refreshStatus", false}, {"ownerUserId", "u1"}, {"visibleWorkspaceIds", {"ws-a"}}}), local);
    EXPECT_EQ(answer({{"refreshStatus", false}}), local);
}

// One bad row ends the whole listing instead of being skipped. `x/../y` would normalize to `y`,
// still inside the library, but is refused all the same.
TEST_F(ListingCommand, ABadRelPathOrBadArgumentsEndTheCommand) {
    exec(
        "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json, created_at, "
        "updated_at, display_style, icon_tone) VALUES ('bad', 'b', 'x/../y', 'B', 'h', '{}', 't', 't', 'icon', 1)");
    EXPECT_EQ(error({{"refreshStatus", false}}), "非法 rel_path: x/../y");
    EXPECT_EQ(error({{"refreshStatus", true}}), "非法 rel_path: x/../y");
    // The bad row is still stored, but the missing argument is reported first. `refreshStatus` is
    // required, while the owner and the workspaces could be left out above.
    EXPECT_EQ(error(Json::object()),
              "invalid args `refreshStatus` for command `list_library_skills`: command list_library_skills missing "
              "required key refreshStatus");
}

}  // namespace
