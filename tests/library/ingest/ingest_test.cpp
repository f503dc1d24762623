// Ingesting agent and project skill folders into the library: what the library, the places and
// the rows look like afterwards, every refusal before anything changes, and every failure after
// the folder was placed putting the places back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "backend/library/ingest/ingest.hpp"
#include "backend/platform/os_error.hpp"
#include "tests/library/ingest_fixture.hpp"
#include "tests/support/compute_pool.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace orvane_lib::library {
namespace {

using folders_test::ScriptedSteps;
using libtest::read;
using libtest::tree;
using libtest::write;
namespace stdfs = std::filesystem;

// Tests set up the places first, then call ingest once or more against the same database and
// folders. Which paths are accepted depends on three inputs the fixture holds: the agents' skill
// folders, the reported scan paths and the project root of each scanned folder.
class IngestTest : public libtest::LibraryTest {
protected:
    // A test names only what it varies. Passing a ScriptedSteps object as steps makes a chosen
    // file operation fail, while the default runs the real ones.
    std::expected<records::IngestResult, std::string> ingest(
        const std::vector<stdfs::path>& paths, const records::IngestOverrides& overrides = {},
        const platform::fs::FsSteps& steps = platform::fs::real_fs_steps(), std::string workspace = "ws1") {
        std::vector<std::string> texts;
        for (const auto& p : paths) texts.push_back(p.string());
        return ingest_into_library(db(), library_root_, texts, agents_, scan_paths_, project_roots_, overrides,
                                   workspace, testsupport::compute_pool(), steps);
    }

    // Only builds the expected path and creates nothing, so tests can also use it to check that
    // the folder is absent. It is tied to ws1 and does not follow another workspace given to
    // ingest.
    stdfs::path library_folder(std::string_view slug) const {
        return library_root_ / ".spaces" / "ws1" / std::string(slug);
    }

    // A second agent with a skill folder of its own, sorting before codex.
    stdfs::path add_claude() {
        const auto skills = home_ / ".claude" / "skills";
        stdfs::create_directories(skills);
        // Inserting at the front shifts the codex agent from agents_[0] to agents_[1], so tests
        // that call this must read the indexes with that in mind.
        agents_.insert(agents_.begin(), libtest::agent("claude:" + (home_ / ".claude").string(), "claude", {skills}));
        return skills;
    }

    // A project folder the last scan reported, with its project root.
    stdfs::path project_skill(const stdfs::path& root, const stdfs::path& rel,
                              std::string_view skill_md = libtest::kDemoSkillMd) {
        const auto folder = skill(root / rel, skill_md);
        // Both registrations are needed for a project folder to be accepted. With the scan path
        // alone, ingest refuses it for lacking a project root, as the refusal test shows.
        scan_paths_.push_back(folder.string());
        project_roots_[folder.string()] = root.string();
        return folder;
    }

    // Counts whole tables, so it fits only tests that insert no rows themselves.
    void expect_nothing_recorded() {
        EXPECT_EQ(rows("library_skills"), 0);
        EXPECT_EQ(rows("skill_deployments"), 0);
        EXPECT_EQ(rows("library_skill_tags"), 0);
        EXPECT_EQ(rows("local_audit_events"), 0);
    }

