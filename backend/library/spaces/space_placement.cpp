/*
 * Puts a library skill into a workspace's space, either by moving its folder and row or by copying
 * the folder under a new row. Both ways resolve the root, derive the target from workspace and
 * slug, refuse an occupied target, and run the disk step and the row write inside run_journalled,
 * undoing the disk step when the row write fails. A move then points the skill's deployments at
 * the new folder through relink_deployments, while a fork leaves deployments alone. Relinking
 * problems are collected as warnings, since the skill has already moved by then.
 */
#include "backend/library/spaces/space_placement.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/core/declared_icon.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/front_matter.hpp"
#include "backend/sync/links.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;
using Json = records::json::Value;

auto space_placement_log() { return desktop::log::target("orvane_lib::library::space_placement"); }

// Shared by move and fork, so a vanished source folder reads the same from both.
constexpr std::string_view kSourceMissing = "源实体不存在（可能已被外部删除，交由级联清理处理）";

// Paths built on the resolved root end up in new deployment links and in the answers, so they do
// not depend on how the caller spelled the root.
std::expected<path, std::string> canonical_root(const path& library_root) {
    auto canonical = fs::canonicalize(library_root);
    if (!canonical)
        return std::unexpected(fmt::format("库目录不可用 {}: {}", text::path_to_text_lossy(library_root),
                                           platform::os_error_text(canonical.error())));
    return *canonical;
}

// Anything at the place, a dangling link included.
bool something_at(const path& place) { return fs::entry_type(place).has_value(); }

// Keeps two failures apart: a database error passes through with its own text, while an absent row
// gets the text chosen by the caller.
std::expected<records::LibrarySkillRecord, std::string> load_entity(db::Connection& c, std::string_view id,
                                                                    std::string_view missing_text) {
    TRY_ASSIGN(loaded, db::load_library_skill(c, id));
    if (!loaded) return std::unexpected(std::string(missing_text));
    return std::move(*loaded);
}

// The journal row naming the folder a move or copy into a space is about to fill, so that a start
// after a stop before the skill's row follows settles that folder (and only it).
JournalledOperation space_placement_operation(db::LibraryOperationKind kind, std::string_view library_skill_id,
                                              const path& source, const path& target) {
    JournalledOperation operation;
    operation.row.operation_type = kind;
    operation.row.library_skill_id = std::string(library_skill_id);
    operation.row.source_path = text::path_to_display_string(source);
    operation.row.target_path = text::path_to_display_string(target);
    return operation;
}

ProjectedIcon icon_of_copy(const path& folder) {
    std::optional<std::string> declared;
    if (auto text = fs::read_file(folder / "SKILL.md"); text && text::is_valid_utf8(*text))
        declared = sync::parse_skill_front_matter(*text).icon;
    return project_declared_icon(folder, declared);
}

}  // namespace

// Makes the new link under a temporary name and renames it over the old one, so the place is never
// empty in between. False means the place still holds what it held before, and the caller may try
// another way.
bool replace_link_in_one_step(const path& folder, const path& place, const fs::FsSteps& steps) {
    const auto parent = fs::parent_of(place);
    // Only a link may be replaced here; a real folder at the place is refused before anything is
    // created.
    if (!parent || parent->empty() || !fs::is_link(place)) return false;
    // The temporary link sits in the same parent because a rename cannot cross file systems; the
    // fresh UUID keeps two runs from choosing the same name.
    const auto temporary = *parent / (std::string(relocate_relink_prefix) + platform::new_uuid_text());
    if (steps.create_dir_symlink(folder, temporary) && steps.rename_replace(temporary, place)) return true;
    (void)steps.remove_entry(temporary);
    return false;
}

