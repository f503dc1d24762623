// Switching a deployment between link and copy in place: the refusals that keep problems visible,
// the switched place and row, and the old target coming back on every failure before the row.
#include "backend/library/deployments/mode_switch.hpp"

#include <gtest/gtest.h>

#include "tests/library/deploy_fixture.hpp"

namespace {

using namespace deploytest;
using records::DeploymentMode;

// The fixture prepares the skill and the target path but no row, so a test calls linked() or
// copied() first to choose the starting mode.
class ModeSwitch : public DeployTest {
protected:
    void SetUp() override {
        DeployTest::SetUp();
        x_ = library_skill("X", "demo", "demo-skill");
        target_ = codex_skills_ / "demo";
    }
    // Row a and skill X are fixed, and the steps can be swapped to make one file operation fail.
    std::expected<void, std::string> switch_to(DeploymentMode mode, const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        return engine::apply_deployment_mode_switch(db(), library_root_, "X", "a", mode, pool(), steps);
    }
    // The row gets a digest that is not the library's, so a switch that rewrites the row can be
    // told from one that leaves it untouched.
    void linked() {
        stdfs::create_directory_symlink(library_root_ / "demo", target_);
        row("a", "X", target_, DeploymentMode::Symlink, "old-hash");
    }
    // Disk, row and library agree here, which is the state a switch to a link requires.
    void copied() {
        copy_folder(library_root_ / "demo", target_);
        row("a", "X", target_, DeploymentMode::Copy, x_.content_hash);
    }
    static void copy_folder(const stdfs::path& from, const stdfs::path& to) {
        stdfs::copy(from, to, stdfs::copy_options::recursive);
    }
    records::LibrarySkillRecord x_;
    stdfs::path target_;
};

// Asking for the mode the row already has must return before the library folder is read, so it
// succeeds even with that folder gone.
TEST_F(ModeSwitch, TheSameModeTouchesNothing) {
    linked();
    stdfs::remove_all(library_root_ / "demo");  // no manifest could be built
    EXPECT_TRUE(switch_to(DeploymentMode::Symlink));
    EXPECT_EQ(row_state("a"), "ok|symlink|old-hash|");
    // An unknown row or skill is reported as such although the library folder is missing, so the
    // records are looked up before the content.
    EXPECT_EQ(engine::apply_deployment_mode_switch(db(), library_root_, "X", "b", DeploymentMode::Copy, pool()).error(),
              "部署记录不存在");
    EXPECT_EQ(engine::apply_deployment_mode_switch(db(), library_root_, "Z", "a", DeploymentMode::Copy, pool()).error(),
              "库记录不存在");
}

TEST_F(ModeSwitch, ALinkBecomesACopyUnlessItWasBrokenOrReplaced) {
    linked();
    ASSERT_TRUE(switch_to(DeploymentMode::Copy));
    // is_symlink looks at the item itself without following it. Reading SKILL.md alone would
    // succeed through a link as well.
    EXPECT_FALSE(stdfs::is_symlink(target_));
    EXPECT_EQ(read(target_ / "SKILL.md"), read(library_root_ / "demo" / "SKILL.md"));
    EXPECT_EQ(row_state("a"), "ok|copy|" + x_.content_hash + "|");
    EXPECT_TRUE(orvane_entries(codex_skills_).empty());

    // A lost link becomes a fresh copy; a link elsewhere is refused.
    exec("UPDATE skill_deployments SET mode = 'symlink'");
    stdfs::remove_all(target_);
    ASSERT_TRUE(switch_to(DeploymentMode::Copy));
    EXPECT_EQ(read(target_ / "SKILL.md"), read(library_root_ / "demo" / "SKILL.md"));

    exec("UPDATE skill_deployments SET mode = 'symlink'");
    stdfs::remove_all(target_);
    // This link leads to a folder other than the library's, so the switch must leave it for the
    // repair to handle.
    stdfs::create_directory_symlink(claude_skills_, target_);
    EXPECT_EQ(switch_to(DeploymentMode::Copy).error(), "软链目标已断裂或被替换，请先完成链接修复处置，再切换为复制");
    EXPECT_EQ(link_of(target_), claude_skills_.string());
}

// Turning a copy into a link discards the copy's files, so it is allowed only while they equal the
// library's. The edited text must still be there after the refusal.
TEST_F(ModeSwitch, ACopyBecomesALinkOnlyWhenEqualAndComesBackWhenNoLinkCanBeMade) {
    copied();
    write(target_ / "SKILL.md", "edited");
    EXPECT_EQ(switch_to(DeploymentMode::Symlink).error(), "目标副本与库内容不一致，无法转为链接，请先对齐");
    EXPECT_EQ(read(target_ / "SKILL.md"), "edited");

    stdfs::remove_all(target_);
    copy_folder(library_root_ / "demo", target_);
    const auto before = tree(codex_skills_);
    NoSymlinks no_links;
    EXPECT_EQ(switch_to(DeploymentMode::Symlink, no_links).error(),
              "无法创建链接部署（软链失败：Operation not permitted (os error 1)；junction 失败：NTFS junctions are not "
              "available on Linux）");
    // The copy had to leave its place before the link could be tried, so the equal tree shows that
    // it was put back with no leftovers.
    EXPECT_EQ(tree(codex_skills_), before);
    EXPECT_EQ(row_state("a"), "ok|copy|" + x_.content_hash + "|");

    // The same switch now works with the real steps, so the earlier failure came from the link
    // call and left the row and the folder usable.
    ASSERT_TRUE(switch_to(DeploymentMode::Symlink));
    EXPECT_EQ(link_of(target_), (library_root_ / "demo").string());
    EXPECT_EQ(row_state("a"), "ok|symlink|" + x_.content_hash + "|");
    EXPECT_TRUE(orvane_entries(codex_skills_).empty());
}

// The two halves differ in when the failure happens. Before the row is updated everything is
// undone, while afterwards the switch stands and a leftover is tolerated.
TEST_F(ModeSwitch, AFailedRowUpdatePutsTheOldTargetBackAndAStuckLeftoverOnlyWarns) {
    linked();
    exec("CREATE TRIGGER keep BEFORE UPDATE ON skill_deployments BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    const auto before = tree(codex_skills_);
    auto failed = switch_to(DeploymentMode::Copy);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("kept"), std::string::npos) << failed.error();
    EXPECT_EQ(tree(codex_skills_), before);

    // The trigger would refuse the second switch as well, so it is dropped before the clean-up
    // failure is tried.
    exec("DROP TRIGGER keep;");
    struct StuckLinks : pfs::FsSteps {
        pfs::FsResult<void> remove_entry(const stdfs::path& p) const override {
            // Only names with the switch prefix are refused and other removals go to the real
            // step, so the failure hits just the parked old link.
            if (p.filename().string().starts_with(".orvane-switch-"))
                return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
            return pfs::FsSteps::remove_entry(p);
        }
    } stuck;
    ASSERT_TRUE(switch_to(DeploymentMode::Copy, stuck));
    EXPECT_EQ(row_state("a"), "ok|copy|" + x_.content_hash + "|");
    // Exactly one entry must remain, the old link that could not be removed. The check is fatal
    // because the next line reads the first element.
    ASSERT_EQ(orvane_entries(codex_skills_).size(), 1U);
    EXPECT_TRUE(orvane_entries(codex_skills_)[0].starts_with(".orvane-switch-"));
}

}  // namespace
