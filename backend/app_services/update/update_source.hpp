// What every update command shares: the trusted-address rule, the version-text rule (versions
// name cache folders), and the update cache with its pruning and clearing.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/app_services/update/update_endpoints.hpp"
#include "backend/platform/http_fetch.hpp"

namespace orvane_lib::app_services {

inline constexpr std::string_view kBadVersionText = "更新版本号包含非法字符";

// https, a trusted host, no user or password, and a plain path ending "/" + document name; else
// label + "必须是受信任更新源的 HTTPS " + document name.
std::expected<void, std::string> is_trusted_update_url(const platform::ParsedUrl& url, std::string_view document,
                                                       std::string_view label, const UpdateEndpoints& endpoints);

std::expected<void, std::string> validate_update_version_text(std::string_view version);

// $XDG_CACHE_HOME/com.orvane.desktop/app-updates (not created).
std::expected<std::filesystem::path, std::string> app_update_cache_dir();

// Deletes the sibling folders of `kept` whose names are version texts; plain files, links and
// other folders stay. Failures are ignored.
void prune_other_update_versions(const std::filesystem::path& kept);

std::expected<void, std::string> clear_app_update_cache_dir();

}  // namespace orvane_lib::app_services
