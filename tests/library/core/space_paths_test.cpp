// Library-relative paths and their checked segments, the library's hidden folders, what stands at
// a skill folder's path, and the two link tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "backend/library/core/space_paths.hpp"
#include "tests/adapters/agent_fixtures.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace agenttest;
using namespace orvane_lib::library;

// Both hidden folders are siblings of the library root, so a walk of the root doesn't meet them.
// The backups path is checked as a computed value; the snapshot path is checked on disk too,
// because asking for it creates the folder that will hold the snapshot.
TEST(LibraryFolders, BackupsAndSnapshotsLieBesideTheRoot) {
    struct Case {
        stdfs::path root;
        stdfs::path backups;
    };
    // A trailing slash must not change the answer: std::filesystem takes the parent of
    // "/data/lib/skills/" to be "/data/lib/skills", which would put the backups inside the
    // library. "/" is its own parent, so there the folder lands directly below it.
    const Case cases[] = {
        {"/data/lib/skills", "/data/lib/.orvane-backups"},
        {"/data/lib/skills/", "/data/lib/.orvane-backups"},
        {"/skills", "/.orvane-backups"},
        {"/", "/.orvane-backups"},
    };
    for (const auto& c : cases) EXPECT_EQ(library_backups_path(c.root), c.backups) << c.root;

    testsupport::TempHome home;
    const auto root = home.root() / "lib/skills";
    // The call makes the enclosing .orvane-snapshots folder but leaves the snapshot's own name
    // free for the caller to fill. It also works before the library root exists, and does not
    // create it.
    const auto snapshot = library_snapshot_path(root, ".orvane-project-snapshot-1");
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(*snapshot, home.root() / "lib/.orvane-snapshots/.orvane-project-snapshot-1");
    EXPECT_TRUE(stdfs::is_directory(home.root() / "lib/.orvane-snapshots"));
    EXPECT_FALSE(stdfs::exists(*snapshot));
    EXPECT_FALSE(stdfs::exists(root));

    // A plain file holding the folder's name makes the creation fail, and the system's reason is
    // appended to the message with its error number.
    write_file(home.root() / "other/.orvane-snapshots", "a file in the way");
    EXPECT_EQ(library_snapshot_path(home.root() / "other/skills", "s").error(),
              "无法创建快照目录 " + (home.root() / "other/.orvane-snapshots").string() + ": File exists (os error 17)");
}

// Builds one entry for each way a skill folder's path can look, then checks both the probed state
// and the word for it.
TEST(LibraryFolders, WhatStandsAtASkillFolderPath) {
    testsupport::TempHome home;
    const auto base = home.root();
    stdfs::create_directories(base / "folder");
    write_file(base / "file", "x");
    stdfs::create_directories(base / "deleted");
    stdfs::create_directory_symlink(base / "deleted", base / "to-deleted");
    // Removing the target after linking leaves "to-deleted" dangling, while the link itself still
    // stands.
    stdfs::remove(base / "deleted");
    stdfs::create_symlink(base / "file", base / "to-file");
    stdfs::create_directory_symlink(base / "folder", base / "to-folder");
    stdfs::create_symlink(base / "to-folder", base / "to-link-to-folder");

    struct Case {
        std::string name;
        SkillFolderState state;
        std::string_view word;
    };
    // Links are judged by where they finally lead. A link to a plain file counts as a broken link,
    // while the file itself is NotADir, and a link to a link to a folder is as usable as the
    // folder. Usable has the empty word, so an empty word means nothing is wrong.
    const Case cases[] = {
        {"folder", SkillFolderState::Usable, ""},
        {"missing", SkillFolderState::DirMissing, "dir-missing"},
        {"file", SkillFolderState::NotADir, "not-a-dir"},
        {"to-deleted", SkillFolderState::LinkBroken, "link-broken"},
        {"to-file", SkillFolderState::LinkBroken, "link-broken"},
        {"to-folder", SkillFolderState::Usable, ""},
        {"to-link-to-folder", SkillFolderState::Usable, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probe_path_kind(base / c.name), c.state) << c.name;
        EXPECT_EQ(skill_folder_state_word(probe_path_kind(base / c.name)), c.word) << c.name;
    }
}

// Both spellings of the prefix are cut when a drive path follows. The UNC form keeps its prefix,
// since cutting the same four characters would leave "UNC\server\share", which is a relative path.
// Text without a prefix passes through unchanged, and a bare prefix becomes empty.
TEST(LibraryFolders, VerbatimPrefixes) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(\\?\C:\lib\pdf)", R"(C:\lib\pdf)"},
        {R"(\??\C:\lib\pdf)", R"(C:\lib\pdf)"},
        {R"(\\?\UNC\server\share)", R"(\\?\UNC\server\share)"},
        {R"(\\?\)", ""},
        {"/home/u/lib", "/home/u/lib"},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(strip_verbatim_prefix(given).string(), expected) << given;
}

