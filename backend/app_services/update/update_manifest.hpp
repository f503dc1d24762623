// The update manifest ("latest.json"): the offered version, notes, publication time and the signed
// package of each platform.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "backend/app_services/update/semver.hpp"

namespace orvane_lib::app_services {

struct PlatformPackage {
    std::string url;
    std::string signature;  // base64 of the minisign signature file
};

struct UpdateManifest {
    std::string version;
    Semver semver;
    std::optional<std::string> notes{};
    std::optional<std::string> pub_date{};  // "2026-12-01 10:00:00.0 +00:00:00"
    std::map<std::string, PlatformPackage> platforms{};
    std::optional<PlatformPackage> any_platform{};  // the top-level url and signature form
};

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body);

// The package for this build: "linux-x86_64-<kind>" when the build knows its packaging kind, then
// "linux-x86_64"; or the manifest's one package for every platform.
std::expected<PlatformPackage, std::string> select_platform_package(const UpdateManifest& manifest,
                                                                    const std::optional<std::string>& kind);

// An RFC 3339 time as date, time with fraction and offset separated by blanks.
std::expected<std::string, std::string> format_pub_date(std::string_view rfc3339);

}  // namespace orvane_lib::app_services
