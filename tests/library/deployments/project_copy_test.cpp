// Pull, push and the three-way choice for a project copy: which drift each accepts, what both
// sides hold afterwards, and the library folder coming back when a pull fails part-way.
#include "backend/library/deployments/project_copy.hpp"

#include <gtest/gtest.h>

#include "backend/records/json/codec.hpp"
#include "tests/library/deploy_fixture.hpp"

namespace {

using namespace deploytest;
using engine::DivergenceChoice;

// Renames out of a hidden snapshot fail: the library folder cannot be put back.
struct StuckSnapshots : pfs::FsSteps {
    pfs::FsResult<void> rename_noreplace(const stdfs::path& from, const stdfs::path& to) const override {
        // Only the source path is tested, so moving the library folder into the snapshot still
        // works and just the way back fails.
        if (from.string().find(".orvane-snapshots") != std::string::npos)
            return std::unexpected(std::make_error_code(std::errc::permission_denied));
        return pfs::FsSteps::rename_noreplace(from, to);
    }
};

// Three digests decide what each call may do: the copy's, the library's and the one stored in the
// row. The edit helpers move one side at a time, so a test can build the drift it needs.
class ProjectCopy : public DeployTest {
protected:
    // Copy, row and library start out equal. The copy's folder is named demo-skill while the
    // library's is demo, so the two names must not be mixed up.
    void SetUp() override {
        DeployTest::SetUp();
        x_ = library_skill("X", "demo", "demo-skill");
        copy_ = project_ / ".agents" / "skills" / "demo-skill";
        stdfs::create_directories(copy_);
        stdfs::copy(library_root_ / "demo", copy_, stdfs::copy_options::recursive);
        project_row("p", "X", project_, copy_, x_.content_hash);
    }
    // Returns the result of taking the project copy back into the library. The steps can be
    // replaced so that a part-way failure can be produced.
    auto pull(const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        return engine::reclaim_project_copy(db(), library_root_, "X", project_.string(), pool(), steps);
    }
    auto push() { return engine::push_library_to_project_copy(db(), library_root_, "X", project_.string(), pool()); }
    auto choose(DivergenceChoice choice, const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        return engine::resolve_project_divergence_choice(db(), library_root_, "X", project_.string(), choice, pool(),
                                                         steps);
    }
    // The front matter also changes the name, so a test can see whether the record took its title
    // from the project's text.
    void edit_copy() { write(copy_ / "SKILL.md", "---\nname: Edited\n---\nproject edit\n"); }
    void edit_library(std::string_view body = "library edit") {
        write(library_root_ / "demo" / "SKILL.md", fmt::format("---\nname: X\n---\n{}\n", body));
    }
    std::string ok() const { return R"({"deploymentId":"p","targetPath":")" + copy_.string() + R"(","status":"ok"})"; }
    // An existing but empty snapshots folder counts as "none", because what matters is that no
    // snapshot stays in it.
    std::string snapshots() const {
        const auto folder = home_ / ".agents" / ".orvane-snapshots";
        return stdfs::exists(folder) && !stdfs::is_empty(folder) ? "left behind" : "none";
    }

