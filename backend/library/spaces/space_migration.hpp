// Whole-library passes over the space copies: moving the flat entities an owner attributed to one
// space into that space (and dropping the links in the library root that lead into `.spaces`),
// and, at start, forgetting space copies whose folders vanished outside the application.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"

namespace orvane_lib::library {

struct SpaceMigrationOutcome {
    std::vector<std::string> degraded;  // one text per entity that could not be moved, in library order
    std::uint64_t moved = 0;
    std::uint64_t relinked = 0;
    std::uint64_t kept_flat = 0;
    std::uint64_t link_backs_removed = 0;

    bool operator==(const SpaceMigrationOutcome&) const = default;
};

// A root that cannot be canonicalised gives an outcome of zeros; only database errors fail.
std::expected<SpaceMigrationOutcome, std::string> migrate_flat_entities_to_spaces(
    db::Connection& connection, const std::filesystem::path& library_root, std::string_view owner_user_id,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

struct SpaceReconcileCounts {
    std::uint64_t removed_entities = 0;
    std::uint64_t removed_links = 0;

    bool operator==(const SpaceReconcileCounts&) const = default;
};

// For every space copy whose folder is missing, not a folder or a broken link: removes the
// deployment links that still lead to it, then its deployment rows, attributions and row in one
// transaction. An entity whose link cannot be removed is kept for the next start.
std::expected<SpaceReconcileCounts, std::string> reconcile_space_copies(
    db::Connection& connection, const std::filesystem::path& library_root,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
