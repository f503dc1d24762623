// Folder copy, move, content snapshots, stage-and-swap with restore, and staging for removal.
#include <algorithm>
#include <regex>
#include <set>

#include "backend/sync/folder_ops.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace folders_test {
namespace {

namespace sync = orvane_lib::sync;
using orvane_lib::records::ManifestFile;
using orvane_lib::records::SkillManifest;

// Exercises the operations that copy, move, replace and remove skill folders, on real files in a
// temporary folder. Most tests build a small tree, run one operation, then compare the tree, the
// file modes and the exact error text. Failures that are hard to cause for real, such as a full
// disk or a rename across file systems, come from ScriptedSteps rules, whose log also shows the
// order of the steps. The recurring concern is what remains after a failure: the source of a move,
// the old content of a replaced folder, or a staged entry that can still be put back.
class FolderOpsTest : public FolderTest {};

// Gives a passed check a text of its own, so refusals and passes fit in the same table.
std::string refusal(const std::expected<void, std::string>& r) { return r ? "<passed>" : r.error(); }

// ---------------------------------------------------------------------------------------------
// check_copy_paths

TEST_F(FolderOpsTest, CopyPathCheckRefusesOverlapsInItsOrder) {
    stdfs::create_directories(at("src/sub"));
    stdfs::create_directories(at("other"));
    // Lies beside the source and leads to it, so paths through the alias reach the source under
    // another name.
    stdfs::create_symlink(at("src"), at("src-alias"));
    link(at("src/sub"), at("other/link-into-src"));
    const std::string src = at("src").string();
    // Trailing slashes do not make a path different. Otherwise the parent is resolved and the last
    // name is not: "src-alias" lies beside the source and passes, while "src-alias/sub" has the
    // source as its real parent and counts as inside it. A missing source is an error, a missing
    // target is not.
    struct Case {
        std::string source, target, expected;
    } cases[] = {
        {src, src + "/", "源与目标为同一路径 " + src + "，拒绝操作"},
        {src, at("src//").string(), "源与目标为同一路径 " + src + "，拒绝操作"},
        {at("gone").string(), at("x").string(),
         "源 " + at("gone").string() + " 不存在或不可访问: No such file or directory (os error 2)"},
        {src, at("src/sub/new").string(),
         "目标 " + at("src/sub/new").string() + " 位于源 " + src + " 内部，拒绝操作以避免无限递归"},
        // One folder named two ways ends at the inside-source refusal.
        {src, at("src-alias").string(), "<passed>"},  // the alias is itself a link: judged where it lies
        {src, at("src-alias/sub").string(),
         "目标 " + at("src-alias/sub").string() + " 位于源 " + src + " 内部，拒绝操作以避免无限递归"},
        {at("src/sub").string(), src,
         "源 " + at("src/sub").string() + " 位于目标 " + src + " 内部，拒绝操作以避免误删源"},
        // A link into the source that lies outside it passes.
        {src, at("other/link-into-src").string(), "<passed>"},
        // Neither the target nor its parent exists.
        {src, at("no/such/place").string(), "<passed>"},
        {src, at("other/new").string(), "<passed>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(sync::check_copy_paths(c.source, c.target)), c.expected) << c.source << " -> " << c.target;
}

// ---------------------------------------------------------------------------------------------
// copy_dir_recursive

TEST_F(FolderOpsTest, CopySkipsLinksKeepsModesAndMerges) {
    write(at("src/SKILL.md"), "skill");
    write(at("src/scripts/run.sh"), "#!/bin/sh", 0755);
    write(at("outside/secret.txt"), "secret");
    // One link to a folder, one to a file and one to nothing: the copy must leave out all three
    // instead of following them.
    link(at("outside"), at("src/dir-link"));
    link(at("outside/secret.txt"), at("src/file-link"));
    link(at("gone"), at("src/dangling"));
    // The target already holds one file that the source replaces and one that the source lacks,
    // which shows that copying merges and does not clear.
    write(at("dst/SKILL.md"), "old");
    write(at("dst/extra.txt"), "stays");

    ASSERT_TRUE(sync::copy_dir_recursive(at("src"), at("dst")));
    EXPECT_EQ(tree(at("dst")), (std::map<std::string, std::string>{{"SKILL.md", "skill"},
                                                                   {"extra.txt", "stays"},
                                                                   {"scripts", "d"},
                                                                   {"scripts/run.sh", "#!/bin/sh"}}));
    // The tree comparison does not cover modes, so the executable bits are checked separately.
    EXPECT_EQ(mode_of(at("dst/scripts/run.sh")), 0755u);
}

TEST_F(FolderOpsTest, CopyStopsAtTheFirstFailureAndKeepsWhatItCopied) {
    write(at("src/a.txt"), "a");
    write(at("src/b.txt"), "b");
    // Fails for b.txt alone, so whatever else the copy does is real.
    ScriptedSteps steps([](std::string_view step, const stdfs::path& from, const stdfs::path&) {
        return step == "copy_file" && from.filename() == "b.txt" ? std::optional(err(std::errc::no_space_on_device))
                                                                 : std::nullopt;
    });
    auto r = sync::copy_dir_recursive(at("src"), at("dst"), steps);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "无法复制 " + at("src/b.txt").string() + ": No space left on device (os error 28)");
    // Whether a.txt was copied depends on the order in which the system lists the folder, so only
    // the target folder itself is checked.
    EXPECT_TRUE(stdfs::exists(at("dst")));

    // Fails at the first folder to be made, the target root, and the error names that folder.
    ScriptedSteps no_dirs([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "create_directories" ? std::optional(err(std::errc::read_only_file_system)) : std::nullopt;
    });
    auto r2 = sync::copy_dir_recursive(at("src"), at("dst2"), no_dirs);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error(), "无法创建目录 " + at("dst2").string() + ": Read-only file system (os error 30)");

    // A source that cannot be listed gives the bare system text, with no path in front.
    auto unlisted = sync::copy_dir_recursive(at("missing"), at("dst3"));
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error(), "No such file or directory (os error 2)");
}

