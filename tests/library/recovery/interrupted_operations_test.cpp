// Journal rows a stopped process left open, closed at the next start: what each kind of run left
// on disk, what goes back where, the closing texts and the audit row of a repair.
#include "backend/library/recovery/interrupted_operations.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/recovery/orphaned_backups.hpp"
#include "tests/library/library_fixture.hpp"

namespace {

using namespace librarytest;
using orvane_lib::library::close_interrupted_operations;
using orvane_lib::library::kInterruptedText;
using orvane_lib::library::settle_parked_entries;

class InterruptedOperations : public LibraryTest {
protected:
    // An open row as its command leaves it before the first move, with the places it noted.
    std::string open_row(db::LibraryOperationKind kind, const std::optional<stdfs::path>& source,
                         const std::optional<stdfs::path>& target, const std::optional<stdfs::path>& snapshot,
                         std::optional<std::string> skill = std::nullopt) {
        db::NewLibraryOperation op;
        op.operation_type = kind;
        op.library_skill_id = std::move(skill);
        if (source) op.source_path = source->string();
        if (target) op.target_path = target->string();
        if (snapshot) op.snapshot_path = snapshot->string();
        auto id = db::begin_library_operation(c(), op);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    std::string row(const std::string& id) {
        return c()
            .query_value<std::string>(
                "SELECT phase || '|' || status || '|' || IFNULL(last_error, '') FROM "
                "library_operations WHERE id = ?1",
                id)
            .value_or("?");
    }
    std::int64_t repairs() {
        return c()
            .query_value<std::int64_t>(
                "SELECT COUNT(*) FROM local_audit_events WHERE operation = 'library_interrupted_repair'")
            .value_or(-1);
    }
    const std::string failed_ = "failed|failed|" + std::string(kInterruptedText);
};

TEST_F(InterruptedOperations, IngestStoppedBeforeItsCommitPutsTheFolderBack) {
    const auto place = at("home/.codex/skills/demo");
    const auto library_folder = root() / ".spaces" / "ws1" / "demo";
    write(library_folder / "SKILL.md", "mine\n");
    stdfs::create_directories(place.parent_path());
    stdfs::create_directory_symlink(library_folder, place);  // the link made before the commit
    const auto id = open_row(db::LibraryOperationKind::LibraryIngest, place, library_folder, std::nullopt);

    auto closed = close_interrupted_operations(c(), root());
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(closed->repaired, 1u);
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
    write(library_folder / "SKILL.md", "mine\n");
    const auto id = open_row(db::LibraryOperationKind::LibraryIngest, place, library_folder, std::nullopt);

    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    EXPECT_EQ(read(place / "SKILL.md"), "mine\n");
    EXPECT_FALSE(stdfs::exists(library_folder));
    EXPECT_EQ(row(id), failed_ + "，已清理库副本，原目录仍在原位置");

    // A move by copying that stopped half-way through deleting the original: both halves stay.
    write(library_folder / "SKILL.md", "mine\n");
    write(library_folder / "notes.md", "only here\n");
    const auto half = open_row(db::LibraryOperationKind::LibraryIngest, place, library_folder, std::nullopt);
    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    EXPECT_EQ(read(library_folder / "notes.md"), "only here\n");
    EXPECT_EQ(read(place / "SKILL.md"), "mine\n");
    EXPECT_EQ(row(half), failed_);
}

TEST_F(InterruptedOperations, CommittedRunsCloseCompletedAndOthersFailedWithoutTouchingFolders) {
    const auto skill = add_skill("x", ".spaces/ws1/demo");
    const auto place = at("home/.codex/skills/demo");
    const auto ingest = open_row(db::LibraryOperationKind::LibraryIngest, place, root() / skill.rel_path, std::nullopt);
    const auto install = open_row(db::LibraryOperationKind::CloudInstall, std::nullopt, root() / skill.rel_path,
                                  std::nullopt);
    // A deploy and an ingest stopped before their first move: nothing to repair.
    const auto deploy = open_row(db::LibraryOperationKind::LibraryDeploy, std::nullopt, std::nullopt, std::nullopt);
    const auto early = open_row(db::LibraryOperationKind::LibraryIngest, place, std::nullopt, std::nullopt);

    auto closed = close_interrupted_operations(c(), root());
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(closed->completed, 2u);
    EXPECT_EQ(closed->failed, 2u);
    EXPECT_EQ(row(ingest), "completed|completed|");
    EXPECT_EQ(row(install), "completed|completed|");
    EXPECT_EQ(c().query_value<std::string>("SELECT library_skill_id FROM library_operations WHERE id = ?1", ingest)
                  .value_or(""),
              "x");
    EXPECT_EQ(row(deploy), failed_);
    EXPECT_EQ(row(early), failed_);
    EXPECT_TRUE(stdfs::exists(root() / skill.rel_path / "SKILL.md"));
    EXPECT_EQ(repairs(), 0);
    // A second start finds nothing open.
    auto again = close_interrupted_operations(c(), root());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->completed + again->failed, 0u);
}

TEST_F(InterruptedOperations, MovesAndCopiesIntoSpacesSettleOnlyTheFolderTheirRowNames) {
    // A move whose row had not followed: the folder goes back to the place the row still names.
    const auto moved = add_skill("m", ".spaces/ws1/moved");
    const auto old_place = root() / moved.rel_path;
    const auto new_place = root() / ".spaces" / "ws2" / "moved";
    stdfs::create_directories(new_place.parent_path());
    stdfs::rename(old_place, new_place);
    const auto move = open_row(db::LibraryOperationKind::LibrarySpaceRelocate, old_place, new_place, std::nullopt, "m");
    // A move whose row followed: whole, nothing moves.
    const auto done = add_skill("d", ".spaces/ws2/done");
    const auto finished = open_row(db::LibraryOperationKind::LibrarySpaceRelocate, root() / ".spaces/ws1/done",
                                   root() / done.rel_path, std::nullopt, "d");
    // A copy stopped half-way: the part copied goes, its source stays.
    const auto source = add_skill("s", ".spaces/ws1/source");
    write(root() / ".spaces/ws2/source/SKILL.md", read(root() / source.rel_path / "SKILL.md"));
    const auto copy = open_row(db::LibraryOperationKind::LibrarySpaceFork, root() / source.rel_path,
                               root() / ".spaces/ws2/source", std::nullopt, "s");
    // A copy whose target holds something its source does not: it stays.
    write(root() / ".spaces/ws3/source/EXTRA.md", "not the source's\n");
    const auto foreign = open_row(db::LibraryOperationKind::LibrarySpaceFork, root() / source.rel_path,
                                  root() / ".spaces/ws3/source", std::nullopt, "s");
    // Beside them, a copy of the source that no row names stays too.
    copy_folder(root() / source.rel_path, root() / ".spaces/ws4/source");

    auto closed = close_interrupted_operations(c(), root());
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(row(move), failed_ + "，已恢复原库目录");
    EXPECT_EQ(row(finished), "completed|completed|");
    EXPECT_EQ(row(copy), failed_ + "，已清理库目录");
    EXPECT_EQ(row(foreign), failed_);
    EXPECT_TRUE(stdfs::exists(old_place / "SKILL.md"));
    EXPECT_FALSE(stdfs::exists(new_place));
    EXPECT_TRUE(stdfs::exists(root() / done.rel_path / "SKILL.md"));
    EXPECT_FALSE(stdfs::exists(root() / ".spaces/ws2/source"));
    EXPECT_TRUE(stdfs::exists(root() / source.rel_path / "SKILL.md"));
    EXPECT_EQ(read(root() / ".spaces/ws3/source/EXTRA.md"), "not the source's\n");
    EXPECT_TRUE(stdfs::exists(root() / ".spaces/ws4/source/SKILL.md"));
    EXPECT_EQ(repairs(), 2);
}

TEST_F(InterruptedOperations, CloudUpdateBeforeItsCommitGetsItsSnapshotBack) {
    const auto skill = add_skill("x", ".spaces/ws1/demo", "old\n");
    const auto folder = root() / skill.rel_path;
    const auto snapshot = root() / ".orvane-snapshots" / ".orvane-lib-snapshot-1";
    stdfs::create_directories(snapshot.parent_path());
    stdfs::rename(folder, snapshot);
    write(folder / "SKILL.md", "downloaded\n");  // the new content landed, the rows did not
    const auto id = open_row(db::LibraryOperationKind::CloudUpdate, std::nullopt, folder, snapshot);

    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    EXPECT_EQ(read(folder / "SKILL.md"), skill_md("x", "old\n"));
    EXPECT_FALSE(stdfs::exists(snapshot));
    EXPECT_EQ(row(id), failed_ + "，已恢复原库目录");
    EXPECT_EQ(repairs(), 1);
}

TEST_F(InterruptedOperations, APulledCopyIsKeptOnlyOnceItsRowHoldsIt) {
    const auto skill = add_skill("x", ".spaces/ws1/demo", "old\n");
    const auto folder = root() / skill.rel_path;
    const auto snapshot = root() / ".orvane-snapshots" / ".orvane-project-snapshot-1";
    stdfs::create_directories(snapshot.parent_path());
    stdfs::rename(folder, snapshot);
    write(folder / "SKILL.md", "pulled\n");
    db::NewLibraryOperation op;
    op.operation_type = db::LibraryOperationKind::LibraryProjectReclaim;
    op.library_skill_id = "x";
    op.target_path = folder.string();
    op.snapshot_path = snapshot.string();
    op.source_hash = "hash-of-the-pulled-copy";
    const auto before = db::begin_library_operation(c(), op).value_or("");

    // Stopped before the record: the old folder comes back.
    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    EXPECT_EQ(read(folder / "SKILL.md"), skill_md("x", "old\n"));
    EXPECT_EQ(row(before), failed_ + "，已恢复原库目录");

    // Stopped after the record: the pulled content stays and the snapshot goes.
    stdfs::rename(folder, snapshot);
    write(folder / "SKILL.md", "pulled\n");
    exec("UPDATE library_skills SET content_hash = 'hash-of-the-pulled-copy'");
    const auto after = db::begin_library_operation(c(), op).value_or("");
    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    EXPECT_EQ(read(folder / "SKILL.md"), "pulled\n");
    EXPECT_FALSE(stdfs::exists(snapshot));
    EXPECT_EQ(row(after), "completed|completed|");
}

TEST_F(InterruptedOperations, CloudInstallBeforeItsCommitRemovesTheLandedFolder) {
    const auto folder = root() / ".spaces" / "ws1" / "demo";
    write(folder / "SKILL.md", "downloaded\n");
    const auto id = open_row(db::LibraryOperationKind::CloudInstall, std::nullopt, folder, std::nullopt);

    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    EXPECT_FALSE(stdfs::exists(folder));
    EXPECT_EQ(row(id), failed_ + "，已清理库目录");
}

// What stopped runs parked beside the places, settled: back where the run had not committed,
// away where it had or where the content is only the library's, and kept when it is unique.
class ParkedEntries : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        skill_ = add_skill("x", ".spaces/ws1/demo");
        agent_dir_ = at("home/.claude/skills");
        agent_.skill_dirs = {agent_dir_.string()};
        stdfs::create_directories(agent_dir_);
    }
    stdfs::path library_folder() const { return root() / skill_.rel_path; }
    std::size_t settle() {
        auto settled = settle_parked_entries(c(), root(), {agent_});
        EXPECT_TRUE(settled) << settled.error();
        return settled.value_or(0);
    }
    static std::string parked(std::string_view prefix, std::string_view name) {
        return std::string(prefix) + "00000000-0000-0000-0000-00000000000" + std::string(name.substr(0, 1)) + "-" +
               std::string(name);
    }

    records::LibrarySkillRecord skill_;
    stdfs::path agent_dir_;
    records::AgentInstance agent_;
};

