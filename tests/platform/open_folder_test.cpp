// Folders held open by descriptor: listings through the shared buffer, and files read below a
// folder following only the links that stay below it, by either road.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/platform/open_folder.hpp"
#include "backend/platform/os_error.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = orvane_lib::platform;
using platform::BeneathFailure;
using platform::BeneathMethod;
using platform::fs::EntryType;

// Creates the parent folders as needed. The temporary stream closes at the end of its statement,
// so the bytes are in the file when this returns.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class OpenFolderTest : public ::testing::Test {
protected:
    // Resolved because the temporary folder may itself be reached through a link, which would
    // spoil the tests that depend on canonical paths.
    fs::path root() const { return fs::canonical(home.root()); }
    testsupport::TempHome home;
};

// What a read below `folder` gave: the bytes, or the kind of failure with its system text.
std::string outcome(const fs::path& folder, std::string_view relative, BeneathMethod method,
                    std::uint64_t max_size = 1024) {
    // Success and failure both become text, so a single table can hold either. The "bytes:" prefix
    // keeps a file's content from passing for a failure.
    auto bytes = platform::read_file_beneath(folder, relative, max_size, method);
    if (bytes) return "bytes:" + std::string(bytes->begin(), bytes->end());
    switch (bytes.error().failure) {
        // Open and Read carry a system error worth showing; the other kinds are decisions about
        // the path or the file and are named alone.
        case BeneathFailure::Open: return "open: " + platform::os_error_text(bytes.error().error);
        case BeneathFailure::LinkOrOutside: return "link or outside";
        case BeneathFailure::NotRegular: return "not regular";
        case BeneathFailure::TooLarge: return "too large";
        case BeneathFailure::Read: return "read: " + platform::os_error_text(bytes.error().error);
    }
    return "?";
}

// Both methods have to give the same answer for the same path, so the table is run once with each.
// The folder beside skill holds a file that no path below skill may reach.
TEST_F(OpenFolderTest, ReadsBelowTheFolderFollowingOnlyLinksThatStayInsideByBothRoads) {
    const auto skill = root() / "skill";
    write_file(skill / "a.md", "a");
    write_file(skill / "docs" / "deep" / "b.md", "b");
    // One byte over the default limit of 1024 in outcome().
    write_file(skill / "big.bin", std::string(1025, 'x'));
    write_file(root() / "outside" / "secret", "s");
    // A relative target counts from the folder that holds the link, which is why the link in
    // docs/deep needs two steps up to reach a.md.
    fs::create_symlink("a.md", skill / "relative-link");
    fs::create_symlink("docs", skill / "docs-rel");
    fs::create_symlink("../../a.md", skill / "docs" / "deep" / "up-to-a");
    fs::create_symlink("../deep/./b.md", skill / "docs" / "deep" / "round-trip");
    fs::create_symlink("relative-link", skill / "link-to-link");
    // The target would lie inside, so the link is followed and the answer is that nothing is
    // there. The absolute link to the same missing name is refused as a link instead.
    fs::create_symlink("missing", skill / "dangling-inside");
    // Two links that name each other never reach a file; the expected answer is the refusal, not a
    // hang.
    fs::create_symlink("loop-b", skill / "loop-a");
    fs::create_symlink("loop-a", skill / "loop-b");
    // Leaving the folder, even to come straight back, is refused; so is every absolute link.
    fs::create_symlink("../outside/secret", skill / "climbs-out");
    fs::create_symlink("../skill/a.md", skill / "out-and-back");
    fs::create_symlink("../../../outside", skill / "docs" / "deep" / "out-dir");
    fs::create_symlink(skill / "a.md", skill / "absolute-inside");
    fs::create_symlink(root() / "outside", skill / "absolute-out");
    fs::create_symlink(skill / "missing", skill / "dangling");
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait
    // forever; the read has to report it as not regular.
    ASSERT_EQ(::mkfifo((skill / "pipe").c_str(), 0600), 0);
    // A ".." inside a link's target is accepted while it stays below the folder, as round-trip
    // shows, but one in the requested path itself is refused. An empty path and "." name the
    // folder, hence not regular. The explicit length of 6 keeps the NUL and the x behind it in the
    // last name; without it the name would end at a.md.
    const std::map<std::string, std::string> cases{
        {"a.md", "bytes:a"},
        {"./docs//deep/./b.md", "bytes:b"},
        {"relative-link", "bytes:a"},
        {"docs-rel/deep/b.md", "bytes:b"},
        {"docs/deep/up-to-a", "bytes:a"},
        {"docs-rel/deep/round-trip", "bytes:b"},
        {"link-to-link", "bytes:a"},
        {"dangling-inside", "open: No such file or directory (os error 2)"},
        {"loop-a", "link or outside"},
        {"climbs-out", "link or outside"},
        {"out-and-back", "link or outside"},
        {"docs/deep/out-dir/secret", "link or outside"},
        {"absolute-inside", "link or outside"},
        {"absolute-out/secret", "link or outside"},
        {"dangling", "link or outside"},
        {"docs/deep/../deep/b.md", "link or outside"},
        {"docs", "not regular"},
        {"docs-rel", "not regular"},
        {"", "not regular"},
        {".", "not regular"},
        {"pipe", "not regular"},
        {"big.bin", "too large"},
        {"missing.md", "open: No such file or directory (os error 2)"},
        {"a.md/x", "open: Not a directory (os error 20)"},
        {"relative-link/x", "open: Not a directory (os error 20)"},
        {std::string("a.md\0x", 6), "open: file name contained an unexpected NUL byte"},
    };
    for (const auto method : {BeneathMethod::Best, BeneathMethod::StepByStep})
        for (const auto& [relative, expected] : cases)
            EXPECT_EQ(outcome(skill, relative, method), expected)
                << relative << (method == BeneathMethod::Best ? " (openat2)" : " (step by step)");
    // Here the folder itself is missing, which reads as an open failure and not as a refusal.
    EXPECT_EQ(outcome(skill / "nope", "a.md", BeneathMethod::Best), "open: No such file or directory (os error 2)");
}

