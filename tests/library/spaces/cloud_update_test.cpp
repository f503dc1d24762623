// The managed cloud update on a real library folder and database: the snapshot kept per update
// and pruned to 20, the refusals, the old folder put back byte for byte when a step fails, and
// the copy deployments brought along only where that is safe.
#include <gtest/gtest.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/library/spaces/cloud_update.hpp"
#include "tests/library/cloud_fixture.hpp"

namespace librarytest {
namespace {

using orvane_lib::records::DeploymentHealth;
using orvane_lib::records::DeploymentMode;

// Installs a demo skill for real, then updates it from a prepared download and compares folder,
// rows and snapshots. SetUp keeps the installed id and folder; update_request builds the input,
// and update runs it with real file steps unless a test passes scripted ones. The flow under test
// moves the old folder to a snapshot, writes the new one, commits the rows, and then prunes
// snapshots and refreshes copy deployments. Failures are forced through scripted steps or SQL
// triggers, so each can be placed before or after the commit.
class CloudUpdate : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        auto done = install(request(download({{"SKILL.md", kDemoSkillMd}})));
        // A fatal failure in SetUp keeps Google Test from running the test body, so no test works
        // with an empty id_ or folder_.
        ASSERT_TRUE(done) << done.error();
        id_ = done->library_skill_id;
        folder_ = root() / ".spaces/ws1/demo";
    }
    lib::CloudUpdateRequest update_request(const Download& d, std::string version, bool force = false,
                                           std::string owner = "u1") {
        return {std::move(owner), id_, d.manifest, d.files, std::move(version), force};
    }
    // The scripted steps of the failure tests enter here; all other callers get the real file
    // system through the default.
    std::expected<void, std::string> update(lib::CloudUpdateRequest r, const orvane_lib::platform::fs::FsSteps& steps =
                                                                           orvane_lib::platform::fs::real_fs_steps()) {
        return lib::update_cloud_skill_in_library(c(), root(), std::move(r), pool(), steps);
    }
    // Snapshots lie beside the library root, not under it, so tree(folder_) does not see them.
    stdfs::path snapshots() const { return root().parent_path() / ".orvane-snapshots"; }

    std::string id_;
    stdfs::path folder_;
};

TEST_F(CloudUpdate, KeepsTheOldFolderAsASnapshotAndMovesTheAttribution) {
    const auto v2 = download({{"SKILL.md", "---\nname: Demo 2\n---\n"}, {"docs/a.md", "a"}});
    ASSERT_TRUE(update(update_request(v2, "v2")));
    // The whole tree is compared, so a file left over from the old version would fail the test
    // too. Folders appear in the map with the value "d".
    EXPECT_EQ(tree(folder_), (std::map<std::string, std::string>{{"SKILL.md", "---\nname: Demo 2\n---\n"},
                                                                 {"docs", "d"},
                                                                 {"docs/a.md", "a"}}));
    auto attribution = db::load_skill_attribution(c(), id_, "u1");
    ASSERT_TRUE(attribution && *attribution);
    // Both the base and the latest version move to v2; after an update the local copy is level
    // with the cloud.
    EXPECT_EQ((*attribution)->base_version, "v2");
    EXPECT_EQ((*attribution)->latest_cloud_version, "v2");
    EXPECT_EQ((*attribution)->base_hash, v2.manifest.content_hash);
    // The title follows the name in the new SKILL.md, not the old row.
    EXPECT_EQ(text("SELECT title FROM library_skills"), "Demo 2");
    EXPECT_EQ(text("SELECT previous_version_id || '|' || installed_version_id || '|' || status FROM "
                   "local_download_snapshots"),
              "v1|v2|active");
    const auto snapshot = stdfs::path(*text("SELECT snapshot_path FROM local_download_snapshots"));
    EXPECT_EQ(snapshot.parent_path(), snapshots());
    EXPECT_TRUE(snapshot.filename().string().starts_with(".orvane-lib-snapshot-"));
    EXPECT_EQ(read(snapshot / "SKILL.md"), kDemoSkillMd);
}