TEST_F(ParkedEntries, AReplacedFolderGoesBackUnlessItsDeploymentWasRecorded) {
    // Not recorded: the link the run made goes and the user's folder comes back.
    write(agent_dir_ / parked(".orvane-deploy-replaced-", "alpha") / "OLD.md", "mine\n");
    stdfs::create_directory_symlink(library_folder(), agent_dir_ / "alpha");
    // Recorded: the replaced folder was due for deletion.
    write(agent_dir_ / parked(".orvane-deploy-replaced-", "beta") / "OLD.md", "replaced\n");
    stdfs::create_directory_symlink(library_folder(), agent_dir_ / "beta");
    insert(deployment("d1", "x", agent_dir_ / "beta", records::DeploymentMode::Symlink, skill_.content_hash));
    // A real folder the run cannot have made: everything stays.
    write(agent_dir_ / parked(".orvane-deploy-replaced-", "gamma") / "OLD.md", "first\n");
    write(agent_dir_ / "gamma" / "NEW.md", "someone else's\n");

    EXPECT_EQ(settle(), 2u);
    EXPECT_FALSE(stdfs::is_symlink(agent_dir_ / "alpha"));
    EXPECT_EQ(read(agent_dir_ / "alpha" / "OLD.md"), "mine\n");
    EXPECT_TRUE(stdfs::is_symlink(agent_dir_ / "beta"));
    EXPECT_FALSE(stdfs::exists(agent_dir_ / parked(".orvane-deploy-replaced-", "beta")));
    EXPECT_EQ(read(agent_dir_ / parked(".orvane-deploy-replaced-", "gamma") / "OLD.md"), "first\n");
    EXPECT_EQ(read(agent_dir_ / "gamma" / "NEW.md"), "someone else's\n");
}

