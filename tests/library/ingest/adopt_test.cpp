// Adopting what the scan finds: outside links become links into the library (reusing a library
// folder with the same content), plain folders equal to a space copy become copy deployments, and
// the helpers both rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/agent_owner.hpp"
#include "backend/library/ingest/adopt.hpp"
#include "backend/records/icon_tone.hpp"
#include "backend/records/json/codec.hpp"
#include "tests/library/ingest_fixture.hpp"
#include "tests/support/compute_pool.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace orvane_lib::library {
namespace {

using folders_test::ScriptedSteps;
using libtest::read;
using libtest::tree;
using libtest::write;
namespace stdfs = std::filesystem;

// These tests run adoption on real folders and a test database and check both after each call.
// SetUp places a skill outside the library and a link to it in the codex skills folder. adopt()
// turns that link towards the library and writes a skill row, a deployment row and an audit event;
// when that fails, the former link has to come back. The content copy tests build on the same
// fixture but hand over scan records and only expect rows. Both ways find the owning agent in
// agents_, which some tests empty or extend before the call. The remaining tests call the helpers
// for choosing, reading and restoring directly.
class AdoptTest : public libtest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Without front matter there is no name or slug to take, so the new entry is named after
        // the link, foo, and not after this folder, tool.
        outside_ = skill(dir() / "store" / "tool", "plain text, no front matter\n");
        link_ = codex_skills_ / "foo";
        stdfs::create_directory_symlink(outside_, link_);
    }

    std::expected<AdoptionOutcome, std::string> adopt(
        const stdfs::path& link, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps()) {
        return adopt_foreign_link(db(), library_root_, link, agents_, testsupport::compute_pool(), steps);
    }

    // Inserts the row only. No folder is made for it, so a test that needs one on disk creates it
    // itself. The creation time matters where candidates with equal content are ranked by age.
    void insert_skill(const std::string& id, const std::string& slug, const std::string& rel_path,
                      const std::string& hash, const std::string& created = "2025-01-01 00:00:00") {
        auto record = skill_row(id, slug, rel_path);
        record.content_hash = hash;
        record.created_at = {created};
        auto done = db::insert_library_skill(db(), record);
        // A failed ASSERT in a helper leaves only the helper. The calling test is marked as failed
        // but runs on.
        ASSERT_TRUE(done) << done.error().to_string();
    }
    // Names the base class because a plain skill() in these tests is the helper that writes a
    // skill folder, not the one that builds a record.
    static records::LibrarySkillRecord skill_row(std::string id, std::string slug, std::string rel_path) {
        return DbTest::skill(std::move(id), std::move(slug), std::move(rel_path));
    }

    // Takes the hash from the same reader that builds library records, so a row given this hash
    // counts as having the outside folder's content. The path and slug passed in are placeholders,
    // as only the hash is used.
    std::string outside_hash() {
        auto manifest = read_library_entity_manifest(outside_, "x", "x", testsupport::compute_pool());
        EXPECT_TRUE(manifest);
        // The failed expectation above doesn't end the function, so a missing manifest must not be
        // dereferenced here.
        return manifest ? manifest->content_hash : "";
    }

    stdfs::path outside_;
    stdfs::path link_;
};

