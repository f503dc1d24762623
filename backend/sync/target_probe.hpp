// What stands at a deployment place, whether the caller may replace it, and removing it. Every
// operation that writes into an agent's or a project's skill folder probes and guards first.
//
// On Linux a link is a symbolic link (lstat shows it); there are no junctions. A link is judged by
// what it stores, never by following it, and removing a link never touches what it points to.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/platform/fs.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::sync {

enum class TargetOccupancy { Absent, LinkToSource, ForeignLink, RealDir, RealFile };

// The variant name ("Absent", "LinkToSource", ...), as messages and log lines show it.
std::string_view occupancy_name(TargetOccupancy occupancy);

// What entitles the caller to replace an occupant. `Record` carries the owning deployment's mode.
struct ReplaceAuthority {
    enum class Kind { NoRecord, Record, Adoption, Confirmed };
    Kind kind = Kind::NoRecord;
    records::DeploymentMode record_mode = records::DeploymentMode::Copy;  // only for Record

    static ReplaceAuthority no_record() { return {Kind::NoRecord}; }
    static ReplaceAuthority record(records::DeploymentMode mode) { return {Kind::Record, mode}; }
    static ReplaceAuthority adoption() { return {Kind::Adoption}; }
    static ReplaceAuthority confirmed() { return {Kind::Confirmed}; }

    bool operator==(const ReplaceAuthority&) const = default;
};

inline constexpr std::string_view foreign_link_refused_text = "目标是外部链接，部署记录未授权替换";
inline constexpr std::string_view real_dir_refused_text = "目标是真实目录，无法证明属于本应用，拒绝覆盖";
inline constexpr std::string_view real_file_refused_text = "目标是真实文件，本应用从不部署裸文件，拒绝操作";

// Absent when nothing is there (or a parent is not a folder); a link is LinkToSource only when an
// expected folder is given and the link leads to it. Fails with "无法读取目标 {}: {}" when the
// place exists but cannot be examined.
std::expected<TargetOccupancy, std::string> probe_deploy_target(const std::filesystem::path& place,
                                                                const std::optional<std::filesystem::path>& expected);

// True when `link` is a link whose stored target (a relative one joined to the link's folder)
// equals `expected` component by component, or when both resolve to the same canonical folder.
bool link_points_to_library_copy(const std::filesystem::path& link, const std::filesystem::path& expected);

// A pure decision by the table of allowed (occupancy, authority) pairs; a refusal is one of the
// three fixed texts above.
std::expected<void, std::string> guard_target_replacement(TargetOccupancy occupancy, ReplaceAuthority authority);

// Clears a place by what the probe found: a link is unlinked (its target untouched), a real
// folder deleted with its content (links inside removed as links), a real file refused.
std::expected<void, std::string> remove_deploy_target(
    const std::filesystem::path& place, TargetOccupancy occupancy,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::sync