TEST_F(ParkedEntries, ARemovedCopyComesBackWhileItsRowStands) {
    const auto project_skills = at("project/.agents/skills");
    // The removal had not committed: the row still names the place, and the copy returns.
    insert(project(deployment("d1", "x", project_skills / "kept", records::DeploymentMode::Copy, skill_.content_hash),
                   at("project")));
    write(project_skills / parked(".orvane-uninstall-", "kept") / "SKILL.md", "edited copy\n");
    // Another project place with a row keeps the folder listed; its removal had committed.
    const auto second = add_skill("y", ".spaces/ws1/second");
    insert(project(deployment("d2", "y", project_skills / "other", records::DeploymentMode::Copy, second.content_hash),
                   at("project")));
    copy_folder(root() / second.rel_path, project_skills / "other");
    write(project_skills / parked(".orvane-uninstall-", "gone") / "SKILL.md", "removed\n");

    settle();
    EXPECT_EQ(read(project_skills / "kept" / "SKILL.md"), "edited copy\n");
    EXPECT_FALSE(stdfs::exists(project_skills / parked(".orvane-uninstall-", "gone")));
}

TEST_F(ParkedEntries, SwapLeftoversAndStagesAreSettledByWhatTheyHold) {
    const std::string id = "11111111-2222-3333-4444-555555555555";
    // Swapped: the new copy stands, the backed-up link goes.
    insert(deployment("d1", "x", agent_dir_ / "one", records::DeploymentMode::Copy, skill_.content_hash));
    copy_folder(library_folder(), agent_dir_ / "one");
    stdfs::create_directory_symlink(library_folder(), agent_dir_ / (".orvane-copy-backup-" + id));
    // A backed-up folder is the only copy of what it held: it stays.
    const std::string other = "66666666-2222-3333-4444-555555555555";
    write(agent_dir_ / (".orvane-copy-backup-" + other) / "EDIT.md", "user edit\n");
    // Not swapped yet: the stage goes and the backup returns to the one empty recorded place.
    const std::string third = "77777777-2222-3333-4444-555555555555";
    insert(deployment("d2", "x", agent_dir_ / "two", records::DeploymentMode::Copy, skill_.content_hash));
    write(agent_dir_ / (".orvane-copy-backup-" + third) / "SKILL.md", "old copy\n");
    copy_folder(library_folder(), agent_dir_ / (".orvane-copy-" + third));

    settle();
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(agent_dir_ / (".orvane-copy-backup-" + id))));
    EXPECT_EQ(read(agent_dir_ / (".orvane-copy-backup-" + other) / "EDIT.md"), "user edit\n");
    EXPECT_EQ(read(agent_dir_ / "two" / "SKILL.md"), "old copy\n");
    EXPECT_FALSE(stdfs::exists(agent_dir_ / (".orvane-copy-" + third)));
}

