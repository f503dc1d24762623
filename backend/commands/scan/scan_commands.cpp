#include "backend/commands/scan/scan_commands.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/adapters/scanner.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/scan_state.hpp"
#include "backend/records/scan.hpp"
#include "backend/watcher/scan_watcher_state.hpp"

namespace orvane_lib::commands::scan {

using Texts = std::vector<std::string>;
constexpr std::string_view kScanning = "agent detection and scanning";

CommandResult canonicalize_scan_source_path(CommandCall& call) {
    TRY_ASSIGN(path, call.arg<std::string>("path"));
    TRY_ASSIGN(canonical, adapters::canonicalize_scan_dir(path));
    return answer_json(canonical);
}

CommandResult configure_scan_watcher(CommandCall& call) {
    TRY_ASSIGN(sources, call.arg<std::vector<records::ScanSource>>("sources"));
    TRY_ASSIGN(watchers, call.state<watcher::ScanWatcherState>("state"));
    return std::unexpected(not_available(call.name(), kScanning));
}

CommandResult get_skill_scan_state(CommandCall& call) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    auto state = db::load_skill_scan_state(*connection);
    if (!state) return std::unexpected(state.error().to_string());
    return answer_json(*state);
}

CommandResult save_skill_scan_state(CommandCall& call) {
    TRY_ASSIGN(first_seen, (call.arg<std::map<std::string, std::int64_t>>("firstSeen")));
    TRY_ASSIGN(last_scan_paths, call.arg<Texts>("lastScanPaths"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    if (auto stored = db::store_skill_scan_state(*connection, first_seen, last_scan_paths); !stored)
        return std::unexpected(stored.error().to_string());
    return answer_null();
}

CommandResult scan_agents(CommandCall& call) {
    TRY_ASSIGN(sources, call.arg<std::optional<std::vector<records::ScanSource>>>("sources"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kScanning));
}

CommandResult uninstall_skills(CommandCall& call) {
    TRY_ASSIGN(paths, call.arg<Texts>("paths"));
    TRY_ASSIGN(custom_roots, call.arg<Texts>("customRoots"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(not_available(call.name(), kScanning));
}

}  // namespace orvane_lib::commands::scan
