// Link deployments: probe, guard, clear, symbolic link, the junction step that Linux lacks, and
// the copy fallback with its reason.
#include "backend/sync/links.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace folders_test {
namespace {

namespace sync = orvane_lib::sync;
using orvane_lib::records::DeploymentMode;
using sync::ReplaceAuthority;

// Deploys one small library skill into an agent folder inside a scratch tree and checks both the
// returned outcome and what stands on disk. The deployment tries a symbolic link, then a junction,
// and then a copy if the caller allows one. ReplaceAuthority decides whether something already at
// the place may be cleared first, and a refusal comes back as error text. ScriptedSteps makes
// chosen file system steps fail by name, which is how the tests reach the later stages;
// relink_skill_folder is held to the same results.
class LinksTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        write(at("lib/skill/SKILL.md"), "skill");
        write(at("lib/skill/scripts/run.sh"), "#!/bin/sh", 0755);
        // The tree expected after a copy has no entry for this link, so a copy that kept or
        // followed it would fail that test.
        link(at("lib/skill/SKILL.md"), at("lib/skill/inner-link"));
        stdfs::create_directories(at("agent"));
    }
    // Fixes source, parent folder and name, so that a test varies just the copy permission, the
    // authority and the steps. Tests that need another source or parent call deploy_skill_link
    // themselves.
    std::expected<sync::LinkDeployOutcome, std::string> deploy(bool copy_allowed, ReplaceAuthority authority,
                                                               const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        return sync::deploy_skill_link(at("lib/skill"), at("agent"), "skill", copy_allowed, authority, steps);
    }
};

// The symbolic link step fails as without the right to create links; the junction step is real.
ScriptedSteps no_symlinks() {
    // An error returned here makes the named step fail; nullopt lets it run for real. The explicit
    // std::optional gives both branches of the conditional a common type.
    return ScriptedSteps([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "create_dir_symlink" ? std::optional(err(std::errc::operation_not_permitted)) : std::nullopt;
    });
}

TEST_F(LinksTest, MakesALinkThatStoresTheLibraryPathAsPassed) {
    auto r = sync::deploy_skill_link(at("lib/./skill/"), at("agent"), "skill", true, ReplaceAuthority::no_record());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (sync::LinkDeployOutcome{at("agent/skill"), DeploymentMode::Symlink, std::nullopt}));
    // Path equality goes element by element without normalising, so a link stored as lib/skill
    // would fail here.
    EXPECT_EQ(stdfs::read_symlink(at("agent/skill")), at("lib/./skill/"));
}

TEST_F(LinksTest, ALinkToTheSameFolderIsMadeAnew) {
    // Seen from agent, ../lib/skill is the library folder itself, so no record is needed to
    // replace this link. The changed stored text, from the relative form to the full path, proves
    // that the link was made anew.
    link("../lib/skill", at("agent/skill"));
    auto r = deploy(false, ReplaceAuthority::no_record());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->mode, DeploymentMode::Symlink);
    EXPECT_EQ(stdfs::read_symlink(at("agent/skill")), at("lib/skill"));
}

// Copying is allowed in all three calls, so a refusal must end the deployment and not fall through
// to a copy.
TEST_F(LinksTest, RefusalsLeaveThePlaceAsItWas) {
    write(at("elsewhere/SKILL.md"), "foreign");
    link(at("elsewhere"), at("agent/skill"));
    auto foreign = deploy(true, ReplaceAuthority::no_record());
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), "目标是外部链接，部署记录未授权替换");
    EXPECT_EQ(stdfs::read_symlink(at("agent/skill")), at("elsewhere"));

    // A Copy record vouches for a real folder, not for a link found in its place.
    auto by_copy_record = deploy(true, ReplaceAuthority::record(DeploymentMode::Copy));
    ASSERT_FALSE(by_copy_record);
    EXPECT_EQ(by_copy_record.error(), "目标是外部链接，部署记录未授权替换");

    // The link has to go first: writing to agent/skill/SKILL.md through it would change the file
    // in elsewhere. stdfs::remove takes away the link and leaves its target.
    stdfs::remove(at("agent/skill"));
    write(at("agent/skill/SKILL.md"), "user's own");
    // The reverse mismatch: a Symlink record gives no right to delete a real folder.
    auto real_dir = deploy(true, ReplaceAuthority::record(DeploymentMode::Symlink));
    ASSERT_FALSE(real_dir);
    EXPECT_EQ(real_dir.error(), "目标是真实目录，无法证明属于本应用，拒绝覆盖");
    EXPECT_EQ(read(at("agent/skill/SKILL.md")), "user's own");
}

// With copying forbidden, success can only mean a link. Reading SKILL.md then follows it and finds
// the library's text in place of the old copy.
TEST_F(LinksTest, ACopyRecordReplacesARealFolderByALink) {
    write(at("agent/skill/SKILL.md"), "old copy");
    auto r = deploy(false, ReplaceAuthority::record(DeploymentMode::Copy));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->mode, DeploymentMode::Symlink);
    EXPECT_TRUE(stdfs::is_symlink(at("agent/skill")));
    EXPECT_EQ(read(at("agent/skill/SKILL.md")), "skill");
}

