// Resolving a link that was replaced by a real item, and repairing a missing or wrong link: the
// answers, the place afterwards, and what a failure puts back.
#include "backend/library/deployments/link_resolution.hpp"

#include <gtest/gtest.h>

#include "backend/records/json/codec.hpp"
#include "tests/library/deploy_fixture.hpp"

namespace {

using namespace deploytest;
using records::DeploymentMode;
using records::LinkReplacedAction;

// Each test starts with a symlink row for skill X whose target does not exist yet, and puts its
// own link, file or folder there before calling resolve or repair.
class LinkResolution : public DeployTest {
protected:
    // The base SetUp has to run first, since the skill, the paths and the row build on what it
    // prepares. The digest "old-hash" differs from the real one, so a test can see whether an
    // operation rewrote it.
    void SetUp() override {
        DeployTest::SetUp();
        x_ = library_skill("X", "demo", "demo-skill");
        target_ = codex_skills_ / "demo";
        row("a", "X", target_, DeploymentMode::Symlink, "old-hash");
    }
    // Skill X and row a are fixed, so a test varies just the action and, where a failure is
    // wanted, the file system steps.
    std::expected<records::LinkReplacedResolution, std::string> resolve(
        LinkReplacedAction action, const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        return engine::apply_link_replaced_resolution(db(), library_root_, "X", "a", action, pool(), steps);
    }
    // The confirm flag stands for the user's consent to replace a link that leads elsewhere. It
    // gives no right to replace a real item.
    std::expected<records::DeploymentTargetResult, std::string> repair(
        bool confirm, const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        return engine::repair_symlink_deployment(db(), library_root_, "X", "a", confirm, pool(), steps);
    }
    records::LibrarySkillRecord x_;
    stdfs::path target_;
};

// The refusals name the state that was found: an intact link first, then an empty place.
TEST_F(LinkResolution, OnlyARealItemAtALinkDeploymentIsResolved) {
    stdfs::create_directory_symlink(library_root_ / "demo", target_);
    EXPECT_EQ(resolve(LinkReplacedAction::UseLibrary).error(), "目标当前状态为 LinkToSource，不是 link_replaced");
    stdfs::remove(target_);
    EXPECT_EQ(resolve(LinkReplacedAction::KeepTarget).error(), "目标当前状态为 Absent，不是 link_replaced");
    // The place is still empty here, yet the answer is about the mode, so the mode is checked
    // before the state of the target.
    exec("UPDATE skill_deployments SET mode = 'copy'");
    EXPECT_EQ(resolve(LinkReplacedAction::KeepTarget).error(), "只有软链部署支持 link_replaced 处置");
    EXPECT_EQ(repair(true).error(), "只有软链部署支持链接修复");
}

// The three actions run in turn on the same target path, so each part first clears or rebuilds
// what the previous one left there.
TEST_F(LinkResolution, EachActionLeavesThePlaceAsItSays) {
    // keep_target: the row goes, the folder stays as the user's own.
    write(target_ / "SKILL.md", "mine");
    auto kept = resolve(LinkReplacedAction::KeepTarget);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(records::json::to_json(*kept), R"({"deploymentId":"a","targetPath":")" + target_.string() +
                                                 R"(","action":"keep_target","preservedPath":")" + target_.string() +
                                                 R"(","deploymentRemoved":true})");
    EXPECT_EQ(read(target_ / "SKILL.md"), "mine");
    EXPECT_EQ(row_state("a"), "none");

    // use_library over a single file: the file goes, the link comes.
    row("a", "X", target_, DeploymentMode::Symlink, "old-hash");
    stdfs::remove_all(target_);
    write(target_, "a file");
    auto used = resolve(LinkReplacedAction::UseLibrary);
    ASSERT_TRUE(used) << used.error();
    // The replaced file is not kept, so the answer has no path to offer.
    EXPECT_EQ(used->preserved_path, std::nullopt);
    EXPECT_EQ(link_of(target_), (library_root_ / "demo").string());
    // The link now stands for the current library content, so "old-hash" gives way to the skill's
    // digest.
    EXPECT_EQ(row_state("a"), "ok|symlink|" + x_.content_hash + "|");
    EXPECT_TRUE(orvane_entries(codex_skills_).empty());

    // keep_both: the folder is kept beside the link under the name the answer gives.
    stdfs::remove(target_);
    write(target_ / "SKILL.md", "mine");
    auto both = resolve(LinkReplacedAction::KeepBoth);
    ASSERT_TRUE(both) << both.error();
    // Checked fatally, because the next line dereferences the optional.
    ASSERT_TRUE(both->preserved_path);
    const stdfs::path preserved(*both->preserved_path);
    EXPECT_EQ(preserved.parent_path(), codex_skills_);
    // The kept folder has a generated name between a fixed prefix and the target's own name, so
    // only the two ends are compared.
    EXPECT_TRUE(preserved.filename().string().starts_with(".orvane-link-replaced-"));
    EXPECT_TRUE(preserved.filename().string().ends_with("-demo"));
    EXPECT_EQ(read(preserved / "SKILL.md"), "mine");
    EXPECT_EQ(link_of(target_), (library_root_ / "demo").string());
    EXPECT_FALSE(both->deployment_removed);
}

