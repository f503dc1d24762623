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
        std::lock_guard lock(state->mutex);
        launcher = state->launcher;
    }
    services::BuildIdentity build{std::string(context::kVersion), launcher->packaging_kind()};
    return std::make_pair(std::move(launcher), std::move(build));
}

CommandResult check_signed_app_update(CommandCall& call) {
    TRY_ASSIGN(endpoint, call.arg<std::string>("endpoint"));
    TRY_ASSIGN(launcher, update_launcher(call));
    TRY_ASSIGN(info,
               services::check_signed_app_update(endpoint, launcher.second, services::current_update_endpoints()));
    if (!info) return answer_null();
    return answer_json(*info);
}

CommandResult clear_app_update_cache(CommandCall& call) {
    (void)call;
    TRY(services::clear_app_update_cache_dir());
    return answer_null();
}

CommandResult download_signed_app_update(CommandCall& call) {
    TRY_ASSIGN(endpoint, call.arg<std::string>("endpoint"));
    TRY_ASSIGN(expected_version, call.arg<std::string>("expectedVersion"));
    TRY_ASSIGN(launcher, update_launcher(call));
    auto& app = call.app();
    auto progress = [&app](const records::AppUpdateDownloadProgress& event) {
        app.emit("app-update-download-progress", answer_json(event));
    };
    TRY_ASSIGN(result, services::download_signed_app_update(endpoint, expected_version, launcher.second,
                                                            services::current_update_endpoints(), progress));
    return answer_json(result);
}

CommandResult install_signed_app_update(CommandCall& call) {
    TRY_ASSIGN(endpoint, call.arg<std::string>("endpoint"));
    TRY_ASSIGN(expected_version, call.arg<std::string>("expectedVersion"));
    TRY_ASSIGN(launcher, update_launcher(call));
    TRY(services::install_signed_app_update(endpoint, expected_version, launcher.second,
                                            services::current_update_endpoints(), *launcher.first));
    call.end_without_answer();
    call.app().restart();
    return answer_null();
}

CommandResult export_diagnostics(CommandCall& call) {
    TRY_ASSIGN(save_path, call.arg<std::string>("savePath"));
    TRY_ASSIGN(written, services::export_diagnostics_bundle(save_path));
    return answer_json(written);
}

CommandResult fetch_app_release(CommandCall& call) {
    TRY_ASSIGN(endpoint, call.arg<std::string>("endpoint"));
    TRY_ASSIGN(release, services::fetch_app_release(endpoint, services::current_update_endpoints()));
    return answer_json(release);
}

CommandResult notify_critical_failure(CommandCall& call) {
    TRY_ASSIGN(title, call.arg<std::string>("title"));
    TRY_ASSIGN(message, call.arg<std::string>("message"));
    auto shown_title = services::redact_failure_text(title, services::kNoticeTitleLimit);
    auto shown_message = services::redact_failure_text(message, services::kNoticeMessageLimit);
    if (shown_title.empty() || shown_message.empty()) return std::unexpected(std::string("通知内容无效"));
    TRY(call.app().runtime().show_notification(shown_title, shown_message));
    return answer_null();
}

CommandResult open_diagnostics_console(CommandCall& call) {
    if (!call.app().runtime().open_devtools("main")) return std::unexpected(std::string("main window not found"));
    return answer_null();
}

// record_client_event and record_http_event differ only in their file.
static CommandResult record_event(CommandCall& call, std::string_view file_name) {
    TRY_ASSIGN(event, call.arg<records::json::Value>("event"));
    TRY(services::append_diagnostics_event(file_name, event));
    return answer_null();
}

CommandResult record_client_event(CommandCall& call) { return record_event(call, services::kClientEventsFile); }

CommandResult record_http_event(CommandCall& call) { return record_event(call, services::kRequestEventsFile); }

CommandResult restart_app(CommandCall& call) {
    call.end_without_answer();
    call.app().restart();
    return answer_null();
}

}  // namespace orvane_lib::commands::app_services