// ---------------------------------------------------------------------------------------------
// move_dir_with_copy_fallback

std::optional<std::error_code> fail_renames(std::string_view step, const stdfs::path&, const stdfs::path&) {
    // The error a rename gives between two file systems. It pushes the move onto its copy path
    // although both folders are on the same one here.
    return step == "rename_noreplace" ? std::optional(err(std::errc::cross_device_link)) : std::nullopt;
}

TEST_F(FolderOpsTest, MoveRenamesWhenItCan) {
    write(at("src/SKILL.md"), "s");
    // Neither "deep" nor "deep/new" exists yet, so the move has to create the missing parents
    // before it renames.
    ASSERT_TRUE(sync::move_dir_with_copy_fallback(at("src"), at("deep/new/place")));
    EXPECT_EQ(read(at("deep/new/place/SKILL.md")), "s");
    EXPECT_FALSE(exists_no_follow(at("src")));
}

TEST_F(FolderOpsTest, MoveFallbackKeepsLinksAsLinksAndDeletesTheSourceLast) {
    write(at("src/SKILL.md"), "s");
    write(at("src/bin/tool"), "#!/bin/sh", 0755);
    // One relative link and one absolute link: both must arrive with their stored text unchanged,
    // not resolved and not replaced by what they lead to.
    link("SKILL.md", at("src/readme-link"));
    link(at("outside"), at("src/bin/abs-link"));
    write(at("outside/keep"), "k");
    ScriptedSteps steps(fail_renames);

    ASSERT_TRUE(sync::move_dir_with_copy_fallback(at("src"), at("dst"), steps));
    EXPECT_FALSE(exists_no_follow(at("src")));
    EXPECT_EQ(tree(at("dst")), (std::map<std::string, std::string>{{"SKILL.md", "s"},
                                                                   {"bin", "d"},
                                                                   {"bin/tool", "#!/bin/sh"},
                                                                   {"bin/abs-link", "-> " + at("outside").string()},
                                                                   {"readme-link", "-> SKILL.md"}}));
    EXPECT_EQ(mode_of(at("dst/bin/tool")), 0755u);
    // The absolute link leads to this folder, so deleting the source must remove the link without
    // going through it.
    EXPECT_EQ(read(at("outside/keep")), "k");
    // The source was deleted only after every copy step.
    ASSERT_FALSE(steps.log.empty());
    EXPECT_EQ(steps.log.back(), "remove_all src");
}

TEST_F(FolderOpsTest, MoveFallbackOfALinkMovesTheLinkItself) {
    write(at("lib/skill/SKILL.md"), "s");
    // The source of the move is itself a link. Following it would copy the library folder and then
    // delete it.
    link(at("lib/skill"), at("agent-link"));
    ScriptedSteps steps(fail_renames);
    ASSERT_TRUE(sync::move_dir_with_copy_fallback(at("agent-link"), at("moved-link"), steps));
    EXPECT_FALSE(exists_no_follow(at("agent-link")));
    // The new link holds the same target text, and the library folder behind it still has its
    // content.
    EXPECT_EQ(stdfs::read_symlink(at("moved-link")), at("lib/skill"));
    EXPECT_EQ(read(at("lib/skill/SKILL.md")), "s");
}