    std::vector<std::string> scan_paths_;
    // Keyed by the same folder string that goes into scan_paths_; the value is the root that must
    // contain that folder.
    records::ProjectRoots project_roots_;
};

TEST_F(IngestTest, AgentFolderBecomesALinkToItsNewSpaceFolder) {
    const auto demo = skill(codex_skills_ / "demo");
    // A file in a subfolder makes the later tree comparison cover nested content as well as
    // SKILL.md.
    write(demo / "scripts" / "run.sh", "echo hi\n");
    // Taken before the ingest because afterwards this path is a link and the content lives in the
    // library.
    const auto before = tree(demo);

    auto result = ingest({demo});
    ASSERT_TRUE(result) << result.error();
    const auto folder = library_folder("demo-skill");
    EXPECT_EQ(result->slug, "demo-skill");
    EXPECT_EQ(result->library_path, folder.string());
    EXPECT_EQ(result->ingested_paths, std::vector<std::string>{demo.string()});
    EXPECT_TRUE(result->frozen_paths.empty());
    EXPECT_EQ(result->display_style, records::DisplayStyle::Icon);
    EXPECT_EQ(result->icon, std::nullopt);
    EXPECT_EQ(result->icon_source, std::nullopt);

    EXPECT_TRUE(stdfs::is_symlink(demo));
    EXPECT_EQ(stdfs::read_symlink(demo), folder);
    EXPECT_EQ(tree(folder), before);

    const std::string id = result->library_skill_id;
    // rel_path is relative to the library root and uses forward slashes. The tone is compared with
    // the returned value, so the test ties the row to the result without fixing a number.
    EXPECT_EQ(text("SELECT slug || '|' || rel_path || '|' || title || '|' || icon_tone FROM library_skills "
                   "WHERE id = '" +
                   id + "'"),
              "demo-skill|.spaces/ws1/demo-skill|Demo|" + std::to_string(result->icon_tone));
    // The manifest keeps the place the skill came from, not its new library folder.
    EXPECT_EQ(text("SELECT json_extract(manifest_json, '$.rootPath') FROM library_skills"), demo.string());
    // The hash comparison yields 1 when the deployed hash equals the library's content hash.
    // COALESCE is needed because joining a NULL fallback_reason with || would turn the whole text
    // into NULL.
    EXPECT_EQ(text("SELECT d.target_path || '|' || d.scope || '|' || d.agent_instance_id || '|' || d.tool_type || "
                   "'|' || d.mode || '|' || d.health_status || '|' || (d.deployed_hash = l.content_hash) || '|' || "
                   "COALESCE(d.fallback_reason, 'none') FROM skill_deployments d JOIN library_skills l "
                   "ON l.id = d.library_skill_id"),
              demo.string() + "|agent_global|" + agents_[0].instance_id + "|codex|symlink|ok|1|none");
    // The metadata is compared as exact text, which also pins the key order and the absence of
    // spaces.
    EXPECT_EQ(text("SELECT operation || '|' || resource_id || '|' || metadata_json FROM local_audit_events"),
              "library_ingest|" + id + R"(|{"frozenPaths":[],"ingestedPaths":[")" + demo.string() +
                  R"("],"slug":"demo-skill"})");
    EXPECT_TRUE(libtest::orvane_entries(home_).empty());
}

TEST_F(IngestTest, IdenticalFoldersOfSeveralPlacesBecomeOneSkill) {
    const auto claude_skills = add_claude();
    const auto primary = skill(claude_skills / "demo");
    const auto codex_copy = skill(codex_skills_ / "nested" / "demo");
    // Different content from the first place, so this folder is expected to be reported as frozen
    // and left as a real folder.
    const auto frozen = skill(codex_skills_ / "other", "---\nname: Other\n---\n");
    const auto project = dir() / "work";
    const auto in_project = project_skill(project, ".agents/skills/demo");
    // Same content and same project root as in_project. It is expected in neither result list,
    // because one root gets one row and .agents/skills/demo sorts before tools/demo.
    const auto same_project = project_skill(project, "tools/demo");
    const auto project_before = tree(project);

    // Requested out of order and once more through a link: the canonical order decides.
    stdfs::create_directory_symlink(codex_copy, home_ / "via-link");
    // Six requests name five folders, since via-link resolves to codex_copy. The first folder in
    // canonical order sets the content the others are compared with.
    auto result = ingest({same_project, frozen, codex_copy, home_ / "via-link", in_project, primary});
    ASSERT_TRUE(result) << result.error();

    const auto folder = library_folder("demo-skill");
    EXPECT_EQ(result->ingested_paths,
              (std::vector<std::string>{primary.string(), codex_copy.string(), in_project.string()}));
    EXPECT_EQ(result->frozen_paths, std::vector<std::string>{frozen.string()});
    EXPECT_EQ(stdfs::read_symlink(primary), folder);
    EXPECT_EQ(stdfs::read_symlink(codex_copy), folder);
    EXPECT_FALSE(stdfs::is_symlink(frozen));
    // Project folders are only read. The library gets a copy and the project keeps its own files,
    // unlike agent places, which turn into links.
    EXPECT_EQ(tree(project), project_before);
    // The parked original of the second agent place is gone once the rows are committed.
    EXPECT_TRUE(libtest::orvane_entries(home_).empty());

    // The inner ORDER BY fixes the sequence that group_concat sees. Claude comes first because
    // add_claude put it at agents_[0].
    EXPECT_EQ(text("SELECT group_concat(agent_instance_id, ',') FROM (SELECT agent_instance_id FROM "
                   "skill_deployments WHERE scope = 'agent_global' ORDER BY agent_instance_id)"),
              agents_[0].instance_id + "," + agents_[1].instance_id);
    // For a project place the root serves as both project_id and project_root, and the mode is
    // copy because nothing in the project was replaced by a link.
    EXPECT_EQ(text("SELECT target_path || '|' || project_id || '|' || project_root || '|' || mode FROM "
                   "skill_deployments WHERE scope = 'project'"),
              in_project.string() + "|" + project.string() + "|" + project.string() + "|copy");
}