namespace {

// `only_dangling`: only links that lead nowhere.
std::expected<SpaceRelinkOutcome, std::string> relink_deployments(db::Connection& connection,
                                                                  std::string_view library_skill_id,
                                                                  const path& new_folder, bool only_dangling,
                                                                  const fs::FsSteps& steps) {
    // Handles each deployment on its own: a failure adds a warning and the loop goes on. Only a
    // failure to list the deployments fails the call, and that happens before any link is touched.
    TRY_ASSIGN(deployments, db::list_skill_deployments(connection, library_skill_id));
    SpaceRelinkOutcome outcome;
    for (const auto& row : deployments) {
        if (row.mode == records::DeploymentMode::Copy) continue;
        const path target = row.target_path;
        // A target the user has since removed is not created again.
        if (!something_at(target)) continue;
        // A link counts as dangling when the entry is a link but following it fails. A link that
        // leads to any existing place, even another folder, is left alone in this mode.
        if (only_dangling && (!fs::is_link(target) || fs::status_followed(target))) continue;
        const auto parent = fs::parent_of(target);
        const auto name = fs::last_component(target);
        // The name is passed on as text below, so a target without a usable parent or with a name
        // that is not valid UTF-8 is skipped without a warning.
        if (!parent || parent->empty() || !name || !text::is_valid_utf8(*name)) continue;

        // The quick way changes only where the link leads, so the row needs no update.
        if (replace_link_in_one_step(new_folder, target, steps)) {
            outcome.relinked.push_back(row.target_path);
            continue;
        }
        // Reached when the target is not a link or the swap failed. This deployment may end in
        // another mode than the recorded one, which is why the result is compared with the row
        // below.
        auto linked = sync::deploy_skill_link(new_folder, *parent, *name, true,
                                              sync::ReplaceAuthority::record(records::DeploymentMode::Symlink), steps);
        if (!linked) {
            outcome.warnings.push_back(fmt::format("链部署重建失败（{}）: {}", row.target_path, linked.error()));
            continue;
        }
        // A target that fails this check gets a warning and is not counted as relinked, and its
        // row keeps the old mode.
        if (auto checked = sync::check_copy_paths(new_folder, linked->target); !checked) {
            outcome.warnings.push_back(fmt::format("链部署重建被拒绝（{}）: {}", row.target_path, checked.error()));
            continue;
        }
        // Writes only when mode or fallback reason changed. A failed write is just a warning, and
        // the deployment still counts as relinked, because the disk already leads to the new
        // folder.
        if (linked->mode != row.mode || linked->fallback_reason != row.fallback_reason) {
            if (auto written = db::record_deployment_mode_switch(connection, row.id, linked->mode, row.deployed_hash,
                                                                 linked->fallback_reason);
                !written)
                outcome.warnings.push_back(fmt::format("链部署状态回写失败: {}", written.error().to_string()));
        }
        outcome.relinked.push_back(row.target_path);
    }
    return outcome;
}

}  // namespace

// For use right after a move: takes every deployment not recorded as a copy, whether or not its
// link still leads somewhere.
std::expected<SpaceRelinkOutcome, std::string> relink_relocated_deployments(db::Connection& connection,
                                                                            std::string_view library_skill_id,
                                                                            const path& new_folder,
                                                                            const fs::FsSteps& steps) {
    return relink_deployments(connection, library_skill_id, new_folder, false, steps);
}

// For repeating an interrupted relink: working links are left untouched, so it can run again at
// any time without changing them.
std::expected<SpaceRelinkOutcome, std::string> relink_dangling_deployments(db::Connection& connection,
                                                                           std::string_view library_skill_id,
                                                                           const path& folder,
                                                                           const fs::FsSteps& steps) {
    return relink_deployments(connection, library_skill_id, folder, true, steps);
}

