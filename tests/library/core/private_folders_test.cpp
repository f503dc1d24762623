// The library's private folders: placing a new library folder out of staging, replacing one in
// place, writing a skill out as a real copy, and the start-up sweep of the staging folder.
#include "backend/library/core/private_folders.hpp"
#include "backend/platform/sha256.hpp"
#include "tests/support/compute_pool.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace folders_test {
namespace {

namespace library = orvane_lib::library;
using orvane_lib::records::SkillManifest;

// Sets up a library root under home/.agents, with a manifest and a snapshot that describe the same
// two files. A test that alters one of them creates a mismatch on purpose; each test has its own
// fixture object, so the change doesn't reach the next one.
class PrivateFoldersTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        root_ = at("home/.agents/skills");
        manifest_.files = {entry_of("SKILL.md", "new"), entry_of("scripts/run.sh", "#!/bin/sh")};
        // The executable mode is passed with the content, and the placing test later expects it on
        // the written file.
        snapshot_ = {content("SKILL.md", "new"), content("scripts/run.sh", "#!/bin/sh", 0755)};
    }
    // The manifest entry of a file holding `bytes`, as the manifest of its folder lists it.
    static orvane_lib::records::ManifestFile entry_of(std::string path, std::string_view bytes) {
        auto f = file_entry(std::move(path));
        // Digest and size come from the actual bytes, since a stage that doesn't match the
        // manifest is refused.
        f.blob_hash = orvane_lib::platform::sha256_hex(bytes);
        f.size = bytes.size();
        return f;
    }
    stdfs::path staging() const { return at("home/.agents/.orvane-staging"); }
    stdfs::path backups() const { return at("home/.agents/.orvane-backups"); }

    stdfs::path root_;
    SkillManifest manifest_;
    orvane_lib::sync::ContentSnapshot snapshot_;
};

// The private folders lie next to the root, not in it. The trailing slash matters: parent_path()
// of "/home/u/.agents/skills/" merely drops the slash, and staging would land inside the skills
// folder. "/" has no parent to use, so its staging folder lies in "/" itself.
TEST(LibraryPrivateFolders, LieBesideTheRootOrInARootWithoutParent) {
    EXPECT_EQ(library::library_private_parent("/home/u/.agents/skills"), stdfs::path("/home/u/.agents"));
    EXPECT_EQ(library::library_staging_dir("/home/u/.agents/skills/"), stdfs::path("/home/u/.agents/.orvane-staging"));
    EXPECT_EQ(library::library_staging_dir("/"), stdfs::path("/.orvane-staging"));
}

TEST_F(PrivateFoldersTest, StageIntoLibraryPlacesANewFolderByOneRename) {
    // A callback that returns no error lets each step run for real, so the object serves only as a
    // log of the steps.
    ScriptedSteps steps([](std::string_view, const stdfs::path&, const stdfs::path&) { return std::nullopt; });
    auto placed = library::stage_into_library(root_, ".spaces/ws-1/pdf", manifest_, snapshot_, steps);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, root_ / ".spaces/ws-1/pdf");
    EXPECT_EQ(
        tree(*placed),
        (std::map<std::string, std::string>{{"SKILL.md", "new"}, {"scripts", "d"}, {"scripts/run.sh", "#!/bin/sh"}}));
    EXPECT_EQ(mode_of(*placed / "scripts/run.sh"), 0755u);
    // The per-call stage is gone after success, while the staging folder itself remains.
    EXPECT_TRUE(stdfs::is_empty(staging()));
    // The 17 characters are the step name and its space. As the last logged step is the rename,
    // the files were already complete when the folder appeared under its final name, and a
    // no-replace rename can't overwrite something that arrived there meanwhile.
    EXPECT_EQ(steps.log.back().substr(0, 17), "rename_noreplace ");
    EXPECT_TRUE(steps.log.back().ends_with("-> pdf"));
}

TEST_F(PrivateFoldersTest, StageIntoLibraryRefusesAStageThatLostFilesMeanwhile) {
    // Something else (another process's sweep) takes SKILL.md out of the stage while the last
    // file is being written: the stage no longer holds the source and never becomes the folder.
    ScriptedSteps steps([](std::string_view step, const stdfs::path& a, const stdfs::path&) {
        // The file being written is scripts/run.sh, so two parents up is the top of the stage,
        // where SKILL.md was written earlier. No error is returned, so every step reports success
        // and only the final check against the manifest can notice the loss.
        if (step == "write_file" && a.filename() == "run.sh") stdfs::remove(a.parent_path().parent_path() / "SKILL.md");
        return std::optional<std::error_code>();
    });
    auto placed = library::stage_into_library(root_, ".spaces/ws-1/pdf", manifest_, snapshot_, steps);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "落库暂存失败，已清理: 暂存副本与来源清单不符");
    EXPECT_TRUE(stdfs::is_empty(staging()));
    EXPECT_FALSE(exists_no_follow(root_ / ".spaces/ws-1/pdf"));
}