TEST_F(LinksTest, OverlappingPathsAreRefusedBeforeAnythingIsRemoved) {
    // The place is a real folder that holds the library folder.
    write(at("agent/skill/lib-inside/SKILL.md"), "lib");
    // Clearing agent/skill would delete the source within it, so even confirmed authority does not
    // get past the overlap check.
    auto r = sync::deploy_skill_link(at("agent/skill/lib-inside"), at("agent"), "skill", true,
                                     ReplaceAuthority::confirmed());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "源 " + at("agent/skill/lib-inside").string() + " 位于目标 " + at("agent/skill").string() +
                             " 内部，拒绝操作以避免误删源");
    EXPECT_EQ(read(at("agent/skill/lib-inside/SKILL.md")), "lib");
}

TEST_F(LinksTest, WithoutLinksACopyIsMadeAndTheReasonNamesBothSteps) {
    auto steps = no_symlinks();
    auto r = deploy(true, ReplaceAuthority::no_record(), steps);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->mode, DeploymentMode::Copy);
    EXPECT_EQ(r->fallback_reason,
              "symlink_failed: Operation not permitted (os error 1); junction_failed: NTFS junctions are not available "
              "on Linux");
    EXPECT_FALSE(stdfs::is_symlink(at("agent/skill")));
    // Folders show up as "d" and files as their content. The whole map is compared, so an extra
    // entry fails as surely as a missing one.
    EXPECT_EQ(
        tree(at("agent/skill")),
        (std::map<std::string, std::string>{{"SKILL.md", "skill"}, {"scripts", "d"}, {"scripts/run.sh", "#!/bin/sh"}}));
    EXPECT_EQ(mode_of(at("agent/skill/scripts/run.sh")), 0755u);
}

TEST_F(LinksTest, WithoutLinksAndWithoutCopyTheMessageHoldsBothTexts) {
    auto steps = no_symlinks();
    auto r = deploy(false, ReplaceAuthority::no_record(), steps);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "无法创建链接部署（软链失败：Operation not permitted (os error 1)；junction 失败：NTFS junctions are not "
              "available on Linux）");
    // The check does not follow links, so a dangling link left behind would be noticed too.
    EXPECT_FALSE(exists_no_follow(at("agent/skill")));

    // The failed deployment left the place empty, so relinking starts from the same state and must
    // give the same text.
    auto relinked = sync::relink_skill_folder(at("lib/skill"), at("agent"), "skill", false, steps);
    ASSERT_FALSE(relinked);
    EXPECT_EQ(relinked.error(), r.error());
}

TEST_F(LinksTest, TheCopyFallbackCreatesTheParentAndReportsItsFailure) {
    auto steps = no_symlinks();
    auto r = sync::deploy_skill_link(at("lib/skill"), at("new/agent/skills"), "skill", true,
                                     ReplaceAuthority::no_record(), steps);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read(at("new/agent/skills/skill/SKILL.md")), "skill");

    // Failing the link step first is what leads to the copy route. There only the creation of the
    // folder named skills2 fails, so the error can come from nowhere but the parent folder.
    ScriptedSteps no_parent([](std::string_view step, const stdfs::path& p, const stdfs::path&) {
        if (step == "create_dir_symlink") return std::optional(err(std::errc::operation_not_permitted));
        return step == "create_directories" && p.filename() == "skills2"
                   ? std::optional(err(std::errc::read_only_file_system))
                   : std::nullopt;
    });
    auto failed = sync::deploy_skill_link(at("lib/skill"), at("skills2"), "skill", true, ReplaceAuthority::no_record(),
                                          no_parent);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "无法创建目标目录 " + at("skills2").string() + ": Read-only file system (os error 30)");
}

// Confirmation does not extend to a plain file. It stays in place, the scripted link step fails,
// and the copy then cannot create its folder because the name is taken, hence os error 17.
TEST_F(LinksTest, AConfirmedRealFileIsNeverRemovedAndTheCopyFails) {
    write(at("agent/skill"), "a file");
    auto steps = no_symlinks();
    auto r = deploy(true, ReplaceAuthority::confirmed(), steps);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "无法创建目录 " + at("agent/skill").string() + ": File exists (os error 17)");
    EXPECT_EQ(read(at("agent/skill")), "a file");
}

// The same fallback to a copy as in deploy, but RelinkOutcome carries just the path and the mode.
TEST_F(LinksTest, RelinkDropsTheReason) {
    auto steps = no_symlinks();
    auto r = sync::relink_skill_folder(at("lib/skill"), at("agent"), "skill", true, steps);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (sync::RelinkOutcome{at("agent/skill"), DeploymentMode::Copy}));
}

}  // namespace
}  // namespace folders_test
