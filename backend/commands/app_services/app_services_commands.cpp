#include "backend/commands/app_services/app_services_commands.hpp"

#include <string>

#include "backend/records/json/value.hpp"

namespace orvane_lib::commands::app_services {

constexpr std::string_view kServices = "the application services";

CommandResult check_signed_app_update(CommandCall& call) {
    TRY_ASSIGN(endpoint, call.arg<std::string>("endpoint"));
    return std::unexpected(not_available(call.name(), kServices));
}

CommandResult clear_app_update_cache(CommandCall& call) {
    return std::unexpected(not_available(call.name(), kServices));
}

// download_signed_app_update and install_signed_app_update take the same inputs.
static CommandResult signed_update_step(CommandCall& call) {
    TRY_ASSIGN(endpoint, call.arg<std::string>("endpoint"));
    TRY_ASSIGN(expected_version, call.arg<std::string>("expectedVersion"));
    return std::unexpected(not_available(call.name(), kServices));
}

CommandResult download_signed_app_update(CommandCall& call) { return signed_update_step(call); }

CommandResult install_signed_app_update(CommandCall& call) { return signed_update_step(call); }

CommandResult export_diagnostics(CommandCall& call) {
    TRY_ASSIGN(save_path, call.arg<std::string>("savePath"));
    return std::unexpected(not_available(call.name(), kServices));
}

CommandResult fetch_app_release(CommandCall& call) {
    TRY_ASSIGN(endpoint, call.arg<std::string>("endpoint"));
    return std::unexpected(not_available(call.name(), kServices));
}

CommandResult notify_critical_failure(CommandCall& call) {
    TRY_ASSIGN(title, call.arg<std::string>("title"));
    TRY_ASSIGN(message, call.arg<std::string>("message"));
    return std::unexpected(not_available(call.name(), kServices));
}

CommandResult open_diagnostics_console(CommandCall& call) {
    return std::unexpected(not_available(call.name(), kServices));
}

// record_client_event and record_http_event take the same inputs.
static CommandResult record_event(CommandCall& call) {
    TRY_ASSIGN(event, call.arg<records::json::Value>("event"));
    return std::unexpected(not_available(call.name(), kServices));
}

CommandResult record_client_event(CommandCall& call) { return record_event(call); }

CommandResult record_http_event(CommandCall& call) { return record_event(call); }

CommandResult restart_app(CommandCall& call) {
    call.end_without_answer();
    call.app().restart();
    return answer_null();
}

}  // namespace orvane_lib::commands::app_services