TEST_F(AdoptTest, AnOutsideLinkLeadsIntoANewLibraryFolderAfterwards) {
    // Compared again after the call: the outside folder is copied into the library, not moved or
    // changed.
    const auto outside_before = tree(outside_.parent_path());
    auto outcome = adopt(link_);
    ASSERT_TRUE(outcome) << outcome.error();
    const auto folder = library_root_ / "foo";
    EXPECT_EQ(outcome->slug, "foo");
    EXPECT_EQ(outcome->mode, records::DeploymentMode::Symlink);
    EXPECT_FALSE(outcome->already_registered);
    EXPECT_EQ(stdfs::read_symlink(link_), folder);
    EXPECT_EQ(tree(folder), tree(outside_));
    EXPECT_EQ(tree(outside_.parent_path()), outside_before);

    // The manifest's rootPath still names the outside folder the content was read from, although
    // the row's rel_path is the new library folder.
    EXPECT_EQ(text("SELECT id || '|' || slug || '|' || rel_path || '|' || title || '|' || display_style || '|' || "
                   "json_extract(manifest_json, '$.rootPath') FROM library_skills"),
              outcome->library_skill_id + "|foo|foo|foo|icon|" + outside_.string());
    // The owner comes from the agent whose skill folder holds the link, here the first of agents_.
    EXPECT_EQ(text("SELECT target_path || '|' || scope || '|' || agent_instance_id || '|' || tool_type || '|' || "
                   "mode || '|' || health_status FROM skill_deployments"),
              link_.string() + "|agent_global|" + agents_[0].instance_id + "|codex|symlink|ok");
    // The whole JSON text is compared, so key order counts. The mode is written "Symlink" here but
    // "symlink" in the deployment row.
    EXPECT_EQ(text("SELECT operation || '|' || metadata_json FROM local_audit_events"),
              R"(library_adopt_foreign_link|{"externalTarget":")" + outside_.string() + R"(","linkPath":")" +
                  link_.string() + R"(","mode":"Symlink","reused":false,"slug":"foo"})");

    // A second look at the same place finds the row and does nothing, whatever the link holds now.
    stdfs::remove(link_);
    stdfs::create_directory_symlink(outside_, link_);
    auto again = adopt(link_);
    ASSERT_TRUE(again) << again.error();
    // Same id and slug as the first time. Only the last field, which says the place was already
    // registered, has changed.
    EXPECT_EQ(*again, (AdoptionOutcome{outcome->library_skill_id, "foo", records::DeploymentMode::Symlink, true}));
    EXPECT_EQ(rows("library_skills"), 1);
    EXPECT_EQ(rows("local_audit_events"), 1);
}

TEST_F(AdoptTest, AnExistingLibraryFolderWithTheSameContentIsReused) {
    const auto hash = outside_hash();
    insert_skill("gone", "foo", "foo", hash);  // its folder is missing: not reusable
    // Created a month after "gone", so age alone would favour the other row. It is chosen because
    // its folder exists.
    insert_skill("kept", "kept", ".spaces/w/kept", hash, "2025-02-01 00:00:00");
    const auto kept_folder = library_root_ / ".spaces" / "w" / "kept";
    // The recursive copy below makes the last folder itself but not the ones above it.
    stdfs::create_directories(kept_folder.parent_path());
    stdfs::copy(outside_, kept_folder, stdfs::copy_options::recursive);

    auto outcome = adopt(link_);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->library_skill_id, "kept");
    EXPECT_EQ(stdfs::read_symlink(link_), kept_folder);
    // Still the two rows inserted above: reuse adds a deployment but no library skill.
    EXPECT_EQ(rows("library_skills"), 2);
    EXPECT_FALSE(stdfs::exists(library_root_ / "foo"));
    // SQLite extracts a JSON true as the number 1, and appending an empty string makes it text for
    // the comparison.
    EXPECT_EQ(text("SELECT json_extract(metadata_json, '$.reused') || '' FROM local_audit_events"), "1");
}

TEST_F(AdoptTest, TheNewFolderIsNamedAfterTheFrontMatterOrTheLinkWithoutClashes) {
    // The hash differs, so this row can't be reused, but its slug is taken. No folder named foo
    // stands in the library root: the row alone is enough to push the new entry to foo-2.
    insert_skill("row", "foo", ".spaces/w/foo", "other");
    auto by_link = adopt(link_);
    ASSERT_TRUE(by_link) << by_link.error();
    EXPECT_EQ(by_link->slug, "foo-2");

    // Another agent's place: one agent instance holds at most one place of a library skill.
    const auto named = skill(dir() / "store" / "named", "---\nname: Named\nslug: fm-slug\n---\n");
    // The opposite clash: a folder with this name and no row. It also makes the slug move on, to
    // fm-slug-2.
    stdfs::create_directories(library_root_ / "fm-slug");
    const auto other_skills = home_ / ".other" / "skills";
    stdfs::create_directories(other_skills);
    // The new skill folder has to belong to a known agent, as a link without an owner can't be
    // registered.
    agents_.push_back(libtest::agent("other", "other", {other_skills}));
    // The link's name appears nowhere in the result, because a slug in the front matter goes
    // before it.
    stdfs::create_directory_symlink(named, other_skills / "whatever");
    auto by_front_matter = adopt(other_skills / "whatever");
    ASSERT_TRUE(by_front_matter) << by_front_matter.error();
    EXPECT_EQ(by_front_matter->slug, "fm-slug-2");
    EXPECT_EQ(text("SELECT title FROM library_skills WHERE slug = 'fm-slug-2'"), "Named");
}

