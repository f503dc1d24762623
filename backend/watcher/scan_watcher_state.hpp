// The active scan watcher (argument key `state` of configure_scan_watcher): none until the first
// configuration, then replaced by each one. It also keeps the project scan sources of the latest
// configuration or scan: the guarded uninstall deletes only inside folders the application knows.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/adapters/scanner.hpp"
#include "backend/records/scan.hpp"
#include "backend/watcher/scan_watcher.hpp"
#include "desktop/poisonable_mutex.hpp"

namespace orvane_lib::watcher {

struct ScanWatcherState {
    // Held only to swap the watcher.
    desktop::PoisonableMutex<std::unique_ptr<ScanWatcher>> active;
    desktop::PoisonableMutex<std::vector<records::ScanSource>> sources;
};

// Keeps `sources` as the latest project scan sources; a poisoned lock keeps the old ones.
void remember_scan_sources(ScanWatcherState& state, const std::vector<records::ScanSource>& sources);
// The latest project scan sources; none before the first configuration or scan.
std::vector<records::ScanSource> remembered_scan_sources(ScanWatcherState& state);

// Detects the agents, collects the roots, starts a new watcher and puts it in place of the old
// one (which stops). The count of roots registered, or the notification layer's error text, or the
// poisoned-lock text (the old watcher then stays).
std::expected<std::size_t, std::string> rebuild_scan_watchers(ScanWatcherState& state,
                                                              const std::vector<records::ScanSource>& sources,
                                                              const std::optional<std::filesystem::path>& library_root,
                                                              const adapters::SkillManifestBuilder& manifest,
                                                              ScanChangeEmitter emit);

}  // namespace orvane_lib::watcher
