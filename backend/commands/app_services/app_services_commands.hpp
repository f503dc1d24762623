// Application service commands: self-update, diagnostics, client event logs, failure
// notifications and restart.
#pragma once

#include <optional>
#include <string>

#include "backend/commands/command_call.hpp"
#include "backend/records/json/value.hpp"
#include "backend/records/services.hpp"

namespace orvane_lib::commands::app_services {

// An update endpoint to check or fetch the release from.
struct UpdateEndpointRequest {
    // Handed to the update services as received, together with the current update endpoints; the
    // commands do no checking of their own.
    std::string endpoint;
};

// The update to download or install, with the version it must carry.
struct SignedAppUpdateRequest {
    std::string endpoint;
    // Sent with both the download and the install request, so each step names the version it
    // expects instead of relying on what an earlier check reported.
    std::string expected_version;
};

struct ExportDiagnosticsRequest {
    // Passed unchanged to the bundle export; the command itself neither checks nor completes the
    // path.
    std::string save_path;
};

// Both texts must still hold something after redaction, or notify_critical_failure answers with an
// error and shows nothing.
struct NotifyCriticalFailureRequest {
    std::string title;
    std::string message;
};

// A client or request event for the diagnostics log.
struct RecordEventRequest {
    // Kept as a free JSON value, so events of differing shapes can be appended without a record
    // type for each.
    records::json::Value event;
};

// An empty optional is a successful reply, distinct from the error a failed check gives.
Reply<std::optional<records::SignedAppUpdateInfo>> check_signed_app_update(CommandCall&, const UpdateEndpointRequest&);
Reply<void> clear_app_update_cache(CommandCall&);
Reply<records::AppUpdateDownloadResult> download_signed_app_update(CommandCall&, const SignedAppUpdateRequest&);
// Answers the path the bundle was written to.
Reply<std::string> export_diagnostics(CommandCall&, const ExportDiagnosticsRequest&);
// The release document exactly as published.
Reply<records::json::Value> fetch_app_release(CommandCall&, const UpdateEndpointRequest&);
// Replies normally only on failure; on success the call is ended without an answer and the app
// restarts.
Reply<void> install_signed_app_update(CommandCall&, const SignedAppUpdateRequest&);
Reply<void> notify_critical_failure(CommandCall&, const NotifyCriticalFailureRequest&);
Reply<void> open_diagnostics_console(CommandCall&);
// Shares its request type with record_http_event; the choice of command decides which log file
// receives the event.
Reply<void> record_client_event(CommandCall&, const RecordEventRequest&);
Reply<void> record_http_event(CommandCall&, const RecordEventRequest&);
Reply<NoAnswer> restart_app(CommandCall&);

}  // namespace orvane_lib::commands::app_services

namespace orvane_lib::records::json {

// These specialisations tie JSON keys to struct members. They stand in the namespace of the
// RecordDef template, which is why the commands namespace is closed before them.
template <>
struct RecordDef<commands::app_services::UpdateEndpointRequest> {
    using R = commands::app_services::UpdateEndpointRequest;
    static constexpr std::string_view name = "UpdateEndpointRequest";
    static inline const auto fields = std::make_tuple(field("endpoint", &R::endpoint));
};

template <>
struct RecordDef<commands::app_services::SignedAppUpdateRequest> {
    using R = commands::app_services::SignedAppUpdateRequest;
    static constexpr std::string_view name = "SignedAppUpdateRequest";
    // The JSON key is camel case while the member is not: "expectedVersion" fills
    // expected_version. Renaming the member leaves the callers' JSON alone, but changing the
    // string does not.
    static inline const auto fields = std::make_tuple(field("endpoint", &R::endpoint),
                                                      field("expectedVersion", &R::expected_version));
};

template <>
struct RecordDef<commands::app_services::ExportDiagnosticsRequest> {
    using R = commands::app_services::ExportDiagnosticsRequest;
    static constexpr std::string_view name = "ExportDiagnosticsRequest";
    // The caller sends "savePath", which lands in save_path.
    static inline const auto fields = std::make_tuple(field("savePath", &R::save_path));
};

template <>
struct RecordDef<commands::app_services::NotifyCriticalFailureRequest> {
    using R = commands::app_services::NotifyCriticalFailureRequest;
    static constexpr std::string_view name = "NotifyCriticalFailureRequest";
    // Each key is paired with its member pointer. Both members are strings, so a swapped pair
    // would still compile and show the title as the message.
    static inline const auto fields = std::make_tuple(field("title", &R::title), field("message", &R::message));
};

template <>
struct RecordDef<commands::app_services::RecordEventRequest> {
    using R = commands::app_services::RecordEventRequest;
    static constexpr std::string_view name = "RecordEventRequest";
    // The payload sits under the key "event" instead of being the whole request body.
    static inline const auto fields = std::make_tuple(field("event", &R::event));
};

}  // namespace orvane_lib::records::json
