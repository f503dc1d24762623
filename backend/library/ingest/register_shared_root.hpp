// In-place registration of the library root's own skill folders: other tools share the root, so
// skill folders can appear in it without the application having put them there. Each one found
// without a library row gets a new row; nothing on disk changes and no deployment is written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/scan.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::size_t kSharedRootRegistrationLimit = 500;
// Folders are listed down to this depth below the root (the root being 0), so skill folders are
// found one level deeper.
inline constexpr std::size_t kSharedRootSearchDepth = 5;

// Walks the root breadth first in name order. A folder holding SKILL.md is a skill folder (its
// subfolders are not searched); hidden and dependency-cache folders are passed over and links are
// never followed. Never fails as a whole: what went wrong for one folder is an issue ("unreadable_directory"
// for the root, "shared_root_link_skipped" for a foreign link in the root, "unreadable_skill"), and the
// walk goes on. At most 500 new rows per call.
std::vector<records::ScanIssue> register_shared_library_root(db::Connection& c,
                                                             const std::filesystem::path& library_root,
                                                             desktop::ThreadPool& pool);

}  // namespace orvane_lib::library