TEST_F(PrivateFoldersTest, StageIntoLibraryRefusesAnyOccupant) {
    stdfs::create_directories(root_);
    // The link leads nowhere, so a check that follows links would see a free place. Any entry with
    // that name counts as an occupant.
    link(at("nowhere"), root_ / "taken");
    auto r = library::stage_into_library(root_, "taken", manifest_, snapshot_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "库目录已存在: " + (root_ / "taken").string());
    // The occupant is found before any private folder is created, so the refusal leaves no trace.
    EXPECT_FALSE(exists_no_follow(staging()));

    // The path would normalize to "b" inside the root, but a ".." part is refused as written.
    auto bad = library::stage_into_library(root_, "a/../b", manifest_, snapshot_);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "非法 rel_path: a/../b");
}

TEST_F(PrivateFoldersTest, StageIntoLibraryCleansItsStagingOnFailure) {
    // The manifest still lists scripts/run.sh while the snapshot has lost its content, so staging
    // fails midway and has to clear what it began.
    snapshot_.pop_back();
    auto missing = library::stage_into_library(root_, "pdf", manifest_, snapshot_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "落库暂存失败，已清理: 内容缺少文件: scripts/run.sh");
    EXPECT_TRUE(stdfs::is_empty(staging()));
    EXPECT_FALSE(exists_no_follow(root_ / "pdf"));

    snapshot_.push_back(content("scripts/run.sh", "#!/bin/sh"));
    // Fails the last step, when the stage is complete. The rename error is returned as it is, with
    // no fallback to copying across devices, and the finished stage is still deleted.
    ScriptedSteps steps([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "rename_noreplace" ? std::optional(err(std::errc::cross_device_link)) : std::nullopt;
    });
    auto not_renamed = library::stage_into_library(root_, "pdf", manifest_, snapshot_, steps);
    ASSERT_FALSE(not_renamed);
    EXPECT_EQ(not_renamed.error(), "落库替换失败: Invalid cross-device link (os error 18)");
    EXPECT_TRUE(stdfs::is_empty(staging()));
    EXPECT_FALSE(exists_no_follow(root_ / "pdf"));
}

TEST_F(PrivateFoldersTest, SwapIntoLibraryFolderUsesThePrivateFoldersAndRestores) {
    write(root_ / "pdf/SKILL.md", "old");
    ScriptedSteps watch([](std::string_view, const stdfs::path&, const stdfs::path&) { return std::nullopt; });
    // Replacing works in two renames: the old folder is parked under a backup name, then the stage
    // takes its place. Both private folders are empty again afterwards.
    ASSERT_TRUE(library::swap_manifest_into_library_folder(root_, "pdf", manifest_, snapshot_, watch));
    EXPECT_EQ(read(root_ / "pdf/SKILL.md"), "new");
    EXPECT_TRUE(stdfs::is_empty(staging()));
    EXPECT_TRUE(stdfs::is_empty(backups()));
    bool parked_in_backups = false;
    for (const auto& line : watch.log)
        parked_in_backups |= line.starts_with("rename_noreplace pdf -> .orvane-copy-backup-");
    EXPECT_TRUE(parked_in_backups);
    // A skills root is read by others entry by entry, so no temporary folder may remain in it.
    EXPECT_TRUE(hidden_entries(root_).empty());

    // The new bytes differ from those on disk, so reading "new" after the failure shows that the
    // parked folder came back.
    snapshot_[0] = content("SKILL.md", "newer");
    ScriptedSteps fail_place([](std::string_view step, const stdfs::path& from, const stdfs::path& to) {
        // Checking the source's parent is essential: the restoring rename also ends at "pdf", but
        // starts in the backups folder. Without that condition the restore would fail too, and the
        // old folder would stay parked.
        return step == "rename_noreplace" && to.filename() == "pdf" &&
                       from.parent_path().filename() == ".orvane-staging"
                   ? std::optional(err(std::errc::permission_denied))
                   : std::nullopt;
    });
    auto r = library::swap_manifest_into_library_folder(root_, "pdf", manifest_, snapshot_, fail_place);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "覆盖替换失败，已恢复原目录: Permission denied (os error 13)");
    EXPECT_EQ(read(root_ / "pdf/SKILL.md"), "new");
    EXPECT_TRUE(stdfs::is_empty(staging()));
    EXPECT_TRUE(stdfs::is_empty(backups()));

    // The backups folder exists from the calls above, but the step that ensures it runs on each
    // swap, so an error there still stops the call.
    ScriptedSteps no_private([](std::string_view step, const stdfs::path& p, const stdfs::path&) {
        return step == "create_directories" && p.filename() == ".orvane-backups"
                   ? std::optional(err(std::errc::read_only_file_system))
                   : std::nullopt;
    });
    auto r2 = library::swap_manifest_into_library_folder(root_, "pdf", manifest_, snapshot_, no_private);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error(), "无法创建库私有目录 " + backups().string() + ": Read-only file system (os error 30)");
}

