// Where a skill lands before an upload, on real folders and rows: each outcome of the decision in
// planning and in committing mode, with the moves of a committed fork or relocation stood in by
// plain folder and row changes that the test can see.
#include <gtest/gtest.h>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/spaces/upload_landing.hpp"
#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace lib = orvane_lib::library;
using records::SpaceUploadConflict;
using records::SpaceUploadTarget;

// Runs the landing decision against a temporary library root and its database, and reads the
// outcome as a target, a conflict or an error text. A test adds skills and attributions, calls
// land(), then checks the returned value together with the folders and rows left behind. Forks and
// relocations go through the callbacks of moves(), which change disk and database and log their
// names in calls_. A planning call has to leave that log, the files and the rows as they were,
// while a committing call carries the decision out.
class UploadLanding : public LibraryTest {
protected:
    // The callbacks are given by position, fork first and relocate second. Both capture this, so
    // the returned object must not outlive the fixture; land() builds a fresh one for each call.
    lib::SpaceLandingMoves moves() {
        return {
            [this](db::Connection& c, const stdfs::path& r, std::string_view id,
                   std::string_view ws) -> std::expected<records::SpaceForkResult, std::string> {
                calls_.push_back("fork");
                auto rec = *db::load_library_skill(c, id);
                const std::string rel = fmt::format(".spaces/{}/{}", ws, (*rec).slug);
                // A fork copies, so the source folder and its row stay in use beside the new ones.
                copy_folder(r / (*rec).rel_path, r / rel);
                // The fixed id "forked" lets a test see that the returned target was taken from
                // this callback's result and not from the source skill.
                EXPECT_TRUE(db::fork_library_skill_row(c, "forked", rel, std::nullopt, std::nullopt, "2025", id, 2));
                return records::SpaceForkResult{"forked", (*rec).slug, rel, (r / rel).string()};
            },
            [this](db::Connection& c, const stdfs::path& r, std::string_view id,
                   std::string_view ws) -> std::expected<records::SpaceRelocateResult, std::string> {
                calls_.push_back("relocate");
                auto rec = *db::load_library_skill(c, id);
                const std::string rel = fmt::format(".spaces/{}/{}", ws, (*rec).slug);
                // A rename does not create missing parents, so .spaces/<ws> has to exist first.
                stdfs::create_directories((r / rel).parent_path());
                // The folder leaves its old place. Renaming onto a folder that still has entries
                // throws, so an earlier occupant must be gone before this callback runs.
                stdfs::rename(r / (*rec).rel_path, r / rel);
                // A relocation keeps the skill's id, so the row has to follow the folder to its
                // new path.
                EXPECT_TRUE(db::set_library_skill_rel_path(c, id, rel));
                return records::SpaceRelocateResult{std::string(id), (*rec).slug, rel, (r / rel).string(), 0, false};
            },
        };
    }
    // The acting user is fixed to "u1", the default owner in attribute(). Leaving visible out
    // passes nullopt, which applies no workspace filter, unlike a set that lacks the workspace.
    std::expected<records::SpaceUploadResolution, std::string> land(std::string id, std::string ws, bool overwrite,
                                                                    bool commit,
                                                                    std::optional<lib::WorkspaceIdSet> visible = {}) {
        return lib::plan_space_upload_landing(
            c(), root(), {std::move(id), std::move(ws), "u1", std::move(visible), overwrite, commit}, moves(), pool());
    }
    // When the outcome is a conflict, std::get throws, so the test fails here instead of comparing
    // a wrong value.
    static SpaceUploadTarget target(const records::SpaceUploadResolution& r) {
        return std::get<SpaceUploadTarget>(r.value);
    }
    // Binds a skill to a workspace. The cloud id is built from both names, so attribute("s", "W")
    // stores "cs-s-W", and the expected targets can tell which row was used. Base and latest
    // version and hash are equal, so the row shows no newer cloud state.
    void attribute(std::string_view skill, std::string_view ws, std::string_view owner = "u1") {
        exec(
            fmt::format("INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, "
                        "workspace_id, workspace_type, base_version, base_hash, latest_cloud_version, "
                        "latest_cloud_hash) VALUES ('{}', '{}', 'cs-{}-{}', '{}', 'team', 'v1', 'h1', 'v1', 'h1')",
                        skill, owner, skill, ws, ws));
    }
    // Names of the moves in the order they ran, across all land() calls of one test. Empty means
    // that the outcomes so far needed no move.
    std::vector<std::string> calls_;
};

