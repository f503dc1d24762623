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
#include "backend/scan/agent_scan.hpp"
#include "backend/scan/uninstall.hpp"
#include "backend/watcher/scan_watcher_state.hpp"

namespace orvane_lib::commands::scan {

using Texts = std::vector<std::string>;

CommandResult canonicalize_scan_source_path(CommandCall& call) {
    TRY_ASSIGN(path, call.arg<std::string>("path"));
    TRY_ASSIGN(canonical, adapters::canonicalize_scan_dir(path));
    return answer_json(canonical);
}

CommandResult configure_scan_watcher(CommandCall& call) {
    TRY_ASSIGN(sources, call.arg<std::vector<records::ScanSource>>("sources"));
    TRY_ASSIGN(watchers, call.state<watcher::ScanWatcherState>("state"));
    watcher::remember_scan_sources(*watchers, sources);
    std::optional<std::filesystem::path> library_root;
    if (auto root = call.app().try_state<LibraryRoot>()) library_root = root->path;
    auto& app = call.app();
    // The application outlives every watcher: dropping the state joins the debouncer.
    auto emit = [&app](const std::string& path) { app.emit("scan-sources-changed", answer_json(path)); };
    TRY_ASSIGN(count, watcher::rebuild_scan_watchers(*watchers, sources, library_root,
                                                     adapters::manifest_builder(app.tasks().compute()), emit));
    return answer_json(count);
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
    if (auto watchers = call.app().try_state<watcher::ScanWatcherState>())
        watcher::remember_scan_sources(*watchers, sources.value_or(std::vector<records::ScanSource>{}));
    auto& pool = call.app().tasks().compute();
    TRY_ASSIGN(scan, orvane_lib::scan::scan_agents(*db, library_root->path,
                                                   sources.value_or(std::vector<records::ScanSource>{}), pool));
    return orvane_lib::scan::scan_result_json(scan, pool);
}

CommandResult uninstall_skills(CommandCall& call) {
    TRY_ASSIGN(paths, call.arg<Texts>("paths"));
    // Read for the argument's form only: a root the caller names counts just when it is one the
    // application knows itself, and those are all taken below anyway.
    TRY_ASSIGN(custom_roots, call.arg<Texts>("customRoots"));
    (void)custom_roots;
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    std::vector<records::ScanSource> sources;
    if (auto watchers = call.app().try_state<watcher::ScanWatcherState>())
        sources = watcher::remembered_scan_sources(*watchers);
    std::optional<std::filesystem::path> library_root;
    if (auto root = call.app().try_state<LibraryRoot>()) library_root = root->path;
    TRY_ASSIGN(removed, orvane_lib::scan::uninstall_skills(*db, paths, sources, library_root));
    return answer_json(removed);
}

}  // namespace orvane_lib::commands::scan