    records::LibrarySkillRecord x_;
    stdfs::path copy_;
};

// The drift grows step by step: none, library only, copy only, then both. Pull refuses a library
// that is ahead, push refuses an edited copy, and neither accepts a fork.
TEST_F(ProjectCopy, PullAndPushAcceptOnlyTheirOwnDirectionOfDrift) {
    ASSERT_EQ(records::json::to_json(pull().value()), ok());
    ASSERT_EQ(records::json::to_json(push().value()), ok());

    edit_library();
    EXPECT_EQ(pull().error(), "库内容更新于项目副本，请先推送再收回");
    ASSERT_EQ(records::json::to_json(push().value()), ok());
    EXPECT_EQ(read(copy_ / "SKILL.md"), "---\nname: X\n---\nlibrary edit\n");
    // After a push the row must hold the new library digest, or the next comparison would start
    // from the wrong base.
    EXPECT_EQ(row_state("p"), "ok|copy|" + hash_of(library_root_ / "demo") + "|");

    edit_copy();
    EXPECT_EQ(push().error(), "项目副本有本地修改或与库内容分叉，禁止推送覆盖，请先处理冲突");
    // The copy was already edited, so now copy, row and library all differ and both directions
    // have to refuse.
    edit_library("second library edit");
    EXPECT_EQ(pull().error(), "项目与库内容均被修改，请使用冲突三选一处理");
    EXPECT_EQ(push().error(), "项目副本有本地修改或与库内容分叉，禁止推送覆盖，请先处理冲突");

    // A deleted copy is recreated by a push.
    stdfs::remove_all(copy_);
    // A missing copy holds no edits that could be lost, so push may write it although its folder
    // is gone.
    ASSERT_TRUE(push());
    EXPECT_EQ(read(copy_ / "SKILL.md"), "---\nname: X\n---\nsecond library edit\n");
    EXPECT_EQ(engine::push_library_to_project_copy(db(), library_root_, "X", "/elsewhere", pool()).error(),
              "该技能尚未关联到该项目");
}

// The display name and icon set by the user must survive the pull, while the description and
// digest come from the pulled files. The title must not become "Shown".
TEST_F(ProjectCopy, PullGivesTheLibraryTheCopyAndKeepsDisplayEditsOutOfTheRecord) {
    exec("UPDATE library_skills SET display_name = 'Shown', icon = 'c.png', icon_source = 'custom'");
    write(copy_ / "SKILL.md", "---\ndescription: new\n---\nproject edit\n");
    ASSERT_EQ(records::json::to_json(pull().value()), ok());
    EXPECT_EQ(read(library_root_ / "demo" / "SKILL.md"), "---\ndescription: new\n---\nproject edit\n");
    // The library took over the copy's content, so this one digest must appear both in the skill
    // record and in the row.
    const auto t = hash_of(copy_);
    EXPECT_EQ(text("SELECT title || '|' || description || '|' || content_hash || '|' || icon FROM library_skills"),
              "X|new|" + t + "|c.png");
    EXPECT_EQ(row_state("p"), "ok|copy|" + t + "|");
    EXPECT_EQ(snapshots(), "none");
}

// The record update fails after the folder was swapped. The first pull restores the library
// completely, which is also what lets the second one start from the same state.
TEST_F(ProjectCopy, AFailedPullPutsTheLibraryFolderBackAndSaysSoOnlyWhenItDid) {
    edit_copy();
    const auto library_before = tree(library_root_);
    exec("CREATE TRIGGER keep BEFORE UPDATE ON library_skills BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    auto failed = pull();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("收回记录失败，已恢复原库目录: ")) << failed.error();
    EXPECT_EQ(tree(library_root_), library_before);
    EXPECT_EQ(snapshots(), "none");

    StuckSnapshots stuck;
    auto stranded = pull(stuck);
    ASSERT_FALSE(stranded);
    EXPECT_TRUE(stranded.error().starts_with("收回记录失败: ")) << stranded.error();
    // With the way back blocked, the message must not claim a restore. It says where the original
    // folder still is, so it can be recovered by hand.
    EXPECT_NE(stranded.error().find("；原库目录未能恢复，仍在 "), std::string::npos) << stranded.error();
    EXPECT_EQ(snapshots(), "left behind");
}

// The project edit is about to be overwritten when the row update is refused. The parent folder is
// compared, so a parked copy left beside the target would show up too.
TEST_F(ProjectCopy, UsingTheLibraryKeepsTheProjectEditWhenTheDeploymentCannotRecordIt) {
    edit_library();
    edit_copy();
    const auto before = tree(copy_.parent_path());
    exec("CREATE TRIGGER keep BEFORE UPDATE ON skill_deployments BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    auto failed = choose(DivergenceChoice::UseLibrary);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("kept"), std::string::npos) << failed.error();
    EXPECT_EQ(tree(copy_.parent_path()), before);
    // The operation log keeps its entry with the status failed, although the overwrite itself was
    // undone.
    EXPECT_EQ(text("SELECT operation_type || '|' || status FROM library_operations"),
              "library_project_overwrite|failed");
}

// Each of the other states is refused and named in the message: an edit in the copy alone, a
// missing copy, and a change in the library alone.
TEST_F(ProjectCopy, TheThreeWayChoiceIsOnlyForADivergedCopy) {
    edit_copy();
    EXPECT_EQ(choose(DivergenceChoice::UseLibrary).error(), "当前项目状态不是分叉，无需三选一: locally_modified");
    stdfs::remove_all(copy_);
    EXPECT_EQ(choose(DivergenceChoice::UseLibrary).error(), "当前项目状态不是分叉，无需三选一: target_missing");
    stdfs::copy(library_root_ / "demo", copy_, stdfs::copy_options::recursive);
    edit_library();
    EXPECT_EQ(choose(DivergenceChoice::UseLibrary).error(), "当前项目状态不是分叉，无需三选一: behind");
    // The capital K is enough to be refused, so the choice is matched case-sensitively.
    EXPECT_EQ(engine::parse_divergence_choice("Keep_target").error(), "未知分叉处置: Keep_target");
}

// Keeping both when the project copy cannot be moved aside changes nothing on either side.
struct NoKeptFolder : pfs::FsSteps {
    pfs::FsResult<void> create_directories(const stdfs::path& path) const override {
        // Creating the folder called "kept" fails while other folders are made as usual, so the
        // flow stops exactly where the project copy should be set aside.
        if (path.filename() == "kept") return std::unexpected(std::make_error_code(std::errc::read_only_file_system));
        return pfs::FsSteps::create_directories(path);
    }
};

// The project copy has to be safely kept before anything is overwritten. When that fails, the
// whole project and the library folder must match what they were.
TEST_F(ProjectCopy, KeepingBothThatCannotKeepTheProjectCopyChangesNothing) {
    edit_library();
    edit_copy();
    const auto before = tree(project_);
    const auto library_before = tree(library_root_ / "demo");
    NoKeptFolder no_kept;
    auto refused = choose(DivergenceChoice::KeepBoth, no_kept);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("无法保留项目副本: ")) << refused.error();
    EXPECT_EQ(tree(project_), before);
    EXPECT_EQ(tree(library_root_ / "demo"), library_before);
}

// The three choices run in turn on one project, and the copy is edited again before each so that
// there is a fork to resolve.
TEST_F(ProjectCopy, EachChoiceLeavesBothSidesAsItSays) {
    const auto library_text = "---\nname: X\n---\nlibrary edit\n";
    const auto project_text = "---\nname: Edited\n---\nproject edit\n";

    edit_library();
    edit_copy();
    ASSERT_EQ(records::json::to_json(choose(DivergenceChoice::UseLibrary).value()), ok());
    EXPECT_EQ(read(copy_ / "SKILL.md"), library_text);

    edit_copy();
    // After the first choice row and library agree, so an edited copy alone would just be locally
    // modified. A stored digest that matches neither side turns it into a fork.
    exec("UPDATE skill_deployments SET deployed_hash = 'older'");
    ASSERT_TRUE(choose(DivergenceChoice::KeepBoth));
    EXPECT_EQ(read(copy_ / "SKILL.md"), library_text);
    std::vector<stdfs::path> beside;
    for (const auto& e : stdfs::directory_iterator(copy_.parent_path()))
        if (e.path() != copy_) beside.push_back(e.path());
    // The kept copy must not lie beside the original in the skills folder. The next lines look for
    // it in .agents/kept, one level up.
    EXPECT_EQ(beside, std::vector<stdfs::path>{});
    std::vector<stdfs::path> kept;
    for (const auto& e : stdfs::directory_iterator(copy_.parent_path().parent_path() / "kept"))
        kept.push_back(e.path());
    // Fatal, because the next check reads the first element. It also shows that one choice keeps
    // one copy.
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(read(kept[0] / "SKILL.md"), project_text);

    edit_copy();
    exec("UPDATE skill_deployments SET deployed_hash = 'older'");
    ASSERT_TRUE(choose(DivergenceChoice::KeepTarget));
    EXPECT_EQ(read(library_root_ / "demo" / "SKILL.md"), project_text);
    // The title follows the name in the project's front matter, since the library now holds that
    // text.
    EXPECT_EQ(text("SELECT title FROM library_skills"), "Edited");
    EXPECT_EQ(row_state("p"), "ok|copy|" + hash_of(copy_) + "|");
    // The snapshot that guards the library folder during the exchange must be gone once the choice
    // has succeeded.
    EXPECT_EQ(snapshots(), "none");
}

}  // namespace
