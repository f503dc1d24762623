// Removing one deployment or a whole library skill: what may be removed, and that every failure
// before the commit leaves disk and rows exactly as they were.
#include "backend/library/deployments/uninstall_deployment.hpp"

#include <gtest/gtest.h>

#include "tests/library/deploy_fixture.hpp"

namespace {

using namespace deploytest;
using records::DeploymentMode;

// File steps whose deletes of hidden staged items fail, as with a file held open.
struct StuckDeletes : pfs::FsSteps {
    // Only the last part of the path is tested, so deleting a hidden item itself fails, while any
    // other path goes on to the real step.
    pfs::FsResult<void> remove_all(const stdfs::path& p) const override {
        if (p.filename().string().starts_with(".orvane-"))
            return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        return pfs::FsSteps::remove_all(p);
    }
    // The same block for the second way of deleting, so the leftover stays whichever of the two
    // steps is used on it.
    pfs::FsResult<void> remove_entry(const stdfs::path& p) const override {
        if (p.filename().string().starts_with(".orvane-"))
            return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        return pfs::FsSteps::remove_entry(p);
    }
};

// Every test starts with library skill X in folder demo. Its record is kept because the rows take
// their deployed hash from it.
class Uninstall : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        x_ = library_skill("X", "demo", "demo-skill");
    }
    records::LibrarySkillRecord x_;
};

TEST_F(Uninstall, RemovesWhatTheRowsModeAllowsAndRefusesTheRest) {
    struct Case {
        const char* name;
        DeploymentMode mode;
        // What stands on disk, chosen separately from the row's mode so that the two can
        // contradict each other.
        enum { Missing, Folder, Link, File } at;
        const char* error;  // empty: removed
    };
    // The first three agree with their row or have nothing left on disk, and are removed. In the
    // other three the target has become something the mode doesn't cover: a link under a copy row,
    // a folder or a file under a link row.
    const Case cases[] = {
        {"copy-folder", DeploymentMode::Copy, Case::Folder, ""},
        {"link", DeploymentMode::Symlink, Case::Link, ""},
        {"gone", DeploymentMode::Symlink, Case::Missing, ""},
        {"copy-now-link", DeploymentMode::Copy, Case::Link, "目标是外部链接，部署记录未授权替换"},
        {"link-now-folder", DeploymentMode::Symlink, Case::Folder, "目标是真实目录，无法证明属于本应用，拒绝覆盖"},
        {"link-now-file", DeploymentMode::Symlink, Case::File, "目标是真实文件，本应用从不部署裸文件，拒绝操作"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto target = codex_skills_ / k.name;
        if (k.at == Case::Folder) write(target / "SKILL.md", "x");
        if (k.at == Case::File) write(target, "x");
        // The link leads into the library even for copy-now-link, so a link to X's own folder is
        // still refused when the row says copy.
        if (k.at == Case::Link) stdfs::create_directory_symlink(library_root_ / "demo", target);
        // The case name doubles as the row's id, which is how the calls below find it.
        row(k.name, "X", target, k.mode, x_.content_hash);
        // Refused targets of earlier cases stay in this folder, so the snapshot is taken anew for
        // each case.
        const auto before = tree(codex_skills_);

        auto removed = engine::uninstall_deployment(db(), "X", k.name);
        // Compares the text. Comparing the char pointer with "" would compare addresses.
        if (std::string_view(k.error).empty()) {
            ASSERT_TRUE(removed) << removed.error();
            // symlink_status doesn't follow links, so even a dangling link left behind would count
            // as still there.
            EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(target)));
            EXPECT_EQ(row_state(k.name), "none");
        } else {
            EXPECT_EQ(removed.error(), k.error);
            EXPECT_EQ(tree(codex_skills_), before);
            EXPECT_NE(row_state(k.name), "none");
        }
    }
    EXPECT_TRUE(orvane_entries(codex_skills_).empty());
    // Removing a link must not reach through it and delete the library folder it leads to.
    EXPECT_TRUE(stdfs::exists(library_root_ / "demo" / "SKILL.md"));

    library_skill("Y", "other", "other");
    row("y-row", "Y", codex_skills_ / "other", DeploymentMode::Symlink, "h");
    // The row exists but belongs to Y. Asking for it under X reports it as missing, so the id and
    // the skill have to match together.
    EXPECT_EQ(engine::uninstall_deployment(db(), "X", "y-row").error(), "部署记录不存在");
}

