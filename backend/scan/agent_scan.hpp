// The scan behind scan_agents: the detected agents' skill folders and the user's project folders
// are read without the database, then what was found is handed to the library under its lock.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/adapters/scanner.hpp"
#include "backend/db/connection.hpp"
#include "backend/db/database_state.hpp"
#include "backend/records/scan.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::scan {

// Detects every agent, scans its skill folders (their issues are dropped) and the project
// sources (their issues kept). Skills are sorted by name, tool type, then path; agents by
// instanceId. Reads only; never touches the database.
records::ScanResult run_agent_scan(const std::vector<records::ScanSource>& sources,
                                   const std::filesystem::path& library_root,
                                   const adapters::SkillManifestBuilder& manifest);

// With the connection locked: adopts outside links, registers links into the library and the
// shared root's own folders, records plain copies, then drops the library's own agent deployments
// from the skills. Issues of these steps are appended in that order. Fails only when the
// deployment query fails (the database's text); the adoptions made before stay done.
std::expected<void, std::string> take_scan_into_library(db::Connection& c, const std::filesystem::path& library_root,
                                                        records::ScanResult& scan, desktop::ThreadPool& pool);

// scan_agents: the scan runs without the database (the folder walks and version probes never
// hold the lock), then takes the lock to hand what it found to the library.
std::expected<records::ScanResult, std::string> scan_agents(db::DatabaseState& db,
                                                            const std::filesystem::path& library_root,
                                                            const std::vector<records::ScanSource>& sources,
                                                            desktop::ThreadPool& pool);

}  // namespace orvane_lib::scan
