// The cloud install on a real library folder and database: where a download lands (new space
// folder, the owner's earlier install, a confirmed occupant), every refusal before anything is
// written, and the way back when a write fails.
#include <gtest/gtest.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "tests/library/cloud_fixture.hpp"

namespace librarytest {
namespace {

using orvane_lib::records::DeploymentMode;

// Adds nothing to the shared cloud fixture. Tests build a download, wrap it in a request and
// install it, then compare the folder tree, the rows and the recorded deployments. A refusal must
// leave them as they were, and a failed write must restore them.
class CloudInstall : public CloudTest {};

TEST_F(CloudInstall, NewInstallWritesTheSpaceFolderRowAndAttribution) {
    const auto demo = download({{"SKILL.md", kDemoSkillMd}});
    auto done = install(request(demo));
    ASSERT_TRUE(done) << done.error();
    const auto id = done->library_skill_id;
    EXPECT_EQ(read(root() / ".spaces/ws1/demo/SKILL.md"), kDemoSkillMd);
    // Two levels: the outer value says whether the query worked, the inner one whether a row was
    // found.
    auto row = db::load_library_skill(c(), id);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->rel_path, ".spaces/ws1/demo");
    EXPECT_EQ((*row)->title, "Demo");
    EXPECT_EQ((*row)->content_hash, demo.manifest.content_hash);
    EXPECT_GE((*row)->icon_tone, 1);
    EXPECT_LE((*row)->icon_tone, 12);
    auto attribution = db::load_skill_attribution(c(), id, "u1");
    ASSERT_TRUE(attribution && *attribution);
    // Right after an install the base and the latest are the same version and digest; they part
    // only when the cloud or the local copy moves on.
    EXPECT_EQ((*attribution)->base_version, "v1");
    EXPECT_EQ((*attribution)->latest_cloud_version, "v1");
    EXPECT_EQ((*attribution)->base_hash, demo.manifest.content_hash);
    EXPECT_EQ((*attribution)->latest_cloud_hash, demo.manifest.content_hash);
    // The deployer is called once, and gets the path the skill landed at.
    ASSERT_EQ(deployed_.size(), 1u);
    EXPECT_EQ(deployed_[0].rel_path, ".spaces/ws1/demo");

    // The same owner installing the same cloud skill again writes the same folder, unasked.
    const auto v2 = download({{"SKILL.md", "---\nname: Demo 2\n---\n"}});
    // Needs no confirmation because the folder still has the content of the last install. The same
    // row is reused, and its title is read again from the new front matter.
    auto again = install(request(v2));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->library_skill_id, id);
    EXPECT_EQ(read(root() / ".spaces/ws1/demo/SKILL.md"), "---\nname: Demo 2\n---\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 1);
    EXPECT_EQ(text("SELECT title FROM library_skills"), "Demo 2");
}

TEST_F(CloudInstall, ReinstallOverLocalEditsAsksFirst) {
    const auto demo = download({{"SKILL.md", kDemoSkillMd}});
    auto done = install(request(demo));
    ASSERT_TRUE(done);
    // Changes the folder's content behind the stored base hash; this is how a local edit is
    // noticed.
    write(root() / ".spaces/ws1/demo/SKILL.md", kDemoSkillMd + "edit\n");
    // The error is a fixed prefix followed by the library id, so a caller can tell which skill to
    // ask about.
    EXPECT_EQ(install(request(demo)).error(), "local-changes:" + done->library_skill_id);
    EXPECT_EQ(read(root() / ".spaces/ws1/demo/SKILL.md"), kDemoSkillMd + "edit\n");

    // A confirmed install whose writing fails puts the edited folder back.
    ScriptedSteps failing(
        [](std::string_view step, const stdfs::path&, const stdfs::path&) -> std::optional<std::error_code> {
            // An error returned here replaces the step; an empty value lets it run on the real
            // disk. Only file writes fail, so moving the old folder aside and back still works.
            if (step == "write_file") return err(std::errc::no_space_on_device);
            return std::nullopt;
        });
    auto failed = request(demo);
    failed.confirm_overwrite = true;
    auto refused = install(std::move(failed), failing);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("更新失败，已恢复原库目录: ")) << refused.error();
    EXPECT_EQ(read(root() / ".spaces/ws1/demo/SKILL.md"), kDemoSkillMd + "edit\n");
    // A failed install must not leave a snapshot row, because the folder was put back and there is
    // nothing to return to.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_download_snapshots"), 0);

