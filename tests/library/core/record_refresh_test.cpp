// A library record following its folder: unchanged folders cost no write, changed ones rewrite
// the folder's fields (never the display edits), and the space-copy staging and orphan retirement.
#include "backend/library/core/record_refresh.hpp"

#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace library = orvane_lib::library;

// Gives the tests a row as it stands in the database and a refresh that starts from it. Because
// refresh() reloads the row on each call, changes made by SQL in between are seen.
class RecordRefresh : public LibraryTest {
protected:
    std::optional<records::LibrarySkillRecord> load(const std::string& id) {
        auto r = db::load_library_skill(c(), id);
        EXPECT_TRUE(r);
        // EXPECT_TRUE doesn't stop the test, so a failed load has to yield an empty result here;
        // refresh() then turns it into an error instead of reading a missing record.
        return r ? *r : std::nullopt;
    }
    std::expected<records::LibrarySkillRecord, std::string> refresh(const std::string& id) {
        auto record = load(id);
        if (!record) return std::unexpected(std::string("no row"));
        return library::refresh_library_skill_record(c(), root(), *record, pool());
    }
};

TEST_F(RecordRefresh, AnUnchangedOrUnreadableFolderLeavesTheRecordAlone) {
    add_skill("s1", "s1");
    const auto before = load("s1");
    auto same = refresh("s1");
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same, *before);

    // With a file in the folder's place nothing can be read. The refresh still succeeds and hands
    // back the old record, so a folder that is away for a while doesn't wipe its row.
    stdfs::remove_all(root() / "s1");
    write(root() / "s1", "now a file");
    auto unreadable = refresh("s1");
    ASSERT_TRUE(unreadable) << unreadable.error();
    EXPECT_EQ(*unreadable, *before);
    EXPECT_EQ(load("s1"), before);
}

TEST_F(RecordRefresh, AChangedFolderRewritesItsOwnFieldsButNeverTheDisplayEdits) {
    add_skill("s1", "s1");
    exec("UPDATE library_skills SET display_name = 'Shown', description = 'old', version = '1'");
    // The new header names no version, so the stored '1' must be cleared rather than kept.
    write(root() / "s1/SKILL.md", "---\nname: s1\ndescription: new words\nicon: https://i.example/a.png\n---\n");

    auto refreshed = refresh("s1");
    ASSERT_TRUE(refreshed) << refreshed.error();
    const std::string L = hash_of(root() / "s1");
    EXPECT_EQ(refreshed->content_hash, L);
    // The returned title is the display name, since that is what the record shows. The column
    // title keeps "s1"; writing the record's title back would turn a display edit into the
    // folder's own title.
    EXPECT_EQ(refreshed->title, "Shown");
    EXPECT_EQ(refreshed->description, "new words");
    EXPECT_EQ(refreshed->version, std::nullopt);
    EXPECT_EQ(refreshed->icon, "https://i.example/a.png");
    EXPECT_EQ(refreshed->icon_source, records::IconSource::Author);
    // The row: the folder's own title (not the display name written back), the new digest.
    EXPECT_EQ(text("SELECT title || '|' || description || '|' || ifnull(version, 'NULL') || '|' || content_hash || "
                   "'|' || icon_source FROM library_skills"),
              "s1|new words|NULL|" + L + "|author");
    // The row's updated_at moved; the returned record keeps the one passed in.
    auto reloaded = *load("s1");
    EXPECT_NE(reloaded.updated_at, refreshed->updated_at);
    // Levels the one field known to differ, so that the comparison covers all the others.
    reloaded.updated_at = refreshed->updated_at;
    EXPECT_EQ(reloaded, *refreshed);

    // Without SKILL.md: the title stays, the rest goes, and so does the author icon.
    stdfs::remove(root() / "s1/SKILL.md");
    write(root() / "s1/other.md", "x");
    auto bare = refresh("s1");
    ASSERT_TRUE(bare) << bare.error();
    // In SQLite, joining text with NULL gives NULL, so ifnull keeps one empty column from blanking
    // the whole result.
    EXPECT_EQ(text("SELECT title || '|' || ifnull(description, 'NULL') || '|' || ifnull(icon, 'NULL') || '|' || "
                   "ifnull(icon_source, 'NULL') FROM library_skills"),
              "s1|NULL|NULL|NULL");
}