TEST_F(CloudUpdate, RefusalsChangeNothing) {
    const auto v2 = download({{"SKILL.md", "v2"}});
    const auto before = tree(folder_);
    // The attribution belongs to u1, so for u2 the same skill has no cloud identity.
    EXPECT_EQ(update(update_request(v2, "v2", false, "u2")).error(), "库记录无云端身份，无法执行云端更新");
    auto unknown = update_request(v2, "v2");
    unknown.library_skill_id = "nope";
    EXPECT_EQ(update(std::move(unknown)).error(), "库记录不存在");
    // Just the recorded hash is changed, not a file: that is already enough for the update to
    // count the library content as edited.
    exec("UPDATE library_skills SET content_hash = 'edited'");
    EXPECT_EQ(update(update_request(v2, "v2")).error(), "本地库内容已修改，需先处理冲突，未执行更新");
    EXPECT_EQ(tree(folder_), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_download_snapshots"), 0);
    // The same request with force set passes, with the changed hash still in the row.
    EXPECT_TRUE(update(update_request(v2, "v2", true)));
    EXPECT_EQ(read(folder_ / "SKILL.md"), "v2");
}

TEST_F(CloudUpdate, TwentyOneUpdatesKeepTwentySnapshots) {
    // 2 to 22 makes 21 updates, whose snapshots hold v1 to v21. That is one over the limit, so v1
    // alone expires.
    for (int i = 2; i <= 22; ++i)
        ASSERT_TRUE(update(update_request(download({{"SKILL.md", fmt::format("v{}", i)}}), fmt::format("v{}", i))));
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_download_snapshots WHERE status = 'active'"), 20);
    // All were written within a second or two: equal times are ordered by row id.
    EXPECT_EQ(text("SELECT previous_version_id FROM local_download_snapshots WHERE status = 'expired' "
                   "AND resolved_at IS NOT NULL"),
              "v1");
    // Expiry keeps the row as history but deletes the folder it points to.
    EXPECT_FALSE(
        exists_no_follow(*text("SELECT snapshot_path FROM local_download_snapshots WHERE status = 'expired'")));
    EXPECT_EQ(hidden_entries(snapshots()).size(), 20u);
}

TEST_F(CloudUpdate, EveryFailingStepPutsTheOldFolderBack) {
    const auto v2 = download({{"SKILL.md", "v2"}});
    const auto before = tree(folder_);
    struct Case {
        std::string name;
        // Gets the step name, the source and the target. An error code makes that step fail;
        // nullopt lets it go ahead.
        std::function<std::optional<std::error_code>(std::string_view, const stdfs::path&, const stdfs::path&)> rule;
        std::string error_start;
    };
    const auto is_snapshot = [](const stdfs::path& p) {
        return p.filename().string().starts_with(".orvane-lib-snapshot-");
    };
    // The order matters: the first two cases leave the old folder in place for the next one, while
    // the last leaves it missing.
    const std::vector<Case> cases = {
        {"snapshot move",
         [&](auto step, auto&, auto& b) -> std::optional<std::error_code> {
             // The target is a snapshot name, so this is the move out of the library, before
             // anything new is written.
             if (step == "rename_noreplace" && is_snapshot(b)) return err(std::errc::permission_denied);
             return std::nullopt;
         },
         "无法创建更新前快照: "},
        {"staging",
         [](auto step, auto&, auto&) -> std::optional<std::error_code> {
             // By now the old folder is already in its snapshot, so a failed write has to be
             // followed by a move back.
             if (step == "write_file") return err(std::errc::no_space_on_device);
             return std::nullopt;
         },
         "更新失败，已恢复原库目录: "},
        {"staging and the move back",
         [&](auto step, auto& a, auto&) -> std::optional<std::error_code> {
             if (step == "write_file") return err(std::errc::no_space_on_device);
             // Here the snapshot is the source, which picks out the move back and leaves the first
             // move alone.
             if (step == "rename_noreplace" && is_snapshot(a)) return err(std::errc::io_error);
             return std::nullopt;
         },
         "更新失败: "},
    };
    for (const auto& k : cases) {
        ScriptedSteps steps(k.rule);
        auto failed = update(update_request(v2, "v2"), steps);
        ASSERT_FALSE(failed) << k.name;
        EXPECT_TRUE(failed.error().starts_with(k.error_start)) << k.name << ": " << failed.error();
        EXPECT_EQ(count("SELECT COUNT(*) FROM local_download_snapshots"), 0) << k.name;
        if (k.name == "staging and the move back") {
            // The old content is not lost: it stays among the snapshots, and the error says where,
            // since no snapshot row records it.
            EXPECT_NE(failed.error().find("；原库目录未能恢复，仍在 " + snapshots().string()), std::string::npos);
            EXPECT_FALSE(exists_no_follow(folder_));
            continue;
        }
        EXPECT_EQ(tree(folder_), before) << k.name;
    }
}

TEST_F(CloudUpdate, AFailedCommitRestoresTheFolderAndWritesNoRow) {
    // The trigger fires at the insert, when the new files are already in place, so both the folder
    // and the open transaction must be undone. Its text 'full' comes back at the end of the error.
    exec(
        "CREATE TRIGGER no_snapshot BEFORE INSERT ON local_download_snapshots BEGIN SELECT RAISE(ABORT, 'full'); END;");
    const auto before = tree(folder_);
    EXPECT_EQ(update(update_request(download({{"SKILL.md", "v2"}}), "v2")).error(),
              "更新记录失败，已恢复原库目录: full");
    EXPECT_EQ(tree(folder_), before);
    // The attribution change belongs to the same commit, so it must not outlive the refused
    // snapshot row.
    EXPECT_EQ(text("SELECT base_version FROM library_skill_attributions"), "v1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_download_snapshots"), 0);
}

