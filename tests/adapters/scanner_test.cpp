// The skill folder scanner over small trees built in a temporary home folder: project and agent
// scans, links into the library and the foreign store, link cycles, issues, tree times and the
// scan-folder check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "backend/adapters/scanner.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/sync/manifest.hpp"
#include "tests/adapters/agent_fixtures.hpp"
#include "tests/support/compute_pool.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace agenttest;
using namespace orvane_lib::adapters;
using orvane_lib::records::ScanIssue;
using orvane_lib::records::ScannedSkill;
using orvane_lib::records::ScannedSkillSource;
using orvane_lib::records::SkillManifest;

// Stands in for the manifest so each skill's folder digest names its folder.
const SkillManifestBuilder kFolderNameDigest =
    [](const stdfs::path& folder) -> std::expected<SkillManifest, std::string> {
    return SkillManifest{.content_hash = "digest-of-" + folder.filename().string()};
};

std::string text(const stdfs::path& p) { return p.string(); }

// path -> name|toolType|source|projectRoot|foreignStore|libraryLink, for compact comparisons.
std::map<std::string, std::string> summary(const std::vector<ScannedSkill>& skills) {
    std::map<std::string, std::string> out;
    for (const auto& s : skills)
        out[s.path] = s.name + "|" + s.agent_tool_type + "|" +
                      (s.source == ScannedSkillSource::Project ? "project" : "tool_installed") + "|" +
                      s.project_root.value_or("-") + "|" + s.foreign_store.value_or("-") + "|" +
                      s.library_link.value_or("-");
    return out;
}

std::vector<std::string> paths(const std::vector<ScannedSkill>& skills) {
    std::vector<std::string> out;
    for (const auto& s : skills) out.push_back(s.path);
    return out;
}

class Scanner : public ::testing::Test {
protected:
    testsupport::TempHome home;
    stdfs::path root = home.root() / "project";
};

TEST_F(Scanner, ProjectScanInfersToolTypesAndSkipsIgnoredFolders) {
    const std::string x_md =
        "---\nname: Xray\nslug: x-ray\nicon: 🩻\nversion: 1.0.0\ndescription: Looks inside\n---\n";
    make_skill(root / ".claude/skills/x", x_md);
    make_skill(root / ".cursor/rules/y");
    make_skill(root / ".codex/skills/w");
    make_skill(root / ".config/opencode/skills/o");
    make_skill(root / "skills/z");
    make_skill(root / "skills/z/inner");          // inside a skill: never looked at
    make_skill(root / "nested/SKILL.md/deeper");  // a folder named SKILL.md is an ordinary folder
    for (auto ignored : {"node_modules/a", ".git/b", "dist/c", "sub/Build/d", "skills/.venv/e"})
        make_skill(root / ignored);

    const auto scan = scan_skill_dirs(root, std::nullopt, std::nullopt, kFolderNameDigest);
    EXPECT_TRUE(scan.issues.empty());
    const std::string r = text(root);
    EXPECT_EQ(paths(scan.skills), (std::vector<std::string>{r + "/.claude/skills/x", r + "/nested/SKILL.md/deeper",
                                                            r + "/.config/opencode/skills/o", r + "/.codex/skills/w",
                                                            r + "/.cursor/rules/y", r + "/skills/z"}));
    EXPECT_EQ(summary(scan.skills), (std::map<std::string, std::string>{
                                        {r + "/.claude/skills/x", "Xray|claude-code|project|" + r + "|-|-"},
                                        {r + "/nested/SKILL.md/deeper", "deeper|project|project|" + r + "|-|-"},
                                        {r + "/.config/opencode/skills/o", "o|project|project|" + r + "|-|-"},
                                        {r + "/.codex/skills/w", "w|codex|project|" + r + "|-|-"},
                                        {r + "/.cursor/rules/y", "y|cursor|project|" + r + "|-|-"},
                                        {r + "/skills/z", "z|project|project|" + r + "|-|-"},
                                    }));
    const auto& x = scan.skills[0];
    EXPECT_EQ(x.slug, "x-ray");
    EXPECT_EQ(x.icon, "🩻");
    EXPECT_EQ(x.version, "1.0.0");
    EXPECT_EQ(x.description, "Looks inside");
    EXPECT_EQ(x.content_hash, orvane_lib::platform::sha256_hex(x_md));
    EXPECT_EQ(x.directory_hash, "digest-of-x");
    EXPECT_TRUE(x.modified_at.has_value());
}