TEST_F(FolderOpsTest, MoveRefusesAnOccupiedTarget) {
    write(at("src/SKILL.md"), "s");
    stdfs::create_directories(at("empty"));
    write(at("full/SKILL.md"), "other");
    // An empty folder counts as occupied too. A plain rename may replace an empty folder on POSIX
    // systems, so the move must refuse it explicitly.
    for (const char* occupied : {"empty", "full"}) {
        auto r = sync::move_dir_with_copy_fallback(at("src"), at(occupied));
        ASSERT_FALSE(r) << occupied;
        EXPECT_EQ(r.error(), "移动目标已存在，拒绝覆盖: " + at(occupied).string());
    }
    // The source and both targets are compared again, since a refusal must change none of them.
    EXPECT_EQ(read(at("src/SKILL.md")), "s");
    EXPECT_TRUE(stdfs::is_empty(at("empty")));
    EXPECT_EQ(read(at("full/SKILL.md")), "other");
}

// The rename fails with EINVAL there, and a copy would nest the folder in itself until its path
// grew too long; creating the target's missing parents would already write inside it.
TEST_F(FolderOpsTest, MoveIntoItsOwnSubfolderIsRefusedBeforeAnythingIsWritten) {
    write(at("src/SKILL.md"), "s");
    write(at("src/inner/a.md"), "a");
    // Makes "via-link/dest" a path inside the source that its text does not show; it is found by
    // resolving the link.
    link(at("src"), at("via-link"));
    const auto before = tree(at("src"));
    for (const char* target : {"src/dest", "src/inner/dest", "src/new/deeper/dest", "via-link/dest"}) {
        // Lets every step through; it is here for its log.
        ScriptedSteps steps([](std::string_view, const stdfs::path&, const stdfs::path&) { return std::nullopt; });
        auto r = sync::move_dir_with_copy_fallback(at("src"), at(target), steps);
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error(),
                  "目标 " + at(target).string() + " 位于源 " + at("src").string() + " 内部，拒绝操作以避免无限递归");
        // An empty log proves that not even a missing parent was created, which
        // "src/new/deeper/dest" would have needed.
        EXPECT_TRUE(steps.log.empty()) << target << ": " << steps.log.front();
        EXPECT_EQ(tree(at("src")), before) << target;
    }
    // A sibling whose name merely begins with the source's is not inside it.
    ASSERT_TRUE(sync::move_dir_with_copy_fallback(at("src"), at("src-moved/dest")));
    EXPECT_EQ(tree(at("src-moved/dest")), before);
}

TEST_F(FolderOpsTest, MoveFallbackFailuresLeaveTheSourceWhole) {
    write(at("src/a.txt"), "a");
    ScriptedSteps copy_fails([](std::string_view step, const stdfs::path& a, const stdfs::path& b) {
        // Renames are failed first to reach the copy path, then the copy itself is failed.
        if (auto e = fail_renames(step, a, b)) return e;
        return step == "copy_file" ? std::optional(err(std::errc::io_error)) : std::nullopt;
    });
    auto r = sync::move_dir_with_copy_fallback(at("src"), at("dst"), copy_fails);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "无法复制 " + at("src/a.txt").string() + ": Input/output error (os error 5)");
    // The copy broke off before the delete, so the source still has its file.
    EXPECT_EQ(read(at("src/a.txt")), "a");

    // Here the copy succeeds and the final delete is refused.
    ScriptedSteps delete_fails([](std::string_view step, const stdfs::path& a, const stdfs::path& b) {
        if (auto e = fail_renames(step, a, b)) return e;
        return step == "remove_all" ? std::optional(err(std::errc::device_or_resource_busy)) : std::nullopt;
    });
    auto r2 = sync::move_dir_with_copy_fallback(at("src"), at("dst2"), delete_fails);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error(), "复制完成但源目录删除失败 " + at("src").string() + ": Device or resource busy (os error 16)");
    // The finished copy stays in place, and the error says that the source is what could not be
    // removed. Both folders then exist.
    EXPECT_EQ(read(at("dst2/a.txt")), "a");
}

