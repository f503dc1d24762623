// Small records of the capture window and the application services: text recognition, global
// shortcut status, a pending feature start, the installation kind, the quick-import delivery
// payload and the signed self-update. All are written only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/records/json/codec.hpp"

namespace orvane_lib::records {

struct OcrResult {
    std::string language;  // tag of the recognizer that read the image
    std::vector<std::string> lines{};

    bool operator==(const OcrResult&) const = default;
};

struct ShortcutStatus {
    std::optional<std::string> shortcut{};
    std::optional<std::string> error{};  // last failure to register the shortcut

    bool operator==(const ShortcutStatus&) const = default;
};

struct FeatureUsageTrigger {
    std::string feature;  // "capture" or "link"
    std::string source;   // "tray" or "shortcut"
    std::uint64_t elapsed_ms = 0;

    bool operator==(const FeatureUsageTrigger&) const = default;
};

struct InstallationKind {
    bool legacy_bundle = false;
    std::optional<std::string> installer{};  // "msi" or "nsis"

    bool operator==(const InstallationKind&) const = default;
};

struct QuickImportRelayoutPayload {
    std::uint64_t seq = 0;  // echoed back by the window to acknowledge the delivery

    bool operator==(const QuickImportRelayoutPayload&) const = default;
};

struct AppUpdateDownloadProgress {
    std::uint64_t downloaded = 0;          // running total
    std::optional<std::uint64_t> total{};  // absent when the server sent no length

    bool operator==(const AppUpdateDownloadProgress&) const = default;
};

struct AppUpdateDownloadResult {
    std::string version;
    std::string file_path;
    std::uint64_t size = 0;

    bool operator==(const AppUpdateDownloadResult&) const = default;
};

// Not the update plugin's own description: only these four keys reach the front end.
struct SignedAppUpdateInfo {
    std::string current_version;
    std::string version;
    std::optional<std::string> date{};
    std::optional<std::string> body{};

    bool operator==(const SignedAppUpdateInfo&) const = default;
};

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

template <>
struct RecordDef<records::OcrResult> {
    using R = records::OcrResult;
    static constexpr std::string_view name = "OcrResult";
    static inline const auto fields = std::make_tuple(field("language", &R::language), field("lines", &R::lines));
};

template <>
struct RecordDef<records::ShortcutStatus> {
    using R = records::ShortcutStatus;
    static constexpr std::string_view name = "ShortcutStatus";
    static inline const auto fields = std::make_tuple(field("shortcut", &R::shortcut), field("error", &R::error));
};

// The front end reads this one key in snake_case.
template <>
struct RecordDef<records::FeatureUsageTrigger> {
    using R = records::FeatureUsageTrigger;
    static constexpr std::string_view name = "FeatureUsageTrigger";
    static inline const auto fields = std::make_tuple(field("feature", &R::feature), field("source", &R::source),
                                                      field("elapsed_ms", &R::elapsed_ms));
};

template <>
struct RecordDef<records::InstallationKind> {
    using R = records::InstallationKind;
    static constexpr std::string_view name = "InstallationKind";
    static inline const auto fields = std::make_tuple(field("legacyBundle", &R::legacy_bundle),
                                                      field("installer", &R::installer));
};

template <>
struct RecordDef<records::QuickImportRelayoutPayload> {
    using R = records::QuickImportRelayoutPayload;
    static constexpr std::string_view name = "QuickImportRelayoutPayload";
    static inline const auto fields = std::make_tuple(field("seq", &R::seq));
};

template <>
struct RecordDef<records::AppUpdateDownloadProgress> {
    using R = records::AppUpdateDownloadProgress;
    static constexpr std::string_view name = "AppUpdateDownloadProgress";
    static inline const auto fields = std::make_tuple(field("downloaded", &R::downloaded), field("total", &R::total));
};

template <>
struct RecordDef<records::AppUpdateDownloadResult> {
    using R = records::AppUpdateDownloadResult;
    static constexpr std::string_view name = "AppUpdateDownloadResult";
    static inline const auto fields = std::make_tuple(field("version", &R::version), field("filePath", &R::file_path),
                                                      field("size", &R::size));
};

template <>
struct RecordDef<records::SignedAppUpdateInfo> {
    using R = records::SignedAppUpdateInfo;
    static constexpr std::string_view name = "SignedAppUpdateInfo";
    static inline const auto fields = std::make_tuple(field("currentVersion", &R::current_version),
                                                      field("version", &R::version), field("date", &R::date),
                                                      field("body", &R::body));
};

}  // namespace orvane_lib::records::json
