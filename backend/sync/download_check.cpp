/*
 * Checks a downloaded skill against its manifest in memory, and reads single files of a skill
 * folder from disk. Validation goes from counts and limits to duplicate paths, then through each
 * file's path, size and hash, and last to the manifest's own totals; the first mismatch ends it
 * with a message. Reading is independent of that and relies on an open confined to the folder.
 */
#include "backend/sync/download_check.hpp"

#include <cerrno>
#include <unordered_set>

#include <fmt/format.h>

#include "backend/platform/fs.hpp"
#include "backend/platform/open_folder.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::sync {
namespace {

using platform::os_error_text;

}  // namespace

bool is_safe_manifest_path(std::string_view path) {
    if (text::is_blank(path)) return false;
    if (path.front() == '/' || path.front() == '\\') return false;
    if (path.find('\\') != std::string_view::npos) return false;
    // The system reads a path only up to a NUL: "a\0b" and "a\0c" would both write "a".
    if (path.find('\0') != std::string_view::npos) return false;
    // Each part between slashes must be a real name. "a//b" and "a/" fail on an empty part and
    // "a/../b" on "..", even though it would stay inside, while "..." passes as an ordinary name.
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        const auto segment = path.substr(start,
                                         slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Refuses a drive prefix such as "C:x", which has no leading slash and so gets through the
    // tests above.
    if (path.size() >= 2 && path[1] == ':') return false;
    return true;
}

std::expected<void, std::string> validate_downloaded_skill(const records::SkillManifest& manifest,
                                                           std::span<const records::DownloadedSkillFile> files) {
    // Equal counts matter further down: with no duplicates on either side and every manifest path
    // found among the downloads, there can be no extra file left over.
    if (manifest.files.size() != files.size()) return std::unexpected("下载文件数量与 Manifest 不一致");
    if (files.size() > kMaxDownloadFiles || manifest.total_size > kMaxDownloadTotalSize)
        return std::unexpected("下载技能超过文件数量或总容量限制");

    std::unordered_set<std::string_view> manifest_paths;
    std::unordered_set<std::string_view> downloaded_paths;
    for (const auto& file : manifest.files) manifest_paths.insert(file.path);
    for (const auto& file : files) downloaded_paths.insert(file.path);
    // A set keeps one copy of each path, so a set smaller than its list means a repeat: a, b, a
    // gives 2 against 3.
    if (manifest_paths.size() < manifest.files.size() || downloaded_paths.size() < files.size())
        return std::unexpected("Manifest 或下载内容包含重复路径");

    std::uint64_t declared_total = 0;
    for (const auto& expected : manifest.files) {
        if (!is_safe_manifest_path(expected.path))
            return std::unexpected(fmt::format("Manifest 包含不安全路径: {}", expected.path));
        if (expected.size > kMaxDownloadFileSize)
            return std::unexpected(fmt::format("下载文件超过容量限制: {}", expected.path));
        const records::DownloadedSkillFile* downloaded = nullptr;
        for (const auto& file : files)
            if (file.path == expected.path) {
                downloaded = &file;
                break;
            }
        if (!downloaded) return std::unexpected(fmt::format("下载内容缺少文件: {}", expected.path));
        // Compared before hashing, so content of the wrong length is refused without the cost of a
        // digest.
        if (downloaded->content.size() != expected.size)
            return std::unexpected(fmt::format("文件大小校验失败: {}", expected.path));
        const std::string_view bytes(reinterpret_cast<const char*>(downloaded->content.data()),
                                     downloaded->content.size());
        if (platform::sha256_hex(bytes) != expected.blob_hash)
            return std::unexpected(fmt::format("文件校验和失败: {}", expected.path));
        declared_total += expected.size;
    }
    // Each size has been matched to its content by now, so this sum is also the number of bytes
    // received.
    if (declared_total != manifest.total_size) return std::unexpected("Manifest 总大小校验失败");
    // The per-file hashes tie the bytes to the manifest's entries; this one ties the list of
    // entries to the hash the manifest states for it.
    if (compute_manifest_content_hash(manifest.files) != manifest.content_hash)
        return std::unexpected("Manifest 内容哈希校验失败");
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_skill_file_content(
    const std::filesystem::path& canonical_folder, std::string_view relative_path) {
    const std::filesystem::path relative(relative_path);
    if (relative.is_absolute()) return std::unexpected("技能文件路径不安全");
    // Whole components are compared, so "a..b" is allowed and "a/../b" is refused.
    for (const auto& component : relative)
        if (component == "..") return std::unexpected("技能文件路径不安全");

    // Links that stay inside the folder are followed (a skill may share a file between two names);
    // one that leaves it, or an entry swapped for such a link after a check, is refused in the open
    // itself rather than followed out of the folder.
    auto bytes = platform::read_file_beneath(canonical_folder, relative_path, kMaxReadSkillFileSize);
    if (bytes) return std::move(*bytes);
    switch (bytes.error().failure) {
        case platform::BeneathFailure::LinkOrOutside:
        case platform::BeneathFailure::NotRegular: return std::unexpected("技能文件位于技能目录之外或不是普通文件");
        case platform::BeneathFailure::TooLarge: return std::unexpected("技能文件过大，无法读取");
        case platform::BeneathFailure::Read:
            // File names may hold bytes that aren't valid UTF-8, so the path is converted before
            // it goes into the message.
            return std::unexpected(
                fmt::format("无法读取技能文件 {}: {}",
                            text::to_valid_utf8((canonical_folder / relative).lexically_normal().native()),
                            os_error_text(bytes.error().error)));
        // Leaves the switch for the shared message below, which names the relative path and not
        // the full one.
        case platform::BeneathFailure::Open: break;
    }
    return std::unexpected(
        fmt::format("无法读取技能文件 {}: {}", text::to_valid_utf8(relative_path), os_error_text(bytes.error().error)));
}

}  // namespace orvane_lib::sync
