// The name tests of the unique-name allocation, over library rows and what stands on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/name_taken.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::library {
namespace {

using db::testing::DbTest;

class NameTakenTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // canonical() needs an existing path, so it resolves dir() first and "library" is appended
        // afterwards, before that folder is created.
        root_ = std::filesystem::canonical(dir()) / "library";
        std::filesystem::create_directories(root_ / ".spaces" / "w1");
    }
    void insert(const records::LibrarySkillRecord& record) {
        auto done = db::insert_library_skill(db(), record);
        ASSERT_TRUE(done) << done.error().message;
    }
    void folder(const std::filesystem::path& p) { std::filesystem::create_directories(p); }
    // The target need not exist, which is how the tests make dangling links.
    void link(const std::filesystem::path& target, const std::filesystem::path& at) {
        std::filesystem::create_directory_symlink(target, at);
    }
    std::filesystem::path root_;
};

TEST_F(NameTakenTest, SpaceEntityNameLooksAtRowsAndAtTheSpaceFolder) {
    const auto space = root_ / ".spaces" / "w1";
    folder(space / "real");
    folder(dir() / "elsewhere");
    link(dir() / "elsewhere", space / "linked");
    link(dir() / "gone", space / "dangling");
    // No folder is made for this row, so the row alone can make "rowonly" taken.
    insert(skill("row", "rowonly", ".spaces/w1/rowonly"));

    const auto taken = space_entity_name_taken("w1", db(), root_);
    EXPECT_TRUE(taken("real"));
    EXPECT_TRUE(taken("linked"));
    // The disk check follows links: "linked" reaches a real folder and is taken, while "dangling"
    // reaches nothing and stays free.
    EXPECT_FALSE(taken("dangling"));
    EXPECT_FALSE(taken("free"));
    EXPECT_TRUE(taken("rowonly"));
    // Nothing on disk or in the rows bears these names. They are unusable as folder names and so
    // are reported as taken, which makes a search for a free name pass over them.
    EXPECT_TRUE(taken("a:b"));
    EXPECT_TRUE(taken(".."));
    // An unacceptable space id makes even "free" taken, though the same name was free in w1.
    EXPECT_TRUE(space_entity_name_taken(".hidden", db(), root_)("free"));
}

TEST_F(NameTakenTest, LibrarySlugIsTakenByAnyRowOrAnEntryInTheRoot) {
    folder(root_ / "folder");
    link(dir() / "gone", root_ / "dangling");
    // The row's folder lies in a space, not directly in the root, yet its slug is taken for the
    // whole library.
    insert(skill("row", "spaced", ".spaces/w1/spaced"));

    const auto taken = library_slug_taken(db(), root_);
    EXPECT_TRUE(taken("folder"));
    EXPECT_FALSE(taken("dangling"));
    EXPECT_TRUE(taken("spaced"));
    EXPECT_FALSE(taken("free"));
}

TEST_F(NameTakenTest, ExceptTargetFreesOnlyTheFolderBeingRegistered) {
    folder(root_ / "target");
    folder(root_ / "other");
    // Two links differ only in where they lead: alias resolves to the excepted target and is free,
    // other-link resolves to another folder and is taken.
    link(root_ / "target", root_ / "alias");
    link(root_ / "other", root_ / "other-link");
    insert(skill("row", "claimed", ".spaces/w1/claimed"));
    folder(root_ / "claimed");
    link(root_ / "target", root_ / "claimed-link");
    // On disk claimed-link leads to the target and would be free, but this row owns the slug. The
    // exception covers the folder and never a row.
    insert(skill("row2", "claimed-link", "elsewhere"));

    const auto taken = library_slug_taken_except_target(db(), root_, root_ / "target");
    EXPECT_FALSE(taken("target"));
    EXPECT_FALSE(taken("alias"));
    EXPECT_TRUE(taken("other"));
    EXPECT_TRUE(taken("other-link"));
    EXPECT_TRUE(taken("claimed-link"));
    EXPECT_FALSE(taken("free"));
}

TEST_F(NameTakenTest, AFailingSlugLookupLeavesTheDecisionToTheFolder) {
    insert(skill("broken", "broken", "broken-row"));
    write_unchecked("UPDATE library_skills SET icon = 'x', icon_source = 'auto_system' WHERE id = 'broken'");
    // Makes sure the lookup itself fails for this row; otherwise the checks below would be testing
    // a plain hit or miss.
    ASSERT_FALSE(db::find_library_skill_by_slug(db(), "broken"));

    // A failed lookup counts as no row found. With no folder "broken" the name is free, and once
    // the folder exists both tests call it taken.
    EXPECT_FALSE(library_slug_taken(db(), root_)("broken"));
    EXPECT_FALSE(library_slug_taken_except_target(db(), root_, root_ / "x")("broken"));
    folder(root_ / "broken");
    EXPECT_TRUE(library_slug_taken(db(), root_)("broken"));
    EXPECT_TRUE(library_slug_taken_except_target(db(), root_, root_ / "x")("broken"));
}

}  // namespace
}  // namespace orvane_lib::library