TEST_F(ParkedEntries, AFolderSetAsideForALinkReturnsOnlyWhenItsResolutionWasInterrupted) {
    // A finished keep-both run left the user's folder aside on purpose, beside a link that stands.
    insert(deployment("d1", "x", agent_dir_ / "kept", records::DeploymentMode::Symlink, skill_.content_hash));
    stdfs::create_directory_symlink(library_folder(), agent_dir_ / "kept");
    write(agent_dir_ / parked(".orvane-link-replaced-", "kept") / "MINE.md", "kept both\n");
    // A run the start closed as interrupted: the folder goes back in place of the link.
    insert(deployment("d2", "x", agent_dir_ / "back", records::DeploymentMode::Symlink, skill_.content_hash));
    stdfs::create_directory_symlink(library_folder(), agent_dir_ / "back");
    write(agent_dir_ / parked(".orvane-link-replaced-", "back") / "MINE.md", "mine\n");
    db::NewLibraryOperation op;
    op.operation_type = db::LibraryOperationKind::LibraryLinkReplacedResolution;
    op.source_path = "d2";
    const auto id = db::begin_library_operation(c(), op).value_or("");
    ASSERT_TRUE(close_interrupted_operations(c(), root()));
    // Dropped after the choice was recorded, and a repair's parked foreign link: both go.
    write(agent_dir_ / parked(".orvane-link-discarded-", "gone") / "OLD.md", "chosen to drop\n");
    stdfs::create_directory_symlink(at("elsewhere"), agent_dir_ / parked(".orvane-link-repair-", "fixed"));

    settle();
    EXPECT_EQ(read(agent_dir_ / parked(".orvane-link-replaced-", "kept") / "MINE.md"), "kept both\n");
    EXPECT_FALSE(stdfs::is_symlink(agent_dir_ / "back"));
    EXPECT_EQ(read(agent_dir_ / "back" / "MINE.md"), "mine\n");
    EXPECT_FALSE(stdfs::exists(agent_dir_ / parked(".orvane-link-discarded-", "gone")));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(agent_dir_ / parked(".orvane-link-repair-", "fixed"))));
}

