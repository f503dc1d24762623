// Registration of the library root's own skill folders: what the walk finds and passes over, the
// issues it reports, its depth and count limits, and that a second walk adds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/ingest/register_shared_root.hpp"
#include "tests/db/local_management/db_fixture.hpp"
#include "tests/support/compute_pool.hpp"

namespace orvane_lib::library {
namespace {

namespace stdfs = std::filesystem;
using Issues = std::vector<records::ScanIssue>;

void write(const stdfs::path& file, std::string_view text) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Every test fills root, runs walk and compares both results: the issues it returns and the rows
// it leaves in library_skills.
class SharedRoot : public db::testing::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        base = stdfs::canonical(dir());
        root = base / "lib";
        stdfs::create_directories(root);
    }
    Issues walk() { return register_shared_library_root(db(), root, testsupport::compute_pool()); }
    // Sorted by rel_path, so the lists compare equal whatever order the rows were inserted in.
    std::vector<std::string> registered() {
        std::vector<std::string> out;
        auto stmt = db().prepare("SELECT rel_path || ' ' || slug FROM library_skills ORDER BY rel_path");
        EXPECT_TRUE(stmt);
        while (stmt && *stmt->step()) out.push_back(*stmt->get<std::string>(0));
        return out;
    }

    stdfs::path base;
    stdfs::path root;
};

TEST_F(SharedRoot, RegistersSkillFoldersItFindsAndReportsWhatItCannot) {
    write(root / "a/SKILL.md", "---\nname: Alpha\ndescription: first\nversion: 1.0.0\n---\n");
    write(root / "a/sub/SKILL.md", "inside a skill folder: not searched");
    write(root / "group/b/SKILL.md", "b");
    write(root / "x/dup/SKILL.md", "x");
    write(root / "y/dup/SKILL.md", "y");
    // Neither this folder nor .spaces below appears among the rows or the issues: names starting
    // with a dot are passed over silently.
    write(root / ".hidden/SKILL.md", "h");
    write(root / ".spaces/ws1/s/SKILL.md", "s");
    // Written in capitals to show that the skipped name is matched regardless of case.
    write(root / "NODE_MODULES/SKILL.md", "n");
    write(root / "group/__pycache__/SKILL.md", "p");
    // Five components below root are still registered. The next folder has six and is left out
    // without an issue.
    write(root / "d1/d2/d3/d4/five/SKILL.md", "depth five");
    write(root / "e1/e2/e3/e4/e5/six/SKILL.md", "depth six");
    write(root / "odd:name/SKILL.md", "o");
    write(root / "notes.md", "a file");
    write(base / "outside/SKILL.md", "o");
    // Three links, one issue: the link into .spaces and the one inside group stay silent, while
    // link-out, directly below root and leading outside, is reported.
    stdfs::create_directory_symlink(root / ".spaces/ws1/s", root / "into-spaces");
    stdfs::create_directory_symlink(base / "outside", root / "link-out");
    stdfs::create_directory_symlink(base / "outside", root / "group/link-deep");
    auto known = skill("k1", "known", "known");
    // The row is there before the first walk, so this folder must come through without a second
    // row or an audit event.
    ASSERT_TRUE(db::insert_library_skill(db(), known));
    write(root / "known/SKILL.md", "k");

    // Vectors compare in order, so link-out has to be reported before odd:name.
    const Issues expected = {
        {root.string() + "/link-out", "shared_root_link_skipped", "共享库根内的链接不登记为库技能"},
        {root.string() + "/odd:name", "unreadable_skill", "共享库目录路径无法登记为库路径: 非法 rel_path: odd:name"},
    };
    EXPECT_EQ(walk(), expected);
    // Both dup folders keep the slug "dup"; the walk doesn't number repeated slugs, and rel_path
    // tells the rows apart.
    EXPECT_EQ(registered(), (std::vector<std::string>{"a a", "d1/d2/d3/d4/five five", "group/b b", "known known",
                                                      "x/dup dup", "y/dup dup"}));
    EXPECT_EQ(text("SELECT title || '|' || description || '|' || version || '|' || display_style FROM "
                   "library_skills WHERE rel_path = 'a'"),
              "Alpha|first|1.0.0|icon");
    // Without front matter the title falls back to the folder's own name, not to the whole
    // rel_path.
    EXPECT_EQ(text("SELECT title FROM library_skills WHERE rel_path = 'group/b'"), "b");
    const auto id = text("SELECT id FROM library_skills WHERE rel_path = 'a'").value_or("");
    const auto hash = text("SELECT content_hash FROM library_skills WHERE rel_path = 'a'").value_or("");
    EXPECT_EQ(text("SELECT metadata_json FROM local_audit_events WHERE resource_id = '" + id +
                   "' AND operation = 'library_register_shared'"),
              R"({"contentHash":")" + hash + R"(","path":")" + root.string() + R"(/a","relPath":"a","slug":"a"})");

    EXPECT_EQ(walk(), expected) << "the second walk meets the same issues";
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 6) << "and registers nothing";
    // Six rows but five events: "known" was inserted by the test, and the second walk added none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_audit_events"), 5);
}

TEST_F(SharedRoot, AFailedInsertIsAnIssueAndTheWalkGoesOn) {
    write(root / "a/SKILL.md", "a");
    write(root / "b/SKILL.md", "b");
    // The WHEN clause limits the refusal to "a", so "b" shows whether the walk continues after a
    // failed insert.
    exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON library_skills WHEN NEW.rel_path = 'a' "
        "BEGIN SELECT RAISE(ABORT, 'no room'); END;");
    EXPECT_EQ(walk(), (Issues{{root.string() + "/a", "unreadable_skill", "sqlite error: no room"}}));
    EXPECT_EQ(registered(), (std::vector<std::string>{"b b"}));
}

TEST_F(SharedRoot, RegistersAtMostFiveHundredFoldersACall) {
    exec("PRAGMA synchronous = OFF;");  // a thousand single-statement commits, none of which must survive a crash
    // Padding to three digits makes name order equal number order: s000 to s499 fill the 500
    // places and s500 is left over.
    for (int i = 0; i < 501; ++i) write(root / fmt::format("s{:03}", i) / "SKILL.md", std::to_string(i));
    // Reaching the limit is not reported as an issue.
    EXPECT_TRUE(walk().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 500);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills WHERE rel_path = 's500'"), 0) << "name order";
    EXPECT_TRUE(walk().empty());
    // The second call gets to s500, so folders registered earlier don't use up the 500 places of a
    // later call.
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 501);
}

TEST_F(SharedRoot, AMissingRootGivesNothing) {
    stdfs::remove_all(root);
    // A root that doesn't exist yields an empty list, not an issue.
    EXPECT_TRUE(walk().empty());
}

}  // namespace
}  // namespace orvane_lib::library