// A copy is on disk before its source goes: every copied file and every folder holding one of
// the copy's names is synced after the last copy step and before the delete; a sync that fails
// stops the move with the source whole.
TEST_F(FolderOpsTest, MoveFallbackSyncsTheCopyBeforeDeletingTheSource) {
    write(at("src/SKILL.md"), "s");
    write(at("src/bin/tool"), "t");
    link("SKILL.md", at("src/readme-link"));
    ScriptedSteps steps(fail_renames);
    ASSERT_TRUE(sync::move_dir_with_copy_fallback(at("src"), at("dst"), steps));
    const auto sync_at = std::find(steps.log.begin(), steps.log.end(), "sync_to_disk");
    ASSERT_NE(sync_at, steps.log.end());
    // Nothing may be removed before the sync, or a crash could lose the source while the copy is
    // not yet on disk.
    for (auto step = steps.log.begin(); step != sync_at; ++step) EXPECT_FALSE(step->starts_with("remove")) << *step;
    // The other half of the order: a copy or create step after the sync would produce something
    // that the sync did not cover.
    for (auto step = sync_at + 1; step != steps.log.end(); ++step)
        EXPECT_FALSE(step->starts_with("copy_file") || step->starts_with("create")) << *step;
    // The copied link is absent from the list, because syncing it would mean opening the file it
    // leads to. Sets are compared, as the order does not matter.
    EXPECT_EQ(std::set<stdfs::path>(steps.synced_files.begin(), steps.synced_files.end()),
              (std::set<stdfs::path>{at("dst/SKILL.md"), at("dst/bin/tool")}));
    const std::set<stdfs::path> folders(steps.synced_folders.begin(), steps.synced_folders.end());
    // The parent of "dst" is included because the name "dst" itself is an entry in that folder.
    for (const auto& folder : {at("dst"), at("dst/bin"), dir()}) EXPECT_TRUE(folders.contains(folder)) << folder;

    write(at("src2/a.txt"), "a");
    ScriptedSteps sync_fails([](std::string_view step, const stdfs::path& a, const stdfs::path& b) {
        if (auto e = fail_renames(step, a, b)) return e;
        return step == "sync_to_disk" ? std::optional(err(std::errc::io_error)) : std::nullopt;
    });
    auto r = sync::move_dir_with_copy_fallback(at("src2"), at("dst2"), sync_fails);
    ASSERT_FALSE(r);
    // The error names the target as a whole, since the sync covers many files at once.
    EXPECT_EQ(r.error(), "无法复制 " + at("dst2").string() + ": Input/output error (os error 5)");
    EXPECT_EQ(read(at("src2/a.txt")), "a");
}

TEST_F(FolderOpsTest, ARecursiveCopySyncsWhatItWrote) {
    write(at("src/SKILL.md"), "s");
    write(at("src/deep/er/notes.md"), "n");
    ScriptedSteps steps([](std::string_view, const stdfs::path&, const stdfs::path&) { return std::nullopt; });
    ASSERT_TRUE(sync::copy_dir_recursive(at("src"), at("copy"), steps));
    ASSERT_FALSE(steps.log.empty());
    // With no source to delete, the sync is the last step of a plain copy.
    EXPECT_EQ(steps.log.back(), "sync_to_disk");
    EXPECT_EQ(std::set<stdfs::path>(steps.synced_files.begin(), steps.synced_files.end()),
              (std::set<stdfs::path>{at("copy/SKILL.md"), at("copy/deep/er/notes.md")}));
    const std::set<stdfs::path> folders(steps.synced_folders.begin(), steps.synced_folders.end());
    // An exact match this time: the three folders of the copy plus the parent that holds the name
    // "copy".
    EXPECT_EQ(folders, (std::set<stdfs::path>{dir(), at("copy"), at("copy/deep"), at("copy/deep/er")}));
}

// ---------------------------------------------------------------------------------------------
// Manifest paths and content snapshots

TEST(ManifestPathSafety, RefusesPathsThatLeaveTheFolder) {
    // Backslashes count as separators and a drive letter as a root, even where the system takes
    // both as ordinary characters: a manifest has to mean the same on other platforms.
    for (const char* bad :
         {"../x", "a/../../x", "a\\..\\x", "..", "\\x", "/x", "C:x", "c:\\x", "\\\\server\\share\\x"}) {
        auto r = sync::check_manifest_path_safe(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("Manifest 包含不安全路径: ") + bad);
    }
    // Two dots within a name, as in "a..b", are harmless; only a whole ".." component leads
    // upwards.
    for (const char* good : {"a/b/c.md", "a..b/c", "SKILL.md", ".hidden/x"})
        EXPECT_TRUE(sync::check_manifest_path_safe(good)) << good;
}

