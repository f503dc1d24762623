/*
 * Keeps media bytes on disk in files named by their SHA-256 digest, so a reference both locates an
 * entry and proves its content. A write checks the bytes against the reference, fills a temporary
 * file, renames it into place and then prunes the folder. A read hashes the content again before
 * returning it. remove_interrupted_media_writes clears temporary files that never reached their
 * rename.
 */
#include "backend/cloud_session/media_cache.hpp"

#include <algorithm>

#include "backend/platform/os_error.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/media_cache_listing.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::cloud_session {
namespace {

namespace fs = platform::fs;

constexpr std::string_view kPrefix = "blob:";
constexpr std::size_t kDigits = 64;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string digest_of(std::span<const std::uint8_t> bytes) {
    return platform::sha256_hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

}  // namespace

std::expected<std::string, std::string> parse_media_reference(std::string_view reference) {
    // The length, 5 + 64 = 69, is tested first, so the iterator past the prefix stays inside the
    // text. Capitals pass here and are returned unchanged. An accepted name holds hex digits only,
    // so it brings no separators or dots into the path.
    const bool well_formed = reference.size() == kPrefix.size() + kDigits && reference.starts_with(kPrefix) &&
                             std::all_of(reference.begin() + kPrefix.size(), reference.end(), is_hex_digit);
    if (!well_formed) return std::unexpected("非法的云端素材引用: " + std::string(reference));
    return std::string(reference.substr(kPrefix.size()));
}

std::expected<void, std::string> write_media_cache_entry(const std::filesystem::path& app_data,
                                                         std::string_view reference,
                                                         std::span<const std::uint8_t> bytes,
                                                         const fs::FsSteps& steps) {
    if (bytes.empty()) return std::unexpected("素材缓存字节为空");
    TRY_ASSIGN(digits, parse_media_reference(reference));
    // Exact comparison: digits written in capitals never name a digest text, so they never land.
    if (digest_of(bytes) != digits) return std::unexpected("素材字节与引用哈希不一致，拒绝落盘");

    const auto folder = app_data / kMediaCacheFolder;
    if (auto made = steps.create_directories(folder); !made)
        return std::unexpected("无法创建素材缓存目录: " + platform::os_error_text(made.error()));
    // A name of this write's own, so two writes of one reference never fill the same file.
    const auto temp = folder / ("." + digits + "." + platform::new_uuid_text() + ".tmp");
    if (auto written = steps.write_file(temp, bytes, std::nullopt); !written)
        return std::unexpected("写入素材缓存失败: " + platform::os_error_text(written.error()));
    // The bytes get their final name only once they are fully written. If this step fails, the
    // temporary file stays behind for remove_interrupted_media_writes.
    if (auto moved = steps.rename_replace(temp, folder / digits); !moved)
        return std::unexpected("落盘素材缓存失败: " + platform::os_error_text(moved.error()));
    // Comes after the rename, so the new entry counts towards the limit. Pruning reports nothing,
    // and the write succeeds either way.
    prune_media_cache(folder);
    return {};
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_media_cache_entry(
    const std::filesystem::path& app_data, std::string_view reference) {
    TRY_ASSIGN(digits, parse_media_reference(reference));
    const auto entry = app_data / kMediaCacheFolder / digits;
    auto content = fs::read_file(entry);
    if (!content) {
        // A missing entry is an ordinary miss: success with an empty optional, unlike other read
        // failures.
        if (fs::is_not_found(content.error())) return std::optional<std::vector<std::uint8_t>>{};
        return std::unexpected("读取素材缓存失败: " + platform::os_error_text(content.error()));
    }
    // Content that does not match its name is deleted and reported as a miss, so the caller can
    // obtain the media again.
    if (platform::sha256_hex(*content) != digits) {
        (void)fs::remove_entry(entry);
        return std::optional<std::vector<std::uint8_t>>{};
    }
    return std::optional<std::vector<std::uint8_t>>(std::in_place, content->begin(), content->end());
}

void prune_media_cache(const std::filesystem::path& cache_folder) {
    std::error_code ec;
    const std::filesystem::directory_iterator listing(cache_folder, ec);
    if (ec) return;
    auto files = sync::list_media_cache_files(listing);
    if (files.size() <= kMediaCacheMaxFiles) return;
    // Oldest first by time of writing, not of last use; equal times keep their listing order.
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.last_write_time < b.last_write_time; });
    // The early return above keeps this unsigned subtraction from wrapping. With three files too
    // many, indexes 0 to 2 are removed.
    const auto excess = files.size() - kMediaCacheMaxFiles;
    for (std::size_t i = 0; i < excess; ++i) (void)fs::remove_entry(files[i].path);
}

// Goes by name and not by age, so no write may be under way: its temporary file would match and be
// deleted.
std::size_t remove_interrupted_media_writes(const std::filesystem::path& cache_folder) {
    auto listing = fs::list_dir(cache_folder);
    if (!listing) return 0;
    // "." + digits + "." + UUID + ".tmp", the name a write gives its bytes before the rename.
    constexpr std::size_t kUuidLength = 36;
    constexpr std::string_view kSuffix = ".tmp";
    std::size_t removed = 0;
    for (const auto& entry : listing->entries) {
        const auto& name = entry.name;
        // The length, 1 + 64 + 1 + 36 + 4 = 106, is tested before the characters are indexed.
        // Finished entries are 64 long and never match.
        const bool temporary = entry.type == fs::EntryType::File &&
                               name.size() == 1 + kDigits + 1 + kUuidLength + kSuffix.size() && name[0] == '.' &&
                               name[1 + kDigits] == '.' && name.ends_with(kSuffix) &&
                               std::all_of(name.begin() + 1, name.begin() + 1 + kDigits, is_hex_digit);
        if (temporary && fs::remove_entry(cache_folder / name)) ++removed;
    }
    return removed;
}

}  // namespace orvane_lib::cloud_session