    // Requests are moved into the install, so each attempt builds its own.
    auto confirmed = request(demo);
    confirmed.confirm_overwrite = true;
    ASSERT_TRUE(install(std::move(confirmed)));
    EXPECT_EQ(read(root() / ".spaces/ws1/demo/SKILL.md"), kDemoSkillMd);
    // The edit is kept as a download snapshot that a rollback can bring back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_download_snapshots WHERE status = 'active'"), 1);
    EXPECT_EQ(read(stdfs::path(text("SELECT snapshot_path FROM local_download_snapshots").value_or("")) / "SKILL.md"),
              kDemoSkillMd + "edit\n");
}

TEST_F(CloudInstall, AnotherOwnersInstallIsOverwrittenOnlyWhenConfirmed) {
    const auto demo = download({{"SKILL.md", kDemoSkillMd}});
    auto first = install(request(demo, "userA"));
    ASSERT_TRUE(first);
    // Gives the skill a local name, so the listing applied further down has something to replace.
    exec("UPDATE library_skills SET display_name = 'Local name'");
    const auto before = tree(root());

    // The requested name "renamed" is free on disk, so the collision is found through the cloud
    // skill and not through the folder name.
    EXPECT_EQ(install(request(demo, "userB", "cs1", "renamed")).error(),
              "install-collision:" + first->library_skill_id);
    EXPECT_EQ(tree(root()), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 1);

    auto confirmed = request(demo, "userB", "cs1", "renamed");
    confirmed.confirm_overwrite = true;
    confirmed.listing = records::CloudSkillListing{.name = "Cloud name"};
    auto second = install(std::move(confirmed));
    ASSERT_TRUE(second) << second.error();
    // Both owners share one library skill and one folder; only the attribution exists once for
    // each of them.
    EXPECT_EQ(second->library_skill_id, first->library_skill_id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 2);
    // An overwrite applies the listing in replace mode: the local display name gives way.
    EXPECT_EQ(text("SELECT display_name FROM library_skills"), "Cloud name");
}

TEST_F(CloudInstall, OnlyTheWorkspacesOwnSpaceCollides) {
    // The same folder name at the library root and in another space. Neither lies in ws1, so the
    // install gets the plain name there.
    add_skill("flat", "demo");
    add_skill("elsewhere", ".spaces/ws2/demo");
    const auto demo = download({{"SKILL.md", kDemoSkillMd}});
    auto plain = install(request(demo, "u1", "cs1"));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(text(fmt::format("SELECT rel_path FROM library_skills WHERE id = '{}'", plain->library_skill_id)),
              ".spaces/ws1/demo");

    // A stray folder at the plain name that no row describes is not a candidate: the next name is.
    write(root() / ".spaces/ws3/demo/notes.txt", "mine");
    // "demo" is occupied on disk, so the first free name has the suffix 2, and the stray folder's
    // file stays as it was.
    auto next = install(request(demo, "u1", "cs3", "demo", "ws3"));
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(text(fmt::format("SELECT rel_path FROM library_skills WHERE id = '{}'", next->library_skill_id)),
              ".spaces/ws3/demo-2");
    EXPECT_EQ(read(root() / ".spaces/ws3/demo/notes.txt"), "mine");
}