TEST_F(FolderOpsTest, SnapshotReadsManifestFilesInOrderWithTheirModes) {
    write(at("skill/SKILL.md"), "s", 0644);
    write(at("skill/scripts/run.sh"), "echo", 0755);
    SkillManifest manifest;
    // The script is listed first, against alphabetical order, so the result shows that the
    // snapshot follows the manifest and not the folder listing.
    manifest.files = {file_entry("scripts/run.sh"), file_entry("SKILL.md")};
    auto snapshot = sync::collect_manifest_file_contents(at("skill"), manifest);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(*snapshot,
              (sync::ContentSnapshot{content("scripts/run.sh", "echo", 0755), content("SKILL.md", "s", 0644)}));

    // The first two files can still be read, yet one missing file makes the whole snapshot fail;
    // no partial result is returned.
    manifest.files.push_back(file_entry("gone.md"));
    auto missing = sync::collect_manifest_file_contents(at("skill"), manifest);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "无法读取文件 " + at("skill/gone.md").string() + ": No such file or directory (os error 2)");

    // The refusal comes from the path's text. Had the file been looked up, the error would have
    // been about reading it.
    manifest.files = {file_entry("../escape")};
    auto unsafe = sync::collect_manifest_file_contents(at("skill"), manifest);
    ASSERT_FALSE(unsafe);
    EXPECT_EQ(unsafe.error(), "Manifest 包含不安全路径: ../escape");
}

// ---------------------------------------------------------------------------------------------
// overwrite_dir_by_swap

class SwapTest : public FolderTest {
protected:
    void SetUp() override {
        // The base class comes first because at() builds on the folder it creates.
        FolderTest::SetUp();
        write(at("agent/skill/SKILL.md"), "old");
        write(at("agent/skill/old-only.txt"), "old extra");
        // The list and the snapshot agree: one file replaces an old one and one is new.
        // old-only.txt is in neither, so it must disappear after a swap.
        files_ = {file_entry("SKILL.md"), file_entry("scripts/run.sh")};
        snapshot_ = {content("SKILL.md", "new"), content("scripts/run.sh", "#!/bin/sh", 0755)};
    }
    std::expected<void, std::string> swap(const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        // The target's own parent is passed for both folder arguments, so stages and backups land
        // in "agent", where hidden_entries looks for them.
        return sync::overwrite_dir_by_swap(at("agent/skill"), at("agent"), at("agent"), files_, snapshot_, steps);
    }
    void expect_old_content() {
        // Compares the whole tree, so a leftover new file would fail the test just as a lost old
        // one would.
        EXPECT_EQ(tree(at("agent/skill")),
                  (std::map<std::string, std::string>{{"SKILL.md", "old"}, {"old-only.txt", "old extra"}}));
    }
    void expect_new_content() {
        // old-only.txt is missing from the expected tree: a swap replaces the folder and does not
        // merge into it.
        EXPECT_EQ(tree(at("agent/skill")), (std::map<std::string, std::string>{{"SKILL.md", "new"},
                                                                               {"scripts", "d"},
                                                                               {"scripts/run.sh", "#!/bin/sh"}}));
        EXPECT_EQ(mode_of(at("agent/skill/scripts/run.sh")), 0755u);
    }
    std::vector<ManifestFile> files_;
    sync::ContentSnapshot snapshot_;
};

TEST_F(SwapTest, ReplacesTheFolderAndLeavesNoHiddenEntry) {
    ASSERT_TRUE(swap());
    expect_new_content();
    EXPECT_TRUE(hidden_entries(at("agent")).empty());
}

TEST_F(SwapTest, StagesBesideAndParksUnderOneUuid) {
    ScriptedSteps steps([](std::string_view, const stdfs::path&, const stdfs::path&) { return std::nullopt; });
    ASSERT_TRUE(swap(steps));
    std::vector<std::string> renames;
    for (const auto& line : steps.log)
        if (line.starts_with("rename_noreplace")) renames.push_back(line);
    // One rename moves the old folder aside and one puts the stage in its place. A third would
    // mean that a restore took place.
    ASSERT_EQ(renames.size(), 2u);
    std::smatch m1, m2;
    const std::regex park(R"(rename_noreplace skill -> \.orvane-copy-backup-([0-9a-f-]{36}))");
    // The character class has no "k" or "u", so this pattern cannot match a name with "backup" in
    // it.
    const std::regex place(R"(rename_noreplace \.orvane-copy-([0-9a-f-]{36}) -> skill)");
    ASSERT_TRUE(std::regex_match(renames[0], m1, park)) << renames[0];
    ASSERT_TRUE(std::regex_match(renames[1], m2, place)) << renames[1];
    // Stage and backup share one UUID, so leftovers of the same swap can be recognised as a pair.
    EXPECT_EQ(m1[1], m2[1]);
}

