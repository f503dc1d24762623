// Forking and relocating library entities into space folders, the owner's migration and the
// start-up reconciliation, on a real library folder and database, with every step of each
// multi-step change failed once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/library/spaces/space_migration.hpp"
#include "backend/library/spaces/space_placement.hpp"
#include "tests/library/library_fixture.hpp"

namespace {

using namespace librarytest;
namespace library = orvane_lib::library;
using records::DeploymentMode;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Exercises four operations that change where library entities live: relocate, fork, migration and
// reconciliation. Each test builds folders, links and rows through the fixture, runs one operation
// and then compares the disk, the rows and the audit events, since a change has to keep them in
// step. Failures come from two sides: ScriptedSteps refuses folder steps, and SQLite triggers
// refuse row writes. A trigger stays active until it is dropped, so the order of the calls inside
// a test matters.
class SpacePlacement : public LibraryTest {
protected:
    // Adds one attribution row that ties a skill to an owner and a workspace. Base and latest
    // version and hash are equal, so the row shows no pending cloud change.
    void attribute(std::string_view skill, std::string_view owner, std::string_view workspace,
                   std::string_view created_at = "2025-01-01 00:00:00") {
        exec(fmt::format(
            "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
            "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash, created_at) VALUES "
            "('{}', '{}', 'cs-{}', '{}', 'team', 'v1', 'h1', 'v1', 'h1', '{}')",
            skill, owner, skill, workspace, created_at));
    }
    std::string audit(std::string_view operation) {
        return text(fmt::format("SELECT IFNULL(resource_id, '-') || ' ' || metadata_json FROM local_audit_events WHERE "
                                "operation = '{}'",
                                operation))
            .value_or("<none>");
    }
    std::string rel_path_of(std::string_view id) {
        return text(fmt::format("SELECT rel_path FROM library_skills WHERE id = '{}'", id)).value_or("<none>");
    }
};

TEST_F(SpacePlacement, RelocateMovesTheFolderAndRelinksOnlyLinkDeployments) {
    add_skill("demo", "demo");
    const auto old_folder = root() / "demo";
    stdfs::create_directories(at("agents"));
    link(old_folder, at("agents/linked"));
    copy_folder(old_folder, at("agents/copied"));
    insert(deployment("d-link", "demo", at("agents/linked"), DeploymentMode::Symlink, "h"));
    insert(deployment("d-copy", "demo", at("agents/copied"), DeploymentMode::Copy, "h"));
    // A link the user replaced by a real folder is neither relinked nor rewritten.
    stdfs::create_directories(at("agents/replaced"));
    // The row still says Symlink while the disk holds a real folder, so the relocate has to look
    // at the disk and not trust the mode alone.
    insert(deployment("d-real", "demo", at("agents/replaced"), DeploymentMode::Symlink, "h"));

    auto moved = library::relocate_library_entity_into_space(c(), root(), "demo", "ws1");
    ASSERT_TRUE(moved) << moved.error();
    const auto new_folder = root() / ".spaces/ws1/demo";
    // One relinked deployment: d-link counts, d-copy is a copy and d-real is no longer a link. The
    // final false is already_in_place.
    EXPECT_EQ(*moved,
              (records::SpaceRelocateResult{"demo", "demo", ".spaces/ws1/demo", new_folder.string(), 1, false}));
    EXPECT_FALSE(exists_no_follow(old_folder));
    EXPECT_EQ(read(new_folder / "SKILL.md"), skill_md("demo"));
    EXPECT_EQ(stdfs::read_symlink(at("agents/linked")), new_folder);
    // The copy is not touched by the move; it equals the new folder because both hold the content
    // of the old one.
    EXPECT_EQ(tree(at("agents/copied")), tree(new_folder));
    EXPECT_TRUE(stdfs::is_directory(at("agents/replaced")) && !stdfs::is_symlink(at("agents/replaced")));
    EXPECT_EQ(rel_path_of("demo"), ".spaces/ws1/demo");
    EXPECT_EQ(audit("library_relocate_entity"), R"(demo {"from":"demo","relinked":1,"to":".spaces/ws1/demo"})");

    // In place already: nothing is looked at, even a vanished folder.
    stdfs::remove_all(new_folder);
    auto again = library::relocate_library_entity_into_space(c(), root(), "demo", "ws1");
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->already_in_place);
    EXPECT_EQ(again->relinked, 0u);
    // Still the one event of the first move, so a call that changes nothing leaves no audit trace.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_audit_events"), 1);
}