TEST_F(CloudInstall, RefusalsBeforeAnythingIsWritten) {
    const auto other = add_skill("other", ".spaces/ws9/other");
    // The project already has a copy of "other" at .agents/skills/demo, the place the new skill
    // would be deployed to. The collision error therefore names "other", not the skill being
    // installed.
    insert(project(deployment("d1", other.id, at("proj/.agents/skills/demo"), DeploymentMode::Copy, "h"), at("proj")));
    const auto before = tree(root());
    struct Case {
        std::string name;
        Download download;
        std::vector<std::string> projects;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"lower-case skill.md", download({{"skill.md", "x"}}), {}, "技能缺少 SKILL.md"},
        {"nested SKILL.md", download({{"sub/SKILL.md", "x"}}), {}, "技能缺少 SKILL.md"},
        {"a project target taken", download({{"SKILL.md", "x"}}), {at("proj").string()}, "install-collision:other"},
        {"bad digest",
         [] {
             auto d = download({{"SKILL.md", "x"}});
             // Changes the first digit so that it surely differs: an "a" becomes "b", anything
             // else becomes "a". The content stays whole while the manifest no longer fits it.
             d.manifest.files[0].blob_hash[0] = d.manifest.files[0].blob_hash[0] == 'a' ? 'b' : 'a';
             return d;
         }(),
         {},
         "文件校验和失败: SKILL.md"},
    };
    for (const auto& k : cases) {
        auto r = request(k.download);
        r.target_project_roots = k.projects;
        auto done = install(std::move(r));
        ASSERT_FALSE(done) << k.name;
        EXPECT_EQ(done.error(), k.error) << k.name;
        // The whole tree is compared, so leftover staging files would be noticed too. The single
        // row counted next is "other".
        EXPECT_EQ(tree(root()), before) << k.name;
        EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 1) << k.name;
    }
    // Confirmed, the taken project target no longer stops the install (the deployer decides).
    auto confirmed = request(download({{"SKILL.md", "x"}}));
    confirmed.target_project_roots = {at("proj").string()};
    confirmed.confirm_overwrite = true;
    EXPECT_TRUE(install(std::move(confirmed)));
}

TEST_F(CloudInstall, FailedWritesLeaveNoNewFolder) {
    const auto demo = download({{"SKILL.md", kDemoSkillMd}});
    // The rows cannot be written: the new folder is removed again.
    exec("CREATE TRIGGER no_attr BEFORE INSERT ON library_skill_attributions BEGIN SELECT RAISE(ABORT, 'no'); END;");
    auto refused = install(request(demo));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "库记录写入失败，已清理库目录: no");
    EXPECT_FALSE(exists_no_follow(root() / ".spaces/ws1/demo"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 0);
    exec("DROP TRIGGER no_attr;");

    // Staging fails half-way: nothing lands.
    ScriptedSteps failing(
        [](std::string_view step, const stdfs::path&, const stdfs::path&) -> std::optional<std::error_code> {
            if (step == "write_file") return err(std::errc::no_space_on_device);
            return std::nullopt;
        });
    EXPECT_FALSE(install(request(demo), failing));
    EXPECT_FALSE(exists_no_follow(root() / ".spaces/ws1/demo"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 0);

    // A deployment failure fails the call but keeps the installed skill.
    deploy_error_ = "deploy broke";
    EXPECT_EQ(install(request(demo)).error(), "deploy broke");
    EXPECT_EQ(read(root() / ".spaces/ws1/demo/SKILL.md"), kDemoSkillMd);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 1);
}

TEST_F(CloudInstall, ReinstallRecreatesAMissingFolderOnlyWhereItMay) {
    const auto demo = download({{"SKILL.md", "no front matter\n"}});
    auto done = install(request(demo));
    ASSERT_TRUE(done);
    // Without front matter there is no name to read, and the title falls back to "demo".
    EXPECT_EQ(text("SELECT title FROM library_skills"), "demo");
    // The row and the attribution remain, so the next install still finds its target and writes
    // the folder again at the same path.
    stdfs::remove_all(root() / ".spaces/ws1/demo");
    ASSERT_TRUE(install(request(demo)));
    EXPECT_EQ(read(root() / ".spaces/ws1/demo/SKILL.md"), "no front matter\n");

    // The row now points to a path outside the space folders where nothing exists. A reinstall
    // does not create a folder there; it fails and names the full path.
    exec("UPDATE library_skills SET rel_path = 'group/demo'");
    auto nested = install(request(demo));
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "库实体缺失: " + (root() / "group/demo").string());
}

}  // namespace
}  // namespace librarytest