TEST_F(IngestTest, ProjectFolderSortingFirstIsCopiedAndTheAgentPlaceLinked) {
    // The name is chosen to sort before the agent's folder, which makes the project place the
    // primary one although it is requested second.
    const auto project = dir() / "a-project";
    const auto in_project = project_skill(project, ".agents/skills/demo");
    const auto agent_place = skill(codex_skills_ / "demo");
    const auto project_before = tree(project);

    auto result = ingest({agent_place, in_project});
    ASSERT_TRUE(result) << result.error();
    const auto folder = library_folder("demo-skill");
    EXPECT_EQ(result->ingested_paths, (std::vector<std::string>{in_project.string(), agent_place.string()}));
    // Being primary does not change how a project place is treated: its content is copied out,
    // never moved.
    EXPECT_EQ(tree(project), project_before);
    EXPECT_EQ(read(folder / "SKILL.md"), libtest::kDemoSkillMd);
    EXPECT_EQ(stdfs::read_symlink(agent_place), folder);
    // One row for the project place and one for the agent place, both pointing at the same library
    // skill.
    EXPECT_EQ(rows("skill_deployments"), 2);
    EXPECT_EQ(text("SELECT json_extract(manifest_json, '$.rootPath') FROM library_skills"), in_project.string());
}

// The library copy of a project folder is on disk before the commit that records it: the sync of
// its files comes after the last write and before the first commit.
TEST_F(IngestTest, AProjectCopyIsSyncedBeforeTheCommitThatRecordsIt) {
    const auto project = dir() / "a-project";
    const auto in_project = project_skill(project, ".agents/skills/demo");
    libtest::write(in_project / "docs" / "usage.md", "use\n");
    // The rule fails nothing; ScriptedSteps is used here only for its log of the file steps.
    ScriptedSteps steps([](std::string_view, const stdfs::path&, const stdfs::path&) { return std::nullopt; });
    // The hook appends to the same log as the file steps, so database commits and file operations
    // can be compared by position.
    sqlite3_commit_hook(
        db().raw(),
        [](void* log) {
            static_cast<std::vector<std::string>*>(log)->emplace_back("commit");
            // Zero lets the commit go ahead; any other value would make SQLite turn it into a
            // rollback.
            return 0;
        },
        &steps.log);
    auto result = ingest({in_project}, {}, steps);
    // Removed before the first assertion, because a failed ASSERT returns early and the hook would
    // keep a pointer to the local log.
    sqlite3_commit_hook(db().raw(), nullptr, nullptr);
    ASSERT_TRUE(result) << result.error();

    const auto commit_at = std::find(steps.log.begin(), steps.log.end(), "commit");
    const auto sync_at = std::find(steps.log.begin(), steps.log.end(), "sync_to_disk");
    ASSERT_NE(commit_at, steps.log.end());
    // Also catches a missing sync: sync_at would then be the end of the log, which is not before
    // commit_at.
    ASSERT_LT(sync_at, commit_at);
    // Runs from the first sync to the end of the log, so a file written between sync and commit,
    // or after the commit, would fail the test.
    for (auto step = sync_at; step != steps.log.end(); ++step) EXPECT_FALSE(step->starts_with("write_file")) << *step;
    // Only file names are compared, so the test does not depend on which folder the files were in
    // when they were synced.
    std::set<std::string> synced;
    for (const auto& file : steps.synced_files) synced.insert(file.filename().string());
    EXPECT_EQ(synced, (std::set<std::string>{"SKILL.md", "usage.md"}));
    EXPECT_EQ(read(library_folder("demo-skill") / "docs" / "usage.md"), "use\n");
}

TEST_F(IngestTest, SlugAndTitleFallBackToTheFolderName) {
    const auto plain = skill(codex_skills_ / "My Tool", "no front matter\n");
    // An empty folder with no database row is enough to occupy the slug. The name My Tool becomes
    // My-Tool, which is taken on disk, so the result is My-Tool-2.
    stdfs::create_directories(library_folder("My-Tool"));
    auto result = ingest({plain});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->slug, "My-Tool-2");
    // The title falls back to the final slug with its suffix, not to the raw folder name with the
    // space.
    EXPECT_EQ(text("SELECT title FROM library_skills"), "My-Tool-2");
    EXPECT_EQ(stdfs::read_symlink(plain), library_folder("My-Tool-2"));
}