TEST_F(AdoptTest, RefusalsChangeNothing) {
    const auto plain = skill(codex_skills_ / "plain");
    // The link itself can be read but its target can't, which gives another message than a link
    // that is missing altogether.
    stdfs::create_directory_symlink(dir() / "nowhere", codex_skills_ / "dangling");
    const auto in_library = skill(library_root_ / "lib");
    stdfs::create_directory_symlink(in_library, codex_skills_ / "into");
    const auto lower = dir() / "store" / "lower";
    // Neither file counts as the skill's SKILL.md: this one has its name in lower case, the next
    // lies one folder too deep.
    write(lower / "skill.md", "x");
    write(lower / "sub" / "SKILL.md", "x");
    stdfs::create_directory_symlink(lower, codex_skills_ / "lower");
    // Taken once all the links and folders above are in place, so one comparison after the loop
    // covers all five refusals.
    const auto before = tree(home_);

    const std::vector<std::pair<stdfs::path, std::string>> cases = {
        {codex_skills_ / "missing",
         "无法读取链接 " + (codex_skills_ / "missing").string() + ": No such file or directory (os error 2)"},
        {plain, "入库目标不是目录链接: " + plain.string()},
        {codex_skills_ / "dangling", "外部链接指向的目标不可读: No such file or directory (os error 2)"},
        {codex_skills_ / "into", "链接已指向本地库，无需入库"},
        {codex_skills_ / "lower", "外部技能实体缺少 SKILL.md: " + lower.string()},
    };
    for (const auto& [link, error] : cases) {
        auto outcome = adopt(link);
        ASSERT_FALSE(outcome) << error;
        EXPECT_EQ(outcome.error(), error);
    }
    EXPECT_EQ(tree(home_), before);
    EXPECT_EQ(rows("library_skills"), 0);
    EXPECT_EQ(rows("skill_deployments"), 0);
}

TEST_F(AdoptTest, ALinkNoAgentOwnsIsRestoredAndItsFolderRemoved) {
    // With no agents the link has no owner, and the deployment row breaks a CHECK constraint. That
    // happens late enough for a library folder and a changed link to need undoing.
    agents_.clear();
    auto outcome = adopt(link_);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("入库登记失败，已恢复原链接: sqlite error: CHECK constraint failed"))
        << outcome.error();
    // The link leads to the outside folder again, as the message claims.
    EXPECT_EQ(stdfs::read_symlink(link_), outside_);
    EXPECT_FALSE(stdfs::exists(library_root_ / "foo"));
    EXPECT_EQ(rows("library_skills"), 0);
    EXPECT_EQ(rows("local_audit_events"), 0);
}

TEST_F(AdoptTest, AFailedCommitRestoresTheLink) {
    // The foreign key is deferred, so the trigger's row pointing at a skill that doesn't exist is
    // accepted at first and only checked at COMMIT. Every statement succeeds and the commit itself
    // fails, which a plain constraint couldn't bring about.
    exec(
        "CREATE TABLE blocker (x TEXT REFERENCES library_skills(id) DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TRIGGER t AFTER INSERT ON skill_deployments BEGIN INSERT INTO blocker VALUES ('none'); END;");
    auto outcome = adopt(link_);
    ASSERT_FALSE(outcome);
    // Another message than for a refused row, so the two kinds of failure can be told apart.
    EXPECT_EQ(outcome.error(), "入库事务提交失败，已恢复原链接: sqlite error: FOREIGN KEY constraint failed");
    EXPECT_EQ(stdfs::read_symlink(link_), outside_);
    EXPECT_FALSE(stdfs::exists(library_root_ / "foo"));
    EXPECT_EQ(rows("library_skills"), 0);
}

