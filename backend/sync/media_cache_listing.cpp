#include "backend/sync/media_cache_listing.hpp"

#include <sys/stat.h>

namespace orvane_lib::sync {
namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

std::int64_t windows_ticks(const struct timespec& time) {
    return (static_cast<std::int64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10'000'000 + time.tv_nsec / 100;
}

}  // namespace

std::vector<MediaCacheFile> list_media_cache_files(std::filesystem::directory_iterator listing) {
    std::vector<MediaCacheFile> files;
    std::error_code ec;
    for (auto it = std::filesystem::begin(listing); it != std::filesystem::end(listing); it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        struct stat followed;
        if (::stat(path.c_str(), &followed) != 0 || !S_ISREG(followed.st_mode)) continue;
        if (path.filename().native().ends_with(".tmp")) continue;
        struct stat own;
        if (::lstat(path.c_str(), &own) != 0) continue;
        files.push_back(MediaCacheFile{windows_ticks(own.st_mtim), path});
    }
    return files;
}

}  // namespace orvane_lib::sync
