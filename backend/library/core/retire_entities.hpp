// Keeping the library rows in step with the folders: an entity whose folder is gone, is no
// folder, or is a broken link loses the links its deployments left in agent folders (only links
// that still lead to it), then its deployment, attribution and library rows in one transaction.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"

namespace orvane_lib::library {

// Does nothing when the library root is no folder (an absent or unmounted library retires
// nothing). Fails only when the rows cannot be listed; a failure inside one entity is logged and
// leaves that entity for the next call.
std::expected<void, std::string> retire_unavailable_library_entities(
    db::Connection& connection, const std::filesystem::path& library_root,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