TEST_F(IngestTest, OverridesShapeTheRow) {
    const auto demo = skill(codex_skills_ / "demo");
    records::IngestOverrides overrides;
    // The padding shows that text overrides are trimmed. The version also loses its leading v, so
    // " v1.2.3 " is stored as 1.2.3.
    overrides.display_name = "  Shown  ";
    overrides.display_version = " v1.2.3 ";
    overrides.icon = "  my-icon  ";
    overrides.cover_blob_ref = " cover-1 ";
    overrides.icon_tone = 12;
    // Given in one order and read back by slot in another: ai-agent takes the earlier slot
    // although it was passed last.
    overrides.tags = {"tool-calling", "ai-agent"};
    auto result = ingest({demo}, overrides);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->icon, "my-icon");
    EXPECT_EQ(result->icon_source, records::IconSource::Custom);
    EXPECT_EQ(result->cover_blob_ref, "cover-1");
    // No display style was set; the cover reference alone switches the style from Icon to Cover.
    EXPECT_EQ(result->display_style, records::DisplayStyle::Cover);
    EXPECT_EQ(result->icon_tone, 12);
    // The display name is stored beside the title and does not replace it, so the title is still
    // Demo.
    EXPECT_EQ(text("SELECT display_name || '|' || display_version || '|' || title || '|' || icon_source "
                   "FROM library_skills"),
              "Shown|1.2.3|Demo|custom");
    EXPECT_EQ(text("SELECT group_concat(tag_slug, ',') FROM (SELECT tag_slug FROM library_skill_tags ORDER BY slot)"),
              "ai-agent,tool-calling");
}

TEST_F(IngestTest, BlankCoverKeepsTheIconStyleAndTheDeclaredIconIsTheAuthors) {
    const auto demo = skill(codex_skills_ / "demo", "---\nslug: d\nicon: https://i.example/a.png\n---\n");
    records::IngestOverrides overrides;
    // Spaces only count as no cover at all, so no reference is stored and the style does not
    // switch.
    overrides.cover_blob_ref = "   ";
    auto result = ingest({demo}, overrides);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->cover_blob_ref, std::nullopt);
    EXPECT_EQ(result->display_style, records::DisplayStyle::Icon);
    EXPECT_EQ(result->icon, "https://i.example/a.png");
    // An icon declared in SKILL.md is marked Author, whereas one given through the overrides is
    // marked Custom.
    EXPECT_EQ(result->icon_source, records::IconSource::Author);
}

TEST_F(IngestTest, RefusalsLeaveEverythingAsItWas) {
    const auto demo = skill(codex_skills_ / "demo");
    write(codex_skills_ / "file.md", "x");
    const auto lower = codex_skills_ / "lower";
    // The file name must be exactly SKILL.md, so this lower-case one makes the folder count as
    // lacking it.
    write(lower / "skill.md", "x");
    const auto outside = skill(dir() / "outside" / "demo");
    const auto project = dir() / "proj";
    const auto unlisted_root = skill(project / "skills" / "a");
    // Listed by the scan but deliberately left out of project_roots_, to reach the missing-root
    // refusal.
    scan_paths_.push_back(unlisted_root.string());
    const auto mismatched = project_skill(project, "skills/b");
    // Replaces the correct root with a folder that does not contain the skill, to reach the
    // mismatch refusal.
    project_roots_[mismatched.string()] = (dir() / "outside").string();
    stdfs::create_directories(dir() / "outside");
    const auto in_library = skill(library_root_ / "kept");
    // The link sits in an agent's skill folder but leads into the library. The refusal must follow
    // the link, while its message names the path as requested.
    stdfs::create_directory_symlink(in_library, codex_skills_ / "into-library");
    const auto deployed = skill(codex_skills_ / "deployed", "---\nname: Deployed\n---\n");
    // Seeds one skill and a deployment at this path, so ingesting it counts as a repeat. These
    // rows are also why the final counts are 1 and not 0.
    exec(
        "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json) VALUES "
        "('s1', 's', 's', 't', 'h', '{}');"
        "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, "
        "mode, deployed_hash) VALUES ('d1', 's1', '" +
        deployed.string() +
        "', 'agent_global', 'x', 'codex', "
        "'copy', 'h')");
    // Taken after the whole setup, since every case in the loop is compared with this one state.
    const auto before = tree(home_);

    const std::string d = demo.string();
    // The same folder 33 times, one above the limit of 32. The request is refused although it
    // names just one folder.
    const std::vector<std::string> many(33, d);
    struct Case {
        std::vector<stdfs::path> paths;
        std::string workspace;
        records::IngestOverrides overrides;
        std::string error;
    };
    // Each override breaks one rule: tones 0 and 13 lie just outside 1 to 12, the name is one
    // character over 120, the version has two parts instead of three, and tool-calling does not
    // belong under development.
    records::IngestOverrides tone0, tone13, bad_name, bad_version, bad_tags;
    tone0.icon_tone = 0;
    tone13.icon_tone = 13;
    bad_name.display_name = std::string(121, 'n');
    bad_version.display_version = "1.0";
    bad_tags.tags = {"development", "tool-calling"};
    // In the pair of demo and lower, one bad folder refuses the whole request, including the good
    // one. Most other cases hold a single fault, so the message shows which check stopped them.
    const std::vector<Case> cases = {
        {{}, "ws1", {}, "请选择至少一个要入库的技能目录"},
        {std::vector<stdfs::path>(many.begin(), many.end()), "ws1", {}, "单次最多入库 32 个路径"},
        {{demo}, "", {}, "非法 workspace_id: "},
        {{demo}, ".hidden", {}, "非法 workspace_id: .hidden"},
        {{demo}, "a:b", {}, "非法 workspace_id: a:b"},
        {{demo}, "a\\b", {}, "非法 workspace_id: a\\b"},
        {{codex_skills_ / "missing"},
         "ws1",
         {},
         "无法读取技能目录 " + (codex_skills_ / "missing").string() + ": No such file or directory (os error 2)"},
        {{codex_skills_ / "file.md"}, "ws1", {}, "入库目标必须是普通技能目录: " + (codex_skills_ / "file.md").string()},
        {{codex_skills_ / "into-library"},
         "ws1",
         {},
         "路径已在本地库内，无需入库: " + (codex_skills_ / "into-library").string()},
        {{outside}, "ws1", {}, "路径不在已检测 Agent 的技能目录或最近扫描结果内: " + outside.string()},
        {{unlisted_root}, "ws1", {}, "项目技能缺少所属项目根信息，请重新扫描后重试: " + unlisted_root.string()},
        {{mismatched}, "ws1", {}, "项目根与技能路径不一致: " + mismatched.string()},
        {{deployed}, "ws1", {}, "路径已入库，请勿重复操作: " + deployed.string()},
        {{demo, lower}, "ws1", {}, "技能目录缺少 SKILL.md: " + lower.string()},
        {{demo}, "ws1", tone0, "图标色档必须是 1..=12"},
        {{demo}, "ws1", tone13, "图标色档必须是 1..=12"},
        {{demo}, "ws1", bad_name, "显示名称最长 120 个字符"},
        {{demo}, "ws1", bad_version, "版本号格式错误，请使用 semver 格式（如 1.0.0）：1.0"},
        {{demo}, "ws1", bad_tags, "标签 tool-calling 不属于所选一级分类"},
    };
    for (const auto& c : cases) {
        auto result = ingest(c.paths, c.overrides, platform::fs::real_fs_steps(), c.workspace);
        // ASSERT stops the test at once, because an ingest that wrongly succeeds would turn demo
        // into a link and spoil the cases after it.
        ASSERT_FALSE(result) << c.error;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(tree(home_), before) << c.error;
    }
    EXPECT_EQ(rows("library_skills"), 1);
    EXPECT_EQ(rows("skill_deployments"), 1);

    // The limit counts requests, not folders: 32 requests of one folder are one ingest.
    auto at_limit = ingest(std::vector<stdfs::path>(32, demo));
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->ingested_paths, std::vector<std::string>{d});
}