TEST_F(RecordRefresh, ACustomIconSurvivesAndABadRelPathFails) {
    add_skill("s1", "s1");
    // An icon with the source 'custom' belongs to the user. The header's icon link must not
    // replace it, whereas an author icon follows SKILL.md.
    exec("UPDATE library_skills SET icon = 'blob:7', icon_source = 'custom'");
    write(root() / "s1/SKILL.md", "---\nname: s1\nicon: https://i.example/b.png\n---\n");
    auto refreshed = refresh("s1");
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ(refreshed->icon, "blob:7");
    EXPECT_EQ(text("SELECT icon || icon_source FROM library_skills"), "blob:7custom");

    auto record = *load("s1");
    // Only the record in memory is changed. A path that leaves the root is a hard error, unlike an
    // unreadable folder, which is tolerated.
    record.rel_path = "../escape";
    auto bad = library::refresh_library_skill_record(c(), root(), record, pool());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "非法 rel_path: ../escape");
}

TEST_F(RecordRefresh, StagingASpaceCopyReplacesItsFilesAndDigestOnly) {
    add_skill("src", "src", "new body\n");
    auto target = add_skill("dst", ".spaces/ws/dst", "old body\n");
    write(root() / ".spaces/ws/dst/stale.md", "goes");
    exec("UPDATE library_skills SET display_name = 'Kept' WHERE id = 'dst'");
    // The record from add_skill predates the display name set by SQL, so it is loaded again before
    // being passed on.
    target = *load("dst");

    auto staged = library::stage_space_copy_folder(root() / "src", root() / ".spaces/ws/dst", c(), target, pool());
    ASSERT_TRUE(staged) << staged.error();
    // Equal trees mean that stale.md is gone too: the target is replaced, not merged.
    EXPECT_EQ(tree(root() / ".spaces/ws/dst"), tree(root() / "src"));
    // Of the row only the digest follows the source; the title and the display name remain those
    // of dst.
    EXPECT_EQ(text("SELECT title || '|' || display_name || '|' || content_hash FROM library_skills WHERE id = 'dst'"),
              "dst|Kept|" + hash_of(root() / "src"));
    EXPECT_TRUE(hidden_entries(root() / ".spaces/ws").empty());

    // The stage needs a folder beside the target, and "/" has no parent to offer one.
    auto no_parent = library::stage_space_copy_folder(root() / "src", "/", c(), target, pool());
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error(), "目标缺少父目录");
}

TEST_F(RecordRefresh, AStagedSpaceCopyThatCannotBeRecordedPutsTheOldFolderBack) {
    add_skill("src", "src", "new body\n");
    const auto target = add_skill("dst", ".spaces/ws/dst", "old body\n");
    const auto before = tree(root() / ".spaces/ws");
    // The trigger rejects each update of a skill row, so the new digest can't be saved and the
    // folder and its row would disagree unless the old files return.
    exec("CREATE TRIGGER keep BEFORE UPDATE ON library_skills BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    auto staged = library::stage_space_copy_folder(root() / "src", root() / ".spaces/ws/dst", c(), target, pool());
    ASSERT_FALSE(staged);
    EXPECT_NE(staged.error().find("kept"), std::string::npos) << staged.error();
    // Comparing the whole space folder also shows that no stage or backup was left beside dst.
    EXPECT_EQ(tree(root() / ".spaces/ws"), before);
    // The operation's own entry survives the failure and ends as failed.
    EXPECT_EQ(text("SELECT operation_type || '|' || status FROM library_operations"), "library_space_overwrite|failed");
}

TEST_F(RecordRefresh, RetiringAnOrphanRemovesTheFolderThenTheRows) {
    add_skill("s1", ".spaces/ws/s1");
    // Gives the skill an attribution, so the test can tell that both tables are cleared.
    exec(
        "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
        "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES ('s1', 'u', 'c', "
        "'ws', 'team', 'v', 'h', 'v', 'h')");
    const auto folder = root() / ".spaces/ws/s1";
    auto retired = library::retire_orphan_space_entity(c(), folder, "s1");
    ASSERT_TRUE(retired) << retired.error();
    EXPECT_FALSE(exists_no_follow(folder));
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM library_skills) + (SELECT COUNT(*) FROM library_skill_attributions)"),
              0);

    add_skill("s2", ".spaces/ws/s2");
    // The folder is already missing when retirement starts. As removing it comes first and fails,
    // the row stays, and no row is deleted while its folder's fate is unknown.
    stdfs::remove_all(root() / ".spaces/ws/s2");
    auto gone = library::retire_orphan_space_entity(c(), root() / ".spaces/ws/s2", "s2");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(),
              "清理残留实体失败 " + (root() / ".spaces/ws/s2").string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills WHERE id = 's2'"), 1);
}

}  // namespace
}  // namespace librarytest