// The checks come first and change nothing, then folder and row move together, then links follow,
// and the audit event comes last. Failing to list the deployments returns an error although the
// skill has moved; a repeated call then finds it in place and mends the dangling links.
std::expected<records::SpaceRelocateResult, std::string> relocate_library_entity_into_space(
    db::Connection& connection, const path& library_root, std::string_view library_skill_id,
    std::string_view workspace_id, const fs::FsSteps& steps) {
    TRY_ASSIGN(entity, load_entity(connection, library_skill_id, "待迁移的库实体不存在"));
    TRY_ASSIGN(root, canonical_root(library_root));
    // The place follows from workspace and slug alone, so two skills with the same slug compete
    // for one folder in a space, and the second is refused below.
    TRY_ASSIGN(target_rel, space_entity_rel_path(workspace_id, entity.slug));
    TRY_ASSIGN(target, join_library_rel_path(root, target_rel));
    records::SpaceRelocateResult result{entity.id, entity.slug, target_rel, text::path_to_text_lossy(target), 0, false};
    // Makes a repeated call harmless: no folder moves, no event is written, and `relinked` stays 0
    // in the answer even if dangling links were mended.
    if (entity.rel_path == target_rel) {
        result.already_in_place = true;
        // A run that stopped after the row moved may have left links to the old place.
        TRY_ASSIGN(relink, relink_dangling_deployments(connection, entity.id, target, steps));
        for (const auto& warning : relink.warnings) space_placement_log()->warn("{}", warning);
        return result;
    }

    TRY_ASSIGN(source, join_library_rel_path(root, entity.rel_path));
    // Follows links, so a source that is a broken link counts as missing too.
    if (!fs::status_followed(source)) return std::unexpected(std::string(kSourceMissing));
    // Even a dangling link occupies the target.
    if (something_at(target))
        return std::unexpected(fmt::format("目标空间已有同名实体: {}", text::path_to_text_lossy(target)));
    const auto operation = space_placement_operation(db::LibraryOperationKind::LibrarySpaceRelocate, entity.id, source,
                                                     target);
    TRY(run_journalled(connection, operation, [&](const std::string&) -> std::expected<void, std::string> {
        // The folder moves before the row, so a failed move leaves the row naming the place it
        // always had.
        if (auto placed = sync::move_dir_with_copy_fallback(source, target, steps); !placed)
            return std::unexpected(fmt::format("迁移 {} 失败: {}", entity.rel_path, placed.error()));
        // The row still names the old place when this write fails, so the folder has to go back
        // there. The two error texts tell the caller whether that worked or where the folder now
        // lies.
        if (auto written = db::set_library_skill_rel_path(connection, entity.id, target_rel); !written) {
            const auto cause = written.error().to_string();
            if (auto back = sync::move_dir_with_copy_fallback(target, source, steps); !back)
                return std::unexpected(fmt::format("迁移 {} 改写落位失败: {}；原库目录未能恢复，仍在 {}: {}",
                                                   entity.rel_path, cause, text::path_to_text_lossy(target),
                                                   back.error()));
            return std::unexpected(fmt::format("迁移 {} 改写落位失败，已恢复原目录: {}", entity.rel_path, cause));
        }
        return {};
    }));

    // Comes after the row write: had the move been undone, links already changed would lead to an
    // empty place.
    TRY_ASSIGN(relink, relink_relocated_deployments(connection, entity.id, target, steps));
    result.relinked = relink.relinked.size();
    // The answer carries only the count; what was skipped and why goes to the log.
    for (const auto& warning : relink.warnings) space_placement_log()->warn("{}", warning);
    (void)db::record_audit_event(connection, db::AuditOperation::LibraryRelocateEntity, db::kAuditResourceLibrarySkill,
                                 entity.id, db::kAuditResultSuccess, std::nullopt,
                                 Json{{"from", entity.rel_path}, {"relinked", result.relinked}, {"to", target_rel}});
    return result;
}

