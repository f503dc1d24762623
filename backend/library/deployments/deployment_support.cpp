/*
 * Supplies the lookups, path splitting and clean-up that deployment operations build on. A
 * replacement parks the old entry beside the target, builds the new one and then writes the row.
 * If that write fails, the built entry is removed and the parked one put back; if it succeeds, the
 * parked one is deleted. The two clean-ups are therefore alternatives, chosen by whether the row
 * was written.
 */
#include "backend/library/deployments/deployment_support.hpp"

#include <chrono>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/fs.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {

std::string database_text(const db::DatabaseError& error) { return error.to_string(); }

std::string deployment_time_text() { return rfc3339_utc(std::chrono::system_clock::now()); }

std::expected<records::LibrarySkillRecord, std::string> load_skill_or_refuse(db::Connection& c,
                                                                             std::string_view library_skill_id) {
    TRY_ASSIGN(skill, db::load_library_skill(c, library_skill_id));
    if (!skill) return std::unexpected(std::string(library_record_missing_text));
    return std::move(*skill);
}

std::expected<records::SkillDeploymentRecord, std::string> load_skill_deployment(db::Connection& c,
                                                                                 std::string_view library_skill_id,
                                                                                 std::string_view deployment_id) {
    // Searching only the skill's own rows gives a deployment of another skill the same refusal as
    // an unknown id.
    TRY_ASSIGN(rows, db::list_skill_deployments(c, library_skill_id));
    for (auto& row : rows)
        if (row.id == deployment_id) return std::move(row);
    return std::unexpected(std::string(deployment_missing_text));
}

// An absent part and an empty one are refused alike, so callers can join names onto the parent.
// "/a/b" gives "/a" and "b".
std::expected<PlaceParts, std::string> split_place(const std::filesystem::path& place) {
    auto parent = platform::fs::parent_of(place);
    if (!parent || parent->empty()) return std::unexpected(std::string("目标缺少父目录"));
    auto name = platform::fs::last_component(place);
    if (!name || name->empty()) return std::unexpected(std::string("目标缺少目录名"));
    return PlaceParts{std::move(*parent), std::move(*name)};
}

void remove_built_and_restore(const std::filesystem::path& target, const std::optional<std::filesystem::path>& expected,
                              const std::optional<std::filesystem::path>& parked, const platform::fs::FsSteps& steps) {
    // The built entry has to go first, because the parked one returns to the same path. The
    // probe's answer tells the removal what kind of entry it is dealing with.
    if (auto built = sync::probe_deploy_target(target, expected); built)
        (void)sync::remove_deploy_target(target, *built, steps);
    if (parked) sync::restore_staged_entries({{target, *parked}}, steps);
}

void delete_parked_after_commit(const std::optional<std::filesystem::path>& parked,
                                const platform::fs::FsSteps& steps) {
    // Nothing was parked, so there is nothing to delete.
    if (!parked) return;
    if (auto removed = sync::remove_temp_snapshot(*parked, steps); !removed)
        desktop::log::target("orvane_lib::commands::library::deployments")
            ->warn("部署已更新，保留未清理的隐藏条目 {}: {}", text::path_to_text_lossy(*parked), removed.error());
}

}  // namespace orvane_lib::library
