/*
 * Holds the address check, the name check and the cache handling that the update steps build on.
 * An address passes the URL rule before it is requested, and a version text passes the name rule
 * before it is joined to the cache path. Nothing here keeps state in memory; the functions agree
 * through the folder layout, one folder per version below app-updates.
 */
#include "backend/app_services/update/update_source.hpp"

#include <algorithm>

#include "backend/context/app_context.hpp"
#include "backend/platform/environment.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/text/try.hpp"
#include "desktop/paths.hpp"
#include "desktop/utf8.hpp"

namespace orvane_lib::app_services {
namespace {

namespace fs = platform::fs;

bool is_plain_path_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
}

}  // namespace

std::expected<void, std::string> is_trusted_update_url(const platform::ParsedUrl& url, std::string_view document,
                                                       std::string_view label, const UpdateEndpoints& endpoints) {
    const auto& hosts = endpoints.trusted_hosts;
    // The "/" put before the document name makes it match a whole path segment:
    // "/stable/latest.json" passes, "/stable/old-latest.json" does not. The character test refuses
    // "%", so a percent-encoded path fails as well.
    const bool trusted = url.scheme == "https" && !url.host.empty() &&
                         std::find(hosts.begin(), hosts.end(), url.host) != hosts.end() && !url.has_user &&
                         !url.has_password && url.path.starts_with('/') &&
                         url.path.ends_with("/" + std::string(document)) &&
                         std::all_of(url.path.begin(), url.path.end(), is_plain_path_char);
    if (trusted) return {};
    return std::unexpected(std::string(label) + "必须是受信任更新源的 HTTPS " + std::string(document));
}

std::expected<void, std::string> validate_update_version_text(std::string_view version) {
    // The text becomes a single folder name, so "/" is outside the set and "." and ".." are
    // refused by name, while "1.2.0-rc.1+5" passes.
    const bool ok = !version.empty() && version != "." && version != ".." &&
                    std::all_of(version.begin(), version.end(), [](char c) {
                        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                               c == '-' || c == '.' || c == '_';
                    });
    if (ok) return {};
    return std::unexpected(std::string(kBadVersionText));
}

std::expected<std::filesystem::path, std::string> app_update_cache_dir() {
    std::filesystem::path base;
    // A relative or empty value counts as unset and falls back to ".cache" in the home directory.
    if (auto cache = platform::environment_value("XDG_CACHE_HOME"); cache && cache->starts_with('/')) {
        base = *cache;
    } else {
        auto home = desktop::paths::home_dir();
        if (!home) return std::unexpected("更新缓存目录不可用: " + home.error());
        base = *home / ".cache";
    }
    return base / std::string(context::kIdentifier) / "app-updates";
}

// `kept` must be a version folder directly inside the cache, because its parent decides which
// folders are candidates for deletion.
void prune_other_update_versions(const std::filesystem::path& kept) {
    auto parent = fs::parent_of(kept);
    if (!parent || parent->empty()) return;
    auto listing = fs::list_dir(*parent);
    if (!listing) return;
    const auto kept_name = kept.filename().string();
    for (const auto& entry : listing->entries) {
        if (entry.name == kept_name) continue;
        if (!validate_update_version_text(desktop::to_valid_utf8(entry.name))) continue;
        if (entry.type != fs::EntryType::Directory) continue;
        (void)fs::remove_all_no_follow(*parent / entry.name);
    }
}

std::expected<void, std::string> clear_app_update_cache_dir() {
    TRY_ASSIGN(dir, app_update_cache_dir());
    // A folder that does not exist counts as cleared, so a repeated call succeeds.
    if (auto removed = fs::remove_all_no_follow(dir); !removed && !fs::is_not_found(removed.error()))
        return std::unexpected("更新缓存清理失败: " + platform::os_error_text(removed.error()));
    return {};
}

}  // namespace orvane_lib::app_services
