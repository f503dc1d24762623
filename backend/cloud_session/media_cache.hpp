// The local cache of cloud media (covers): one file per blob in `media-cache` of the app data
// folder, named by the SHA-256 digits of its bytes. Bytes are proved against their name on every
// write and every read, so a damaged or foreign file is never served; after each write the folder
// is cut back to the newest 256 files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/platform/fs.hpp"

namespace orvane_lib::cloud_session {

inline constexpr std::size_t kMediaCacheMaxFiles = 256;
inline constexpr std::string_view kMediaCacheFolder = "media-cache";

// The 64 hexadecimal digits of "blob:" + 64 digits (either case, kept as written), or
// "非法的云端素材引用: " and the reference as passed.
std::expected<std::string, std::string> parse_media_reference(std::string_view reference);

// Keeps `bytes` under the reference when they are what it names. Every change goes through
// `steps`, so a test can fail any of them.
std::expected<void, std::string> write_media_cache_entry(
    const std::filesystem::path& app_data, std::string_view reference, std::span<const std::uint8_t> bytes,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The cached bytes of the reference; none when there is no entry or the entry was damaged (it is
// then removed).
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_media_cache_entry(
    const std::filesystem::path& app_data, std::string_view reference);

// Removes the oldest counted files (by last-write time, equal times in listing order) until 256
// remain; temporary files and folders are never counted or removed. Never fails.
void prune_media_cache(const std::filesystem::path& cache_folder);

// Removes the temporary files that writes stopped before their rename left in the folder; only
// at start, when no write can be under way. Answers how many went.
std::size_t remove_interrupted_media_writes(const std::filesystem::path& cache_folder);

}  // namespace orvane_lib::cloud_session
