// Desktop actions and small synchronous commands of the application shell. Their work arrives
// with the app data folder, database and desktop host; until then each reads its inputs exactly
// as it will and says what is missing.
#include <cstdint>
#include <string>
#include <vector>

#include "backend/db/database_state.hpp"
#include "backend/lib/handlers.hpp"

namespace orvane_lib::commands {

using Bytes = std::vector<std::uint8_t>;
constexpr std::string_view kShell = "the desktop actions of the application shell";

CommandResult detect_skill_editors(CommandCall& call) { return std::unexpected(lib::not_available(call.name(), kShell)); }

CommandResult get_runtime_bundle_info(CommandCall& call) { return std::unexpected(lib::not_available(call.name(), kShell)); }

CommandResult launch_skill_editor(CommandCall& call) {
    ORVANE_TRY(editor_id, call.arg<std::string>("editorId"));
    ORVANE_TRY(path, call.arg<std::string>("path"));
    return std::unexpected(lib::not_available(call.name(), kShell));
}

CommandResult link_input_open(CommandCall& call) { return std::unexpected(lib::not_available(call.name(), kShell)); }

CommandResult main_window_ready(CommandCall& call) { return std::unexpected(lib::not_available(call.name(), kShell)); }

CommandResult open_local_path(CommandCall& call) {
    ORVANE_TRY(path, call.arg<std::string>("path"));
    return std::unexpected(lib::not_available(call.name(), kShell));
}

CommandResult read_staged_skill_icon(CommandCall& call) {
    ORVANE_TRY(reference, call.arg<std::string>("reference"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kShell));
}

CommandResult save_exported_file(CommandCall& call) {
    ORVANE_TRY(path, call.arg<std::string>("path"));
    ORVANE_TRY(bytes, call.arg<Bytes>("bytes"));
    return std::unexpected(lib::not_available(call.name(), kShell));
}

CommandResult save_staged_skill_cover(CommandCall& call) {
    ORVANE_TRY(bytes, call.arg<Bytes>("bytes"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kShell));
}

CommandResult save_staged_skill_icon(CommandCall& call) {
    ORVANE_TRY(bytes, call.arg<Bytes>("bytes"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kShell));
}

}  // namespace orvane_lib::commands