TEST_F(Uninstall, AFailedDeleteMovesTheTargetBackAndAStuckLeftoverOnlyWarns) {
    const auto target = codex_skills_ / "demo";
    write(target / "SKILL.md", "copy");
    row("a", "X", target, DeploymentMode::Copy, x_.content_hash);
    // Makes the database refuse to delete the row, so the failure comes from the commit side and
    // not from a file step.
    exec("CREATE TRIGGER keep BEFORE DELETE ON skill_deployments BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    const auto before = tree(codex_skills_);
    auto failed = engine::uninstall_deployment(db(), "X", "a");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("kept"), std::string::npos) << failed.error();
    EXPECT_EQ(tree(codex_skills_), before);

    exec("DROP TRIGGER keep;");
    StuckDeletes steps;
    // Success although the hidden folder can't be deleted: the row is gone by then, and a failed
    // clean-up doesn't turn the result into an error.
    ASSERT_TRUE(engine::uninstall_deployment(db(), "X", "a", steps));
    EXPECT_EQ(row_state("a"), "none");
    ASSERT_EQ(orvane_entries(codex_skills_).size(), 2U);  // the hidden folder and its file
    // The first entry is the hidden folder itself. Its name ends with the target's own name, here
    // demo.
    EXPECT_TRUE(orvane_entries(codex_skills_)[0].starts_with(".orvane-uninstall-"));
    EXPECT_TRUE(orvane_entries(codex_skills_)[0].ends_with("-demo"));
}

TEST_F(Uninstall, RemovingASkillTakesEveryTargetTheFolderAndTheRows) {
    stdfs::create_directory_symlink(library_root_ / "demo", codex_skills_ / "demo");
    write(claude_skills_ / "demo" / "SKILL.md", "copy");
    row("a", "X", codex_skills_ / "demo", DeploymentMode::Symlink, x_.content_hash);
    row("b", "X", claude_skills_ / "demo", DeploymentMode::Copy, x_.content_hash);
    // Nothing is created at this path, so a row whose target has vanished must not stop the
    // removal.
    row("gone", "X", project_ / "demo", DeploymentMode::Copy, x_.content_hash);
    attribute("X", "u1");

    ASSERT_TRUE(engine::remove_library_skill(db(), library_root_, "X"));
    EXPECT_TRUE(tree(codex_skills_).empty());
    EXPECT_TRUE(tree(claude_skills_).empty());
    EXPECT_FALSE(stdfs::exists(library_root_ / "demo"));
    // The skill's content must not linger in the backups folder once the removal has succeeded.
    EXPECT_TRUE(tree(home_ / ".agents" / ".orvane-backups").empty());
    // The sum is zero only if each of the three tables is empty, so the attribution has to go
    // along with the rows of the skill.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM skill_deployments) + (SELECT COUNT(*) FROM library_skills) + "
                    "(SELECT COUNT(*) FROM library_skill_attributions)"),
              0);
    EXPECT_EQ(engine::remove_library_skill(db(), library_root_, "X").error(), "库记录不存在");
}

TEST_F(Uninstall, RemovingASkillChecksEveryTargetFirstAndPutsEverythingBackOnFailure) {
    stdfs::create_directory_symlink(library_root_ / "demo", codex_skills_ / "demo");
    // A bare file under a copy row is refused. Row a's link is fine by itself, so it shows whether
    // a refusal of b leaves the other target alone.
    write(claude_skills_ / "demo", "a file");
    row("a", "X", codex_skills_ / "demo", DeploymentMode::Symlink, x_.content_hash);
    row("b", "X", claude_skills_ / "demo", DeploymentMode::Copy, x_.content_hash);
    const auto before = tree(home_);
    EXPECT_EQ(engine::remove_library_skill(db(), library_root_, "X").error(),
              "目标是真实文件，本应用从不部署裸文件，拒绝操作");
    EXPECT_EQ(tree(home_), before);

    // Both targets and the library folder staged, then the commit refused: all four come back.
    stdfs::remove(claude_skills_ / "demo");
    // A folder now stands where the file was, so row b passes its check and the call gets as far
    // as the commit.
    write(claude_skills_ / "demo" / "SKILL.md", "copy");
    exec("CREATE TRIGGER keep BEFORE DELETE ON library_skills BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    const auto backups = home_ / ".agents" / ".orvane-backups";
    // Made beforehand, so that the snapshot already holds the folder and its creation by the call
    // can't show up as a difference.
    stdfs::create_directories(backups);
    const auto staged = tree(home_);
    auto failed = engine::remove_library_skill(db(), library_root_, "X");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("kept"), std::string::npos) << failed.error();
    EXPECT_EQ(tree(home_), staged);
    // Both deployment rows are still there, so refusing the library row undoes the whole
    // transaction.
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 2);

    // The backups folder cannot be made: the targets staged so far come back.
    exec("DROP TRIGGER keep;");
    // remove() takes a directory only when it is empty, so this also depends on the failed run
    // having left nothing in it.
    stdfs::remove(backups);
    write(backups, "not a folder");
    const auto blocked = tree(home_);
    auto refused = engine::remove_library_skill(db(), library_root_, "X");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("无法创建备份目录 ")) << refused.error();
    EXPECT_EQ(tree(home_), blocked);
}

}  // namespace
