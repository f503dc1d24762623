// Deleting skill folders that a scan found, fenced: only paths of the latest scan, only a link or
// a folder holding SKILL.md, only entries strictly below a skill folder the application knows of
// itself (an agent's, a project's .agents/skills, one where a project scan finds skills), never
// anything of the library; all moved aside first (and moved back together when one cannot be),
// then deleted, then the folders they leave empty removed up to those roots.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/db/database_state.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/scan.hpp"

namespace orvane_lib::scan {

// Where deletion may reach. Both the page's scan state and its list of custom roots come from
// the caller, so neither may widen this: the roots are what the application found itself.
struct UninstallFence {
    std::vector<std::string> roots;                     // known skill folders
    std::optional<std::filesystem::path> library_root;  // nothing at or below it, nor holding it
    std::optional<std::filesystem::path> home;          // never deleted, nor anything holding it
};

// The skill folders deletion may reach below: the agents' skill folders, `.agents/skills` of each
// project (the scan sources and the project deployments' roots), and every folder in which a
// project scan of a source finds a skill, inside that source.
std::vector<std::string> known_skill_roots(const std::vector<records::AgentInstance>& agents,
                                           const std::vector<records::ScanSource>& sources,
                                           const std::vector<std::string>& project_roots);

// The entries deleted are named by `requested` (texts compared exactly with `last_scan_paths`);
// the answer is `requested` itself. Nothing is touched unless every path passes validation, and
// a staging failure puts back what was staged before it. Deletion failures leave the hidden
// ".orvane-uninstall-" entry behind with a warning and never fail the call.
std::expected<std::vector<std::string>, std::string> uninstall_scanned_skill_dirs(
    const std::vector<std::string>& requested, const std::vector<std::string>& last_scan_paths,
    const UninstallFence& fence, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// uninstall_skills: the fence is made of the agents detected now, the scan sources the watcher
// remembers, the project deployments' roots, the library root and the home folder, and the
// paths are checked against the last scan the database keeps. The database stays locked
// throughout; the version probe's time limit bounds how long detection holds it.
std::expected<std::vector<std::string>, std::string> uninstall_skills(
    db::DatabaseState& db, const std::vector<std::string>& requested, const std::vector<records::ScanSource>& sources,
    const std::optional<std::filesystem::path>& library_root);

}  // namespace orvane_lib::scan