TEST_F(SpacePlacement, RelocateRefusals) {
    add_skill("demo", "demo");
    add_skill("gone", "gone");
    stdfs::remove_all(root() / "gone");
    // No row belongs to this folder. Its presence on disk is enough to make the target count as
    // taken.
    write(root() / ".spaces/ws2/demo/x", "taken");
    struct Case {
        std::string id, workspace, error;
    };
    const std::vector<Case> cases = {
        {"nope", "ws1", "待迁移的库实体不存在"},
        {"demo", ".hidden", "非法 workspace_id: .hidden"},
        {"demo", "ws2", "目标空间已有同名实体: " + (root() / ".spaces/ws2/demo").string()},
        {"gone", "ws1", "源实体不存在（可能已被外部删除，交由级联清理处理）"},
    };
    // The loop variable c hides the fixture's c(), hence this->c() for the connection.
    for (const auto& c : cases) {
        auto moved = library::relocate_library_entity_into_space(this->c(), root(), c.id, c.workspace);
        ASSERT_FALSE(moved) << c.id;
        EXPECT_EQ(moved.error(), c.error);
    }
    auto moved = library::relocate_library_entity_into_space(c(), at("no-root"), "demo", "ws1");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "库目录不可用 " + at("no-root").string() + ": No such file or directory (os error 2)");
    // The refusals must leave the row and the audit log as they were, which is checked once after
    // all of them.
    EXPECT_EQ(rel_path_of("demo"), "demo");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_audit_events"), 0);
}

TEST_F(SpacePlacement, RelocateUndoesItsMoveWhenTheRowCannotBeWritten) {
    add_skill("demo", "demo");
    const auto before = tree(root() / "demo");
    // The move itself fails: rename and the copy fallback both refused.
    const ScriptedSteps no_move([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "rename_noreplace" || step == "copy_file" ? std::optional(err(std::errc::permission_denied))
                                                                 : std::nullopt;
    });
    auto moved = library::relocate_library_entity_into_space(c(), root(), "demo", "ws1", no_move);
    ASSERT_FALSE(moved);
    EXPECT_THAT(moved.error(), StartsWith("迁移 demo 失败: "));
    EXPECT_EQ(rel_path_of("demo"), "demo");
    EXPECT_EQ(tree(root() / "demo"), before);
    // The copy fallback's partial target stays where the move left it.
    stdfs::remove_all(root() / ".spaces");

    // The folder moves before the row is updated, so this trigger fails the relocate when the
    // folder is already at the target. It also stays in force for the third attempt below.
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON library_skills BEGIN SELECT RAISE(ABORT, 'row refused'); END");
    moved = library::relocate_library_entity_into_space(c(), root(), "demo", "ws1");
    ASSERT_FALSE(moved);
    EXPECT_THAT(moved.error(), StartsWith("迁移 demo 改写落位失败，已恢复原目录: "));
    EXPECT_THAT(moved.error(), HasSubstr("row refused"));
    EXPECT_EQ(tree(root() / "demo"), before);
    EXPECT_FALSE(exists_no_follow(root() / ".spaces/ws1/demo"));

    // The way back fails too: the text says where the folder is now, not that it was restored.
    const auto target = root() / ".spaces/ws1/demo";
    // The source path tells the directions apart: the move out starts at root/demo and passes, the
    // way back starts at the target and is refused. Matching by prefix also covers the files below
    // the target that the copy fallback would read.
    const ScriptedSteps no_way_back([&](std::string_view step, const stdfs::path& from, const stdfs::path&) {
        const bool back = from.native().starts_with(target.native());
        return back && (step == "rename_noreplace" || step == "copy_file")
                   ? std::optional(err(std::errc::permission_denied))
                   : std::nullopt;
    });
    moved = library::relocate_library_entity_into_space(c(), root(), "demo", "ws1", no_way_back);
    ASSERT_FALSE(moved);
    EXPECT_THAT(moved.error(), StartsWith("迁移 demo 改写落位失败: "));
    EXPECT_THAT(moved.error(), HasSubstr("；原库目录未能恢复，仍在 " + target.string() + ": "));
    // The folder is complete at the target, so a failed return loses no content even though the
    // row still names the old place.
    EXPECT_EQ(tree(target), before);
}

