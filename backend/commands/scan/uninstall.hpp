// Deleting skill folders that a scan found, fenced: only paths of the latest scan, only entries
// that lie strictly below an agent's skill folder, a custom root or a project's .agents/skills,
// all moved aside first (and moved back together when one cannot be), then deleted, then the
// folders they leave empty removed up to those roots.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/platform/fs.hpp"

namespace orvane_lib::commands::scan {

// Where deletion may reach.
struct UninstallFence {
    std::vector<std::string> roots;                     // the call's custom roots, then agents' skill folders
    std::optional<std::filesystem::path> library_root;  // an .agents/skills folder that is no project's
    std::optional<std::filesystem::path> home;          // never deleted, nor anything holding it
};

// The entries deleted are named by `requested` (texts compared exactly with `last_scan_paths`);
// the answer is `requested` itself. Nothing is touched unless every path passes validation, and
// a staging failure puts back what was staged before it. Deletion failures leave the hidden
// ".orvane-uninstall-" entry behind with a warning and never fail the call.
std::expected<std::vector<std::string>, std::string> uninstall_scanned_skill_dirs(
    const std::vector<std::string>& requested, const std::vector<std::string>& last_scan_paths,
    const UninstallFence& fence, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::commands::scan