TEST_F(OpenFolderTest, ListingsLongerThanTheBufferAreReadWholeInBatches) {
    const auto folder = root() / "many";
    fs::create_directories(folder / "sub");
    fs::create_symlink("sub", folder / "link");
    std::vector<std::string> expected{"link", "sub"};
    // Long names: some 3,000 entries fill the 32 KiB listing buffer several times over.
    for (int i = 0; i < 3000; ++i) {
        // The number makes each name unique; the forty letters in front make the entries large.
        expected.push_back(std::string(40, 'n') + std::to_string(i));
        write_file(folder / expected.back(), "");
    }
    auto opened = platform::OpenFolder::open(folder);
    ASSERT_TRUE(opened);
    std::vector<std::string> names;
    std::map<std::string, EntryType> types;
    std::map<std::string, EntryType> statuses;
    int batches = 0;
    for (;;) {
        auto more = opened->read_entries([&](const platform::ListedName& name, std::optional<EntryType> type) {
            // Copied at once, because the name lies in a buffer that the next batch fills again.
            names.emplace_back(name.text());
            // The type is optional, since not every file system reports it in a listing; the check
            // after the loop allows for its absence.
            if (type) types[std::string(name.text())] = *type;
            // The entry itself, a link not followed.
            if (name.text() == "sub" || name.text() == "link")
                statuses[std::string(name.text())] = opened->status_of(name)->type;
        });
        ASSERT_TRUE(more);
        // False marks the end of the listing, while an error would have stopped at the assertion
        // above.
        if (!*more) break;
        ++batches;
    }
    // On Linux an entry with a name of 41 to 44 characters takes 64 bytes, so 3,000 of them need
    // 192,000 bytes, nearly six buffers of 32 KiB.
    EXPECT_GT(batches, 3);
    // The system lists entries in no promised order, so both sides are sorted. Comparing them
    // whole also shows that "." and ".." are left out and that no name comes twice or gets lost
    // between batches.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(statuses, (std::map<std::string, EntryType>{{"link", EntryType::Link}, {"sub", EntryType::Directory}}));
    if (types.contains("sub")) {
        EXPECT_EQ(types["sub"], EntryType::Directory);
    }
    // A subfolder is opened without following a link to it.
    EXPECT_TRUE(opened->open_subfolder(std::string("sub")));
    // The link leads to a real folder, so this error shows that the link itself was looked at and
    // not its target.
    EXPECT_EQ(opened->open_subfolder(std::string("link")).error(), std::errc::not_a_directory);
}