TEST_F(PrivateFoldersTest, PlaceSkillCopyWritesARealCopyBesideTheTarget) {
    write(at("lib/pdf/SKILL.md"), "---\nname: pdf\n---\n");
    write(at("lib/pdf/scripts/run.sh"), "#!/bin/sh", 0755);
    // The target already holds another version. The copy replaces the folder as a whole, so
    // stale.txt must not show up in the tree below.
    write(at("project/.agents/skills/pdf/stale.txt"), "stale");
    auto& pool = testsupport::compute_pool();
    auto placed = library::place_skill_copy(at("lib/pdf"), at("project/.agents/skills"), "pdf", pool);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, at("project/.agents/skills/pdf"));
    EXPECT_EQ(tree(*placed), (std::map<std::string, std::string>{{"SKILL.md", "---\nname: pdf\n---\n"},
                                                                 {"scripts", "d"},
                                                                 {"scripts/run.sh", "#!/bin/sh"}}));
    EXPECT_EQ(mode_of(*placed / "scripts/run.sh"), 0755u);
    // Neither a stage nor a backup is left beside the copy.
    EXPECT_TRUE(hidden_entries(at("project/.agents/skills")).empty());

    // Parent plus name gives lib/pdf, the source itself; replacing it would remove what is to be
    // copied.
    auto onto_itself = library::place_skill_copy(at("lib/pdf"), at("lib"), "pdf", pool);
    ASSERT_FALSE(onto_itself);
    EXPECT_EQ(onto_itself.error(), "源与目标为同一路径 " + at("lib/pdf").string() + "，拒绝操作");
    // Here the result would be lib/pdf/scripts/pdf, inside the tree being read, so the copy could
    // contain itself without end.
    auto into_itself = library::place_skill_copy(at("lib/pdf"), at("lib/pdf/scripts"), "pdf", pool);
    ASSERT_FALSE(into_itself);
    EXPECT_EQ(into_itself.error(), "目标 " + at("lib/pdf/scripts/pdf").string() + " 位于源 " + at("lib/pdf").string() +
                                       " 内部，拒绝操作以避免无限递归");
    EXPECT_FALSE(exists_no_follow(at("lib/pdf/scripts/pdf")));

    // The source is read before the target's parent is made, so a missing source leaves no empty
    // project/x behind.
    auto unreadable = library::place_skill_copy(at("lib/none"), at("project/x"), "pdf", pool);
    ASSERT_FALSE(unreadable);
    EXPECT_FALSE(exists_no_follow(at("project/x")));
}

TEST_F(PrivateFoldersTest, CleanStagingDeletesEveryLeftoverButNeverFollowsLinks) {
    // A staging folder that was never created is an ordinary start: zero deletions, no error.
    EXPECT_EQ(library::clean_library_staging(root_), std::size_t{0});

    write(staging() / "8c6f3f0e-0000-4000-8000-000000000001/SKILL.md", "half");
    write(staging() / ".orvane-copy-8c6f3f0e-0000-4000-8000-000000000002/a/b", "half");
    write(staging() / "stray.txt", "x");
    write(at("outside/keep.txt"), "keep");
    // A link in staging is removed as an entry of its own; the folder it leads to keeps its file.
    link(at("outside"), staging() / "link-to-outside");
    auto cleaned = library::clean_library_staging(root_);
    ASSERT_TRUE(cleaned) << cleaned.error();
    // The count covers top-level entries only: two folders, the stray file and the link make 4,
    // however many files the folders hold.
    EXPECT_EQ(*cleaned, 4u);
    EXPECT_TRUE(stdfs::is_empty(staging()));
    EXPECT_EQ(read(at("outside/keep.txt")), "keep");
}

TEST_F(PrivateFoldersTest, CleanStagingStopsAtTheFirstFailure) {
    write(staging() / "stuck/f", "x");
    // The failing deletion is reported with the path of the entry concerned, not of the staging
    // folder.
    ScriptedSteps steps([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "remove_all" ? std::optional(err(std::errc::device_or_resource_busy)) : std::nullopt;
    });
    auto r = library::clean_library_staging(root_, steps);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "无法清理暂存目录 " + (staging() / "stuck").string() + ": Device or resource busy (os error 16)");

    stdfs::remove_all(staging());
    // A plain file now stands at the staging path. Unlike a missing folder this is an error, since
    // its entries can't be listed.
    write(staging(), "not a folder");
    auto unlistable = library::clean_library_staging(root_);
    ASSERT_FALSE(unlistable);
    EXPECT_EQ(unlistable.error(), "无法扫描暂存目录 " + staging().string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace folders_test