TEST_F(IngestTest, ABadWorkspaceIsRefusedBeforeTheLibraryRootIsCreated) {
    const auto demo = skill(codex_skills_ / "demo");
    EXPECT_EQ(ingest({demo}, {}, platform::fs::real_fs_steps(), "..").error(), "非法 workspace_id: ..");
    // Meaningful only while nothing has created the library root yet, which is why this check has
    // its own test and does not call the helpers that fill the library.
    EXPECT_FALSE(stdfs::exists(library_root_));
}

TEST_F(IngestTest, AForcedSymlinkFailureFallsBackToACopy) {
    const auto demo = skill(codex_skills_ / "demo");
    ScriptedSteps steps(
        [](std::string_view step, const stdfs::path&, const stdfs::path&) -> std::optional<std::error_code> {
            // Fails only the link step. Creating the copy uses other steps, so the ingest can
            // still succeed.
            if (step == "create_dir_symlink") return folders_test::err(std::errc::permission_denied);
            return std::nullopt;
        });
    auto result = ingest({demo}, {}, steps);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(stdfs::is_symlink(demo));
    EXPECT_EQ(read(demo / "SKILL.md"), libtest::kDemoSkillMd);
    // The stored reason joins the link error and the junction error. The junction wording and
    // error number 13 are those of Linux.
    EXPECT_EQ(text("SELECT mode || '|' || fallback_reason FROM skill_deployments"),
              "copy|symlink_failed: Permission denied (os error 13); junction_failed: NTFS junctions are not "
              "available on Linux");
}

// Two agents' places with one content and a third, different folder; every failure after the
// library folder exists must put all three back exactly and record nothing.
class IngestRestoreTest : public IngestTest {
protected:
    void SetUp() override {
        IngestTest::SetUp();
        const auto claude_skills = add_claude();
        primary_ = skill(claude_skills / "demo");
        write(primary_ / "bin" / "tool", "#!/bin/sh\n");
        // The executable bit is set so that a restore that brings back the bytes but loses the
        // permissions is noticed.
        stdfs::permissions(primary_ / "bin" / "tool", stdfs::perms::owner_exec, stdfs::perm_options::add);
        second_ = codex_skills_ / "demo";
        // A copy of the primary has equal content, so this place is ingested with it, while zz
        // below differs and stays frozen.
        stdfs::copy(primary_, second_, stdfs::copy_options::recursive);
        frozen_ = skill(codex_skills_ / "zz", "---\nname: Z\n---\n");
        before_ = snapshot();
    }

