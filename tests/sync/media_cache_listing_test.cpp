// The pruning candidates of the media cache folder.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "backend/sync/media_cache_listing.hpp"
#include "tests/sync/tree.hpp"

namespace {

using namespace manifesttest;
using orvane_lib::sync::list_media_cache_files;
using orvane_lib::sync::MediaCacheFile;

// Checks which entries of a cache folder the listing returns and with which times. The fixture's
// list() runs the listing over a directory iterator and sorts by path, because directory order is
// unspecified; expected vectors therefore have to be written in path order.
class MediaCacheListing : public Tree {
protected:
    std::vector<MediaCacheFile> list(const fs::path& folder) {
        auto files = list_media_cache_files(fs::directory_iterator(folder));
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        return files;
    }
};

TEST_F(MediaCacheListing, EmptyFolder) { EXPECT_TRUE(list(dir("empty")).empty()); }

TEST_F(MediaCacheListing, RegularFilesAndLinksToThemWithTheirOwnTimes) {
    const auto cache = dir("media-cache");
    write_file(cache / "a1b2", "x");
    write_file(cache / "a1b2.tmp", "unfinished");
    write_file(cache / "a1b2.TMP", "listed");
    write_file(cache / "sub" / "inner", "not listed");
    symlink_to(cache / "a1b2", cache / "link");
    symlink_to(cache / "gone", cache / "dangling");
    symlink_to(cache / "sub", cache / "dir-link");
    set_mtime(cache / "a1b2", {1'000'000'000, 0});
    set_mtime(cache / "a1b2.TMP", {0, 500});
    struct timespec link_time[2] = {{1'234'567'890, 100}, {1'234'567'890, 100}};
    // The flag stamps the link itself. Without it the call would follow the link and change the
    // time of a1b2.
    ASSERT_EQ(::utimensat(AT_FDCWD, (cache / "link").c_str(), link_time, AT_SYMLINK_NOFOLLOW), 0);

    // Ticks of 100 ns since 1601-01-01.
    const std::int64_t epoch = 116'444'736'000'000'000;
    // Left out are the .tmp file, the sub folder with its content, the dangling link and the link
    // to a folder. One second is 10,000,000 ticks, so 500 ns adds 5 ticks and 100 ns adds 1.
    const std::vector<MediaCacheFile> expected{
        {epoch + 1'000'000'000LL * 10'000'000, cache / "a1b2"},
        {epoch + 5, cache / "a1b2.TMP"},
        {epoch + 1'234'567'890LL * 10'000'000 + 1, cache / "link"},
    };
    EXPECT_EQ(list(cache), expected);
}

}  // namespace