TEST_F(ParkedEntries, ARehomedPlaceKeepsWhatItsRowSays) {
    const auto other = add_skill("y", ".spaces/ws1/other");
    const auto other_folder = root() / other.rel_path;
    // The row still names the first skill: the new link goes and the old entry comes back.
    insert(deployment("d1", "x", agent_dir_ / "back", records::DeploymentMode::Symlink, skill_.content_hash));
    stdfs::create_directory_symlink(other_folder, agent_dir_ / "back");
    write(agent_dir_ / parked(".orvane-rehome-", "back") / "OLD.md", "before the rehome\n");
    // The row moved to the other skill, whose link stands: the parked entry was due for deletion.
    insert(deployment("d2", "y", agent_dir_ / "moved", records::DeploymentMode::Symlink, other.content_hash));
    stdfs::create_directory_symlink(other_folder, agent_dir_ / "moved");
    write(agent_dir_ / parked(".orvane-rehome-", "moved") / "OLD.md", "replaced\n");
    // A link built but never moved into place.
    stdfs::create_directory_symlink(other_folder,
                                    agent_dir_ / ".orvane-rehome-new-88888888-2222-3333-4444-555555555555");

    settle();
    EXPECT_EQ(read(agent_dir_ / "back" / "OLD.md"), "before the rehome\n");
    EXPECT_FALSE(stdfs::is_symlink(agent_dir_ / "back"));
    EXPECT_TRUE(stdfs::is_symlink(agent_dir_ / "moved"));
    EXPECT_FALSE(stdfs::exists(agent_dir_ / parked(".orvane-rehome-", "moved")));
    EXPECT_FALSE(
        stdfs::exists(stdfs::symlink_status(agent_dir_ / ".orvane-rehome-new-88888888-2222-3333-4444-555555555555")));
}