// The stage's files and folders are on disk before the stage is renamed into place.
TEST_F(SwapTest, TheStageIsSyncedBeforeItTakesThePlace) {
    ScriptedSteps steps([](std::string_view, const stdfs::path&, const stdfs::path&) { return std::nullopt; });
    ASSERT_TRUE(swap(steps));
    const auto sync_at = std::find(steps.log.begin(), steps.log.end(), "sync_to_disk");
    ASSERT_NE(sync_at, steps.log.end());
    // Neither rename may come before the sync, or the new folder could take its place with content
    // that is not yet on disk.
    for (auto step = steps.log.begin(); step != sync_at; ++step)
        EXPECT_FALSE(step->starts_with("rename_noreplace")) << *step;
    // A file written after the sync would not be covered by it.
    for (auto step = sync_at + 1; step != steps.log.end(); ++step)
        EXPECT_FALSE(step->starts_with("write_file")) << *step;
    ASSERT_EQ(steps.synced_files.size(), 2u);
    // SKILL.md lies at the top of the skill, so its parent is the stage folder, whose random name
    // is not known beforehand.
    const auto stage = steps.synced_files.front().parent_path();
    EXPECT_TRUE(stage.filename().string().starts_with(".orvane-copy-")) << stage;
    // Both lists are compared in order: files as the manifest names them, and the stage before its
    // subfolder.
    EXPECT_EQ(steps.synced_files, (std::vector<stdfs::path>{stage / "SKILL.md", stage / "scripts/run.sh"}));
    EXPECT_EQ(steps.synced_folders, (std::vector<stdfs::path>{stage, stage / "scripts"}));
}

TEST_F(SwapTest, EveryFailingStepBringsTheOldContentBack) {
    struct Case {
        const char* label;
        ScriptedSteps::Rule rule;
        std::string expected_error;
    } cases[] = {
        {"writing a staged file",
         [](std::string_view step, const stdfs::path& p, const stdfs::path&) {
             return step == "write_file" && p.filename() == "run.sh" ? std::optional(err(std::errc::no_space_on_device))
                                                                     : std::nullopt;
         },
         "覆盖暂存失败，已清理临时目录: No space left on device (os error 28)"},
        {"creating the stage",
         [](std::string_view step, const stdfs::path& p, const stdfs::path&) {
             // Matches the stage by the start of its name, as its UUID differs from run to run.
             return step == "create_directories" && p.filename().string().starts_with(".orvane-copy-")
                        ? std::optional(err(std::errc::permission_denied))
                        : std::nullopt;
         },
         "覆盖暂存失败，已清理临时目录: 无法创建暂存目录: Permission denied (os error 13)"},
        {"parking the old folder",
         [](std::string_view step, const stdfs::path& from, const stdfs::path&) {
             // Fails the first rename, so the old folder has not moved and nothing has to be
             // restored.
             return step == "rename_noreplace" && from.filename() == "skill"
                        ? std::optional(err(std::errc::device_or_resource_busy))
                        : std::nullopt;
         },
         "无法创建覆盖前快照: Device or resource busy (os error 16)"},
        {"putting the stage in place",
         [](std::string_view step, const stdfs::path& from, const stdfs::path& to) {
             // Fails only the placement. The backup also starts with ".orvane-copy-" and is moved
             // back onto "skill", so it is excluded; otherwise the restore would fail too and the
             // error would be a different one.
             return step == "rename_noreplace" && to.filename() == "skill" &&
                            from.filename().string().starts_with(".orvane-copy-") &&
                            !from.filename().string().starts_with(".orvane-copy-backup-")
                        ? std::optional(err(std::errc::permission_denied))
                        : std::nullopt;
         },
         "覆盖替换失败，已恢复原目录: Permission denied (os error 13)"},
    };
    // The cases share one target folder. That works because each must leave the old content in
    // place for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedSteps steps(c.rule);
        auto r = swap(steps);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.expected_error);
        expect_old_content();
        // Checked along with the content: neither a half-written stage nor a backup may remain
        // after a handled failure.
        EXPECT_TRUE(hidden_entries(at("agent")).empty());
    }
}

TEST_F(SwapTest, AFailedRestoreSaysWhereTheOldContentIs) {
    ScriptedSteps steps([](std::string_view step, const stdfs::path&, const stdfs::path& to) {
        // Every rename onto the target fails: the placement and the move back.
        return step == "rename_noreplace" && to.filename() == "skill" ? std::optional(err(std::errc::permission_denied))
                                                                      : std::nullopt;
    });
    auto r = swap(steps);
    ASSERT_FALSE(r);
    auto hidden = hidden_entries(at("agent"));
    // The stage is gone and the backup is kept, because it now holds the only copy of the old
    // content.
    ASSERT_EQ(hidden.size(), 1u);
    const auto backup = at("agent") / hidden[0];
    // The text gives both causes, the failed placement and the failed move back, with the backup's
    // full path between them so that the content can be found.
    EXPECT_EQ(r.error(), "覆盖替换失败: Permission denied (os error 13)；原目录未能恢复，仍在 " + backup.string() +
                             ": Permission denied (os error 13)");
    EXPECT_EQ(read(backup / "SKILL.md"), "old");
    // The other placement error says that the folder was restored; that claim must not appear
    // here.
    EXPECT_EQ(r.error().find("已恢复"), std::string::npos);
}

