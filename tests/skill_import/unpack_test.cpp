// Unpacking hostile and ordinary packages: refused names, lying sizes, caps, links as copies, and
// the choice of the package root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "backend/skill_import/unpack.hpp"
#include "tests/skill_import/zip_fixture.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
namespace si = orvane_lib::skill_import;
using ziptest::file;
using ziptest::folder;
using ziptest::link;

// Reads in binary mode, so bytes arrive unchanged. A missing file gives an empty string, which the
// comparisons with real content then report.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every entry below `root`, relative, links flagged with " -> link".
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> out;
    // The directory iterator would throw on a missing folder; an empty set lets the caller's
    // comparison fail instead.
    if (!fs::exists(root)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.insert(fs::relative(it->path(), root).generic_string() + (it->is_symlink() ? " -> link" : ""));
    return out;
}

// The staging folder sits in a box of its own inside the temporary home. An entry climbing one
// level lands in the box and one climbing two levels lands in the home's root, so both can be
// noticed.
class Unpack : public ::testing::Test {
protected:
    fs::path outside() const { return home.root() / "box"; }
    fs::path staging() const { return outside() / "stage"; }
    std::expected<fs::path, std::string> unpack(const std::string& zip) {
        // Creates the box but not the staging folder, which is left to the unpacker.
        fs::create_directories(outside());
        return si::unpack_skill_package(ziptest::bytes_of(zip), staging());
    }
    // Only the staging folder may appear beside it.
    void expect_nothing_outside() {
        // Looks at the box's direct children. An empty box passes too, since a package may be
        // refused before staging exists.
        for (const auto& entry : fs::directory_iterator(outside())) EXPECT_EQ(entry.path(), staging());
    }
    testsupport::TempHome home;
};

TEST_F(Unpack, EntryNamesThatLeaveTheFolderRefuseThePackage) {
    // Covers climbing out, absolute paths and a drive letter, with backslashes treated like
    // slashes, and climbs hidden behind a harmless first folder.
    for (const std::string name : {"../x", "/x", "\\x", "C:x", "a/../../x", "a\\..\\..\\x"}) {
        // Clears what the previous name left, so each round is judged on its own files.
        fs::remove_all(outside());
        // The valid SKILL.md comes first, to show that one bad name refuses the package as a whole
        // and is not merely skipped.
        auto result = unpack(ziptest::make_zip({file("SKILL.md", "ok"), file(name, "evil")}));
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), si::kBadEntryPathText) << name;
        expect_nothing_outside();
        EXPECT_FALSE(fs::exists(home.root() / "x")) << name;
    }
    fs::remove_all(outside());
    // Dots are fine while the path stays inside: a/./b becomes a/b, a/../c becomes c, and the
    // backslash in d\e separates folders.
    auto accepted = unpack(ziptest::make_zip({file("a/./b", "1"), file("a/../c", "2"), file("d\\e", "3")}));
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(tree(staging()), (std::set<std::string>{"a", "a/b", "c", "d", "d/e"}));
}

TEST_F(Unpack, AnEntryInflatingPastItsDeclaredSizeIsRefusedBeforeTheExcessIsWritten) {
    // Ten MiB of zeros deflate to very little, and the headers are then changed to promise 1024
    // bytes.
    std::string zip = ziptest::make_zip({file("bomb.bin", std::string(10 << 20, '\0'))});
    ziptest::declare_size(zip, 1024);
    auto result = unpack(zip);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), si::kBadPackageText);
    // The partly written file remains after the refusal, which lets the test measure how far the
    // writing went.
    ASSERT_TRUE(fs::exists(staging() / "bomb.bin"));
    EXPECT_LE(fs::file_size(staging() / "bomb.bin"), 1024u);
}

TEST_F(Unpack, FileCountAndDeclaredSizeCaps) {
    std::vector<ziptest::Entry> entries{folder("d/")};
    for (int i = 0; i < 20'000; ++i) {
        entries.push_back(file("d/" + std::to_string(i), ""));
        entries.back().method = ZIP_CM_STORE;
    }
    // A folder after the 20,000th file is still accepted, so folders do not use up the file count.
    entries.push_back(folder("e/"));
    auto at_cap = unpack(ziptest::make_zip(entries));
    ASSERT_TRUE(at_cap) << at_cap.error();

    // This is file number 20,001, the first one past the cap.
    entries.push_back(file("one-more", ""));
    fs::remove_all(outside());
    auto over = unpack(ziptest::make_zip(entries));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), si::kTooManyFilesText);

    // The declared size decides before anything of the entry is written.
    std::string big = ziptest::make_zip({file("big", "small")});
    // 256 MiB is 268,435,456 bytes, so this declares one byte more. The real content is five
    // bytes, which leaves the header as the sole reason for refusal.
    ziptest::declare_size(big, 268'435'457);
    fs::remove_all(outside());
    auto too_large = unpack(big);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error(), si::kTooLargeText);
    EXPECT_FALSE(fs::exists(staging() / "big"));
}