TEST_F(ParkedEntries, ACopyStageGoesOnlyWhenTheLibraryHoldsAllOfIt) {
    const auto ours = agent_dir_ / ".orvane-copy-99999999-2222-3333-4444-555555555555";
    copy_folder(library_folder(), ours);
    const auto foreign = agent_dir_ / ".orvane-copy-aaaaaaaa-2222-3333-4444-555555555555";
    write(foreign / "SKILL.md", "not the library's\n");

    settle();
    EXPECT_FALSE(stdfs::exists(ours));
    EXPECT_EQ(read(foreign / "SKILL.md"), "not the library's\n");
    // A deploy into a folder no row leads the start to clears the same leftovers itself.
    copy_folder(library_folder(), ours);
    EXPECT_EQ(orvane_lib::library::remove_stale_copy_stages(agent_dir_, library_folder()), 1u);
    EXPECT_FALSE(stdfs::exists(ours));
    EXPECT_TRUE(stdfs::exists(foreign));
}

TEST_F(ParkedEntries, SpaceFoldersNoRowRecordsStayWhateverTheyHold) {
    const auto spaces = root() / ".spaces";
    // An empty folder, a copy of a recorded skill, a new folder with only a copied SKILL.md.
    stdfs::create_directories(spaces / "ws2" / "empty");
    copy_folder(library_folder(), spaces / "ws2" / "demo");
    write(spaces / "ws2" / "fresh" / "SKILL.md", read(library_folder() / "SKILL.md"));
    // A recorded place that stands empty, and an unrecorded folder of its name elsewhere.
    const auto vacated = add_skill("v", ".spaces/ws1/moved");
    stdfs::remove_all(root() / vacated.rel_path);
    write(spaces / "ws3" / "moved" / "SKILL.md", "moved by hand\n");

    EXPECT_EQ(settle(), 0u);
    EXPECT_TRUE(stdfs::is_directory(spaces / "ws2" / "empty"));
    EXPECT_EQ(read(spaces / "ws2" / "demo" / "SKILL.md"), read(library_folder() / "SKILL.md"));
    EXPECT_EQ(read(spaces / "ws2" / "fresh" / "SKILL.md"), read(library_folder() / "SKILL.md"));
    EXPECT_EQ(read(spaces / "ws3" / "moved" / "SKILL.md"), "moved by hand\n");
    EXPECT_FALSE(stdfs::exists(root() / vacated.rel_path));
}

TEST_F(ParkedEntries, ARemovedEntryNeverTakesAnOccupiedPlace) {
    // An old removal's entry beside a place that a later deploy filled with a healthy link, and
    // beside one the user filled with a folder: both places keep what stands there.
    insert(deployment("d1", "x", agent_dir_ / "linked", records::DeploymentMode::Symlink, skill_.content_hash));
    stdfs::create_directory_symlink(library_folder(), agent_dir_ / "linked");
    write(agent_dir_ / parked(".orvane-uninstall-", "linked") / "SKILL.md", "old copy\n");
    insert(deployment("d2", "x", agent_dir_ / "mine", records::DeploymentMode::Copy, skill_.content_hash));
    copy_folder(library_folder(), agent_dir_ / "mine");
    write(agent_dir_ / parked(".orvane-uninstall-", "mine") / "SKILL.md", "older copy\n");

    EXPECT_EQ(settle(), 0u);
    EXPECT_TRUE(stdfs::is_symlink(agent_dir_ / "linked"));
    EXPECT_EQ(stdfs::read_symlink(agent_dir_ / "linked"), library_folder());
    EXPECT_EQ(read(agent_dir_ / parked(".orvane-uninstall-", "linked") / "SKILL.md"), "old copy\n");
    EXPECT_EQ(read(agent_dir_ / "mine" / "SKILL.md"), read(library_folder() / "SKILL.md"));
    EXPECT_EQ(read(agent_dir_ / parked(".orvane-uninstall-", "mine") / "SKILL.md"), "older copy\n");
    // The start's clean-up of orphaned backups leaves them as they are too.
    ASSERT_TRUE(orvane_lib::library::clean_orphaned_library_backups(c(), root(), {agent_}));
    EXPECT_TRUE(stdfs::is_symlink(agent_dir_ / "linked"));
    EXPECT_EQ(read(agent_dir_ / parked(".orvane-uninstall-", "linked") / "SKILL.md"), "old copy\n");
}

}  // namespace