TEST_F(SwapTest, AFailedBackupDeletionLeavesTheNewContentAndTheBackup) {
    ScriptedSteps steps([](std::string_view step, const stdfs::path& p, const stdfs::path&) {
        // Fails only the deletion of the backup, which happens when the new folder is already in
        // place.
        return step == "remove_all" && p.filename().string().starts_with(".orvane-copy-backup-")
                   ? std::optional(err(std::errc::device_or_resource_busy))
                   : std::nullopt;
    });
    // The swap still counts as a success: the new content is there and only the clean-up is
    // unfinished.
    ASSERT_TRUE(swap(steps));
    expect_new_content();
    auto hidden = hidden_entries(at("agent"));
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_TRUE(hidden[0].starts_with(".orvane-copy-backup-"));
}

TEST_F(SwapTest, AMissingSnapshotFileLeavesTheTargetAsItWas) {
    // Drops scripts/run.sh from the snapshot while the file list still names it.
    snapshot_.pop_back();
    auto r = swap();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "覆盖暂存失败，已清理临时目录: 内容缺少文件: scripts/run.sh");
    // The gap is noticed while staging, before the old folder is moved, so the target stays as it
    // was.
    expect_old_content();
    EXPECT_TRUE(hidden_entries(at("agent")).empty());
}

TEST_F(SwapTest, EmptyListMissingTargetAndLinkTarget) {
    // The snapshot still holds two files, but the file list decides what is written, so the folder
    // ends up empty and still exists.
    files_.clear();
    ASSERT_TRUE(swap());
    EXPECT_TRUE(stdfs::is_directory(at("agent/skill")));
    EXPECT_TRUE(stdfs::is_empty(at("agent/skill")));

    files_ = {file_entry("SKILL.md")};
    // With no folder at the target there is nothing to move aside, and the stage simply takes the
    // free name.
    ASSERT_TRUE(sync::overwrite_dir_by_swap(at("agent/fresh"), at("agent"), at("agent"), files_, snapshot_));
    EXPECT_EQ(read(at("agent/fresh/SKILL.md")), "new");

    write(at("lib/skill/SKILL.md"), "library");
    link(at("lib/skill"), at("agent/linked"));
    // The link itself is replaced by a real folder. Writing through it would have changed the
    // library, which is checked below.
    ASSERT_TRUE(sync::overwrite_dir_by_swap(at("agent/linked"), at("agent"), at("agent"), files_, snapshot_));
    EXPECT_FALSE(stdfs::is_symlink(at("agent/linked")));
    EXPECT_EQ(read(at("agent/linked/SKILL.md")), "new");
    EXPECT_EQ(read(at("lib/skill/SKILL.md")), "library");
    EXPECT_TRUE(hidden_entries(at("agent")).empty());
}

TEST_F(SwapTest, OverwriteCopyNeedsAParent) {
    SkillManifest manifest;
    // The root folder has no parent in which a stage could be placed, so it is refused before the
    // empty manifest matters.
    auto r = sync::overwrite_copy_or_refuse("/", manifest, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "目标缺少父目录");
    manifest.files = files_;
    // This entry point takes the target alone and has to arrive at the same result as the direct
    // swap.
    ASSERT_TRUE(sync::overwrite_copy_or_refuse(at("agent/skill"), manifest, snapshot_));
    expect_new_content();
}

// ---------------------------------------------------------------------------------------------
// Staging for removal, removal of staged entries, restore

TEST_F(FolderOpsTest, StageForRemovalMovesTheEntryUnderAFreshName) {
    write(at("agent/skill/SKILL.md"), "s");
    auto staged = sync::stage_for_removal(at("agent/skill"), at("backups/deep"), ".orvane-uninstall-");
    ASSERT_TRUE(staged) << staged.error();
    // Two layers: the expected says whether staging worked, and the optional inside says whether
    // there was an entry to stage.
    ASSERT_TRUE(staged->has_value());
    EXPECT_EQ((*staged)->parent_path(), at("backups/deep"));
    // The name is the prefix, a random (version 4) UUID and the former name, so a leftover still
    // shows what it was. For "skill" it ends in "-skill".
    EXPECT_TRUE(std::regex_match(
        (*staged)->filename().string(),
        std::regex(R"(\.orvane-uninstall-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}-skill)")));
    EXPECT_EQ(read(**staged / "SKILL.md"), "s");
    EXPECT_FALSE(exists_no_follow(at("agent/skill")));

    // A missing target is no error but gives an empty optional. The backup folder is not created
    // for it, so the target is looked at first.
    auto missing = sync::stage_for_removal(at("agent/none"), at("backups2"), ".orvane-uninstall-");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(exists_no_follow(at("backups2")));

    // The root has no name to add to the staged entry and no parent to stage it beside; the two
    // functions report these separately.
    auto root = sync::stage_for_removal("/", at("backups"), ".p-");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error(), "目标缺少目录名: /");
    auto no_parent = sync::stage_beside_target("/", ".p-");
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error(), "目标缺少父目录: /");
}