    // Everything under .agents is left out because ingest works there, for example in its staging
    // folder, which may remain afterwards. The library folder is checked separately by
    // expect_restored.
    std::map<std::string, std::string> snapshot() {
        auto all = tree(home_);
        std::erase_if(all, [](const auto& entry) { return entry.first.starts_with(".agents"); });
        return all;
    }

    // Covers the places, the executable bit, the library folder, leftover work entries and the
    // tables. The argument only labels the failing case in the output.
    void expect_restored(const std::string& what) {
        EXPECT_EQ(snapshot(), before_) << what;
        EXPECT_EQ(stdfs::status(primary_ / "bin" / "tool").permissions() & stdfs::perms::owner_exec,
                  stdfs::perms::owner_exec)
            << what;
        EXPECT_FALSE(stdfs::exists(library_folder("demo-skill"))) << what;
        EXPECT_TRUE(libtest::orvane_entries(home_).empty()) << what;
        expect_nothing_recorded();
    }

    std::expected<records::IngestResult, std::string> run(
        const records::IngestOverrides& overrides = {},
        const platform::fs::FsSteps& steps = platform::fs::real_fs_steps()) {
        return ingest({primary_, second_, frozen_}, overrides, steps);
    }

    stdfs::path primary_, second_, frozen_;
    std::map<std::string, std::string> before_;
};

// The cases share one fixture, so each one relies on the restore of the case before it; a place
// left as a link would show up in the next comparison.
TEST_F(IngestRestoreTest, DatabaseAndStyleFailuresRestoreEveryPlace) {
    struct Case {
        std::string setup_sql;
        std::string display_style;
        std::string error_prefix;
    };
    const std::vector<Case> cases = {
        {"", "Cover", "未知展示样式: Cover"},
        {"CREATE TRIGGER t BEFORE INSERT ON library_skills BEGIN SELECT RAISE(ABORT, 'no skill'); END;", "",
         "库记录写入失败，已恢复原目录: sqlite error: no skill"},
        {"CREATE TRIGGER t BEFORE INSERT ON skill_deployments WHEN NEW.tool_type = 'codex' "
         "BEGIN SELECT RAISE(ABORT, 'no row'); END;",
         "", "部署登记失败，已恢复原目录: sqlite error: no row"},
        // A deferred reference that nothing satisfies makes the COMMIT itself fail.
        {"CREATE TABLE blocker (x TEXT REFERENCES library_skills(id) DEFERRABLE INITIALLY DEFERRED);"
         "CREATE TRIGGER t AFTER INSERT ON skill_deployments BEGIN INSERT INTO blocker VALUES ('none'); END;",
         "", "入库事务提交失败: sqlite error: FOREIGN KEY constraint failed"},
    };
    for (const auto& c : cases) {
        if (!c.setup_sql.empty()) exec(c.setup_sql);
        records::IngestOverrides overrides;
        if (!c.display_style.empty()) overrides.display_style = c.display_style;
        auto result = run(overrides);
        ASSERT_FALSE(result) << c.error_prefix;
        EXPECT_EQ(result.error(), c.error_prefix);
        expect_restored(c.error_prefix);
        // The trigger writes into blocker, so both go together; a trigger left behind would break
        // the next case and the final run.
        exec("DROP TRIGGER IF EXISTS t; DROP TABLE IF EXISTS blocker;");
    }
    // After all of them the same request still goes through.
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->frozen_paths, std::vector<std::string>{frozen_.string()});
}

