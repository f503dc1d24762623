// The self-update flow: reading the release document, checking the manifest for a newer signed
// release, downloading and verifying its package into the update cache, and installing it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "backend/app_services/update/minisign.hpp"
#include "backend/app_services/update/update_endpoints.hpp"
#include "backend/app_services/update/update_install.hpp"
#include "backend/app_services/update/update_manifest.hpp"
#include "backend/records/json/value.hpp"
#include "backend/records/services.hpp"

namespace orvane_lib::app_services {

inline constexpr std::string_view kUpdaterUserAgent = "quillmere-updater/0.7.4";

// What a check needs to know about this build.
struct BuildIdentity {
    std::string current_version;
    std::optional<std::string> package_kind;  // "appimage", "deb" or none
};

// Decides after each received chunk whether a progress event is due: at each new whole percent
// when the size is known, else once 256 KiB more have arrived since the last event.
class ProgressThrottle {
public:
    explicit ProgressThrottle(std::optional<std::uint64_t> total) : total_(total) {}
    std::optional<records::AppUpdateDownloadProgress> on_chunk(std::uint64_t length);

private:
    std::optional<std::uint64_t> total_;
    std::uint64_t downloaded_ = 0;
    std::uint64_t last_percent_ = 0;
    std::uint64_t last_emitted_ = 0;
};

// "Content-Length" as visible ASCII decimal (a leading "+" allowed) that fits 64 bits.
std::optional<std::uint64_t> announced_size(const std::optional<std::string>& header);

// The updater for one manifest address: the build's key and a trusted address.
struct Updater {
    std::string manifest_url;
    MinisignPublicKey key;
    std::optional<std::string> ca_file;
};
std::expected<Updater, std::string> build_app_updater(std::string_view manifest_url, const UpdateEndpoints& endpoints);

struct OfferedUpdate {
    UpdateManifest manifest;
    PlatformPackage package;
};

// None when the manifest offers nothing newer than this build. The error is the updater's text.
std::expected<std::optional<OfferedUpdate>, std::string> check_update(const Updater& updater,
                                                                      const BuildIdentity& build);

std::expected<std::optional<records::SignedAppUpdateInfo>, std::string> check_signed_app_update(
    std::string_view endpoint, const BuildIdentity& build, const UpdateEndpoints& endpoints);

using ProgressSink = std::function<void(const records::AppUpdateDownloadProgress&)>;

std::expected<records::AppUpdateDownloadResult, std::string> download_signed_app_update(
    std::string_view endpoint, std::string_view expected_version, const BuildIdentity& build,
    const UpdateEndpoints& endpoints, const ProgressSink& progress);

// Verifies the stored package again and installs it; on success the caller restarts.
std::expected<void, std::string> install_signed_app_update(std::string_view endpoint, std::string_view expected_version,
                                                           const BuildIdentity& build, const UpdateEndpoints& endpoints,
                                                           UpdateLauncher& launcher);

std::expected<records::json::Value, std::string> fetch_app_release(std::string_view endpoint,
                                                                   const UpdateEndpoints& endpoints);

}  // namespace orvane_lib::app_services