TEST_F(Scanner, TheRealManifestGivesTheFolderDigestAndAFailedOneGivesNone) {
    const auto folder = make_skill(root / "skills/pdf", "---\nname: pdf\n---\n");
    write_file(folder / "notes.txt", "more");
    auto scan = scan_skill_dirs(root, std::nullopt, std::nullopt, manifest_builder(testsupport::compute_pool()));
    ASSERT_EQ(scan.skills.size(), 1u);
    auto manifest = orvane_lib::sync::build_skill_manifest(folder, testsupport::compute_pool());
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(scan.skills[0].directory_hash, manifest->content_hash);

    const SkillManifestBuilder failing = [](const stdfs::path&) -> std::expected<SkillManifest, std::string> {
        return std::unexpected(std::string("unreadable"));
    };
    scan = scan_skill_dirs(root, std::nullopt, std::nullopt, failing);
    ASSERT_EQ(scan.skills.size(), 1u);
    EXPECT_EQ(scan.skills[0].directory_hash, std::nullopt);
    EXPECT_TRUE(scan.issues.empty());
}

TEST_F(Scanner, RootsThatCannotBeScannedGiveOneIssue) {
    write_file(home.root() / "a-file", "x");
    struct Case {
        stdfs::path root;
        ScanIssue expected;
    };
    const Case cases[] = {
        {home.root() / "missing",
         {text(home.root() / "missing"), "unreadable_directory", "No such file or directory (os error 2)"}},
        {"relative/missing", {"relative/missing", "unreadable_directory", "No such file or directory (os error 2)"}},
        {home.root() / "a-file",
         {text(home.root() / "a-file"), "unreadable_directory", "Not a directory (os error 20)"}},
    };
    for (const auto& c : cases) {
        const auto scan = scan_skill_dirs(c.root, std::nullopt, std::nullopt, kFolderNameDigest);
        EXPECT_TRUE(scan.skills.empty()) << c.root;
        EXPECT_EQ(scan.issues, std::vector<ScanIssue>{c.expected}) << c.root;
    }
}

TEST_F(Scanner, ProjectScanStaysInsideItsRoot) {
    const std::string r = text(root);
    make_skill(root / "skills/real");
    make_skill(home.root() / "elsewhere/outside");
    make_skill(home.home() / ".skills-manager/skills/stored");
    link_dir(home.root() / "elsewhere/outside", root / "skills/out");
    link_dir(home.home() / ".skills-manager/skills/stored", root / "skills/store");
    link_dir(home.root() / "gone", root / "skills/broken");
    link_dir(root / "skills/real", root / "skills/again");  // a second way to one skill
    link_dir(root, root / "skills/up");                     // back to the root
    write_file(root / "skills/bad/SKILL.md", "---\nname: \xff\n---\n");

    const auto scan = scan_skill_dirs(root, std::nullopt, std::nullopt, kFolderNameDigest);
    EXPECT_EQ(paths(scan.skills), std::vector<std::string>{r + "/skills/real"});
    std::map<std::string, ScanIssue> issues;
    for (const auto& issue : scan.issues) issues[issue.path] = issue;
    const std::string outside = "符号链接指向扫描根目录外部，已跳过";
    EXPECT_EQ(issues,
              (std::map<std::string, ScanIssue>{
                  {r + "/skills/out", {r + "/skills/out", "link_outside_root", outside}},
                  {r + "/skills/store", {r + "/skills/store", "link_outside_root", outside}},
                  {r + "/skills/broken",
                   {r + "/skills/broken", "unreadable_skill", "No such file or directory (os error 2)"}},
                  {r + "/skills/bad", {r + "/skills/bad", "unreadable_skill", "stream did not contain valid UTF-8"}},
              }));
    EXPECT_EQ(scan.issues.size(), 4u);
}