TEST_F(IngestRestoreTest, FileStepFailuresRestoreEveryPlace) {
    const auto second_name = second_.filename();
    struct Case {
        std::string name;
        // In these rules the first path is the source of a step and the second its destination, so
        // a case can aim at one place and leave the others alone.
        ScriptedSteps::Rule rule;
        std::string error_prefix;
    };
    const auto fail = [](std::errc e) { return std::optional<std::error_code>(folders_test::err(e)); };
    const std::vector<Case> cases = {
        {"parking the second place",
         [&](std::string_view step, const stdfs::path& a, const stdfs::path&) -> std::optional<std::error_code> {
             // Parking renames the original aside without overwriting anything. When it fails, the
             // second place is still in its original state but the primary has already moved and
             // must come back.
             if (step == "rename_noreplace" && a == second_) return fail(std::errc::permission_denied);
             return std::nullopt;
         },
         "部署登记失败，已恢复原目录: 无法暂存待删除对象 " + second_.string()},
        {"linking and copying at the second place",
         [&](std::string_view step, const stdfs::path&, const stdfs::path& b) -> std::optional<std::error_code> {
             // Both steps have to fail, since a failed link alone falls back to a copy and the
             // ingest would succeed.
             if (step == "create_dir_symlink" && b == second_) return fail(std::errc::permission_denied);
             // Matches files directly inside the second place, such as its SKILL.md. Putting the
             // parked original back is a rename, so this rule does not get in its way.
             if (step == "copy_file" && b.parent_path() == second_) return fail(std::errc::no_space_on_device);
             return std::nullopt;
         },
         "部署登记失败，已恢复原目录: 无法复制 "},
    };
    for (const auto& c : cases) {
        ScriptedSteps steps(c.rule);
        auto result = run({}, steps);
        ASSERT_FALSE(result) << c.name;
        // Compared as a prefix because the rest of the message carries details of the failed
        // operation.
        EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << c.name << ": " << result.error();
        expect_restored(c.name);
    }
}

TEST_F(IngestRestoreTest, AFailedRestoreSaysWhereTheContentIs) {
    exec(
        "CREATE TRIGGER t BEFORE INSERT ON skill_deployments WHEN NEW.tool_type = 'codex' "
        "BEGIN SELECT RAISE(ABORT, 'no row'); END;");
    const auto folder = library_folder("demo-skill");
    // Moving the library folder back fails both ways, so the content stays in the library.
    ScriptedSteps steps(
        [&](std::string_view step, const stdfs::path& a, const stdfs::path&) -> std::optional<std::error_code> {
            // The return tries a rename first and then a copy. Failing just the rename would still
            // restore the primary through the copy.
            if (step == "rename_noreplace" && a == folder) return folders_test::err(std::errc::device_or_resource_busy);
            if (step == "copy_file" && a.parent_path() == folder) return folders_test::err(std::errc::io_error);
            return std::nullopt;
        });
    auto result = run({}, steps);
    ASSERT_FALSE(result);
    // The text must not claim that the folder was restored; it gives the database error and then
    // the folder where the content still is.
    EXPECT_TRUE(result.error().starts_with("部署登记失败: sqlite error: no row；原目录未能恢复，仍在 " +
                                           folder.string() + ": 无法复制 "))
        << result.error();
    EXPECT_EQ(read(folder / "SKILL.md"), libtest::kDemoSkillMd);
    // The other place got its own folder back.
    EXPECT_EQ(tree(second_), tree(folder));
    EXPECT_FALSE(stdfs::is_symlink(second_));
}

// The move is the last step without a way back: its own text, the origin untouched, nothing
// recorded, and no other place touched.
TEST_F(IngestRestoreTest, AFailedMoveEndsTheIngestBeforeAnyPlaceChanges) {
    ScriptedSteps steps(
        [&](std::string_view step, const stdfs::path& a, const stdfs::path&) -> std::optional<std::error_code> {
            // A cross-device error makes the move fall back to copying, and the next rule stops
            // that too, so both ways into the library are closed.
            if (step == "rename_noreplace" && a == primary_) return folders_test::err(std::errc::cross_device_link);
            if (step == "copy_file") return folders_test::err(std::errc::no_space_on_device);
            return std::nullopt;
        });
    auto result = run({}, steps);
    ASSERT_FALSE(result);
    // The message starts with the copy error itself, without the prefix used when recording a
    // deployment fails.
    EXPECT_TRUE(result.error().starts_with("无法复制 " + primary_.string() + "/")) << result.error();
    EXPECT_EQ(snapshot(), before_);
    EXPECT_TRUE(libtest::orvane_entries(home_).empty());
    expect_nothing_recorded();
}

TEST_F(IngestRestoreTest, AParkedOriginalThatCannotGoBackIsNamed) {
    exec(
        "CREATE TRIGGER t BEFORE INSERT ON skill_deployments WHEN NEW.tool_type = 'codex' "
        "BEGIN SELECT RAISE(ABORT, 'no row'); END;");
    // The link at the second place cannot be removed, so its parked original cannot return.
    ScriptedSteps steps(
        [&](std::string_view step, const stdfs::path& a, const stdfs::path&) -> std::optional<std::error_code> {
            // Restoring first removes the new link and then renames the parked folder back. With
            // the link still there, the rename reports that the target exists, which is error 17
            // in the message.
            if (step == "remove_entry" && a == second_) return folders_test::err(std::errc::permission_denied);
            return std::nullopt;
        });
    auto result = run({}, steps);
    ASSERT_FALSE(result);
    auto parked = libtest::orvane_entries(codex_skills_);
    // The listing contains nested paths too. Dropping those with a slash leaves only the parked
    // folder itself.
    std::erase_if(parked, [](const std::string& rel) { return rel.find('/') != std::string::npos; });
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_TRUE(parked[0].starts_with(".orvane-ingest-") && parked[0].ends_with("-demo")) << parked[0];
    EXPECT_EQ(result.error(), "部署登记失败: sqlite error: no row；原目录未能恢复，仍在 " +
                                  (codex_skills_ / parked[0]).string() + ": File exists (os error 17)");
    // The parked folder must still hold the full content, since the message sends the user there
    // to recover it.
    EXPECT_EQ(tree(codex_skills_ / parked[0]), tree(primary_));
    // The primary went back regardless.
    EXPECT_FALSE(stdfs::is_symlink(primary_));
    EXPECT_FALSE(stdfs::exists(library_folder("demo-skill")));
}

