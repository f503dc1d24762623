// Placing one library entity into a cloud workspace's space folder (.spaces/{workspace}/{slug}):
// a fork copies it there as a new, independent entity; a relocation moves it there and re-points
// its link deployments at the new folder. Each step commits on its own (no transaction, no
// journal row); a folder change is undone when the database step right after it fails.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/cloud_results.hpp"

namespace orvane_lib::library {

// A link to the new place is made under this name beside a linked deployment, then renamed over
// it, so a deployment is never left without its link.
inline constexpr std::string_view relocate_relink_prefix = ".orvane-relink-";

struct SpaceRelinkOutcome {
    std::vector<std::string> relinked;  // target paths of the re-created link deployments
    std::vector<std::string> warnings;  // one per deployment that was skipped

    bool operator==(const SpaceRelinkOutcome&) const = default;
};

// Puts a link to `folder` in place of the link `place` in one rename, so that a stop leaves either
// link there and never an empty place; a link built beside it that a stop leaves is removed at
// start. False, with nothing changed at the place, when that cannot be done.
bool replace_link_in_one_step(const std::filesystem::path& folder, const std::filesystem::path& place,
                              const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

std::expected<records::SpaceForkResult, std::string> fork_library_entity_into_space(
    db::Connection& connection, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view workspace_id, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

std::expected<records::SpaceRelocateResult, std::string> relocate_library_entity_into_space(
    db::Connection& connection, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view workspace_id, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Re-creates the entity's link deployments (copies are left alone) so that they lead to
// `new_folder`; fails only when the deployments cannot be listed.
std::expected<SpaceRelinkOutcome, std::string> relink_relocated_deployments(
    db::Connection& connection, std::string_view library_skill_id, const std::filesystem::path& new_folder,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The same for the entity's links that lead nowhere (a move that stopped before relinking them).
std::expected<SpaceRelinkOutcome, std::string> relink_dangling_deployments(
    db::Connection& connection, std::string_view library_skill_id, const std::filesystem::path& folder,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