// The trigger refuses the update after the folder has already been moved aside. Comparing the
// whole skills folder shows that the item is back, no link remains and nothing is left parked.
TEST_F(LinkResolution, AFailedRowUpdatePutsTheRealItemBack) {
    write(target_ / "SKILL.md", "mine");
    exec("CREATE TRIGGER keep BEFORE UPDATE ON skill_deployments BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    const auto before = tree(codex_skills_);
    auto failed = resolve(LinkReplacedAction::UseLibrary);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("kept"), std::string::npos) << failed.error();
    EXPECT_EQ(tree(codex_skills_), before);
}

// The stages go from harmless to refused: an intact link, a missing one, a wrong one without and
// with consent, and finally a real folder.
TEST_F(LinkResolution, RepairRebuildsMissingOrConfirmedWrongLinksAndNeverARealItem) {
    exec("UPDATE skill_deployments SET health_status = 'link_broken', last_error = 'x'");
    stdfs::create_directory_symlink(library_root_ / "demo", target_);
    auto intact = repair(false);
    ASSERT_TRUE(intact) << intact.error();
    EXPECT_EQ(records::json::to_json(*intact), R"({"targetKind":"agent_global","targetInstanceId":"agent-a",)"
                                               R"("targetProjectRoot":null,"deploymentId":"a","targetPath":")" +
                                                   target_.string() + R"(","success":true,"error":null})");
    // An intact link just has its health and error reset. The digest stays "old-hash", because
    // nothing was deployed.
    EXPECT_EQ(row_state("a"), "ok|symlink|old-hash|");
    EXPECT_EQ(text("SELECT IFNULL(last_error, 'NULL') FROM skill_deployments"), "NULL");

    stdfs::remove(target_);
    ASSERT_TRUE(repair(false));
    EXPECT_EQ(link_of(target_), (library_root_ / "demo").string());
    // A rebuilt link does record the library's digest, and a missing one needs no confirmation
    // since nothing is replaced.
    EXPECT_EQ(row_state("a"), "ok|symlink|" + x_.content_hash + "|");

    stdfs::remove(target_);
    stdfs::create_directory_symlink(claude_skills_, target_);
    EXPECT_EQ(repair(false).error(), "目标是外部链接，需确认后才能重建正确链接");
    NoSymlinks no_links;
    // Even with consent the rebuild can fail, and then the wrong link must be back in place, as
    // the next check shows.
    EXPECT_TRUE(repair(true, no_links).error().starts_with("无法创建链接部署（软链失败："));
    EXPECT_EQ(link_of(target_), claude_skills_.string());
    EXPECT_TRUE(orvane_entries(codex_skills_).empty());
    ASSERT_TRUE(repair(true));
    EXPECT_EQ(link_of(target_), (library_root_ / "demo").string());
    EXPECT_TRUE(orvane_entries(codex_skills_).empty());

    stdfs::remove(target_);
    write(target_ / "SKILL.md", "mine");
    // Consent was given here too, and a real folder is still refused. Such an item has to go
    // through resolve, where the user chooses what happens to it.
    EXPECT_EQ(repair(true).error(), "目标已被真实目录或文件替换，拒绝自动覆盖，请先确认处置");
    EXPECT_EQ(read(target_ / "SKILL.md"), "mine");
}

}  // namespace
