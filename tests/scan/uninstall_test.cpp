// Deleting scanned skill folders in the engine: emptied folders removed up to the root, staging
// put back together when it fails, and a failed deletion that still answers.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/scan/uninstall.hpp"
#include "tests/adapters/agent_fixtures.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace scan = orvane_lib::scan;
using agenttest::make_skill;
using agenttest::names_in;
using Texts = std::vector<std::string>;

// Runs skill folder removal on a real temporary tree and scripts failures into single file system
// steps. Removal first renames each folder to a hidden name, the staging, and deletes it
// afterwards. A failed rename therefore undoes the earlier ones, while a failed deletion no longer
// changes the answer. The fixture holds the root and the fence passed to each call.
class Uninstall : public folders_test::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // The name "root" is added after canonical, which needs an existing path, and the folder
        // is created only on the next line.
        root_ = stdfs::canonical(dir()) / "root";
        stdfs::create_directories(root_);
        fence_.roots = {root_.string() + "/"};  // a trailing separator does not hide the root
    }
    stdfs::path root_;
    scan::UninstallFence fence_;
};

TEST_F(Uninstall, EmptiedFoldersAreRemovedUpToTheRoot) {
    // Removing c empties b and then a, so the whole chain goes, while "kept" stays because it
    // still holds "one".
    const auto deep = make_skill(root_ / "a/b/c");
    make_skill(root_ / "kept/one");
    const auto beside = make_skill(root_ / "kept/two");
    const Texts paths{deep.string(), beside.string()};
    ASSERT_EQ(scan::uninstall_scanned_skill_dirs(paths, paths, fence_), paths);
    EXPECT_EQ(names_in(root_), Texts{"kept"});
    EXPECT_EQ(names_in(root_ / "kept"), Texts{"one"});

    // The root itself stays even when it is left empty.
    const Texts last{(root_ / "kept/one").string()};
    ASSERT_EQ(scan::uninstall_scanned_skill_dirs(last, last, fence_), last);
    EXPECT_TRUE(stdfs::is_directory(root_));
    EXPECT_EQ(names_in(root_), Texts{});
}

TEST_F(Uninstall, AFailedStagingPutsBackWhatWasStaged) {
    const Texts paths{make_skill(root_ / "one").string(), make_skill(root_ / "two").string(),
                      make_skill(root_ / "three").string()};
    // A returned error code makes that step fail, and nullopt lets it run. "three" is last in the
    // list, so two folders are already staged when the failure comes.
    const folders_test::ScriptedSteps denied([](std::string_view step, const stdfs::path& a, const stdfs::path&) {
        return step == "rename_noreplace" && a.filename() == "three"
                   ? std::optional(std::make_error_code(std::errc::permission_denied))
                   : std::nullopt;
    });
    EXPECT_EQ(scan::uninstall_scanned_skill_dirs(paths, paths, fence_, denied).error(),
              "请先关闭正在使用该技能的 IDE 再卸载");
    EXPECT_EQ(names_in(root_), (Texts{"one", "three", "two"}));

    // Here the second rename fails with only "one" staged. Unlike permission_denied, this error is
    // reported with the path and the system's text.
    const folders_test::ScriptedSteps busy([](std::string_view step, const stdfs::path& a, const stdfs::path&) {
        return step == "rename_noreplace" && a.filename() == "two"
                   ? std::optional(std::make_error_code(std::errc::device_or_resource_busy))
                   : std::nullopt;
    });
    EXPECT_EQ(scan::uninstall_scanned_skill_dirs(paths, paths, fence_, busy).error(),
              "无法暂存待卸载技能目录 " + paths[1] + ": Device or resource busy (os error 16)");
    EXPECT_EQ(names_in(root_), (Texts{"one", "three", "two"}));

    // When the way back is blocked, the message names what is left under its hidden name.
    const folders_test::ScriptedSteps stuck([](std::string_view step, const stdfs::path& a, const stdfs::path& b) {
        if (step != "rename_noreplace") return std::optional<std::error_code>();
        if (a.filename() == "three") return std::optional(std::make_error_code(std::errc::io_error));
        if (b.filename() == "one") return std::optional(std::make_error_code(std::errc::read_only_file_system));
        return std::optional<std::error_code>();
    });
    EXPECT_EQ(scan::uninstall_scanned_skill_dirs(paths, paths, fence_, stuck).error(),
              "卸载回滚未完整恢复：" + paths[0] + ": Read-only file system (os error 30)");
    const auto left = names_in(root_);
    // The three entries are the hidden folder, "three" and "two"; the dot sorts first, so the
    // hidden one is at index 0.
    ASSERT_EQ(left.size(), 3u);
    EXPECT_TRUE(left[0].starts_with(".orvane-uninstall-")) << left[0];
    EXPECT_EQ(left[0].size(), std::string(".orvane-uninstall-").size() + 36);
}

TEST_F(Uninstall, AFailedDeletionStillAnswersAndLeavesTheHiddenEntry) {
    const Texts paths{make_skill(root_ / "one").string()};
    const folders_test::ScriptedSteps failing([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "remove_all" ? std::optional(std::make_error_code(std::errc::io_error)) : std::nullopt;
    });
    // The folder has already left its visible place when remove_all fails, so its path is still
    // answered as uninstalled and the content stays under the hidden name.
    ASSERT_EQ(scan::uninstall_scanned_skill_dirs(paths, paths, fence_, failing), paths);
    const auto left = names_in(root_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".orvane-uninstall-")) << left[0];
    EXPECT_TRUE(stdfs::exists(root_ / left[0] / "SKILL.md"));
}

}  // namespace
