/*
 * Works out where a library skill has to sit before it is uploaded into a workspace, and carries
 * that out when commit_landing is set. plan_space_upload_landing runs the whole decision in one
 * pass: the skill already in place, then an occupant of the target, then a free target. An
 * occupant ends the call with a reuse, conflict or overwrite answer unless it is an orphan, in
 * which case control falls through to the fork or relocation. Planning takes the same branches but
 * changes neither folders nor rows, and reports the outstanding step in pending_landing.
 */
#include "backend/library/upload_landing.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/record_refresh.hpp"
#include "backend/library/space_detach.hpp"
#include "backend/library/space_paths.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/listing_digest.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using std::filesystem::path;

namespace {

// Errors here are plain text, so results of the database calls are checked by hand and turned into
// text through this.
std::string db_text(const db::DatabaseError& e) { return e.to_string(); }

// Lists the workspaces one skill is attributed to, taken from a map covering all skills. A skill
// missing from the map yields an empty list, which the landing below reads as having no cloud
// ties.
std::expected<std::vector<std::string>, std::string> attribution_workspaces(db::Connection& c, std::string_view id) {
    auto all = db::list_attribution_workspace_ids(c);
    if (!all) return std::unexpected(db_text(all.error()));
    auto found = all->find(std::string(id));
    if (found == all->end()) return std::vector<std::string>{};
    return std::move(found->second);
}

// An orphan entity at the place is retired: its folder is parked in the hidden backup folder and
// kept there, then its rows are deleted; the folder comes back when the rows cannot be deleted.
std::expected<void, std::string> retire_orphan_keeping_folder(db::Connection& c, const path& library_root,
                                                              const path& folder, std::string_view library_skill_id) {
    // Parking comes before the delete: if it fails, the rows are still intact, and if the delete
    // fails, the folder can be renamed back.
    TRY_ASSIGN(parked, sync::stage_for_removal(folder, library_backups_path(library_root), library_remove_prefix));
    if (auto deleted = db::delete_library_skill(c, library_skill_id); !deleted) {
        // Only tried when something was parked. The rename will not replace an entry that has
        // taken the place since, and the error returned is the delete's.
        if (parked) (void)fs::rename_noreplace(*parked, folder);
        return std::unexpected(db_text(deleted.error()));
    }
    return {};
}

std::expected<records::SpaceUploadResolution, std::string> ready(records::SpaceUploadTarget target) {
    return records::SpaceUploadResolution{std::move(target)};
}

// Overload for an answer that may have failed, so callers can wrap
// load_skill_attribution_workspaces without checking it first.
std::expected<records::SpaceUploadResolution, std::string> ready(
    std::expected<records::SpaceUploadTarget, std::string> target) {
    if (!target) return std::unexpected(std::move(target.error()));
    return records::SpaceUploadResolution{std::move(*target)};
}

}  // namespace

std::expected<records::SpaceUploadTarget, std::string> load_skill_attribution_workspaces(
    db::Connection& c, const records::LibrarySkillRecord& record, const path& folder, bool reused_existing, bool forked,
    const std::optional<std::string>& owner_user_id, const std::optional<WorkspaceIdSet>& visible) {
    records::SpaceUploadTarget out;
    // The cloud fields are filled only for a known owner whose attribution passes the workspace
    // filter; otherwise they stay empty and the answer is still a success.
    if (owner_user_id) {
        auto attribution = db::load_skill_attribution(c, record.id, *owner_user_id);
        if (!attribution) return std::unexpected(db_text(attribution.error()));
        if (auto kept = sync::filter_attribution_by_workspaces(*attribution, visible)) {
            out.cloud_skill_id = kept->cloud_skill_id;
            out.base_version = kept->base_version;
            out.base_hash = kept->base_hash;
        }
    }
    // Holds the workspaces of the skill regardless of the filter applied above.
    TRY_ASSIGN(workspaces, attribution_workspaces(c, record.id));
    out.library_skill_id = record.id;
    out.slug = record.slug;
    out.rel_path = record.rel_path;
    // Follows the `folder` argument while rel_path follows the record; in planning the two differ
    // until the caller puts the future place into rel_path.
    out.library_path = text::path_to_text_lossy(folder);
    out.reused_existing = reused_existing;
    out.forked = forked;
    out.attribution_workspace_ids = std::move(workspaces);
    return out;
}

