/*
 * Turns an opened directory listing into the files that may be pruned, testing each entry's type
 * and name before its own write time is read.
 */
#include "backend/sync/media_cache_listing.hpp"

#include "backend/platform/fs.hpp"

namespace orvane_lib::sync {
namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::int64_t windows_ticks(const platform::fs::FileTime& time) {
    // What is left below 100 ns is dropped: 1 second and 250 ns after 1970 gives 11644473601 *
    // 10000000 + 2.
    return (time.seconds + kSecondsFrom1601To1970) * 10'000'000 + time.nanoseconds / 100;
}

}  // namespace

std::vector<MediaCacheFile> list_media_cache_files(const std::filesystem::directory_iterator& listing) {
    std::vector<MediaCacheFile> files;
    std::error_code ec;
    // A failed step ends the walk, and the files gathered up to then are still returned.
    for (auto it = std::filesystem::begin(listing); it != std::filesystem::end(listing); it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        if (!platform::fs::is_file_followed(path)) continue;
        if (path.filename().native().ends_with(".tmp")) continue;
        auto own = platform::fs::status_of_entry(path);
        if (!own) continue;
        files.push_back(MediaCacheFile{windows_ticks(own->modified), path});
    }
    return files;
}

}  // namespace orvane_lib::sync