TEST_F(IngestTest, TwoPlacesOfOneAgentBreakTheRowRuleAndAreRestored) {
    const auto top = skill(codex_skills_ / "demo");
    // Equal content under the same agent as top. Both would need an agent row for codex, and the
    // table allows just one, so the second insert fails after the first place was already changed.
    const auto deeper = skill(codex_skills_ / "z" / "demo");
    const auto before = tree(codex_skills_);
    auto result = ingest({top, deeper});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("部署登记失败，已恢复原目录: sqlite error: UNIQUE constraint failed"))
        << result.error();
    EXPECT_EQ(tree(codex_skills_), before);
    EXPECT_FALSE(stdfs::exists(library_folder("demo-skill")));
    EXPECT_TRUE(libtest::orvane_entries(home_).empty());
    expect_nothing_recorded();
}

TEST_F(IngestTest, AFailedProjectPlacementDeletesOnlyTheLibraryCopy) {
    const auto project = dir() / "proj";
    const auto in_project = project_skill(project, "skills/demo");
    const auto before = tree(project);
    records::IngestOverrides overrides;
    // The style is trimmed before it is looked up, so the message shows cover2 without the spaces.
    overrides.display_style = " cover2 ";
    EXPECT_EQ(ingest({in_project}, overrides).error(), "未知展示样式: cover2");
    EXPECT_EQ(tree(project), before);
    // The primary here is a project folder, so undoing means deleting the library copy; there is
    // nothing to move back.
    EXPECT_FALSE(stdfs::exists(library_folder("demo-skill")));
    expect_nothing_recorded();

    // A staged write that fails cleans up after itself and never reaches the library.
    ScriptedSteps full_disk(
        [](std::string_view step, const stdfs::path&, const stdfs::path&) -> std::optional<std::error_code> {
            // Library copies of project folders are written through write_file into a staging
            // folder first, so this fails before anything appears under the final name.
            if (step == "write_file") return folders_test::err(std::errc::no_space_on_device);
            return std::nullopt;
        });
    EXPECT_EQ(ingest({in_project}, {}, full_disk).error(),
              "落库暂存失败，已清理: No space left on device (os error 28)");
    EXPECT_EQ(tree(project), before);
    EXPECT_FALSE(stdfs::exists(library_folder("demo-skill")));
    // The staging folder itself stays; only its contents must be gone.
    EXPECT_TRUE(stdfs::is_empty(home_ / ".agents" / ".orvane-staging"));
    expect_nothing_recorded();
}

TEST_F(IngestTest, TwoProjectCopiesUnderOneRootGetOneRow) {
    const auto project = dir() / "proj";
    const auto first = project_skill(project, "a/demo");
    const auto second = project_skill(project, "b/demo");
    // Requested in reverse: a/demo sorts first and gets the row. The other copy is neither
    // ingested nor frozen, as it has the same content under the same root.
    auto result = ingest({second, first});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->ingested_paths, std::vector<std::string>{first.string()});
    EXPECT_TRUE(result->frozen_paths.empty());
    EXPECT_EQ(text("SELECT target_path FROM skill_deployments"), first.string());
}

TEST_F(IngestTest, TheFirstAgentByOrderOwnsASharedSkillFolder) {
    agents_.push_back(libtest::agent("zeta", "zeta", {codex_skills_}));
    // Three agents now share codex_skills_, with alpha first, codex next and zeta last. Alpha also
    // lists a folder that does not exist, which must not keep its second folder from matching.
    agents_.insert(agents_.begin(), libtest::agent("alpha", "alpha", {home_ / "missing", codex_skills_}));
    // Several levels below the agent's skill folder, so ownership depends on containment and not
    // on being a direct child.
    const auto nested = skill(codex_skills_ / "group" / "deep" / "demo");
    ASSERT_TRUE(ingest({nested}));
    EXPECT_EQ(text("SELECT agent_instance_id || '|' || tool_type FROM skill_deployments"), "alpha|alpha");
}

}  // namespace
}  // namespace orvane_lib::library