std::expected<records::SpaceUploadResolution, std::string> plan_space_upload_landing(
    db::Connection& c, const path& library_root, const UploadLandingRequest& request, const SpaceLandingMoves& moves,
    desktop::ThreadPool& pool) {
    const auto& owner = request.owner_user_id;
    const auto& visible = request.visible_workspace_ids;
    auto loaded = db::load_library_skill(c, request.library_skill_id);
    if (!loaded) return std::unexpected(db_text(loaded.error()));
    if (!*loaded) return std::unexpected(std::string("待上传的库实体不存在"));
    const auto skill = std::move(**loaded);
    // Joined paths below start from this canonical root, whereas the fork and relocate callbacks
    // receive library_root as it came in.
    auto root = fs::canonicalize(library_root);
    if (!root)
        return std::unexpected(fmt::format("库目录不可用 {}: {}", text::path_to_text_lossy(library_root),
                                           platform::os_error_text(root.error())));
    TRY_ASSIGN(place, space_entity_rel_path(request.workspace_id, skill.slug));
    TRY_ASSIGN(target, join_library_rel_path(*root, place));
    // Compares the stored path with the computed one. A match needs no move, so it returns before
    // checking that the folder exists.
    if (skill.rel_path == place)
        return ready(load_skill_attribution_workspaces(c, skill, target, false, false, owner, visible));

    TRY_ASSIGN(source, join_library_rel_path(*root, skill.rel_path));
    if (!fs::is_directory_followed(source))
        return std::unexpected(std::string("源实体不存在（可能已被外部删除，交由级联清理处理）"));

    // Tests the disk first and the rows second: an entry that no library row claims is an error
    // that overwrite_existing does not lift.
    if (fs::entry_type(target)) {
        auto found = db::find_library_skill_by_rel_path(c, place);
        if (!found) return std::unexpected(db_text(found.error()));
        if (!*found)
            return std::unexpected(
                fmt::format("目标空间目录被非库实体占用，请先移走后再上传: {}", text::path_to_text_lossy(target)));
        const auto occupant = std::move(**found);
        TRY_ASSIGN(occupant_workspaces, attribution_workspaces(c, occupant.id));
        // Hashing both folders comes ahead of every change, so a folder that cannot be read stops
        // the call with the occupant untouched.
        TRY_ASSIGN(source_manifest, sync::build_skill_manifest(source, pool));
        TRY_ASSIGN(target_manifest, sync::build_skill_manifest(target, pool));
        const bool same_content = source_manifest.content_hash == target_manifest.content_hash;
        auto deployments = db::list_skill_deployments(c, occupant.id);
        if (!deployments) return std::unexpected(db_text(deployments.error()));
        // Orphan means no attribution and no deployment. A single deployment is enough to keep the
        // occupant and send it to the content comparison.
        const bool orphan = occupant_workspaces.empty() && deployments->empty();
        if (orphan) {
            // When only planning, the orphan stays and the code falls through, so the answer names
            // the fork or relocation that a commit would make after retiring it.
            if (request.commit_landing) {
                TRY(retire_orphan_keeping_folder(c, *root, target, occupant.id));
                // The audit entry is written once the retirement is through, and its result is
                // ignored so that it cannot fail the landing.
                const records::json::Value metadata = {{"relPath", occupant.rel_path},
                                                       {"workspaceId", request.workspace_id}};
                (void)db::record_audit_event(c, db::AuditOperation::LibraryRetireOrphanEntity,
                                             db::kAuditResourceLibrarySkill, occupant.id, db::kAuditResultSuccess,
                                             std::nullopt, metadata);
            }
        } else if (same_content) {
            // Same content under both folders: the occupant stands in for the skill and nothing is
            // written, with or without commit_landing.
            return ready(load_skill_attribution_workspaces(c, occupant, target, true, false, owner, visible));
        } else if (!request.overwrite_existing) {
            // Returned as a value so that the caller can offer the overwrite; nothing has been
            // changed at this point.
            return records::SpaceUploadResolution{
                records::SpaceUploadConflict{occupant.id, occupant.title, occupant.rel_path, false}};
        } else {
            // Only a commit touches the occupant's folder; planning gets the same answer with
            // pending_landing set to overwrite.
            if (request.commit_landing) TRY(stage_space_copy_folder(source, target, c, occupant, pool));
            TRY_ASSIGN(answer, load_skill_attribution_workspaces(c, occupant, target, true, false, owner, visible));
            if (!request.commit_landing) answer.pending_landing = "overwrite";
            return ready(std::move(answer));
        }
    }

    TRY_ASSIGN(workspaces, attribution_workspaces(c, skill.id));
    // With attributions to A alone, a request for B forks and A's entity stays where it is. With A
    // and B, or with none, the skill itself is relocated.
    const bool fork = !workspaces.empty() &&
                      std::find(workspaces.begin(), workspaces.end(), request.workspace_id) == workspaces.end();
    if (!request.commit_landing) {
        TRY_ASSIGN(answer, load_skill_attribution_workspaces(c, skill, target, false, fork, owner, visible));
        // The loaded record still carries the old path, so the place it would get is written over
        // it.
        answer.rel_path = place;
        answer.pending_landing = fork ? "fork" : "relocate";
        // A fork starts as a new entity without cloud ties, so those read from the source skill
        // are cleared. The library id stays the source's, as the copy does not exist yet.
        if (fork) {
            answer.cloud_skill_id.reset();
            answer.base_version.reset();
            answer.base_hash.reset();
            answer.attribution_workspace_ids.clear();
        }
        return ready(std::move(answer));
    }
    if (fork) {
        TRY_ASSIGN(forked, moves.fork(c, library_root, skill.id, request.workspace_id));
        // The fork has its own id and row, and the answer is built from that row, not from the
        // source skill.
        auto created = db::load_library_skill(c, forked.library_skill_id);
        if (!created) return std::unexpected(db_text(created.error()));
        if (!*created) return std::unexpected(std::string("分家后的实体丢失"));
        TRY_ASSIGN(folder, join_library_rel_path(*root, (*created)->rel_path));
        return ready(load_skill_attribution_workspaces(c, **created, folder, false, true, owner, visible));
    }
    TRY(moves.relocate(c, library_root, skill.id, request.workspace_id));
    // The id survives a relocation but the path does not, so the row is read again and the folder
    // is joined from its new rel_path.
    auto moved = db::load_library_skill(c, skill.id);
    if (!moved) return std::unexpected(db_text(moved.error()));
    if (!*moved) return std::unexpected(std::string("迁移后的实体丢失"));
    TRY_ASSIGN(folder, join_library_rel_path(*root, (*moved)->rel_path));
    return ready(load_skill_attribution_workspaces(c, **moved, folder, false, false, owner, visible));
}

}  // namespace orvane_lib::library
