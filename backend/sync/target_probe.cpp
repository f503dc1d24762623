/*
 * Decides what may happen to a deployment place in three separate stages. The probe classifies the
 * occupant, the guard checks that class against the caller's authority without touching the disk,
 * and the removal acts on the class it is handed. The removal knows nothing of authority, so the
 * guard has to be asked before it. Links get their own path throughout, so that the library copy
 * behind one is not mistaken for the occupant.
 */
#include "backend/sync/target_probe.hpp"

#include <fmt/format.h>

#include "backend/platform/os_error.hpp"
#include "backend/text/display_path.hpp"

namespace orvane_lib::sync {
namespace fs = platform::fs;

std::string_view occupancy_name(TargetOccupancy occupancy) {
    switch (occupancy) {
        case TargetOccupancy::Absent: return "Absent";
        case TargetOccupancy::LinkToSource: return "LinkToSource";
        case TargetOccupancy::ForeignLink: return "ForeignLink";
        case TargetOccupancy::RealDir: return "RealDir";
        case TargetOccupancy::RealFile: return "RealFile";
    }
    // Reached only by a value outside the enumerators; it is named as the most restricted class.
    return "RealFile";
}

std::expected<TargetOccupancy, std::string> probe_deploy_target(const std::filesystem::path& place,
                                                                const std::optional<std::filesystem::path>& expected) {
    auto type = fs::entry_type(place);
    if (!type) {
        // A missing place is an ordinary answer, not an error; other failures are reported, so an
        // unreadable occupant is not taken for a free place.
        if (fs::is_not_found(type.error())) return TargetOccupancy::Absent;
        return std::unexpected(
            fmt::format("无法读取目标 {}: {}", text::path_to_text_lossy(place), platform::os_error_text(type.error())));
    }
    switch (*type) {
        case fs::EntryType::Link:
            // With no expected folder every link is foreign, and replacing it then needs
            // authority.
            return expected && link_points_to_library_copy(place, *expected) ? TargetOccupancy::LinkToSource
                                                                             : TargetOccupancy::ForeignLink;
        case fs::EntryType::Directory: return TargetOccupancy::RealDir;
        // Whatever is neither a link nor a folder lands here and gets the strictest treatment.
        default: return TargetOccupancy::RealFile;
    }
}

bool link_points_to_library_copy(const std::filesystem::path& link, const std::filesystem::path& expected) {
    if (!fs::is_link(link)) return false;
    auto stored = fs::read_link(link);
    if (!stored) return false;
    std::filesystem::path target = *stored;
    // A relative target counts from the link's own folder, not the working directory: /p/skills/x
    // storing ../lib/x is compared as /p/skills/../lib/x. An absolute target skips this.
    if (target.is_relative()) target = fs::parent_of(link).value_or(std::filesystem::path()) / target;
    // The stored path is compared before anything is resolved, so a link can match even when its
    // target no longer exists.
    if (fs::same_path(target, expected)) return true;
    auto canonical_target = fs::canonicalize(target);
    auto canonical_expected = fs::canonicalize(expected);
    // Catches the same folder reached by another route, through ".." or a further link. If either
    // side cannot be resolved the link counts as foreign.
    return canonical_target && canonical_expected && *canonical_target == *canonical_expected;
}

std::expected<void, std::string> guard_target_replacement(TargetOccupancy occupancy, ReplaceAuthority authority) {
    using Kind = ReplaceAuthority::Kind;
    // A record only vouches for the kind of occupant its mode would have left: a Copy record
    // allows replacing a real folder but not a foreign link, and a Symlink record the reverse.
    const bool record_copy = authority.kind == Kind::Record && authority.record_mode == records::DeploymentMode::Copy;
    const bool record_link = authority.kind == Kind::Record &&
                             authority.record_mode == records::DeploymentMode::Symlink;
    switch (occupancy) {
        case TargetOccupancy::Absent:
        case TargetOccupancy::LinkToSource: return {};
        case TargetOccupancy::ForeignLink:
            if (record_link || authority.kind == Kind::Adoption || authority.kind == Kind::Confirmed) return {};
            return std::unexpected(std::string(foreign_link_refused_text));
        case TargetOccupancy::RealDir:
            if (record_copy || authority.kind == Kind::Adoption || authority.kind == Kind::Confirmed) return {};
            return std::unexpected(std::string(real_dir_refused_text));
        case TargetOccupancy::RealFile:
            // Neither a record nor an adoption covers a real file. Even when this passes,
            // remove_deploy_target still refuses to delete one.
            if (authority.kind == Kind::Confirmed) return {};
            return std::unexpected(std::string(real_file_refused_text));
    }
    return std::unexpected(std::string(real_file_refused_text));
}

std::expected<void, std::string> remove_deploy_target(const std::filesystem::path& place, TargetOccupancy occupancy,
                                                      const fs::FsSteps& steps) {
    const std::string shown = text::path_to_text_lossy(place);
    switch (occupancy) {
        case TargetOccupancy::Absent: return {};
        case TargetOccupancy::LinkToSource:
        case TargetOccupancy::ForeignLink: {
            // The type is read again because the place may have changed since the probe; a link
            // that has vanished meanwhile is reported as an error.
            auto type = fs::entry_type(place);
            if (!type)
                return std::unexpected(
                    fmt::format("无法读取链接 {}: {}", shown, platform::os_error_text(type.error())));
            // A link that leads to a folder is the directory link of a deployment; anything else
            // (a file link, or whatever replaced the link since the probe) goes through unlink,
            // which refuses a real folder.
            const bool directory_link = *type == fs::EntryType::Link && fs::is_directory_followed(place);
            if (auto removed = steps.remove_entry(place); !removed)
                return std::unexpected(
                    fmt::format(fmt::runtime(directory_link ? "无法移除目录链接 {}: {}" : "无法移除链接 {}: {}"), shown,
                                platform::os_error_text(removed.error())));
            return {};
        }
        case TargetOccupancy::RealDir:
            if (auto removed = steps.remove_all(place); !removed)
                return std::unexpected(
                    fmt::format("无法移除目录 {}: {}", shown, platform::os_error_text(removed.error())));
            return {};
        case TargetOccupancy::RealFile: return std::unexpected(fmt::format("拒绝移除真实文件 {}", shown));
    }
    return {};
}

}  // namespace orvane_lib::sync
