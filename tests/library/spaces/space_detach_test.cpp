// The local detach of a space skill on real folders and rows: link deployments become real copies,
// copies are left alone, the folder and rows go, and a failed row deletion puts everything back.
#include <gtest/gtest.h>

#include <set>

#include "backend/db/local_management/scan_state.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/library/spaces/space_detach.hpp"
#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace lib = orvane_lib::library;
using orvane_lib::records::DeploymentMode;

// Checks what a detach leaves on disk and in the database. SetUp builds one space skill with two
// link deployments, one copy deployment and attribution rows for two owners. The tests then add to
// that state or script a failing folder step, run the detach as u1 and look at folders, links and
// row counts. Trees that are compared later are captured before the detach, because a successful
// one takes the library folder away.
class SpaceDetach : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        skill_ = add_skill("s", ".spaces/ws1/s");
        folder_ = root() / ".spaces/ws1/s";
        write(folder_ / "docs/a.md", "a");
        stdfs::create_directories(at("agents/one"));
        stdfs::create_directories(at("agents/two"));
        link(folder_, at("agents/one/s"));
        link(at("elsewhere"), at("agents/two/s"));  // a foreign link is materialised too
        copy_folder(folder_, at("agents/copy/s"));
        // The extra file makes this copy differ from the library folder, so overwriting it during
        // a detach would show.
        write(at("agents/copy/s/mine.txt"), "kept");
        insert(deployment("l1", "s", at("agents/one/s"), DeploymentMode::Symlink, skill_.content_hash));
        insert(deployment("l2", "s", at("agents/two/s"), DeploymentMode::Symlink, skill_.content_hash));
        insert(deployment("c1", "s", at("agents/copy/s"), DeploymentMode::Copy, skill_.content_hash));
        // The detach runs for u1 only, yet the rows of both owners are expected to go with the
        // skill.
        for (const auto* owner : {"u1", "u2"})
            exec(
                fmt::format("INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, "
                            "workspace_id, workspace_type, base_version, base_hash, latest_cloud_version, "
                            "latest_cloud_hash) VALUES ('s', '{}', 'cs', 'ws1', 'personal', 'v', 'h', 'v', 'h')",
                            owner));
    }
    // A test passes ScriptedSteps here to fail a chosen folder step; the default uses the real
    // file system.
    std::expected<void, std::string> detach(
        const orvane_lib::platform::fs::FsSteps& steps = orvane_lib::platform::fs::real_fs_steps()) {
        return lib::detach_space_entity(c(), root(), "u1", "s", pool(), steps);
    }
    records::LibrarySkillRecord skill_;
    stdfs::path folder_;
};

TEST_F(SpaceDetach, LinksBecomeCopiesAndEverythingElseGoes) {
    records::IndexClaim claim;
    claim.owner_user_id = "u1";
    ASSERT_TRUE(lib::upsert_index_claim(root(), ".spaces/ws1/s", claim));
    const auto library_files = tree(folder_);
    const auto copy_before = tree(at("agents/copy/s"));
    ASSERT_TRUE(detach());
    EXPECT_EQ(tree(at("agents/one/s")), library_files);
    EXPECT_EQ(tree(at("agents/two/s")), library_files);
    EXPECT_FALSE(stdfs::is_symlink(at("agents/one/s")));
    // Compared with its own earlier tree, not with library_files, since mine.txt exists only in
    // the copy.
    EXPECT_EQ(tree(at("agents/copy/s")), copy_before);
    EXPECT_FALSE(exists_no_follow(folder_));
    // The library folder is parked in this directory beside the root while the rows are deleted,
    // so a finished detach must leave no entry behind.
    EXPECT_TRUE(hidden_entries(root().parent_path() / ".orvane-backups").empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 0);
    EXPECT_FALSE(lib::read_owner_index_claim(root(), ".spaces/ws1/s", "u1"));
}

