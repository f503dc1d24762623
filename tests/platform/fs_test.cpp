// The Linux file-system layer: path comparison by components, renames that never replace,
// deletion that never follows links, copies that keep permission bits, and the error texts.
#include <fcntl.h>
#include <sys/stat.h>

#include "backend/platform/os_error.hpp"
#include "backend/platform/path_key.hpp"
#include "tests/platform/fs_fixture.hpp"

namespace folders_test {
namespace {

// Checks the file-system layer in two ways. The path tests work on text alone: comparison, hash
// key, prefix and parent have to agree on what a component is, without looking at the disk. The
// FsLayerTest cases build real files, folders and links, call one operation, and then read both
// the result and whatever a wrong implementation would have damaged. Failures are compared as
// error codes, so callers can tell an occupied name from a missing one.
TEST(PathComparison, ComparesComponentsExactly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/x/src", "/x/src/", true},
        {"/x/src", "/x//src//", true},
        {"/x/./src", "/x/src", true},
        {"./src", "src", false},  // a leading "." of a relative path counts
        {"src/.", "src", true},
        {"/x/Src", "/x/src", false},
        {"/x/a\\b", "/x/a/b", false},  // a backslash is part of a Linux file name
        {"/x/../src", "/src", false},  // ".." is not resolved
        {"/", "//", true},
        {"/a", "a", false},
        {"", ".", false},
        {"/a/b", "/a", false},
        {"a/b", "a//b/./", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pfs::same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
        // The key of a path for hash sets agrees with the comparison.
        EXPECT_EQ(pfs::path_key(c.a) == pfs::path_key(c.b), c.same) << c.a << " vs " << c.b;
    }
    // The result is itself in key form, so repeated and trailing slashes are gone. A lone relative
    // name and the root both give an empty key, so that value alone does not tell them apart.
    EXPECT_EQ(pfs::parent_key("/a//b/"), "/a");
    EXPECT_EQ(pfs::parent_key("/a"), "/");
    EXPECT_EQ(pfs::parent_key("a/b"), "a");
    EXPECT_EQ(pfs::parent_key("a"), "");
    EXPECT_EQ(pfs::parent_key("/"), "");
}

TEST(PathComparison, PrefixesAreWholeComponents) {
    EXPECT_TRUE(pfs::starts_with_components("/lib/skill/sub", "/lib/skill"));
    EXPECT_TRUE(pfs::starts_with_components("/lib/skill", "/lib/skill/"));
    // A plain text prefix test would accept this pair; "skills" and "skill" are different
    // components.
    EXPECT_FALSE(pfs::starts_with_components("/lib/skills", "/lib/skill"));
    EXPECT_FALSE(pfs::starts_with_components("/lib", "/lib/skill"));
    EXPECT_FALSE(pfs::starts_with_components("lib/skill", "/lib"));
}

TEST(PathComparison, ParentAndLastComponent) {
    EXPECT_EQ(pfs::parent_of("/"), std::nullopt);
    EXPECT_EQ(pfs::parent_of(""), std::nullopt);
    EXPECT_EQ(pfs::parent_of("/a"), stdfs::path("/"));
    EXPECT_EQ(pfs::parent_of("/a/b/"), stdfs::path("/a"));
    // An empty path means that the name has a parent it does not spell out, while nullopt means
    // that there is no parent at all. parent_key returns "" for both.
    EXPECT_EQ(pfs::parent_of("a"), stdfs::path(""));
    EXPECT_EQ(pfs::last_component("/a/b/"), "b");
    EXPECT_EQ(pfs::last_component("/"), std::nullopt);
    // ".." is not the name of an entry, so there is no last component to return.
    EXPECT_EQ(pfs::last_component("/a/.."), std::nullopt);
}

TEST(OsErrorText, HasTheSystemDescriptionAndNumber) {
    EXPECT_EQ(orvane_lib::platform::os_error_text(pfs::errno_code(ENOENT)), "No such file or directory (os error 2)");
    EXPECT_EQ(orvane_lib::platform::os_error_text(pfs::errno_code(EEXIST)), "File exists (os error 17)");
}

class FsLayerTest : public FsTest {};

TEST_F(FsLayerTest, RenameWithoutReplaceRefusesEveryOccupant) {
    write(at("src/f.txt"), "source");
    stdfs::create_directories(at("empty-dir"));  // a plain rename(2) would replace this one
    write(at("file"), "occupant");
    // The link's target does not exist, so a check that follows links would take this name for
    // free.
    link(at("nowhere"), at("dangling"));
    for (const char* occupant : {"empty-dir", "file", "dangling"}) {
        auto renamed = pfs::rename_noreplace(at("src"), at(occupant));
        ASSERT_FALSE(renamed) << occupant;
        EXPECT_EQ(renamed.error(), std::errc::file_exists) << occupant;
    }
    // A refused rename must leave the source and every occupant as they were.
    EXPECT_EQ(read(at("src/f.txt")), "source");
    EXPECT_EQ(read(at("file")), "occupant");
    EXPECT_TRUE(stdfs::is_empty(at("empty-dir")));
    // The same source moves to a free name, which shows that the refusals came from the occupants.
    ASSERT_TRUE(pfs::rename_noreplace(at("src"), at("moved")));
    EXPECT_EQ(read(at("moved/f.txt")), "source");
}

TEST_F(FsLayerTest, RemoveAllNeverFollowsLinks) {
    write(at("outside/keep.txt"), "keep");
    write(at("tree/a/b/file.txt"), "x");
    // The links inside the tree cover a folder, a file and a missing target. Descending into
    // dir-link would delete keep.txt outside the tree.
    link(at("outside"), at("tree/a/dir-link"));
    link(at("outside/keep.txt"), at("tree/file-link"));
    link(at("missing"), at("tree/a/b/dangling"));
    ASSERT_TRUE(pfs::remove_all_no_follow(at("tree")));
    EXPECT_FALSE(exists_no_follow(at("tree")));
    EXPECT_EQ(read(at("outside/keep.txt")), "keep");

    // A link given as the path itself is removed as the link.
    link(at("outside"), at("top-link"));
    ASSERT_TRUE(pfs::remove_all_no_follow(at("top-link")));
    EXPECT_FALSE(exists_no_follow(at("top-link")));
    EXPECT_EQ(read(at("outside/keep.txt")), "keep");

    // A path that is already absent is an error, not a success; callers that accept it have to
    // test for is_not_found.
    auto missing = pfs::remove_all_no_follow(at("gone"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(pfs::is_not_found(missing.error()));
}

TEST_F(FsLayerTest, CopyFileKeepsModeAndTimeAndRefusesALinkAsDestination) {
    write(at("run.sh"), "#!/bin/sh\necho hi\n", 0750);
    // The first entry is the access time, the second the modification time. The 500 nanoseconds
    // would be lost if the copy kept whole seconds or microseconds.
    const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 500}};
    // Set after the file is written, since writing updates the modification time.
    ASSERT_EQ(::utimensat(AT_FDCWD, at("run.sh").c_str(), times, 0), 0);
    ASSERT_TRUE(pfs::copy_file(at("run.sh"), at("copy.sh")));
    EXPECT_EQ(read(at("copy.sh")), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(mode_of(at("copy.sh")), 0750u);
    struct stat st {};
    ::stat(at("copy.sh").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);

    write(at("victim.txt"), "must stay");
    link(at("victim.txt"), at("dest-link"));
    auto through_link = pfs::copy_file(at("run.sh"), at("dest-link"));
    ASSERT_FALSE(through_link);
    // Opening the destination through the link would have put the script's text into this file.
    EXPECT_EQ(read(at("victim.txt")), "must stay");
}

TEST_F(FsLayerTest, CreateDirectoriesAcceptsFoldersAndLinksToFoldersOnly) {
    ASSERT_TRUE(pfs::create_directories(at("a/b/c")));
    // Creating folders that already exist succeeds, so the call can be repeated.
    ASSERT_TRUE(pfs::create_directories(at("a/b/c")));
    link(at("a"), at("a-link"));
    EXPECT_TRUE(pfs::create_directories(at("a-link")));
    write(at("file"), "x");
    auto onto_file = pfs::create_directories(at("file"));
    ASSERT_FALSE(onto_file);
    // The position of the file decides the error: as the last component it is an occupied name,
    // and as a parent it is not a directory.
    EXPECT_EQ(onto_file.error(), std::errc::file_exists);
    auto below_file = pfs::create_directories(at("file/sub"));
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error(), std::errc::not_a_directory);
}

TEST_F(FsLayerTest, ListingTellsLinksFromFolders) {
    write(at("d/file"), "x");
    stdfs::create_directories(at("d/sub"));
    // The link points to a folder, so a listing that followed it would report a Directory.
    link(at("d/sub"), at("d/link"));
    auto listing = pfs::list_dir(at("d"));
    ASSERT_TRUE(listing);
    // The map sorts by name, so the order in which the folder is read does not matter.
    std::map<std::string, pfs::EntryType> types;
    for (const auto& e : listing->entries) types[e.name] = e.type;
    EXPECT_EQ(types, (std::map<std::string, pfs::EntryType>{{"file", pfs::EntryType::File},
                                                            {"link", pfs::EntryType::Link},
                                                            {"sub", pfs::EntryType::Directory}}));
}

TEST_F(FsLayerTest, TheJunctionStepAlwaysFailsWithItsFixedText) {
    // The source folder exists, so the failure cannot come from a missing source.
    stdfs::create_directories(at("lib"));
    auto junction = pfs::real_fs_steps().create_junction(at("lib"), at("place"));
    ASSERT_FALSE(junction);
    EXPECT_EQ(junction.error(), "NTFS junctions are not available on Linux");
    // The failed step must leave nothing at the destination.
    EXPECT_FALSE(exists_no_follow(at("place")));
}

}  // namespace
}  // namespace folders_test