TEST_F(AdoptTest, WithoutLinksThePlaceHoldsACopy) {
    // Fails only the making of directory links. Returning nullopt lets every other step go ahead.
    ScriptedSteps no_links(
        [](std::string_view step, const stdfs::path&, const stdfs::path&) -> std::optional<std::error_code> {
            if (step == "create_dir_symlink") return folders_test::err(std::errc::operation_not_permitted);
            return std::nullopt;
        });
    auto outcome = adopt(link_, no_links);
    ASSERT_TRUE(outcome) << outcome.error();
    // Adoption still succeeds when no link can be made: a real folder with the same content takes
    // the link's place.
    EXPECT_EQ(outcome->mode, records::DeploymentMode::Copy);
    EXPECT_FALSE(stdfs::is_symlink(link_));
    EXPECT_EQ(tree(link_), tree(outside_));
    // The row keeps why it is a copy, with the symlink error first and then the junction error,
    // since both ways were tried.
    EXPECT_EQ(text("SELECT mode || '|' || fallback_reason FROM skill_deployments"),
              "copy|symlink_failed: Operation not permitted (os error 1); junction_failed: NTFS junctions are not "
              "available on Linux");
    EXPECT_EQ(text("SELECT json_extract(metadata_json, '$.mode') FROM local_audit_events"), "Copy");
}

TEST_F(AdoptTest, AFailedRestoreIsNotCalledARestore) {
    // Two failures at once: no owner makes the registration fail, and without links the former
    // link can't be put back either.
    agents_.clear();
    ScriptedSteps no_links(
        [](std::string_view step, const stdfs::path&, const stdfs::path&) -> std::optional<std::error_code> {
            if (step == "create_dir_symlink") return folders_test::err(std::errc::operation_not_permitted);
            return std::nullopt;
        });
    auto outcome = adopt(link_, no_links);
    ASSERT_FALSE(outcome);
    // The colon follows the failure directly. The words saying that the link was restored, seen in
    // the tests above, must be absent.
    EXPECT_TRUE(outcome.error().starts_with("入库登记失败: sqlite error: CHECK constraint failed")) << outcome.error();
    EXPECT_TRUE(outcome.error().ends_with("；原链接未能恢复 " + link_.string() +
                                          ": symlink_failed: Operation not permitted (os error 1); junction_failed: "
                                          "NTFS junctions are not available on Linux"))
        << outcome.error();
    // The content is back as a copy of the outside folder.
    EXPECT_EQ(tree(link_), tree(outside_));
    // The new library folder is removed even though the link couldn't be restored.
    EXPECT_FALSE(stdfs::exists(library_root_ / "foo"));
}

TEST_F(AdoptTest, RestoreDirectoryLinkPutsTheFormerTargetBack) {
    stdfs::remove(link_);
    stdfs::create_directories(link_);  // what a failed adoption might leave there
    // Puts something in the folder, so restoring has to clear a directory that isn't empty before
    // the link can stand there.
    write(link_ / "x", "y");
    // The former target is written back as it was, still relative, and not resolved to a full
    // path. An empty result means there was no error.
    EXPECT_EQ(restore_directory_link(link_, stdfs::path("../../../store/tool"), outside_), std::nullopt);
    EXPECT_EQ(stdfs::read_symlink(link_), stdfs::path("../../../store/tool"));
    stdfs::remove(link_);
    // Without a known former target the link is made to the last argument.
    EXPECT_EQ(restore_directory_link(link_, std::nullopt, outside_), std::nullopt);
    EXPECT_EQ(stdfs::read_symlink(link_), outside_);
}

