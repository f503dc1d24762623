// Journal rows a stopped process left open, closed at the next start: what each kind of run left
// on disk, what goes back where, the closing texts and the audit row of a repair.
#include "backend/library/interrupted_operations.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/local_management/operation_journal.hpp"
#include "tests/library/library_fixture.hpp"

namespace {

using namespace librarytest;
using orvane_lib::library::close_interrupted_operations;
using orvane_lib::library::kInterruptedText;

// Each test builds the disk state of a stopped run by hand, opens a matching journal row, then
// calls close_interrupted_operations and checks folders, closing text and repair count.
class InterruptedOperations : public LibraryTest {
protected:
    // An open row as its command leaves it before the first move, with the places it noted.
    std::string open_row(db::LibraryOperationKind kind, const std::optional<stdfs::path>& source,
                         const std::optional<stdfs::path>& target, const std::optional<stdfs::path>& snapshot) {
        // A path passed as nullopt stays unset in the row, which stands for a run that stopped
        // before noting that place.
        db::NewLibraryOperation op;
        op.operation_type = kind;
        if (source) op.source_path = source->string();
        if (target) op.target_path = target->string();
        if (snapshot) op.snapshot_path = snapshot->string();
        auto id = db::begin_library_operation(c(), op);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    // Joins phase, status and last_error into one string. IFNULL is needed because a NULL error
    // would make the whole string NULL; "?" marks a query that gave nothing.
    std::string row(const std::string& id) {
        return c()
            .query_value<std::string>(
                "SELECT phase || '|' || status || '|' || IFNULL(last_error, '') FROM "
                "library_operations WHERE id = ?1",
                id)
            .value_or("?");
    }
    // A failed query gives -1, which can't be mistaken for an expected count of 0 or 1.
    std::int64_t repairs() {
        return c()
            .query_value<std::int64_t>(
                "SELECT COUNT(*) FROM local_audit_events WHERE operation = 'library_interrupted_repair'")
            .value_or(-1);
    }
    // The bare text means the run was closed without a repair. Tests of a repair append the suffix
    // that says what was put back or removed.
    const std::string failed_ = "failed|failed|" + std::string(kInterruptedText);
};

TEST_F(InterruptedOperations, IngestStoppedBeforeItsCommitPutsTheFolderBack) {
    const auto place = at("home/.codex/skills/demo");
    const auto library_folder = root() / ".spaces" / "ws1" / "demo";
    // The content exists only in the library and no skill row is added for it, so the run counts
    // as not committed and the folder has to move back.
    write(library_folder / "SKILL.md", "mine\n");
    stdfs::create_directories(place.parent_path());
    stdfs::create_directory_symlink(library_folder, place);  // the link made before the commit
    const auto id = open_row(db::LibraryOperationKind::LibraryIngest, place, library_folder, std::nullopt);

    auto closed = close_interrupted_operations(c(), root());
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(closed->repaired, 1u);
    // Checked before the content, because reading through a link left in place would give the same
    // bytes.
    EXPECT_FALSE(stdfs::is_symlink(place));
    EXPECT_EQ(read(place / "SKILL.md"), "mine\n");
    EXPECT_FALSE(stdfs::exists(library_folder));
    EXPECT_EQ(row(id), failed_ + "，已恢复原目录");
    EXPECT_EQ(repairs(), 1);
}

TEST_F(InterruptedOperations, IngestFromAFolderStillInPlaceDropsTheLibraryCopy) {
    const auto place = at("project/.agents/skills/demo");
    write(place / "SKILL.md", "mine\n");
    const auto library_folder = root() / ".spaces" / "ws1" / "demo";
    // Same bytes as the original, which makes the library copy redundant and lets it be dropped.
    write(library_folder / "SKILL.md", "mine\n");
    const auto id = open_row(db::LibraryOperationKind::LibraryIngest, place, library_folder, std::nullopt);

    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    EXPECT_EQ(read(place / "SKILL.md"), "mine\n");
    EXPECT_FALSE(stdfs::exists(library_folder));
    EXPECT_EQ(row(id), failed_ + "，已清理库副本，原目录仍在原位置");

    // A move by copying that stopped half-way through deleting the original: both halves stay.
    write(library_folder / "SKILL.md", "mine\n");
    // With this file the library folder holds something the original lacks, so removing it would
    // lose data. Nothing is deleted, and the closing text has no suffix.
    write(library_folder / "notes.md", "only here\n");
    const auto half = open_row(db::LibraryOperationKind::LibraryIngest, place, library_folder, std::nullopt);
    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    EXPECT_EQ(read(library_folder / "notes.md"), "only here\n");
    EXPECT_EQ(read(place / "SKILL.md"), "mine\n");
    EXPECT_EQ(row(half), failed_);
}

TEST_F(InterruptedOperations, CommittedRunsCloseCompletedAndOthersFailedWithoutTouchingFolders) {
    // This skill row is the sign of a commit: the ingest and the install below both name its
    // folder as their target, so both close as completed.
    const auto skill = add_skill("x", ".spaces/ws1/demo");
    const auto place = at("home/.codex/skills/demo");
    const auto ingest = open_row(db::LibraryOperationKind::LibraryIngest, place, root() / skill.rel_path, std::nullopt);
    const auto install = open_row(db::LibraryOperationKind::CloudInstall, std::nullopt, root() / skill.rel_path,
                                  std::nullopt);
    // A deploy and an ingest stopped before their first move: nothing to repair.
    const auto deploy = open_row(db::LibraryOperationKind::LibraryDeploy, std::nullopt, std::nullopt, std::nullopt);
    // The source is noted but no target, so there is no library folder to compare or remove, and
    // the row just closes as failed.
    const auto early = open_row(db::LibraryOperationKind::LibraryIngest, place, std::nullopt, std::nullopt);

    auto closed = close_interrupted_operations(c(), root());
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(closed->completed, 2u);
    EXPECT_EQ(closed->failed, 2u);
    EXPECT_EQ(row(ingest), "completed|completed|");
    EXPECT_EQ(row(install), "completed|completed|");
    // open_row left the skill id unset; closing a committed run fills it in from the skill found
    // at the target.
    EXPECT_EQ(c().query_value<std::string>("SELECT library_skill_id FROM library_operations WHERE id = ?1", ingest)
                  .value_or(""),
              "x");
    EXPECT_EQ(row(deploy), failed_);
    EXPECT_EQ(row(early), failed_);
    EXPECT_TRUE(stdfs::exists(root() / skill.rel_path / "SKILL.md"));
    // Closing a row without moving anything writes no repair event, whether it ends completed or
    // failed.
    EXPECT_EQ(repairs(), 0);
    // A second start finds nothing open.
    auto again = close_interrupted_operations(c(), root());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->completed + again->failed, 0u);
}

TEST_F(InterruptedOperations, CloudUpdateBeforeItsCommitGetsItsSnapshotBack) {
    // The skill row exists before the update starts, so unlike for an ingest or install, its
    // presence alone doesn't show that the run was committed.
    const auto skill = add_skill("x", ".spaces/ws1/demo", "old\n");
    const auto folder = root() / skill.rel_path;
    const auto snapshot = root() / ".orvane-snapshots" / ".orvane-lib-snapshot-1";
    stdfs::create_directories(snapshot.parent_path());
    // Moves the old content away as the snapshot, leaving the folder's path free for the new
    // content. The snapshot's parent must exist first, since rename doesn't create it.
    stdfs::rename(folder, snapshot);
    write(folder / "SKILL.md", "downloaded\n");  // the new content landed, the rows did not
    const auto id = open_row(db::LibraryOperationKind::CloudUpdate, std::nullopt, folder, snapshot);

    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    // The old text is back in place of "downloaded", so the landed content was replaced, not
    // merged with the snapshot.
    EXPECT_EQ(read(folder / "SKILL.md"), skill_md("x", "old\n"));
    // The snapshot is used up by the repair, and no second copy of the folder remains.
    EXPECT_FALSE(stdfs::exists(snapshot));
    EXPECT_EQ(row(id), failed_ + "，已恢复原库目录");
    EXPECT_EQ(repairs(), 1);
}

TEST_F(InterruptedOperations, CloudInstallBeforeItsCommitRemovesTheLandedFolder) {
    const auto folder = root() / ".spaces" / "ws1" / "demo";
    // No skill row and no snapshot go with this folder. An install has no earlier state to return
    // to, so undoing it means removing what landed.
    write(folder / "SKILL.md", "downloaded\n");
    const auto id = open_row(db::LibraryOperationKind::CloudInstall, std::nullopt, folder, std::nullopt);

    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    EXPECT_FALSE(stdfs::exists(folder));
    EXPECT_EQ(row(id), failed_ + "，已清理库目录");
}

}  // namespace
