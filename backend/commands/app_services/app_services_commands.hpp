// Application service commands: self-update, diagnostics, client event logs, failure
// notifications and restart.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::app_services {

CommandResult check_signed_app_update(CommandCall&);
CommandResult clear_app_update_cache(CommandCall&);
CommandResult download_signed_app_update(CommandCall&);
CommandResult export_diagnostics(CommandCall&);
CommandResult fetch_app_release(CommandCall&);
CommandResult install_signed_app_update(CommandCall&);
CommandResult notify_critical_failure(CommandCall&);
CommandResult open_diagnostics_console(CommandCall&);
CommandResult record_client_event(CommandCall&);
CommandResult record_http_event(CommandCall&);
CommandResult restart_app(CommandCall&);

}  // namespace orvane_lib::commands::app_services
