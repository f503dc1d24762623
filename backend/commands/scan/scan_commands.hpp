// Agent detection and scanning commands: scans, scan state, the watcher and uninstalling.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/command_call.hpp"
#include "backend/records/scan.hpp"

namespace orvane_lib::commands::scan {

// The path is passed as text to canonicalize_scan_dir, whose answer or error is the command's own.
struct CanonicalizeScanSourcePathRequest {
    std::string path;
};

// The sources are required here, while a scan may leave them out. An empty list is still a valid
// request and is passed to the rebuild.
struct ConfigureScanWatcherRequest {
    std::vector<records::ScanSource> sources;
};

// Leaving `sources` out has the same effect as sending an empty list.
struct ScanAgentsRequest {
    std::optional<std::vector<records::ScanSource>> sources;
};

struct UninstallSkillsRequest {
    std::vector<std::string> paths;
    // uninstall_skills takes its sources from ScanWatcherState, so filling this member does not
    // widen what may be removed.
    std::vector<std::string> custom_roots;
};

Reply<std::string> canonicalize_scan_source_path(CommandCall&, const CanonicalizeScanSourcePathRequest&);
// Answers the number of folders now watched.
Reply<std::size_t> configure_scan_watcher(CommandCall&, const ConfigureScanWatcherRequest&);
// Takes no request struct, as there is one scan state for the whole database.
Reply<records::SkillScanState> get_skill_scan_state(CommandCall&);
// Uses the scan state record as its request, so no RecordDef for it stands below.
Reply<void> save_skill_scan_state(CommandCall&, const records::SkillScanState&);
// Also updates the remembered sources when a ScanWatcherState exists, so a later uninstall_skills
// depends on the latest scan or watcher set-up.
Reply<records::ScanResult> scan_agents(CommandCall&, const ScanAgentsRequest&);
// Answers the paths that were removed.
Reply<std::vector<std::string>> uninstall_skills(CommandCall&, const UninstallSkillsRequest&);

}  // namespace orvane_lib::commands::scan

namespace orvane_lib::records::json {

// Each specialisation must list the struct's members by hand; a one-member struct still needs a
// tuple, here of a single field.
template <>
struct RecordDef<commands::scan::CanonicalizeScanSourcePathRequest> {
    using R = commands::scan::CanonicalizeScanSourcePathRequest;
    static constexpr std::string_view name = "CanonicalizeScanSourcePathRequest";
    static inline const auto fields = std::make_tuple(field("path", &R::path));
};

template <>
struct RecordDef<commands::scan::ConfigureScanWatcherRequest> {
    using R = commands::scan::ConfigureScanWatcherRequest;
    static constexpr std::string_view name = "ConfigureScanWatcherRequest";
    static inline const auto fields = std::make_tuple(field("sources", &R::sources));
};

template <>
struct RecordDef<commands::scan::ScanAgentsRequest> {
    using R = commands::scan::ScanAgentsRequest;
    static constexpr std::string_view name = "ScanAgentsRequest";
    static inline const auto fields = std::make_tuple(field("sources", &R::sources));
};

template <>
struct RecordDef<commands::scan::UninstallSkillsRequest> {
    using R = commands::scan::UninstallSkillsRequest;
    static constexpr std::string_view name = "UninstallSkillsRequest";
    // `customRoots` is a plain vector, not an optional, so its type has no absent state as the
    // `sources` of ScanAgentsRequest does.
    static inline const auto fields = std::make_tuple(field("paths", &R::paths),
                                                      field("customRoots", &R::custom_roots));
};

}  // namespace orvane_lib::records::json