TEST_F(Scanner, LinkCyclesEnd) {
    make_skill(root / "a/skill");
    link_dir(root / "b", root / "a/to-b");
    link_dir(root / "a", root / "b/to-a");
    link_dir(root / "a", root / "a/self");
    const auto scan = scan_skill_dirs(root, "claude-code", std::nullopt, kFolderNameDigest);
    EXPECT_EQ(paths(scan.skills), std::vector<std::string>{text(root / "a/skill")});
    EXPECT_TRUE(scan.issues.empty());
}

TEST_F(Scanner, AgentScanFollowsLinksIntoTheLibraryAndTheForeignStore) {
    const auto library = home.root() / "lib";
    const auto agent = home.home() / ".claude/skills";
    const auto store = home.home() / ".skills-manager/skills";
    const std::string a = text(agent);
    make_skill(library / "pdf", "---\nname: pdf-tools\n---\n");
    make_skill(library / "group/one");
    make_skill(library / "group/two");
    make_skill(library / ".hidden-skill");
    make_skill(store / "tool");
    make_skill(store / "tool2");
    make_skill(home.root() / "elsewhere/outside");
    make_skill(agent / "direct");
    make_skill(agent / ".orvane-uninstall-1234/stale");
    make_skill(agent / ".git/kept-out");
    link_dir(library / "pdf", agent / "pdf-link");
    link_dir(library / "pdf", agent / "pdf-again");
    link_dir(library / "group", agent / "group-link");
    link_dir(library / ".hidden-skill", agent / "hidden-link");
    link_dir(store / "tool", agent / "store-link");
    link_dir(store / "tool2", library / "group/into-store");  // inside a library link: not a store
    link_dir(home.root() / "elsewhere/outside", agent / "outside-link");

    const auto scan = scan_skill_dirs(agent, "claude-code", library, kFolderNameDigest);
    const std::string lib = text(library);
    // Of two links to one folder the one listed first is kept; either stands for the skill.
    auto found = summary(scan.skills);
    const std::string pdf_path = found.contains(a + "/pdf-link") ? a + "/pdf-link" : a + "/pdf-again";
    EXPECT_EQ(found, (std::map<std::string, std::string>{
                         {a + "/direct", "direct|claude-code|tool_installed|-|-|-"},
                         {pdf_path, "pdf-tools|claude-code|tool_installed|-|-|" + lib + "/pdf"},
                         {a + "/group-link/one", "one|claude-code|tool_installed|-|-|-"},
                         {a + "/group-link/two", "two|claude-code|tool_installed|-|-|-"},
                         {a + "/store-link", "tool|claude-code|tool_installed|-|.skills-manager|-"},
                     }));
    std::map<std::string, ScanIssue> issues;
    for (const auto& issue : scan.issues) issues[issue.path] = issue;
    const std::string outside = "符号链接指向扫描根目录外部，已跳过";
    EXPECT_EQ(issues, (std::map<std::string, ScanIssue>{
                          {lib + "/group/into-store", {lib + "/group/into-store", "link_outside_root", outside}},
                          {a + "/outside-link", {a + "/outside-link", "link_outside_root", outside}},
                      }));
    EXPECT_EQ(scan.issues.size(), 2u);

    // Without the library root the same links lead outside the agent folder.
    const auto without_library = scan_skill_dirs(agent, "claude-code", std::nullopt, kFolderNameDigest);
    EXPECT_EQ(summary(without_library.skills).size(), 2u);  // direct and the store link
}

TEST_F(Scanner, ScanSkillRootsOrdersByNameThenToolTypeThenPath) {
    const auto first = home.root() / "a-project";
    const auto second = home.root() / "b-project";
    make_skill(first / "skills/same");
    make_skill(second / ".claude/skills/same");
    make_skill(second / "skills/same");
    make_skill(first / "skills/alpha");
    const auto result = scan_skill_roots({text(first), text(home.root() / "missing"), text(second)}, kFolderNameDigest);
    EXPECT_TRUE(result.agents.empty());
    EXPECT_EQ(paths(result.skills),
              (std::vector<std::string>{text(first / "skills/alpha"), text(second / ".claude/skills/same"),
                                        text(first / "skills/same"), text(second / "skills/same")}));
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].path, text(home.root() / "missing"));
}

