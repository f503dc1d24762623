/*
 * Walks the library rows, probes the folder each one names, and retires those whose folder is not
 * usable. Retiring works from the outside in: agent links are removed first and the rows last, so
 * the rows that name the links outlive a failed removal and the next call can start again from
 * them.
 */
#include "backend/library/core/retire_entities.hpp"

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

auto retire_log() { return desktop::log::target("orvane_lib::commands::library::base"); }

std::expected<void, std::string> retire_entity(db::Connection& c, const records::LibrarySkillRecord& record,
                                               const path& folder, const fs::FsSteps& steps) {
    TRY_ASSIGN(deployments, db::list_skill_deployments(c, record.id));

    for (const auto& deployment : deployments) {
        const path target = deployment.target_path;
        // A target already gone needs no unlinking, which also lets a retry pass over links
        // removed by an earlier, half-finished attempt. Another read error stops this entity
        // before its rows are touched.
        auto type = fs::entry_type(target);
        if (!type) {
            if (fs::is_not_found(type.error())) continue;
            return std::unexpected(fmt::format("无法读取待退场部署 {}: {}", deployment.target_path,
                                               platform::os_error_text(type.error())));
        }
        // Real folders and files, and links that lead elsewhere, belong to someone else now.
        if (*type != fs::EntryType::Link || !link_points_to(target, folder)) continue;
        if (auto removed = steps.remove_entry(target); !removed)
            return std::unexpected(fmt::format("无法摘除失效部署链接 {}: {}", deployment.target_path,
                                               platform::os_error_text(removed.error())));
    }

    // The rows go together in one transaction, opened after the link work, so no file system step
    // runs inside it. A failure from here on leaves the links removed, which the next attempt
    // tolerates.
    TRY_ASSIGN(transaction, db::Transaction::begin(c));
    for (const auto& deployment : deployments) TRY(db::delete_skill_deployment(c, deployment.id));
    TRY(db::delete_library_skill(c, record.id));
    TRY(transaction.commit());
    return {};
}

}  // namespace

std::expected<void, std::string> retire_unavailable_library_entities(db::Connection& connection,
                                                                     const path& library_root,
                                                                     const fs::FsSteps& steps) {
    if (!fs::is_directory_followed(library_root)) return {};
    TRY_ASSIGN(records, db::list_library_skill_records(connection));

    for (const auto& record : records) {
        auto folder = join_library_rel_path(library_root, record.rel_path);
        // A stored path that fails the segment checks gives no folder to probe, so its row stays.
        if (!folder) continue;
        if (probe_path_kind(*folder) == SkillFolderState::Usable) continue;
        if (auto retired = retire_entity(connection, record, *folder, steps); !retired) {
            retire_log()->warn("库实体退场失败，保留记录供下轮重试: {}", retired.error());
            continue;
        }
        retire_log()->info("库实体已不可用，退场库记录与部署行: {}", record.rel_path);
    }
    return {};
}

}  // namespace orvane_lib::library