TEST_F(SpaceDetach, AFailedRowDeletionPutsTheFolderBack) {
    // Only the row c1 is refused. RAISE(ABORT) fails that statement with the given text, which
    // comes back behind the "sqlite error: " prefix.
    exec(
        "CREATE TRIGGER no_delete BEFORE DELETE ON skill_deployments WHEN OLD.id = 'c1' "
        "BEGIN SELECT RAISE(ABORT, 'locked'); END;");
    const auto before = tree(folder_);
    EXPECT_EQ(detach().error(), "sqlite error: locked");
    EXPECT_EQ(tree(folder_), before);
    // All three deployments are still there, not just c1, so the deletion is all or nothing across
    // the rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 1);
    EXPECT_TRUE(hidden_entries(root().parent_path() / ".orvane-backups").empty());
    // The links were already materialised; they stay copies.
    EXPECT_FALSE(stdfs::is_symlink(at("agents/one/s")));
}

TEST_F(SpaceDetach, FailedFolderStepsAndLeftovers) {
    // Parking the library folder fails: rows and folder stay.
    ScriptedSteps no_park(
        [](std::string_view step, const stdfs::path& a, const stdfs::path&) -> std::optional<std::error_code> {
            // Both names are tested because the deployments are called "s" as well; only the
            // library folder has ws1 as its parent.
            if (step == "rename_noreplace" && a.filename() == "s" && a.parent_path().filename() == "ws1")
                return err(std::errc::permission_denied);
            return std::nullopt;
        });
    auto refused = detach(no_park);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("无法暂存待删除对象 ")) << refused.error();
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 1);
    EXPECT_TRUE(stdfs::is_directory(folder_));

    // The parked folder cannot be deleted after the commit: the detach still succeeds.
    ScriptedSteps no_cleanup(
        [](std::string_view step, const stdfs::path& a, const stdfs::path&) -> std::optional<std::error_code> {
            // The prefix singles out the parked folder, so other remove_all calls are not failed.
            if (step == "remove_all" && a.filename().string().starts_with(".orvane-library-remove-"))
                return err(std::errc::device_or_resource_busy);
            return std::nullopt;
        });
    ASSERT_TRUE(detach(no_cleanup));
    const auto left = hidden_entries(root().parent_path() / ".orvane-backups");
    // The leftover keeps its parking name, which ends in the folder name "s", while the rows are
    // already gone.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".orvane-library-remove-"));
    EXPECT_TRUE(left[0].ends_with("-s"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 0);
}

TEST_F(SpaceDetach, TheCopiesLeftBehindAreMarkedStandalone) {
    ASSERT_TRUE(detach());
    auto marked = orvane_lib::db::load_standalone_copies(c());
    ASSERT_TRUE(marked);
    // The copy that existed before is marked together with the two former links. A set makes the
    // order irrelevant.
    EXPECT_EQ(*marked, (std::set<std::string>{at("agents/copy/s").string(), at("agents/one/s").string(),
                                              at("agents/two/s").string()}));
}

// Nothing outside the library holds a copy: the library folder is the only local copy, so it is
// kept in the visible kept folder beside the library instead of being deleted.
TEST_F(SpaceDetach, WithoutAnyCopyElsewhereTheLibraryFolderIsKept) {
    // The folder agents/copy/s is still on disk, but without its row it does not count as a copy
    // elsewhere.
    exec("DELETE FROM skill_deployments");
    // The edit differs from the text written in SetUp, so the kept tree must hold the current
    // content of the folder.
    write(folder_ / "docs/a.md", "my unsubmitted edit");
    const auto before = tree(folder_);
    ASSERT_TRUE(detach());
    EXPECT_FALSE(exists_no_follow(folder_));
    const auto kept_root = root().parent_path() / "kept";
    std::vector<stdfs::path> kept;
    for (const auto& entry : stdfs::directory_iterator(kept_root)) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("s-")) << kept[0];
    EXPECT_EQ(tree(kept[0]), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 0);
}

TEST_F(SpaceDetach, AFolderDeletedOutsideStillLosesItsRows) {
    stdfs::remove_all(folder_);
    ASSERT_TRUE(detach());
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 0);
    // With the library folder gone there is nothing to copy, so the link stays a link and now
    // dangles.
    EXPECT_TRUE(stdfs::is_symlink(at("agents/one/s")));
    // Detaching twice is an error: the first call removed the row that the second one looks up.
    EXPECT_EQ(lib::detach_space_entity(c(), root(), "u1", "s", pool()).error(), "库记录不存在");
}

}  // namespace
}  // namespace librarytest