TEST_F(FolderOpsTest, StagingALinkMovesTheLinkAndFailuresLeaveTheTarget) {
    write(at("lib/skill/SKILL.md"), "s");
    stdfs::create_directories(at("agent"));
    link(at("lib/skill"), at("agent/skill"));
    auto staged = sync::stage_beside_target(at("agent/skill"), ".orvane-switch-");
    // The staged entry lies beside the target and is still a link to the same folder, so the
    // library was neither moved nor copied.
    ASSERT_TRUE(staged && staged->has_value());
    EXPECT_EQ((*staged)->parent_path(), at("agent"));
    EXPECT_EQ(stdfs::read_symlink(**staged), at("lib/skill"));

    link(at("lib/skill"), at("agent/again"));
    // Fails the one rename that staging consists of; the link must then still be at its old place.
    ScriptedSteps steps([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "rename_noreplace" ? std::optional(err(std::errc::permission_denied)) : std::nullopt;
    });
    auto failed = sync::stage_beside_target(at("agent/again"), ".orvane-switch-", steps);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "无法暂存待删除对象 " + at("agent/again").string() + ": Permission denied (os error 13)");
    EXPECT_TRUE(stdfs::is_symlink(at("agent/again")));

    // A regular file where a parent folder is needed makes creating "file/sub" fail for real,
    // without a scripted rule.
    write(at("file"), "x");
    auto bad_backup = sync::stage_for_removal(at("agent/again"), at("file/sub"), ".p-");
    ASSERT_FALSE(bad_backup);
    EXPECT_EQ(bad_backup.error(), "无法创建备份目录 " + at("file/sub").string() + ": Not a directory (os error 20)");
}

TEST_F(FolderOpsTest, RemoveTempSnapshotTakesEachKindAndNeedsAnEntry) {
    write(at("lib/skill/SKILL.md"), "s");
    write(at("staged-dir/x/y"), "y");
    link(at("lib/skill"), at("staged-link"));
    write(at("staged-file"), "f");
    // A folder with content, a link and a plain file need different ways of removal, and the
    // function has to pick the right one for each.
    for (const char* name : {"staged-dir", "staged-link", "staged-file"}) {
        ASSERT_TRUE(sync::remove_temp_snapshot(at(name))) << name;
        EXPECT_FALSE(exists_no_follow(at(name))) << name;
    }
    // Removing the staged link must not reach the folder behind it.
    EXPECT_EQ(read(at("lib/skill/SKILL.md")), "s");
    // Removing the same entry again is an error, unlike staging a missing target, which succeeds
    // with an empty result.
    auto gone = sync::remove_temp_snapshot(at("staged-dir"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(),
              "无法读取临时快照 " + at("staged-dir").string() + ": No such file or directory (os error 2)");
}

TEST_F(FolderOpsTest, RestoreWalksBackwardsSkipsFailuresAndNeverOverwrites) {
    write(at("s1/v"), "first");
    write(at("s2/v"), "second");
    write(at("s3/v"), "third");
    // Pairs are the former place first and the staged place second, in the order in which the
    // entries were staged.
    const sync::RestoreList list = {
        {at("a"), at("s1")},
        {at("gone-former"), at("gone-staged")},  // nothing staged any more: skipped
        {at("a"), at("s2")},                     // restored first, so s1 finds "a" taken
        {at("b"), at("s3")},
    };
    // From the back: s3 goes to "b", s2 goes to "a", the missing entry is skipped, and s1 finds
    // "a" taken and stays where it is. One entry that cannot be restored does not stop the others.
    sync::restore_staged_entries(list);
    EXPECT_EQ(read(at("a/v")), "second");
    EXPECT_EQ(read(at("b/v")), "third");
    // What could not be put back remains at its staged place, so its content is not lost.
    EXPECT_EQ(read(at("s1/v")), "first");
}

}  // namespace
}  // namespace folders_test