TEST_F(CloudUpdate, AFailedPruneAfterTheCommitIsOnlyAWarning) {
    // Inserts still pass, so each update commits; what fails is marking a snapshot as expired.
    exec("CREATE TRIGGER no_expiry BEFORE UPDATE ON local_download_snapshots BEGIN SELECT RAISE(ABORT, 'no'); END;");
    for (int i = 2; i <= 22; ++i)
        ASSERT_TRUE(update(update_request(download({{"SKILL.md", fmt::format("v{}", i)}}), fmt::format("v{}", i))));
    // The last of the 21 updates is the first with something to prune. It succeeds anyway and
    // leaves one snapshot more than the limit.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_download_snapshots WHERE status = 'active'"), 21);
}

TEST_F(CloudUpdate, CopyDeploymentsFollowOnlyWhereSafe) {
    // Taken before the update. All five deployments record this hash, so they differ in mode and
    // in what is found at their target.
    const std::string old_hash = hash_of(folder_);
    const auto copy_of = [&](const stdfs::path& at) { copy_folder(folder_, at); };
    // behind: untouched since deployed; edited: changed by hand; gone: deleted; file: became a file;
    // linked: a link deployment, never touched.
    copy_of(at("t/behind"));
    copy_of(at("t/edited"));
    write(at("t/edited/SKILL.md"), "mine");
    write(at("t/file"), "x");
    stdfs::create_directories(at("t"));
    link(folder_, at("t/linked"));
    insert(deployment("behind", id_, at("t/behind"), DeploymentMode::Copy, old_hash));
    insert(deployment("edited", id_, at("t/edited"), DeploymentMode::Copy, old_hash));
    insert(deployment("gone", id_, at("t/gone"), DeploymentMode::Copy, old_hash));
    insert(deployment("file", id_, at("t/file"), DeploymentMode::Copy, old_hash));
    insert(deployment("linked", id_, at("t/linked"), DeploymentMode::Symlink, old_hash));

    const auto v2 = download({{"SKILL.md", "v2"}});
    ASSERT_TRUE(update(update_request(v2, "v2")));
    // Joins status, hash and error into one string; COALESCE stops an unset error from making the
    // whole result NULL.
    const auto health = [&](std::string_view id) {
        return *text(
            fmt::format("SELECT health_status || '|' || deployed_hash || '|' || COALESCE(last_error, '') "
                        "FROM skill_deployments WHERE id = '{}'",
                        id));
    };
    const auto& h2 = v2.manifest.content_hash;
    EXPECT_EQ(health("behind"), "ok|" + h2 + "|");
    EXPECT_EQ(read(at("t/behind/SKILL.md")), "v2");
    // A refused copy keeps its old deployed hash along with its content, so the record still names
    // the version it came from.
    EXPECT_EQ(health("edited"), "diverged|" + old_hash + "|目标副本有本地修改或与库分叉，拒绝自动覆盖");
    EXPECT_EQ(read(at("t/edited/SKILL.md")), "mine");
    // A deleted target holds no local work to lose, so the copy is made again and ends as ok.
    EXPECT_EQ(health("gone"), "ok|" + h2 + "|");
    EXPECT_EQ(read(at("t/gone/SKILL.md")), "v2");
    EXPECT_EQ(health("file"), "diverged|" + old_hash + "|目标对象与部署记录不一致");
    EXPECT_EQ(read(at("t/file")), "x");
    // The hash stays old because the deployment is passed over; the link itself leads to the
    // updated folder.
    EXPECT_EQ(health("linked"), "ok|" + old_hash + "|");
    EXPECT_EQ(stdfs::read_symlink(at("t/linked")), folder_);
}

TEST(ClassifyCopyHealth, FollowsTheThreeDigests) {
    using orvane_lib::library::classify_copy_health;
    struct Case {
        std::string deployed;
        std::optional<std::string> current;
        std::string library;
        DeploymentHealth health;
    };
    // D is what was deployed, L a newer library, T a changed target. A target equal to the library
    // is Ok even if the deployed hash is older (D, L, L). If just the library moved it is Behind,
    // if just the target moved LocallyModified, and if both moved to different contents Diverged.
    const std::vector<Case> cases = {
        {"D", std::nullopt, "D", DeploymentHealth::TargetMissing},
        {"D", "D", "D", DeploymentHealth::Ok},
        {"D", "D", "L", DeploymentHealth::Behind},
        {"D", "L", "L", DeploymentHealth::Ok},
        {"D", "T", "D", DeploymentHealth::LocallyModified},
        {"D", "T", "L", DeploymentHealth::Diverged},
    };
    for (const auto& k : cases)
        EXPECT_EQ(classify_copy_health(k.deployed, k.current, k.library), k.health)
            << k.deployed << " " << k.current.value_or("-") << " " << k.library;
}

}  // namespace
}  // namespace librarytest