TEST_F(SpacePlacement, ForkMakesAnIndependentEntity) {
    add_skill("demo", "demo");
    write(root() / "demo/SKILL.md", "---\nname: demo\nicon: https://i.example/a.png\n---\nbody\n");
    write(root() / "demo/sub/notes.md", "n");
    // Personal settings of the source. The fork must not inherit them: the expected row has no
    // display name, no cover and the style "icon".
    exec("UPDATE library_skills SET display_name = 'Mine', cover_blob_ref = 'blob:x', display_style = 'cover'");
    exec("INSERT INTO library_skill_tags (library_skill_id, slot, tag_slug) VALUES ('demo', 1, 'ai-agent')");
    attribute("demo", "u1", "ws0");
    insert(deployment("d1", "demo", at("agents/x"), DeploymentMode::Copy, "h"));

    auto forked = library::fork_library_entity_into_space(c(), root(), "demo", "ws1");
    ASSERT_TRUE(forked) << forked.error();
    const auto target = root() / ".spaces/ws1/demo";
    EXPECT_EQ(forked->slug, "demo");
    EXPECT_EQ(forked->rel_path, ".spaces/ws1/demo");
    EXPECT_EQ(forked->library_path, target.string());
    EXPECT_EQ(tree(target), tree(root() / "demo"));
    const std::string id = forked->library_skill_id;
    // Name and cover are wrapped in IFNULL because one NULL would blank the whole concatenation.
    // The icon matches the SKILL.md rewritten above, and the closing 1 means that both rows have
    // the same content hash.
    EXPECT_EQ(text("SELECT slug || '|' || title || '|' || IFNULL(display_name, '-') || '|' || "
                   "IFNULL(cover_blob_ref, '-') || '|' || display_style || '|' || icon || '|' || icon_source || '|' "
                   "|| icon_tone || '|' || (content_hash = (SELECT content_hash FROM library_skills WHERE id = "
                   "'demo')) FROM library_skills WHERE id = '" +
                   id + "'"),
              "demo|demo|-|-|icon|https://i.example/a.png|author|3|1");
    // Tags, attributions and deployments stay with the source; the new id starts with none of
    // them.
    for (const auto* table : {"library_skill_tags", "library_skill_attributions", "skill_deployments"})
        EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM {} WHERE library_skill_id = '{}'", table, id)), 0) << table;
    EXPECT_EQ(rel_path_of("demo"), "demo");
    // The event is filed under the new entity's id, and sourceId names the one it was copied from.
    EXPECT_EQ(audit("library_fork_entity"), id + R"( {"from":"demo","sourceId":"demo","to":".spaces/ws1/demo"})");

    // The first fork now occupies the target, so repeating it is refused and no second copy is
    // made.
    auto twice = library::fork_library_entity_into_space(c(), root(), "demo", "ws1");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "目标空间已有同名实体: " + target.string());
}