// Feeds scan records to the content copy adoption. The link and outside folder from the base
// fixture serve as the linked case.
class ContentCopyTest : public AdoptTest {
protected:
    // The hash is whatever the test says and isn't computed from the folder, so a short label such
    // as "H" can stand for equal content.
    records::ScannedSkill scanned(const stdfs::path& path, std::optional<std::string> hash) {
        records::ScannedSkill s;
        s.path = path.string();
        s.agent_tool_type = "codex";
        s.source = records::ScannedSkillSource::ToolInstalled;
        s.directory_hash = std::move(hash);
        return s;
    }
    // Gives back a list of issues and no overall error, so one folder that fails doesn't hide the
    // others.
    std::vector<records::ScanIssue> adopt_copies(const std::vector<records::ScannedSkill>& skills) {
        return adopt_content_copy(db(), library_root_, skills, agents_);
    }
};

TEST_F(ContentCopyTest, OnlyPlainAgentFoldersEqualToASpaceCopyAreRecorded) {
    stdfs::create_directories(library_root_);
    // This skill lies under .spaces and the next directly in the library root. Both have a folder
    // with an equal hash below, but only the space copy may be matched.
    insert_skill("space", "s", ".spaces/w/s", "H");
    insert_skill("top", "t", "t", "T");
    const auto plain = skill(codex_skills_ / "plain");
    const auto only_top = skill(codex_skills_ / "top");
    const auto in_library = skill(library_root_ / "inside");
    auto project = scanned(skill(dir() / "proj" / "s"), "H");
    project.project_root = (dir() / "proj").string();
    project.source = records::ScannedSkillSource::Project;
    // The hash matches, but a foreign store marks this place as a link to somewhere else, which is
    // not a plain folder.
    auto linked = scanned(codex_skills_ / "foo", "H");
    linked.foreign_store = outside_.string();

    // Only the first record qualifies. The others each miss one condition: the match is a
    // top-level skill, the folder is inside the library, it belongs to a project, it is a link, or
    // it has no hash. Passing them over isn't reported as an issue.
    const auto issues = adopt_copies({scanned(plain, "H"), scanned(only_top, "T"), scanned(in_library, "H"), project,
                                      linked, scanned(skill(codex_skills_ / "nohash"), std::nullopt)});
    EXPECT_TRUE(issues.empty());
    EXPECT_EQ(text("SELECT library_skill_id || '|' || target_path || '|' || agent_instance_id || '|' || tool_type || "
                   "'|' || mode || '|' || deployed_hash || '|' || health_status FROM skill_deployments"),
              "space|" + plain.string() + "|" + agents_[0].instance_id + "|codex|copy|H|ok");
    EXPECT_EQ(text("SELECT operation || '|' || resource_id || '|' || metadata_json FROM local_audit_events"),
              R"(library_content_copy_adopted|space|{"slug":"s","targetPath":")" + plain.string() +
                  R"(","toolType":"codex"})");

    // Seen again: the row stands, nothing more is written and nothing is reported.
    EXPECT_TRUE(adopt_copies({scanned(plain, "H")}).empty());
    EXPECT_EQ(rows("skill_deployments"), 1);

    // A folder no detected agent owns cannot carry an agent row: an issue, and the scan goes on.
    const auto stray = skill(dir() / "stray" / "s");
    // Comes after the stray folder in the list and matches a skill of its own, because the agent
    // already holds a place of "space".
    const auto second = skill(codex_skills_ / "second");
    insert_skill("space2", "s2", ".spaces/w/s2", "H2");
    const auto more = adopt_copies({scanned(stray, "H"), scanned(second, "H2")});
    ASSERT_EQ(more.size(), 1u);
    EXPECT_EQ(more[0].path, stray.string());
    EXPECT_EQ(more[0].code, "content_copy_adopt_failed");
    EXPECT_TRUE(more[0].message.starts_with("sqlite error: CHECK constraint failed")) << more[0].message;
    // The row from the first call and the one for "second".
    EXPECT_EQ(rows("skill_deployments"), 2);
}