// The link's stored text decides, with no look at what it leads to. That is why a dangling link
// can still match, and why a relative link fails against the absolute path of the very folder it
// reaches.
TEST(LinkTests, LinkPointsToComparesTheStoredTargetExactly) {
    testsupport::TempHome home;
    const auto lib = home.root() / "lib";
    stdfs::create_directories(lib / "pdf");
    stdfs::create_directories(home.root() / "agent");
    stdfs::create_directory_symlink(lib / "pdf", home.root() / "agent/absolute");
    // The stored text stays "../lib/pdf", which is relative to the folder holding the link and not
    // to the working directory.
    stdfs::create_directory_symlink("../lib/pdf", home.root() / "agent/relative");
    stdfs::create_directory_symlink(home.root() / "missing", home.root() / "agent/dangling");

    const auto agent = home.root() / "agent";
    struct Case {
        stdfs::path link;
        stdfs::path expected;
        bool points;
    };
    // Doubled and trailing separators make no difference, although path's own == would tell "pdf/"
    // from "pdf". Letter case does count. The relative target is placed under the link's folder
    // with its ".." kept, so it equals agent/"../lib/pdf" and not lib/"pdf".
    const Case cases[] = {
        {agent / "absolute", lib / "pdf", true},
        {agent / "absolute", lib.string() + "//pdf/", true},
        {agent / "absolute", home.root() / "LIB/pdf", false},
        {agent / "absolute", lib / "pdf/sub", false},
        {agent / "relative", agent / "../lib/pdf", true},
        {agent / "relative", lib / "pdf", false},  // the target is compared, not resolved
        {agent / "dangling", home.root() / "missing", true},
        {lib / "pdf", lib / "pdf", false},  // a folder is no link
        {agent / "none", lib / "pdf", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(link_points_to(c.link, c.expected), c.points) << c.link << " -> " << c.expected;
}

// Unlike the exact comparison of link_points_to, this test follows the link on disk and asks
// whether the real end point lies below the root's .spaces folder.
TEST(LinkTests, LinkTargetInSpacesResolvesTheTarget) {
    testsupport::TempHome home;
    const auto root = home.root() / "skills";
    stdfs::create_directories(root / ".spaces/w1/pdf");
    stdfs::create_directories(root / "pdf");
    // Shares its leading characters with ".spaces", so a comparison of plain text prefixes would
    // wrongly take it for a space; whole path components have to match.
    stdfs::create_directories(root / ".spaces-old/pdf");
    const auto agent = home.root() / "agent";
    stdfs::create_directories(agent);
    stdfs::create_directory_symlink(root / ".spaces/w1/pdf", agent / "space");
    stdfs::create_directory_symlink("../skills/.spaces/w1/pdf", agent / "relative-space");
    stdfs::create_directory_symlink(root / "pdf", agent / "flat");
    stdfs::create_directory_symlink(root / ".spaces-old/pdf", agent / "lookalike");
    // The text of this target lies inside .spaces, but there is nothing to resolve, so the answer
    // is false.
    stdfs::create_directory_symlink(root / ".spaces/w1/gone", agent / "dangling");
    // The stored target is agent/"space", outside the library. Following the second link is what
    // leads into .spaces/w1/pdf.
    stdfs::create_directory_symlink(agent / "space", agent / "chained");

    const std::pair<std::string, bool> cases[] = {
        {"space", true},     {"relative-space", true}, {"flat", false}, {"lookalike", false},
        {"dangling", false}, {"chained", true},        {"none", false},
    };
    for (const auto& [name, inside] : cases) EXPECT_EQ(link_target_in_spaces(root, agent / name), inside) << name;
}

// A relative path is accepted when each of its segments is a plain name, so a joined path cannot
// climb out of the library or name another drive. The segment check, the join and the space path
// builder each report a refusal in their own words.
TEST(SpacePathsTest, SegmentsAreCheckedBeforeJoining) {
    EXPECT_EQ(join_library_rel_path("/lib", ".spaces/w1/pdf").value(), std::filesystem::path("/lib/.spaces/w1/pdf"));
    // Three dots are an ordinary name; "." and ".." are the special ones.
    EXPECT_EQ(join_library_rel_path("/lib", "...").value(), std::filesystem::path("/lib/..."));
    EXPECT_EQ(join_library_rel_path("/lib", "").error(), "rel_path 为空");
    // "a/", "/a" and "a//b" each contain an empty segment. Backslash and colon are refused on
    // every platform because Windows reads them as a separator and a drive mark. The message
    // quotes the whole path, not the offending segment.
    for (std::string_view bad : {"a/", "/a", "a//b", "a/../b", "a\\b", "c:d", "."})
        EXPECT_EQ(join_library_rel_path("/lib", bad).error(), "非法 rel_path: " + std::string(bad));

    // A slug may begin with a dot, but a workspace id may not, as the next line shows with ".w".
    EXPECT_EQ(space_entity_rel_path("w1", ".hidden").value(), ".spaces/w1/.hidden");
    EXPECT_EQ(space_entity_rel_path(".w", "pdf").error(), "非法 workspace_id: .w");
    EXPECT_EQ(space_entity_rel_path("", "pdf").error(), "非法 workspace_id: ");
    EXPECT_EQ(space_entity_rel_path("w1", ".").error(), "非法 slug: .");
    // One segment each: a separator inside would nest folders.
    EXPECT_EQ(space_entity_rel_path("w1/x", "pdf").error(), "非法 workspace_id: w1/x");
    EXPECT_EQ(space_entity_rel_path("w1", "a/b").error(), "非法 slug: a/b");
    EXPECT_EQ(validate_path_segment("a/b").error(), "非法路径段: a/b");
}

}  // namespace