// The source folder and row stay intact beside the new ones, and the new row gets its own id. The
// one case in which the source itself moves is when it occupies the target place.
std::expected<records::SpaceForkResult, std::string> fork_library_entity_into_space(db::Connection& connection,
                                                                                    const path& library_root,
                                                                                    std::string_view library_skill_id,
                                                                                    std::string_view workspace_id,
                                                                                    const fs::FsSteps& steps) {
    TRY_ASSIGN(source_entity, load_entity(connection, library_skill_id, "待分家的库实体不存在"));
    TRY_ASSIGN(root, canonical_root(library_root));
    TRY_ASSIGN(target_rel, space_entity_rel_path(workspace_id, source_entity.slug));

    // Say the source stands in w2, is attributed first to w1, and is forked into w2: it moves to
    // w1, which frees its place in w2 for the copy. If its first attribution is w2 itself, the
    // relocation changes nothing and the occupied-target check below refuses the fork.
    if (source_entity.rel_path == target_rel) {
        // The source holds the place itself: it first goes back to the first space it is attributed to.
        TRY_ASSIGN(workspaces, db::list_attribution_workspace_ids(connection));
        const auto own = workspaces.find(source_entity.id);
        // Without an attributed space there is nowhere to move the source, so the fork stops
        // before anything changes.
        if (own == workspaces.end() || own->second.empty())
            return std::unexpected("源实体没有可退回的归属空间，无法分家");
        // A complete relocation with its own journal row, relinking and audit event, finished
        // before the fork's own journal row is made.
        TRY(relocate_library_entity_into_space(connection, library_root, source_entity.id, own->second.front(), steps));
        // The relocation changed rel_path in the database; the record loaded earlier would still
        // name the target as the source.
        TRY_ASSIGN(reloaded, load_entity(connection, source_entity.id, "分家后源实体丢失"));
        source_entity = std::move(reloaded);
    }

    TRY_ASSIGN(target, join_library_rel_path(root, target_rel));
    // Tested after the possible move above, since before it the source itself would be found here.
    if (something_at(target))
        return std::unexpected(fmt::format("目标空间已有同名实体: {}", text::path_to_text_lossy(target)));
    TRY_ASSIGN(source, join_library_rel_path(root, source_entity.rel_path));
    if (!fs::status_followed(source)) return std::unexpected(std::string(kSourceMissing));

    const auto operation = space_placement_operation(db::LibraryOperationKind::LibrarySpaceFork, source_entity.id,
                                                     source, target);
    // Chosen outside the journalled step because the audit event and the answer need it too.
    const auto new_id = platform::new_uuid_text();
    TRY(run_journalled(connection, operation, [&](const std::string&) -> std::expected<void, std::string> {
        if (auto copied = sync::copy_dir_recursive(source, target, steps); !copied) {
            // A half copy would later look like an unregistered space folder; nothing of it stays.
            (void)steps.remove_all(target);
            return std::unexpected(fmt::format("分家复制 {} 失败: {}", source_entity.rel_path, copied.error()));
        }
        // Must follow the copy, as the icon is worked out from the files in the target folder.
        const auto icon = icon_of_copy(target);
        const auto now = rfc3339_utc(std::chrono::system_clock::now());
        // The new row is derived from the source's id, with its own place, icon and time; the icon
        // tone is carried over from the source.
        if (auto inserted = db::fork_library_skill_row(connection, new_id, target_rel, icon.icon, icon.source, now,
                                                       source_entity.id, source_entity.icon_tone);
            !inserted) {
            const auto cause = inserted.error().to_string();
            // A folder without a row must not stay behind. If it cannot be removed, the error
            // names both the database cause and the place where the folder remains.
            if (auto removed = steps.remove_all(target); !removed)
                return std::unexpected(fmt::format("分家建记录失败: {}；目标目录未能清理，仍在 {}: {}", cause,
                                                   text::path_to_text_lossy(target),
                                                   platform::os_error_text(removed.error())));
            return std::unexpected("分家建记录失败，已清理目标目录: " + cause);
        }
        return {};
    }));

    (void)db::record_audit_event(
        connection, db::AuditOperation::LibraryForkEntity, db::kAuditResourceLibrarySkill, new_id,
        db::kAuditResultSuccess, std::nullopt,
        Json{{"from", source_entity.rel_path}, {"sourceId", source_entity.id}, {"to", target_rel}});
    return records::SpaceForkResult{new_id, source_entity.slug, target_rel, text::path_to_text_lossy(target)};
}

}  // namespace orvane_lib::library