TEST_F(ContentCopyTest, OneCallAdoptsAtMostFiveHundredFolders) {
    stdfs::create_directories(library_root_);
    // Each adoption commits on its own; without waiting for the disk the 1,000 commits take no time.
    exec("PRAGMA synchronous = OFF");
    std::vector<records::ScannedSkill> skills;
    // Groups the 501 inserts into one transaction. It has to be closed before adopting, since
    // SQLite doesn't nest transactions and every adoption commits its own.
    exec("BEGIN");
    for (int i = 0; i < 501; ++i) {
        const std::string n = std::to_string(i);
        // Every skill gets its own hash, so folder f7 can only match id7.
        insert_skill("id" + n, "s" + n, ".spaces/w/s" + n, "hash" + n);
        const auto folder = codex_skills_ / ("f" + n);
        stdfs::create_directories(folder);
        skills.push_back(scanned(folder, "hash" + n));
    }
    exec("COMMIT");
    EXPECT_TRUE(adopt_copies(skills).empty());
    EXPECT_EQ(rows("skill_deployments"), 500);
    // Counting starts at 0, so id500 is the 501st folder and the one beyond the limit. Leaving it
    // out raises no issue.
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments WHERE library_skill_id = 'id500'"), 0);
    // The 500 folders already recorded don't use up the limit again, so the same list now gets its
    // last folder in.
    EXPECT_TRUE(adopt_copies(skills).empty());
    EXPECT_EQ(rows("skill_deployments"), 501);
}

TEST_F(AdoptTest, TheBestSpaceCopyIsDeployedThenPersonalThenOldest) {
    // All five rows share the hash H, so only deployment, workspace type, age and id can decide
    // between them.
    insert_skill("b-old", "a", ".spaces/w/a", "H", "2025-01-01 00:00:00");
    insert_skill("a-new", "b", ".spaces/w/b", "H", "2025-03-01 00:00:00");
    insert_skill("c-personal", "c", ".spaces/w/c", "H", "2025-04-01 00:00:00");
    insert_skill("d-deployed", "d", ".spaces/w/d", "H", "2025-05-01 00:00:00");
    insert_skill("a-same-time", "e", ".spaces/w/e", "H", "2025-01-01 00:00:00");
    // a-new gets a team attribution and a project deployment, neither of which should raise its
    // rank. c-personal gets a personal attribution and d-deployed an agent deployment, which
    // should.
    exec(
        "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
        "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES "
        "('c-personal', 'u', 'cs', 'w', 'personal', 'v', 'h', 'v', 'h'),"
        "('a-new', 'u', 'cs2', 'w', 'team', 'v', 'h', 'v', 'h');"
        "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, mode, "
        "deployed_hash) VALUES ('dep', 'd-deployed', '/x', 'agent_global', 'a', 'codex', 'copy', 'H');"
        "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, project_id, project_root, mode, "
        "deployed_hash) VALUES ('proj', 'a-new', '/p/x', 'project', '/p', '/p', 'copy', 'H')");
    auto all = db::list_library_skill_records(db());
    ASSERT_TRUE(all);
    const auto best_of = [&](std::vector<std::string> ids) {
        std::vector<records::LibrarySkillRecord> candidates;
        // Walks the database's list, so the order in which a call names the ids has no influence
        // on the candidates.
        for (const auto& r : *all)
            if (std::find(ids.begin(), ids.end(), r.id) != ids.end()) candidates.push_back(r);
        auto best = pick_best_adopt_candidate(db(), candidates);
        return best ? best->id : std::string("none");
    };
    // d-deployed is the newest of the four and still wins, so an agent deployment outranks age and
    // a personal attribution.
    EXPECT_EQ(best_of({"b-old", "a-new", "c-personal", "d-deployed"}), "d-deployed");
    EXPECT_EQ(best_of({"b-old", "a-new", "c-personal"}), "c-personal");
    // a-new has the team attribution and the project deployment, yet loses to b-old, which is
    // older by two months and has neither.
    EXPECT_EQ(best_of({"a-new", "b-old"}), "b-old");
    // Both were created at the same moment, and the smaller id decides.
    EXPECT_EQ(best_of({"b-old", "a-same-time"}), "a-same-time");
    EXPECT_EQ(best_of({"a-new"}), "a-new");
    EXPECT_EQ(best_of({}), "none");
}

