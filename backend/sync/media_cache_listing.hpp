// The candidates for pruning the cloud media cache folder: its regular files with their
// last-write times, leaving out the temporary files a writer is still filling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvane_lib::sync {

struct MediaCacheFile {
    // Last-write time in 100-nanosecond ticks since 1601-01-01 UTC (only the order of these
    // values matters to the pruning); for a link, the link's own time.
    std::int64_t last_write_time = 0;
    std::filesystem::path path;  // the listed folder joined with the entry's name

    bool operator==(const MediaCacheFile&) const = default;
};

// Every entry of the opened listing, in listing order, that is a regular file (links followed)
// and whose name does not end in ".tmp". Unreadable entries are skipped; it never fails.
std::vector<MediaCacheFile> list_media_cache_files(const std::filesystem::directory_iterator& listing);

}  // namespace orvane_lib::sync