TEST_F(UploadLanding, AlreadyInPlaceChangesNothingInEitherMode) {
    add_skill("s", ".spaces/W/s");
    attribute("s", "W");
    // Planning and committing must give the same target here, because a skill already at
    // .spaces/W/s leaves nothing to do.
    for (bool commit : {false, true}) {
        auto r = land("s", "W", false, commit);
        ASSERT_TRUE(r) << r.error();
        // The cloud id, version and hash come from the attribution row, and the closing nullopt
        // says that no landing step is pending.
        EXPECT_EQ(target(*r), (SpaceUploadTarget{"s",
                                                 "s",
                                                 ".spaces/W/s",
                                                 (root() / ".spaces/W/s").string(),
                                                 false,
                                                 false,
                                                 "cs-s-W",
                                                 "v1",
                                                 "h1",
                                                 {"W"},
                                                 std::nullopt}));
    }
    EXPECT_TRUE(calls_.empty());
}

// Three skills differ only in their attributions. With none, "flat" can move. "other" belongs to
// A, so landing it in B forks and leaves A's copy alone. "both" has rows for A and for B, and the
// one for the target workspace, though owned by "u2", is enough for a relocation.
TEST_F(UploadLanding, FreePlaceRelocatesOrForks) {
    add_skill("flat", "flat");
    add_skill("other", "other");
    attribute("other", "A");
    add_skill("both", "both");
    attribute("both", "A");
    attribute("both", "B", "u2");

    auto plan = land("flat", "W", false, false);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(target(*plan), (SpaceUploadTarget{"flat",
                                                "flat",
                                                ".spaces/W/flat",
                                                (root() / ".spaces/W/flat").string(),
                                                false,
                                                false,
                                                std::nullopt,
                                                std::nullopt,
                                                std::nullopt,
                                                {},
                                                "relocate"}));
    auto fork_plan = land("other", "B", false, false);
    // The plan already describes the future copy: the path lies under B and the forked flag is
    // set, yet the id is still the source's, since no new row exists. The binding to A is not
    // carried over.
    EXPECT_EQ(target(*fork_plan), (SpaceUploadTarget{"other",
                                                     "other",
                                                     ".spaces/B/other",
                                                     (root() / ".spaces/B/other").string(),
                                                     false,
                                                     true,
                                                     std::nullopt,
                                                     std::nullopt,
                                                     std::nullopt,
                                                     {},
                                                     "fork"}));
    EXPECT_EQ(target(*land("both", "B", false, false)).pending_landing, "relocate");
    // This has to be checked before the commits below, which add to the same log.
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(stdfs::exists(root() / "flat"));

    auto moved = land("flat", "W", false, true);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(target(*moved).rel_path, ".spaces/W/flat");
    // A pending step is reported by plans; once the move has been made there is none.
    EXPECT_EQ(target(*moved).pending_landing, std::nullopt);
    auto forked = land("other", "B", false, true);
    ASSERT_TRUE(forked) << forked.error();
    EXPECT_EQ(target(*forked).library_skill_id, "forked");
    EXPECT_TRUE(target(*forked).forked);
    // One entry per commit also shows that neither landing ran the other kind of move or the same
    // move twice.
    EXPECT_EQ(calls_, (std::vector<std::string>{"relocate", "fork"}));
}

TEST_F(UploadLanding, AnOccupiedPlace) {
    add_skill("s", "s", "mine\n");
    add_skill("same", ".spaces/W/s", "mine\n");
    attribute("same", "W");
    // SKILL.md carries the skill's name as well as its body, so equal bodies alone would still
    // leave the two folders different. Copying the file over makes their content the same.
    write(root() / ".spaces/W/s/SKILL.md", read(root() / "s/SKILL.md"));
    // The same content: reused whatever the flags say.
    auto reused = land("s", "W", false, true);
    ASSERT_TRUE(reused) << reused.error();
    // The result names the occupant "same", not the uploaded "s", whose own folder is left where
    // it is.
    EXPECT_EQ(target(*reused).library_skill_id, "same");
    EXPECT_TRUE(target(*reused).reused_existing);

    write(root() / ".spaces/W/s/SKILL.md", skill_md("same", "theirs\n"));
    // A display name unlike the id shows which of the two the conflict reports.
    exec("UPDATE library_skills SET display_name = 'Shown' WHERE id = 'same'");
    // Committing without the overwrite flag yields a conflict as a value, not an error, and the
    // occupant stays untouched.
    EXPECT_EQ(std::get<SpaceUploadConflict>(land("s", "W", false, true)->value),
              (SpaceUploadConflict{"same", "Shown", ".spaces/W/s", false}));
    EXPECT_EQ(target(*land("s", "W", true, false)).pending_landing, "overwrite");
    // The overwrite above was only planned, so the occupant's text must still be there.
    EXPECT_EQ(read(root() / ".spaces/W/s/SKILL.md"), skill_md("same", "theirs\n"));
    auto overwritten = land("s", "W", true, true);
    ASSERT_TRUE(overwritten) << overwritten.error();
    // Overwriting keeps the occupant's id and replaces its content: the row is still "same", while
    // the file now holds the text of "s".
    EXPECT_EQ(target(*overwritten).library_skill_id, "same");
    EXPECT_EQ(read(root() / ".spaces/W/s/SKILL.md"), skill_md("s", "mine\n"));
    // Reuse, conflict and overwrite are settled without the fork or relocate callback.
    EXPECT_TRUE(calls_.empty());
}