TEST_F(AdoptTest, ReadingALibraryEntityBuildsAnUnsavedRecord) {
    const auto folder = skill(library_root_ / ".spaces" / "w" / "e",
                              "---\nname: Entity\ndescription: Does things\nversion: 2.0.0\nicon: pic.png\n---\n");
    write(folder / "pic.png", "png");
    auto record = read_library_entity_manifest(folder, ".spaces/w/e", "e", testsupport::compute_pool());
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->slug, "e");
    EXPECT_EQ(record->rel_path, ".spaces/w/e");
    EXPECT_EQ(record->title, "Entity");
    EXPECT_EQ(record->description, "Does things");
    EXPECT_EQ(record->version, "2.0.0");
    EXPECT_EQ(record->icon, "pic.png");
    // The icon was named in the front matter, so it counts as the author's choice.
    EXPECT_EQ(record->icon_source, records::IconSource::Author);
    EXPECT_EQ(record->display_style, records::DisplayStyle::Icon);
    // The tone follows from the content hash and the slug, so the same content under the same slug
    // gets the same tone.
    EXPECT_EQ(record->icon_tone, records::default_icon_tone(record->content_hash, "e"));
    EXPECT_EQ(record->id.size(), 36u);
    // The manifest is kept as JSON text inside the record. It is parsed back to check that its
    // folder and hash agree with the record's own fields.
    auto manifest = records::json::from_json_text<records::SkillManifest>(record->manifest_json);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->root_path, folder.string());
    EXPECT_EQ(manifest->content_hash, record->content_hash);

    const auto empty = library_root_ / "empty";
    // A SKILL.md in a subfolder doesn't make the folder above it a skill.
    write(empty / "sub" / "SKILL.md", "x");
    EXPECT_EQ(read_library_entity_manifest(empty, "empty", "empty", testsupport::compute_pool()).error(),
              "库内技能实体缺少 SKILL.md: " + empty.string());
    // Neither the successful read nor the failed one has written a row. Saving the record is left
    // to the caller.
    EXPECT_EQ(rows("library_skills"), 0);
}

TEST_F(AdoptTest, TheOwnerOfAPathIsTheFirstAgentHoldingItsParent) {
    const auto shared = home_ / "shared";
    stdfs::create_directories(shared / "deep");
    // The first agent lists a folder that doesn't exist before the shared one, so a missing folder
    // has to be passed over without ending the search. Both agents hold shared, and the earlier
    // one in the list wins.
    const std::vector<records::AgentInstance> agents = {
        libtest::agent("first", "one", {home_ / "missing", shared}),
        libtest::agent("second", "two", {shared}),
    };
    // x itself doesn't exist. Only its parent has to, and it may lie deeper than the skill folder.
    EXPECT_EQ(find_agent_owning_path(shared / "deep" / "x", agents), (AgentOwner{"first", "one"}));
    EXPECT_EQ(find_agent_owning_path(shared / "x", agents), (AgentOwner{"first", "one"}));
    // The folder itself is judged by its parent, which lies above the skill folder.
    EXPECT_EQ(find_agent_owning_path(shared, agents), std::nullopt);
    // Here the parent is missing too, so there is nothing to resolve and no owner.
    EXPECT_EQ(find_agent_owning_path(home_ / "gone" / "x", agents), std::nullopt);
    // A bare name has no parent folder to judge by.
    EXPECT_EQ(find_agent_owning_path("x", agents), std::nullopt);
    // A link in the way is resolved: its parent's canonical form decides.
    stdfs::create_directory_symlink(shared / "deep", home_ / "alias");
    EXPECT_EQ(find_agent_owning_path(home_ / "alias" / "x", agents), (AgentOwner{"first", "one"}));
}

}  // namespace
}  // namespace orvane_lib::library
