/*
 * Turns a library folder and a parent and name pair into one deployed entry. Probing, the
 * authority check and the path check come before anything is removed, and a failure in one of them
 * returns at once with the place untouched. Relinking runs the same path with a fixed authority
 * and a narrower result.
 */
#include "backend/sync/links.hpp"

#include <fmt/format.h>

#include "backend/platform/os_error.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::sync {
namespace fs = platform::fs;
using std::filesystem::path;

std::expected<LinkDeployOutcome, std::string> deploy_skill_link(const path& library_folder, const path& target_parent,
                                                                const path& target_name, bool allow_copy_fallback,
                                                                ReplaceAuthority authority, const fs::FsSteps& steps) {
    const path target = target_parent / target_name;

    TRY_ASSIGN(occupancy, probe_deploy_target(target, library_folder));
    TRY(guard_target_replacement(occupancy, authority));
    // Checked even when a link may succeed, because the copy fallback is known to be needed only
    // after the old entry is gone.
    TRY(check_copy_paths(library_folder, target));
    // A link that already points at the source is removed and made again too, so a repeated
    // deployment takes the same path as a first one.
    if (occupancy == TargetOccupancy::LinkToSource || occupancy == TargetOccupancy::ForeignLink ||
        occupancy == TargetOccupancy::RealDir) {
        TRY(remove_deploy_target(target, occupancy, steps));
    }

    auto symlink = steps.create_dir_symlink(library_folder, target);
    if (symlink) return LinkDeployOutcome{target, records::DeploymentMode::Symlink, std::nullopt};
    auto junction = steps.create_junction(library_folder, target);
    // A junction is reported as Symlink mode as well, so callers cannot tell the two link kinds
    // apart.
    if (junction) return LinkDeployOutcome{target, records::DeploymentMode::Symlink, std::nullopt};

    if (!allow_copy_fallback)
        return std::unexpected(
            fmt::format("无法创建链接部署（软链失败：{}；junction 失败：{}）", symlink.error(), junction.error()));

    // Reached only after both link attempts failed, so both error values read below are present.
    if (auto made = steps.create_directories(target_parent); !made)
        return std::unexpected(fmt::format("无法创建目标目录 {}: {}", text::path_to_text_lossy(target_parent),
                                           platform::os_error_text(made.error())));
    TRY(copy_dir_recursive(library_folder, target, steps));
    return LinkDeployOutcome{target, records::DeploymentMode::Copy,
                             fmt::format("symlink_failed: {}; junction_failed: {}", symlink.error(), junction.error())};
}

std::expected<RelinkOutcome, std::string> relink_skill_folder(const path& library_folder, const path& target_parent,
                                                              const path& target_name, bool allow_copy_fallback,
                                                              const fs::FsSteps& steps) {
    // The outcome's fallback_reason has no place in RelinkOutcome, but the mode still shows that a
    // copy was made.
    TRY_ASSIGN(outcome, deploy_skill_link(library_folder, target_parent, target_name, allow_copy_fallback,
                                          ReplaceAuthority::no_record(), steps));
    return RelinkOutcome{outcome.target, outcome.mode};
}

}  // namespace orvane_lib::sync
