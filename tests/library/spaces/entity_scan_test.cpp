// Reading the space folders of cloud workspaces as unsaved library records.
#include "backend/library/spaces/entity_scan.hpp"

#include "backend/library/core/library_entity_manifest.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace library = orvane_lib::library;

// Builds a library root that mixes good, excluded and broken space folders, scans it, and checks
// which become records, which are passed over and which turn into errors. This helper makes the
// workspace list the scan is given, numbering the cloud skills by position so that a repeated slug
// shows which entry won. An identity index claim is written before the scan, because the scan
// attaches the owner's claim to the folder it belongs to.
records::CloudReclaimWorkspace workspace(std::string id, std::vector<std::string> slugs = {}) {
    records::CloudReclaimWorkspace w;
    w.workspace_id = std::move(id);
    w.workspace_type = records::CloudWorkspaceType::Team;
    for (std::size_t i = 0; i < slugs.size(); ++i) {
        records::CloudReclaimSkill s;
        s.cloud_skill_id = "cloud-" + std::to_string(i);
        s.slug = slugs[i];
        w.skills.push_back(std::move(s));
    }
    return w;
}

class EntityScan : public LibraryTest {};

TEST_F(EntityScan, ReportsSkillFoldersAndPassesOverTheRest) {
    const auto space = root() / ".spaces/ws";
    write(space / "beta/SKILL.md", "---\nname: Beta\ndescription: d\n---\n");
    // Without front matter the title falls back to the folder name, alpha.
    write(space / "alpha/SKILL.md", "plain");
    write(space / "no-skill/README.md", "x");
    write(space / ".hidden/SKILL.md", "x");
    write(space / "a-file", "x");
    write(space / "bad:name/SKILL.md", "x");
    write(space / "skipped/SKILL.md", "x");
    stdfs::create_directories(space / "unreadable/SKILL.md");  // a folder, not a file: passed over

    records::IndexClaim claim;
    claim.owner_user_id = "u1";
    claim.library_skill_id = "lib-1";
    claim.cloud_skill_id = "cloud-9";
    claim.workspace_id = "ws";
    claim.updated_at = "2026-01-01T00:00:00+00:00";
    // The claim is stored for beta alone, so alpha shows the result for a folder with no claim.
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/beta", claim));

    // The absent workspace and the two with illegal ids must not stop the scan of ws.
    auto scan = library::scan_library_space_entities(
        root(), {workspace("ws", {"one", "two", "one"}), workspace("absent"), workspace(".."), workspace("a\\b")},
        {".spaces/ws/skipped"}, "u1", pool());
    ASSERT_TRUE(scan) << scan.error();

    ASSERT_EQ(scan->workspaces.size(), 1u);
    const auto& ws = scan->workspaces[0];
    ASSERT_EQ(ws.entities.size(), 2u);
    // alpha comes first though beta was written first: the entities are in path order.
    EXPECT_EQ(ws.entities[0].rel_path, ".spaces/ws/alpha");
    EXPECT_EQ(ws.entities[0].record.title, "alpha");
    EXPECT_EQ(ws.entities[0].claim, std::nullopt);
    EXPECT_EQ(ws.entities[1].rel_path, ".spaces/ws/beta");
    EXPECT_EQ(ws.entities[1].record.title, "Beta");
    EXPECT_EQ(ws.entities[1].record.slug, "beta");
    EXPECT_EQ(ws.entities[1].record.content_hash, hash_of(space / "beta"));
    EXPECT_EQ(ws.entities[1].claim, claim);
    EXPECT_TRUE(ws.entities[1].modified_at.ends_with("+00:00")) << ws.entities[1].modified_at;
    // Slug "one" is given at positions 0 and 2; the later entry wins, so three skills leave two,
    // and "one" maps to cloud-2.
    ASSERT_EQ(ws.cloud_skills.size(), 2u);
    EXPECT_EQ(ws.cloud_skills.at("one").cloud_skill_id, "cloud-2");

    EXPECT_EQ(scan->missing_workspace_ids, std::vector<std::string>{"absent"});
    // The workspace errors come before the slug error, although ws is first in the list. A bad
    // slug carries its path, a bad workspace id has none.
    const std::vector<library::EntityScanError> errors = {
        {"非法 workspace_id: ..", std::nullopt},
        {"非法 workspace_id: a\\b", std::nullopt},
        {"非法 slug: bad:name", (space / "bad:name").string()},
    };
    EXPECT_EQ(scan->errors, errors);
}

TEST_F(EntityScan, AnUnusableRootFailsAndAFolderWithoutSkillMdIsRefusedByTheReader) {
    // A missing root fails the whole call, whereas a missing workspace folder is merely reported
    // in the result.
    auto scan = library::scan_library_space_entities(at("nowhere"), {workspace("ws")}, {}, "u1", pool());
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error(), "库目录不可用: No such file or directory (os error 2)");

    // SKILL.md has to lie directly in the entity folder; one in a subfolder does not count.
    write(at("entity/sub/SKILL.md"), "nested only");
    auto record = library::read_library_entity_manifest(at("entity"), "x", "x", pool());
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), "库内技能实体缺少 SKILL.md: " + at("entity").string());
}

}  // namespace
}  // namespace librarytest