TEST_F(SpacePlacement, ForkOfASpaceCopyIntoItsOwnSpace) {
    // The source sits in the very space it is forked into and has no attribution row, so there is
    // no other space it could move back to.
    add_skill("bare", ".spaces/ws1/bare");
    auto refused = library::fork_library_entity_into_space(c(), root(), "bare", "ws1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "源实体没有可退回的归属空间，无法分家");

    // Its first attributed space (ascending) is this one: it stays, and the place is taken.
    add_skill("same", ".spaces/ws1/same");
    attribute("same", "u1", "ws1");
    attribute("same", "u2", "ws9");
    refused = library::fork_library_entity_into_space(c(), root(), "same", "ws1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "目标空间已有同名实体: " + (root() / ".spaces/ws1/same").string());

    // Attributed to an earlier space: the source goes back there first, then the copy is made.
    add_skill("back", ".spaces/ws1/back");
    attribute("back", "u1", "ws0");
    auto forked = library::fork_library_entity_into_space(c(), root(), "back", "ws1");
    ASSERT_TRUE(forked) << forked.error();
    // The existing row follows its folder to ws0, and the path it had in ws1 now belongs to the
    // fork.
    EXPECT_EQ(rel_path_of("back"), ".spaces/ws0/back");
    EXPECT_EQ(read(root() / ".spaces/ws0/back/SKILL.md"), skill_md("back"));
    EXPECT_EQ(read(root() / ".spaces/ws1/back/SKILL.md"), skill_md("back"));
}

TEST_F(SpacePlacement, FailedForkLeavesNothingAtTheTarget) {
    add_skill("demo", "demo");
    write(root() / "demo/a.md", "a");
    write(root() / "demo/b.md", "b");
    const auto target = root() / ".spaces/ws1/demo";
    // Counts only copy_file steps, since && skips the increment for others. Failing the second one
    // leaves a file already copied, so the target has something to clean up.
    int copies = 0;
    const ScriptedSteps second_copy_fails([&](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "copy_file" && ++copies == 2 ? std::optional(err(std::errc::no_space_on_device)) : std::nullopt;
    });
    auto forked = library::fork_library_entity_into_space(c(), root(), "demo", "ws1", second_copy_fails);
    ASSERT_FALSE(forked);
    EXPECT_THAT(forked.error(), StartsWith("分家复制 demo 失败: 无法复制 "));
    EXPECT_FALSE(exists_no_follow(target));

    // Here the copy succeeds and the row insert fails, so the complete target folder has to be
    // removed again.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON library_skills BEGIN SELECT RAISE(ABORT, 'insert refused'); END");
    forked = library::fork_library_entity_into_space(c(), root(), "demo", "ws1");
    ASSERT_FALSE(forked);
    EXPECT_THAT(forked.error(), StartsWith("分家建记录失败，已清理目标目录: "));
    EXPECT_THAT(forked.error(), HasSubstr("insert refused"));
    EXPECT_FALSE(exists_no_follow(target));
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_audit_events"), 0);

    auto missing = library::fork_library_entity_into_space(c(), root(), "nope", "ws1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "待分家的库实体不存在");
    // The row still exists this time and only the folder is gone, which gives a different error
    // from an unknown id.
    stdfs::remove_all(root() / "demo");
    missing = library::fork_library_entity_into_space(c(), root(), "demo", "ws1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "源实体不存在（可能已被外部删除，交由级联清理处理）");
}

TEST_F(SpacePlacement, MigrationMovesOnlyUnambiguousEntitiesOfTheOwner) {
    // The times rise in the order of creation. The expected list names split (second 4) before
    // blocked (second 5), which follows these times and not the alphabet.
    add_skill("mine", "mine", "body\n", "2025-01-01 00:00:01");
    attribute("mine", "u1", "ws1");
    add_skill("local", "local", "body\n", "2025-01-01 00:00:02");
    add_skill("theirs", "theirs", "body\n", "2025-01-01 00:00:03");
    attribute("theirs", "u2", "ws2");
    add_skill("split", "split", "body\n", "2025-01-01 00:00:04");
    // Two attributions in different spaces leave no single target, even though one of them belongs
    // to the migrating owner.
    attribute("split", "u1", "ws1");
    attribute("split", "u2", "ws2");
    add_skill("blocked", "blocked", "body\n", "2025-01-01 00:00:05");
    attribute("blocked", "u1", "ws1");
    write(root() / ".spaces/ws1/blocked/x", "x");
    add_skill("placed", ".spaces/ws1/placed", "body\n", "2025-01-01 00:00:06");
    attribute("placed", "u1", "ws1");
    // A link in the library root that points into a space folder is removed by the migration,
    // while the next one, pointing elsewhere, must survive.
    link(root() / ".spaces/ws1/placed", root() / "placed-back");
    link(at("elsewhere"), root() / "foreign");
    stdfs::create_directories(at("agents"));
    link(root() / "mine", at("agents/mine"));
    insert(deployment("d1", "mine", at("agents/mine"), DeploymentMode::Symlink, "h"));

    auto outcome = library::migrate_flat_entities_to_spaces(c(), root(), "u1");
    ASSERT_TRUE(outcome) << outcome.error();
    const std::vector<std::string> degraded = {
        "split：归属跨多个空间（共 2 条指针），保持平铺待手动收敛",
        "blocked：目标空间已有同名实体: " + (root() / ".spaces/ws1/blocked").string(),
    };
    // Only mine moves, and its one link is relinked. The 2 is keptFlat, as the audit JSON below
    // shows; local and theirs appear in no degraded line.
    EXPECT_EQ(*outcome, (library::SpaceMigrationOutcome{degraded, 1, 1, 2, 1}));
    EXPECT_EQ(rel_path_of("mine"), ".spaces/ws1/mine");
    EXPECT_EQ(stdfs::read_symlink(at("agents/mine")), root() / ".spaces/ws1/mine");
    EXPECT_FALSE(exists_no_follow(root() / "placed-back"));
    EXPECT_TRUE(exists_no_follow(root() / "foreign"));
    // Removing the link back must not follow it into the folder it points to.
    EXPECT_TRUE(stdfs::exists(root() / ".spaces/ws1/placed/SKILL.md"));
    const auto metadata = text(
        "SELECT metadata_json FROM local_audit_events WHERE operation = 'library_space_migration'");
    EXPECT_EQ(metadata, R"({"degraded":[")" + degraded[0] + R"(",")" + degraded[1] +
                            R"("],"keptFlat":2,"linkBacksRemoved":1,"moved":1,"relinked":1})");

    // A second run moves nothing and writes no audit row.
    outcome = library::migrate_flat_entities_to_spaces(c(), root(), "u1");
    ASSERT_TRUE(outcome);
    // The obstacles still stand, so the same degraded lines are reported again while the counts
    // for moves and links drop to zero.
    EXPECT_EQ(*outcome, (library::SpaceMigrationOutcome{degraded, 0, 0, 2, 0}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_audit_events WHERE operation = 'library_space_migration'"), 1);

    // A missing root yields an empty outcome here, whereas a relocate treats it as an error.
    outcome = library::migrate_flat_entities_to_spaces(c(), at("no-root"), "u1");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, library::SpaceMigrationOutcome{});
}

TEST_F(SpacePlacement, ReconciliationForgetsVanishedSpaceCopies) {
    add_skill("gone", ".spaces/ws1/gone");
    add_skill("file", ".spaces/ws1/file");
    add_skill("here", ".spaces/ws1/here");
    add_skill("flat", "flat");
    attribute("gone", "u1", "ws1");
    stdfs::create_directories(at("agents"));
    link(root() / ".spaces/ws1/gone", at("agents/gone"));
    // This link does not point at the vanished folder, so its row goes with the entity but the
    // link itself stays on disk.
    link(at("elsewhere"), at("agents/other"));
    insert(deployment("d-gone", "gone", at("agents/gone"), DeploymentMode::Symlink, "h"));
    insert(deployment("d-other", "gone", at("agents/other"), DeploymentMode::Symlink, "h"));
    stdfs::remove_all(root() / ".spaces/ws1/gone");
    stdfs::remove_all(root() / ".spaces/ws1/file");
    // A plain file at the folder's place counts as vanished too.
    write(root() / ".spaces/ws1/file", "not a folder");
    // The row of flat must survive although its folder is gone, because reconciliation covers only
    // entities placed in a space.
    stdfs::remove_all(root() / "flat");

    // A refused deletion rolls the whole entity back and fails the pass.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON library_skills BEGIN SELECT RAISE(ABORT, 'delete refused'); END");
    auto counts = library::reconcile_space_copies(c(), root());
    ASSERT_FALSE(counts);
    EXPECT_THAT(counts.error(), HasSubstr("delete refused"));
    // The deployment and attribution rows are back after the failed pass, so they share a
    // transaction with the refused library_skills deletion.
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 1);
    exec("DROP TRIGGER refuse");

    counts = library::reconcile_space_copies(c(), root());
    ASSERT_TRUE(counts) << counts.error();
    // The 2 stands for gone and file. A rollback covers rows only, which is why the link count is
    // 0 on this second pass.
    EXPECT_EQ(*counts, (library::SpaceReconcileCounts{2, 0}));  // the link went in the failed pass
    EXPECT_EQ(text("SELECT group_concat(id, ',') FROM (SELECT id FROM library_skills ORDER BY id)"), "flat,here");
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 0);
    EXPECT_FALSE(exists_no_follow(at("agents/gone")));
    EXPECT_TRUE(exists_no_follow(at("agents/other")));

    // Without a root every space copy would look vanished, so the pass reports zero counts instead
    // of forgetting them.
    EXPECT_EQ(library::reconcile_space_copies(c(), at("no-root")), library::SpaceReconcileCounts{});
}

TEST_F(SpacePlacement, ReconciliationKeepsAnEntityWhoseLinkCannotGo) {
    add_skill("gone", ".spaces/ws1/gone");
    stdfs::create_directories(at("agents"));
    link(root() / ".spaces/ws1/gone", at("agents/gone"));
    insert(deployment("d-gone", "gone", at("agents/gone"), DeploymentMode::Symlink, "h"));
    stdfs::remove_all(root() / ".spaces/ws1/gone");
    // Refuses the removal of the dangling link in agents, the step that comes before the rows are
    // deleted.
    const ScriptedSteps stuck([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "remove_entry" ? std::optional(err(std::errc::permission_denied)) : std::nullopt;
    });
    auto counts = library::reconcile_space_copies(c(), root(), stuck);
    // Unlike a refused row deletion, a link that cannot be removed does not fail the pass. The
    // entity is skipped and keeps its rows, so the link remains on record.
    ASSERT_TRUE(counts) << counts.error();
    EXPECT_EQ(*counts, library::SpaceReconcileCounts{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 1);
}

}  // namespace