TEST_F(Scanner, TreeTimesCountFilesAndLinksButNotSubfoldersOrIgnoredNames) {
    const auto skill = make_skill(root / "skill");
    write_file(skill / "sub/deep.txt", "x");
    write_file(skill / "Thumbs.db", "x");
    write_file(skill / "node_modules/pkg.js", "x");
    write_file(home.root() / "outside.txt", "x");
    write_file(home.root() / "outside-dir/inner.txt", "x");
    stdfs::create_symlink(home.root() / "outside.txt", skill / "file-link");
    stdfs::create_directory_symlink(home.root() / "outside-dir", skill / "dir-link");

    set_mtime(skill / "SKILL.md", 1000);
    set_mtime(skill / "sub/deep.txt", 3000);
    set_mtime(home.root() / "outside.txt", 4000, 123'456'789);
    set_mtime(home.root() / "outside-dir/inner.txt", 9999);
    set_mtime(skill / "Thumbs.db", 8000);
    set_mtime(skill / "node_modules/pkg.js", 7000);
    set_mtime(skill / "node_modules", 7000);
    set_mtime(skill / "sub", 9000);
    set_mtime(skill, 2000);
    // The folder link is read through to its target's own time; nothing below it counts.
    set_mtime(home.root() / "outside-dir", 3500);
    EXPECT_EQ(latest_tree_modified_ms(skill).modified_at, 4'000'123u);

    set_mtime(home.root() / "outside-dir", 4500, 500'000'000);
    EXPECT_EQ(latest_tree_modified_ms(skill).modified_at, 4'500'500u);

    const auto empty = root / "empty";
    stdfs::create_directories(empty);
    set_mtime(empty, -10);
    EXPECT_EQ(latest_tree_modified_ms(empty).modified_at, std::nullopt);

    const auto missing = latest_tree_modified_ms(root / "missing");
    EXPECT_EQ(missing.created_at, std::nullopt);
    EXPECT_EQ(missing.modified_at, std::nullopt);
}