// Folder entries write no bytes, so neither the file count nor the size cap bounds them. Every
// entry counts, also one naming a folder that is already there ("f1/../" is the top folder, which
// keeps this test from making 20,000 folders).
TEST_F(Unpack, FolderEntriesHaveACapOfTheirOwn) {
    std::vector<ziptest::Entry> entries{file("SKILL.md", "---\nname: x\n---\n")};
    // Each name steps into a folder and back out, so it resolves to the staging folder itself, yet
    // counts as one entry: 20,000 in all, exactly the cap.
    for (int i = 0; i < 20'000; ++i) entries.push_back(folder("f" + std::to_string(i) + "/../"));
    auto at_cap = unpack(ziptest::make_zip(entries));
    ASSERT_TRUE(at_cap) << at_cap.error();

    // The 20,001st folder entry is refused with the same text as too many files, and before its
    // folder is created.
    entries.push_back(folder("one-more/"));
    fs::remove_all(outside());
    auto over = unpack(ziptest::make_zip(entries));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), si::kTooManyFilesText);
    EXPECT_FALSE(fs::exists(staging() / "one-more"));
}

TEST_F(Unpack, OnlyStoredAndDeflatedPlainEntriesAreRead) {
    struct Case {
        std::string what;
        ziptest::Entry entry;
    };
    std::vector<Case> cases;
    // What libzip can write depends on how it was built, so a case is added when this build
    // supports it.
    if (zip_compression_method_supported(ZIP_CM_BZIP2, 1)) {
        auto bzip2 = file("a.txt", "hello");
        bzip2.method = ZIP_CM_BZIP2;
        cases.push_back({"bzip2", bzip2});
    }
    if (zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
        auto secret = file("a.txt", "hello");
        secret.encrypted = true;
        cases.push_back({"encrypted", secret});
    }
    // With no case at all the loop below would pass without having checked anything.
    ASSERT_FALSE(cases.empty()) << "libzip can write neither bzip2 nor encrypted entries";
    for (const auto& c : cases) {
        fs::remove_all(outside());
        auto result = unpack(ziptest::make_zip({c.entry}));
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), si::kBadPackageText) << c.what;
    }
    fs::remove_all(outside());
    auto not_zip = unpack("PK but not really a zip archive");
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error(), si::kBadPackageText);
    // Data that cannot be opened as a zip is refused before the staging folder is made.
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(Unpack, LinksBecomeCopiesOfFilesInsideThePackage) {
    // Targets are resolved from the link's own folder, so ../README.md in docs means the top file.
    // Links that are absolute, climb out, name a folder or lead nowhere are left out without
    // refusing the package. chain2 comes before chain1 on purpose of order: it can be copied after
    // chain1 has become a file.
    auto result = unpack(ziptest::make_zip({
        file("README.md", "top readme"),
        link("docs/README.md", "../README.md"),
        link("docs/passwd", "/etc/passwd"),
        link("docs/up", "../../x"),
        link("docs/dir", "../docs"),
        link("chain2", "chain1"),  // resolved once chain1 is a file
        link("chain1", "README.md"),
        link("dangling", "nothing-here"),
    }));
    ASSERT_TRUE(result) << result.error();
    // No name carries the " -> link" mark, so what remains are real files and folders.
    EXPECT_EQ(tree(staging()), (std::set<std::string>{"README.md", "docs", "docs/README.md", "chain1", "chain2"}));
    EXPECT_EQ(read(staging() / "docs/README.md"), "top readme");
    EXPECT_EQ(read(staging() / "chain2"), "top readme");
}

TEST_F(Unpack, PackageRoot) {
    struct Case {
        std::string what;
        std::vector<ziptest::Entry> entries;
        std::string root;  // relative to the staging folder
    };
    // A SKILL.md on top settles the root even beside a single folder. Otherwise a lone content
    // folder is taken, where __MACOSX, .git and loose files do not count against it; with two
    // candidates the staging folder stays the root.
    const Case cases[] = {
        {"SKILL.md on top", {file("SKILL.md", "x"), folder("only/")}, ""},
        {"one content folder",
         {file("repo-main/SKILL.md", "x"), folder("__MACOSX/"), folder(".git/"), file("loose.txt", "y")},
         "repo-main"},
        {"two folders", {file("a/SKILL.md", "x"), file("b/SKILL.md", "y")}, ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(outside());
        auto root = unpack(ziptest::make_zip(c.entries));
        ASSERT_TRUE(root) << c.what << ": " << root.error();
        // Joining an empty path would add a trailing separator and make the paths unequal, hence
        // the separate branch.
        EXPECT_EQ(*root, c.root.empty() ? staging() : staging() / c.root) << c.what;
    }
    fs::remove_all(outside());
    // The smallest valid zip is an end record alone: 4 signature bytes and 18 zero bytes, 22 in
    // all, with no entries. It is accepted and leaves an empty staging folder.
    const std::string empty_archive = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    auto root = unpack(empty_archive);
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(*root, staging());
    EXPECT_TRUE(fs::is_empty(staging()));
}

}  // namespace
