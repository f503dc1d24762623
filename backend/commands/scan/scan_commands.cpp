/*
 * Commands for scanning agents, storing the scan state, watching the scanned folders and
 * uninstalling what was found. Their shared memory is the source list in ScanWatcherState:
 * configuring the watcher and scanning both write it, and uninstalling reads it back instead of
 * trusting the caller's roots. The scan state commands lock the database connection themselves,
 * while scanning and uninstalling pass the whole DatabaseState on and hold no lock here.
 */
#include "backend/commands/scan/scan_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "backend/adapters/scanner.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/scan_state.hpp"
#include "backend/records/scan.hpp"
#include "backend/scan/agent_scan.hpp"
#include "backend/scan/uninstall.hpp"
#include "backend/watcher/scan_watcher_state.hpp"

namespace orvane_lib::commands::scan {

Reply<std::string> canonicalize_scan_source_path(CommandCall&, const CanonicalizeScanSourcePathRequest& request) {
    return adapters::canonicalize_scan_dir(request.path);
}

Reply<std::size_t> configure_scan_watcher(CommandCall& call, const ConfigureScanWatcherRequest& request) {
    TRY_ASSIGN(watchers, call.state<watcher::ScanWatcherState>("state"));
    // Remembered before the rebuild, so this step has already run even when the rebuild below
    // fails.
    watcher::remember_scan_sources(*watchers, request.sources);
    std::optional<std::filesystem::path> library_root;
    // A missing library root is not an error here: the rebuild then gets nullopt. The watcher
    // state above is required, and its absence ends the command.
    if (auto root = call.app().try_state<LibraryRoot>()) library_root = root->path;
    auto& app = call.app();
    // The application outlives every watcher: dropping the state joins the debouncer.
    auto emit = [&app](const std::string& path) { app.emit("scan-sources-changed", answer_json(path)); };
    return watcher::rebuild_scan_watchers(*watchers, request.sources, library_root,
                                          adapters::manifest_builder(app.tasks().compute()), emit);
}

Reply<records::SkillScanState> get_skill_scan_state(CommandCall& call) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    auto state = db::load_skill_scan_state(*connection);
    if (!state) return std::unexpected(state.error().to_string());
    // The state is moved out because it is a local that is not used again, which saves copying its
    // collections.
    return std::move(*state);
}

// The record that get_skill_scan_state answers is itself the request, so a caller can send back
// what it read.
Reply<void> save_skill_scan_state(CommandCall& call, const records::SkillScanState& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    if (auto stored = db::store_skill_scan_state(*connection, request.first_seen, request.last_scan_paths); !stored)
        return std::unexpected(stored.error().to_string());
    return {};
}

Reply<records::ScanResult> scan_agents(CommandCall& call, const ScanAgentsRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    // Absent sources become an empty list, and that empty list is also what gets remembered below.
    const auto sources = request.sources.value_or(std::vector<records::ScanSource>{});
    // The watcher state is optional for a scan: without it nothing is remembered, but the scan
    // still runs.
    if (auto watchers = call.app().try_state<watcher::ScanWatcherState>())
        watcher::remember_scan_sources(*watchers, sources);
    return orvane_lib::scan::scan_agents(*db, library_root->path, sources, call.app().tasks().compute());
}

// `customRoots` is read for the argument's form only: a root the caller names counts just when it
// is one the application knows itself, and those are all taken below anyway.
Reply<std::vector<std::string>> uninstall_skills(CommandCall& call, const UninstallSkillsRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    std::vector<records::ScanSource> sources;
    // Without a watcher state the list stays empty and the uninstall still goes ahead, with no
    // remembered sources to go by.
    if (auto watchers = call.app().try_state<watcher::ScanWatcherState>())
        sources = watcher::remembered_scan_sources(*watchers);
    std::optional<std::filesystem::path> library_root;
    if (auto root = call.app().try_state<LibraryRoot>()) library_root = root->path;
    return orvane_lib::scan::uninstall_skills(*db, request.paths, sources, library_root);
}

}  // namespace orvane_lib::commands::scan