// The two names have the same length but different letters, so an inner listing that overwrote the
// outer one's buffer would show up as a second row of i's.
TEST_F(OpenFolderTest, AListingStartedInsideAnotherKeepsTheOuterNamesIntact) {
    write_file(root() / "outer" / std::string(60, 'o'), "");
    write_file(root() / "inner" / std::string(60, 'i'), "");
    auto outer = platform::OpenFolder::open(root() / "outer");
    ASSERT_TRUE(outer);
    std::vector<std::string> seen;
    auto more = outer->read_entries([&](const platform::ListedName& name, std::optional<EntryType>) {
        auto inner = platform::OpenFolder::open(root() / "inner");
        ASSERT_TRUE(inner);
        (void)inner->read_entries([&](const platform::ListedName& inner_name, std::optional<EntryType>) {
            seen.emplace_back(inner_name.text());
        });
        // Read after the inner listing has finished, which is the moment when an overwritten name
        // would be seen.
        seen.emplace_back(name.text());
    });
    ASSERT_TRUE(more);
    EXPECT_EQ(seen, (std::vector<std::string>{std::string(60, 'i'), std::string(60, 'o')}));
}

// A listed file opened for reading: only a regular file itself, never through a link, never
// blocking on a pipe; its metadata comes from the open file.
TEST_F(OpenFolderTest, OpensAListedEntryOnlyWhenItIsARegularFileItself) {
    write_file(root() / "f" / "plain.md", "12345");
    fs::create_directories(root() / "f" / "sub");
    fs::create_symlink("plain.md", root() / "f" / "link.md");
    // The target is written on the next line. As it lies outside the folder, its content must not
    // turn up in the results.
    fs::create_symlink(root() / "outside", root() / "f" / "away.md");
    write_file(root() / "outside", "secret");
    ASSERT_EQ(::mkfifo((root() / "f" / "pipe").c_str(), 0600), 0);
    auto folder = platform::OpenFolder::open(root() / "f");
    ASSERT_TRUE(folder);
    std::map<std::string, std::string> seen;
    auto more = folder->read_entries([&](const platform::ListedName& name, std::optional<EntryType>) {
        auto opened = folder->open_file(name);
        // Creates the map entry before the outcome is known, so a refused name is recorded too and
        // a skipped one would be missed in the comparison.
        std::string& out = seen[std::string(name.text())];
        if (!opened) {
            out = platform::os_error_text(opened.error());
            // Leaves the callback for this entry; the listing goes on with the next.
            return;
        }
        char bytes[16];
        const auto n = ::read(opened->fd.get(), bytes, sizeof bytes);
        // The size comes from the status and the text from the descriptor, so "size 5: 12345"
        // shows that both belong to the same file. A failed read gives an empty text instead of a
        // negative length.
        out = "size " + std::to_string(opened->status.size) + ": " +
              std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0u);
        EXPECT_EQ(opened->status.type, EntryType::File);
    });
    ASSERT_TRUE(more);
    // A pipe and a folder are refused as an invalid argument, whereas a link fails with the error
    // for too many links, whether its target lies inside the folder or not.
    const auto refused = platform::os_error_text(std::make_error_code(std::errc::invalid_argument));
    const auto link = platform::os_error_text(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    EXPECT_EQ(seen, (std::map<std::string, std::string>{
                        {"plain.md", "size 5: 12345"},
                        {"link.md", link},
                        {"away.md", link},
                        {"pipe", refused},
                        {"sub", refused},
                    }));
}

// The folder is opened directly only when the path given is its canonical one; anything the
// kernel would have to resolve (a link, "." or "..", a doubled or trailing separator) is left to
// the general road.
TEST_F(OpenFolderTest, OpensAFolderDirectlyOnlyByItsCanonicalPath) {
    fs::create_directories(root() / "real" / "inner");
    // A second way to the same folder: via/inner exists and could be opened, so its refusal below
    // is due to the link in the path.
    fs::create_symlink(root() / "real", root() / "via");
    const std::string base = root().string();
    // Apart from the last, these spellings name a folder that exists or could be resolved to one;
    // the first alone is absolute, free of links and in its shortest form. A relative path is
    // turned down as well.
    const std::vector<std::pair<std::string, bool>> cases{
        {base + "/real/inner", true},
        {base + "/via/inner", false},
        {base + "/via", false},
        {base + "/real/./inner", false},
        {base + "/real/inner/../inner", false},
        {base + "//real/inner", false},
        {base + "/real/inner/", false},
        {"real/inner", false},
        {base + "/missing", false},
    };
    for (const auto& [path, direct] : cases) {
        auto opened = platform::OpenFolder::open_if_canonical(path);
        // Turning a path down shows as an empty result, for a missing folder just as for a
        // spelling that needs resolving.
        EXPECT_EQ(opened.has_value(), direct) << path;
        if (opened) {
            EXPECT_TRUE(opened->own_times()) << path;
        }
    }
}

}  // namespace