// The application's builder reads the found skill folders side by side on the pool and takes each
// folder's times from its manifest walk; a builder of the caller's reads them one after another and
// walks the times apart. Both must give the same skills and issues, in the same order, on a tree
// full of what either could get wrong: links (into the library, the store, outside, in cycles, to
// a sibling listed later), unreadable and non-UTF-8 SKILL.md files, names that are not UTF-8, agent
// and ignored folders inside skills, a pipe, and enough skills that the pool really shares them.
TEST_F(Scanner, TheParallelScanGivesWhatTheScanOneFolderAtATimeGives) {
    const auto library = home.root() / "lib";
    const auto agent = home.home() / ".claude/skills";
    const auto store = home.home() / ".skills-manager/skills";
    for (int i = 0; i < 150; ++i) {
        const auto skill = make_skill(agent / ("bulk-" + std::to_string(i)),
                                      "---\nname: bulk " + std::to_string(i % 7) + "\n---\n");
        write_file(skill / "notes.md", std::string(static_cast<std::size_t>(i) * 37, 'n'));
        set_mtime(skill / "notes.md", 1'000'000 + i);
        if (i % 25 == 3) write_file(skill / "SKILL.md", "\xff\xfe not text");
        if (i % 25 == 7) make_skill(skill / "nested-not-scanned");
        if (i % 25 == 11) write_file(skill / ".claude/settings.json", "{}");  // an agent folder: not content
        if (i % 25 == 12) write_file(skill / "node_modules/x.js", "x");       // ignored
        if (i % 25 == 13) write_file(skill / "bad\xff-name.txt", "x");        // no manifest
        if (i % 25 == 14) {
            write_file(skill / "zeta/inner.txt", "later");
            set_mtime(skill / "zeta/inner.txt", 5'000'000);
            link_dir(skill / "zeta", skill / "alpha-link");  // the sibling reached through a link first
        }
        if (i % 25 == 15) ::mkfifo((skill / "pipe").c_str(), 0600);
        if (i % 25 == 16) stdfs::create_symlink(home.root() / "gone", skill / "broken-file-link");
    }
    make_skill(library / "pdf", "---\nname: pdf-tools\n---\n");
    make_skill(library / "group/one");
    make_skill(store / "tool");
    make_skill(home.root() / "elsewhere/outside");
    link_dir(library / "pdf", agent / "pdf-link");
    link_dir(library / "pdf", agent / "pdf-again");
    link_dir(library / "group", agent / "group-link");
    link_dir(store / "tool", agent / "store-link");
    link_dir(home.root() / "elsewhere/outside", agent / "outside-link");
    link_dir(agent, agent / "cycle");
    stdfs::create_symlink(home.root() / "missing", agent / "broken");
    make_skill(agent / "deeper/a/b/c/skill");
    make_skill(agent / ".hidden/skill");
    make_skill(agent / "unreadable/skill");
    ::chmod((agent / "unreadable").c_str(), 0);
    const auto project = home.root() / "project";
    make_skill(project / ".claude/skills/x");
    make_skill(project / "node_modules/pkg/skill");
    make_skill(project / "tools/y");
    link_dir(project / "tools", project / "again");
    link_dir(home.root() / "elsewhere", project / "out");

    const auto one_at_a_time = [](const stdfs::path& folder) {
        return orvane_lib::sync::build_skill_manifest(folder, testsupport::compute_pool());
    };
    const auto dump = [](const SkillDirScan& scan) {
        return orvane_lib::records::json::to_json(
            orvane_lib::records::ScanResult{.skills = scan.skills, .issues = scan.issues});
    };
    const auto parallel = manifest_builder(testsupport::compute_pool());
    for (const auto& [scan_root, tool, lib] :
         std::vector<std::tuple<stdfs::path, std::optional<std::string>, std::optional<stdfs::path>>>{
             {agent, "claude-code", library},
             {agent, std::nullopt, std::nullopt},
             {project, std::nullopt, std::nullopt}}) {
        const auto expected = scan_skill_dirs(scan_root, tool, lib, one_at_a_time);
        const auto scan = scan_skill_dirs(scan_root, tool, lib, parallel);
        EXPECT_EQ(dump(scan), dump(expected)) << text(scan_root);
        if (scan_root == agent && tool) {
            EXPECT_GT(scan.skills.size(), 140u);
            EXPECT_GE(scan.issues.size(), 6u);  // the non-UTF-8 SKILL.md files, the folder, the links
        }
    }
    ::chmod((agent / "unreadable").c_str(), 0755);
}

TEST_F(Scanner, ScanFolderCheck) {
    const auto folder = home.root() / "projects/app";
    stdfs::create_directories(folder);
    write_file(home.root() / "a-file", "x");
    link_dir(folder, home.root() / "app-link");
    struct Case {
        std::string given;
        std::expected<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"", std::unexpected("扫描目录必须使用绝对路径")},
        {"projects/app", std::unexpected("扫描目录必须使用绝对路径")},
        {text(home.root() / "a-file"), std::unexpected("扫描路径不是目录")},
        {text(home.root() / "nope"), std::unexpected("无法访问扫描目录：No such file or directory (os error 2)")},
        {text(home.root() / "app-link") + "/", text(folder)},
        {text(home.root() / "projects/./app/../app"), text(folder)},
        {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonicalize_scan_dir(c.given), c.expected) << c.given;
}

TEST(ScanIssues, RefusedAccessAlwaysReadsAsPermissionDenied) {
    struct Case {
        int error;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {EACCES, "permission_denied", "Permission denied (os error 13)"},
        {EPERM, "permission_denied", "Operation not permitted (os error 1)"},
        {ENOENT, "unreadable_skill", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan_issue_from_io_error("/s", std::error_code(c.error, std::generic_category()), "unreadable_skill"),
                  (ScanIssue{"/s", c.code, c.message}));
}

TEST(PortablePath, DropsOnlyTheExtendedLengthPrefix) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(\\?\C:\Users\u\skills)", R"(C:\Users\u\skills)"},
        {R"(\\?\UNC\server\share\s)", R"(\\server\share\s)"},
        {"/home/u/skills/", "/home/u/skills/"},
        {R"(\\server\share)", R"(\\server\share)"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(portable_path_string(given), expected);
}

}  // namespace