TEST_F(UploadLanding, AnOrphanIsRetiredOnlyWhenCommittingAndItsFolderIsKept) {
    add_skill("s", "s");
    // This occupant has a row but no attribution. That is the difference from the attributed
    // "same" above, and it leads to a relocation instead of a conflict although the contents
    // differ.
    add_skill("orphan", ".spaces/W/s", "old\n");
    EXPECT_EQ(target(*land("s", "W", false, false)).pending_landing, "relocate");
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills WHERE id = 'orphan'"), 1);

    // The relocate callback renames onto .spaces/W/s, so the orphan's folder must have been moved
    // out before it is called.
    auto landed = land("s", "W", false, true);
    ASSERT_TRUE(landed) << landed.error();
    EXPECT_EQ(target(*landed).rel_path, ".spaces/W/s");
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills WHERE id = 'orphan'"), 0);
    EXPECT_EQ(text("SELECT metadata_json FROM local_audit_events WHERE operation = 'library_retire_orphan_entity'"),
              R"({"relPath":".spaces/W/s","workspaceId":"W"})");
    // The retired folder is kept beside the library root, not inside it.
    const auto kept = hidden_entries(root().parent_path() / ".orvane-backups");
    ASSERT_EQ(kept.size(), 1u);
    // Just the start of the name is compared; the entry found is then used to reach the kept file.
    EXPECT_TRUE(kept[0].starts_with(".orvane-library-remove-"));
    EXPECT_EQ(read(root().parent_path() / ".orvane-backups" / kept[0] / "SKILL.md"), skill_md("orphan", "old\n"));
}

TEST_F(UploadLanding, RefusalsAndTheVisibleFilter) {
    add_skill("s", "s");
    attribute("s", "A");
    // A folder without a library row: its content belongs to no known skill.
    write(root() / ".spaces/B/s/notes.txt", "x");
    // Even overwrite together with commit does not replace such a folder, and the error gives its
    // full path so that the user can move it.
    EXPECT_EQ(land("s", "B", true, true).error(),
              "目标空间目录被非库实体占用，请先移走后再上传: " + (root() / ".spaces/B/s").string());
    EXPECT_EQ(read(root() / ".spaces/B/s/notes.txt"), "x");
    EXPECT_EQ(land("missing", "B", false, false).error(), "待上传的库实体不存在");
    // The workspace id becomes a folder name under .spaces, and one with a leading dot is refused
    // before any landing is chosen.
    EXPECT_EQ(land("s", ".B", false, false).error(), "非法 workspace_id: .B");

    // The attribution counts only when its workspace is visible.
    EXPECT_EQ(target(*land("s", "A", false, false, lib::WorkspaceIdSet{"A"})).cloud_skill_id, "cs-s-A");
    const auto hidden = target(*land("s", "A", false, false, lib::WorkspaceIdSet{"Z"}));
    EXPECT_EQ(hidden.cloud_skill_id, std::nullopt);
    // The filter hides the cloud binding but not the list of attributed workspaces: with just Z
    // visible, A is still listed.
    EXPECT_EQ(hidden.attribution_workspace_ids, std::vector<std::string>{"A"});

    // The row remains while the folder is gone, which gives a different error from the unknown id
    // above.
    stdfs::remove_all(root() / "s");
    EXPECT_EQ(land("s", "A", false, false).error(), "源实体不存在（可能已被外部删除，交由级联清理处理）");
}

}  // namespace
}  // namespace librarytest
