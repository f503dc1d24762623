// Putting a library folder at a deployment place as a directory link: probe and guard the place,
// clear it, then try a directory symbolic link, then a junction, then (only where the caller
// allows it) a plain copy that records why.
//
// Linux has no NTFS junctions: the junction step always fails with
// `platform::fs::junction_unavailable_text` ("NTFS junctions are not available on Linux") and
// creates nothing, so when the symbolic link fails a deployment falls back to a copy with the
// reason "symlink_failed: <system text>; junction_failed: NTFS junctions are not available on
// Linux". Link creation goes through `platform::fs::FsSteps`, so tests can make the symbolic link
// fail and reach the fallback.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "backend/platform/fs.hpp"
#include "backend/records/enums.hpp"
#include "backend/sync/target_probe.hpp"

namespace orvane_lib::sync {

struct LinkDeployOutcome {
    std::filesystem::path target;
    records::DeploymentMode mode = records::DeploymentMode::Symlink;
    // Only with mode copy: "symlink_failed: {}; junction_failed: {}".
    std::optional<std::string> fallback_reason{};

    bool operator==(const LinkDeployOutcome&) const = default;
};

// Errors: those of probe_deploy_target, guard_target_replacement, remove_deploy_target,
// check_copy_paths and copy_dir_recursive unchanged; "无法创建目标目录 {}: {}" (copy fallback
// only); "无法创建链接部署（软链失败：{}；junction 失败：{}）" when both link kinds failed and no copy is
// allowed. The link stores `library_folder` exactly as passed.
std::expected<LinkDeployOutcome, std::string> deploy_skill_link(
    const std::filesystem::path& library_folder, const std::filesystem::path& target_parent,
    const std::filesystem::path& target_name, bool allow_copy_fallback, ReplaceAuthority authority,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

struct RelinkOutcome {
    std::filesystem::path target;
    records::DeploymentMode mode = records::DeploymentMode::Symlink;

    bool operator==(const RelinkOutcome&) const = default;
};

// deploy_skill_link with authority NoRecord, for a place the caller has emptied or staged aside;
// the fallback reason is dropped.
std::expected<RelinkOutcome, std::string> relink_skill_folder(
    const std::filesystem::path& library_folder, const std::filesystem::path& target_parent,
    const std::filesystem::path& target_name, bool allow_copy_fallback,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::sync
