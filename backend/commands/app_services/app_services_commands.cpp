/*
 * Connects the application service commands to the functions that do the work, adding little
 * beyond argument passing. The signed update commands first take a launcher and build identity
 * from shared state, then hand these on with the endpoint, and the download also forwards its
 * progress as app events. Failures return as error text in the reply. The two commands that
 * restart the app close their call before asking for the restart, so their callers get no ordinary
 * answer on success.
 */
#include "backend/commands/app_services/app_services_commands.hpp"

#include <string>

#include "backend/app_services/diagnostics/diagnostics_bundle.hpp"
#include "backend/app_services/diagnostics/diagnostics_log.hpp"
#include "backend/app_services/diagnostics/failure_notice.hpp"
#include "backend/app_services/update/update_endpoints.hpp"
#include "backend/app_services/update/update_install.hpp"
#include "backend/app_services/update/update_source.hpp"
#include "backend/app_services/update/updater.hpp"
#include "backend/context/app_context.hpp"
#include "backend/records/json/value.hpp"

namespace orvane_lib::commands::app_services {

namespace services = orvane_lib::app_services;

// The launcher of the update commands and what it says about how this copy was installed.
static std::expected<std::pair<std::shared_ptr<services::UpdateLauncher>, services::BuildIdentity>, std::string>
update_launcher(CommandCall& call) {
    TRY_ASSIGN(state, call.state<services::UpdateLauncherState>("launcher"));
    std::shared_ptr<services::UpdateLauncher> launcher;
    {
        // The lock covers only the copy of the shared pointer. That copy keeps the launcher alive
        // for the rest of the command even if the state is given another one meanwhile.
        std::lock_guard lock(state->mutex);
        launcher = state->launcher;
    }
    // Has to be built before the return moves `launcher` away, because packaging_kind is called
    // through that pointer.
    services::BuildIdentity build{std::string(context::kVersion), launcher->packaging_kind()};
    return std::make_pair(std::move(launcher), std::move(build));
}

Reply<std::optional<records::SignedAppUpdateInfo>> check_signed_app_update(CommandCall& call,
                                                                           const UpdateEndpointRequest& request) {
    TRY_ASSIGN(launcher, update_launcher(call));
    return services::check_signed_app_update(request.endpoint, launcher.second, services::current_update_endpoints());
}

Reply<void> clear_app_update_cache(CommandCall&) { return services::clear_app_update_cache_dir(); }

Reply<records::AppUpdateDownloadResult> download_signed_app_update(CommandCall& call,
                                                                   const SignedAppUpdateRequest& request) {
    TRY_ASSIGN(launcher, update_launcher(call));
    auto& app = call.app();
    // Each progress record is sent to the app as an event while the result itself travels in the
    // reply. The lambda holds `app` by reference, so it must not outlive it.
    auto progress = [&app](const records::AppUpdateDownloadProgress& event) {
        app.emit("app-update-download-progress", answer_json(event));
    };
    return services::download_signed_app_update(request.endpoint, request.expected_version, launcher.second,
                                                services::current_update_endpoints(), progress);
}

Reply<void> install_signed_app_update(CommandCall& call, const SignedAppUpdateRequest& request) {
    TRY_ASSIGN(launcher, update_launcher(call));
    // An error returns from here, before the call is closed, so the caller still receives the
    // reason and the app goes on running.
    TRY(services::install_signed_app_update(request.endpoint, request.expected_version, launcher.second,
                                            services::current_update_endpoints(), *launcher.first));
    // Closed only once the install has succeeded, and ahead of the restart; after this the
    // returned value is not meant as an answer.
    call.end_without_answer();
    call.app().restart();
    return {};
}

Reply<std::string> export_diagnostics(CommandCall&, const ExportDiagnosticsRequest& request) {
    return services::export_diagnostics_bundle(request.save_path);
}

Reply<records::json::Value> fetch_app_release(CommandCall&, const UpdateEndpointRequest& request) {
    return services::fetch_app_release(request.endpoint, services::current_update_endpoints());
}

Reply<void> notify_critical_failure(CommandCall& call, const NotifyCriticalFailureRequest& request) {
    // Title and message are redacted before they leave for the notification, each with its own
    // length limit.
    auto shown_title = services::redact_failure_text(request.title, services::kNoticeTitleLimit);
    auto shown_message = services::redact_failure_text(request.message, services::kNoticeMessageLimit);
    // Tested on the redacted texts, so input that is reduced to nothing is refused just like input
    // that was empty from the start.
    if (shown_title.empty() || shown_message.empty()) return std::unexpected(std::string("通知内容无效"));
    return call.app().runtime().show_notification(shown_title, shown_message);
}

Reply<void> open_diagnostics_console(CommandCall& call) {
    // Opens the tools of the window labelled "main"; a false result is reported as that window not
    // being found.
    if (!call.app().runtime().open_devtools("main")) return std::unexpected(std::string("main window not found"));
    return {};
}

// record_client_event and record_http_event differ only in their file.
Reply<void> record_client_event(CommandCall&, const RecordEventRequest& request) {
    return services::append_diagnostics_event(services::kClientEventsFile, request.event);
}

Reply<void> record_http_event(CommandCall&, const RecordEventRequest& request) {
    return services::append_diagnostics_event(services::kRequestEventsFile, request.event);
}

Reply<NoAnswer> restart_app(CommandCall& call) {
    // Same order as after an installed update: close the call first, then restart.
    call.end_without_answer();
    call.app().restart();
    return NoAnswer{};
}

}  // namespace orvane_lib::commands::app_services
