// The start-up settlement of hidden backups that a removal left behind when the application
// stopped between moving a folder aside and deleting it: `.orvane-library-remove-<uuid>-<name>`
// in the library's `.orvane-backups`, and `.orvane-uninstall-<uuid>-<name>` in agents' skill
// folders. A backup whose record is gone is deleted, one whose record's place is empty goes back
// there, and any other is kept for the user.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/scan.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view kLibraryRemoveBackupPrefix = ".orvane-library-remove-";
inline constexpr std::string_view kUninstallBackupPrefix = ".orvane-uninstall-";

// The number of entries deleted or moved back. Only a database error stops it, with the
// database's text; file-system failures leave that entry for the next start.
//
// A library backup names only the last segment of the folder it came from, so its owner is the
// library row whose rel_path ends in that segment: none, and the backup is deleted; exactly one
// whose folder is missing, and it goes back there; anything else is kept rather than put in a
// place that is only a guess.
std::expected<std::size_t, std::string> clean_orphaned_library_backups(
    db::Connection& c, const std::filesystem::path& library_root, const std::vector<records::AgentInstance>& agents,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
