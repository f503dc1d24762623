/*
 * Decides which library entity an upload into a cloud workspace speaks for and, when asked to
 * commit, brings the skill to its place there. plan_space_upload_landing loads the skill, works
 * out the place and answers early when the skill already sits in it. Otherwise land_on_occupant
 * deals with an entity holding the place, and land_on_free_place forks or relocates once nothing
 * stands in the way. Both read one shared Landing, whose place and target have to be filled before
 * either runs. Every answer except a conflict is built by load_skill_attribution_workspaces.
 */
#include "backend/library/spaces/upload_landing.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/record_refresh.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/space_detach.hpp"
#include "backend/library/spaces/space_placement.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/listing_digest.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using std::filesystem::path;

namespace {

// Reads the attributions of all skills and picks out one. A skill that has none gives an empty
// list, not an error, and the callers take that as speaking for no workspace.
std::expected<std::vector<std::string>, std::string> attribution_workspaces(db::Connection& c, std::string_view id) {
    TRY_ASSIGN(all, db::list_attribution_workspace_ids(c));
    auto found = all.find(std::string(id));
    if (found == all.end()) return std::vector<std::string>{};
    // The map belongs to this call alone, so its entry can be moved out instead of copied.
    return std::move(found->second);
}

// An orphan entity at the place is retired: its folder is parked in the hidden backup folder and
// kept there, then its rows are deleted; the folder comes back when the rows cannot be deleted.
// The journal names the parked folder before the move, so that a start after a stop before the rows
// went can put it back.
std::expected<void, std::string> retire_orphan_keeping_folder(db::Connection& c, const path& library_root,
                                                              const path& folder, std::string_view library_skill_id) {
    // Drawn here and not left to the move, because the journal row has to name the parked folder
    // beforehand.
    const auto id = platform::new_uuid_text();
    auto name = fs::last_component(folder);
    if (!name) return std::unexpected(fmt::format("目标缺少目录名: {}", text::path_to_text_lossy(folder)));
    const path backups = library_backups_path(library_root);
    JournalledOperation operation;
    operation.row.operation_type = db::LibraryOperationKind::LibraryOrphanRetire;
    operation.row.library_skill_id = std::string(library_skill_id);
    // recover_orphan_retire takes the skill id from source_path when it checks whether the row
    // still exists, so this field holds an id and not a path.
    operation.row.source_path = std::string(library_skill_id);
    operation.row.target_path = text::path_to_display_string(folder);
    // Has to match the name the move below gives the folder: the prefix, the id, a hyphen, then
    // the folder's own name. With id 7f and folder notes, that is the prefix followed by 7f-notes.
    // If the two differed, recovery would find nothing at this path and leave the folder parked.
    operation.row.snapshot_path = text::path_to_display_string(backups /
                                                               (std::string(library_remove_prefix) + id + "-" + *name));
    return run_journalled(c, operation, [&](const std::string&) -> std::expected<void, std::string> {
        // The folder goes first, so a failure here returns with the rows untouched, while a failed
        // delete afterwards can still be answered by a rename back.
        TRY_ASSIGN(parked, sync::stage_for_removal_as(folder, backups, library_remove_prefix, id));
        if (auto deleted = db::delete_library_skill(c, library_skill_id); !deleted) {
            // Does not replace anything that has appeared at the place meanwhile. Its own result
            // is dropped, so the caller gets the database error.
            if (parked) (void)fs::rename_noreplace(*parked, folder);
            return std::unexpected(db_text(deleted.error()));
        }
        return {};
    });
}

std::expected<records::SpaceUploadResolution, std::string> ready(records::SpaceUploadTarget target) {
    return records::SpaceUploadResolution{std::move(target)};
}

// Takes the result of load_skill_attribution_workspaces as it comes: an error passes through, a
// value is wrapped as the ready alternative.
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
    // Without an owner the cloud id, base version and base hash stay empty, just as when the
    // filter drops the attribution.
    if (owner_user_id) {
        TRY_ASSIGN(attribution, db::load_skill_attribution(c, record.id, *owner_user_id));
        if (auto kept = sync::filter_attribution_by_workspaces(attribution, visible)) {
            out.cloud_skill_id = kept->cloud_skill_id;
            out.base_version = kept->base_version;
            out.base_hash = kept->base_hash;
        }
    }
    // Not narrowed by `visible`, so this list can name workspaces even when the cloud fields above
    // were left empty.
    TRY_ASSIGN(workspaces, attribution_workspaces(c, record.id));
    out.library_skill_id = record.id;
    out.slug = record.slug;
    out.rel_path = record.rel_path;
    // Comes from the argument and not from the record, so a planned landing can name a folder the
    // skill has not reached yet.
    out.library_path = text::path_to_text_lossy(folder);
    out.reused_existing = reused_existing;
    out.forked = forked;
    out.attribution_workspace_ids = std::move(workspaces);
    return out;
}

namespace {

using Resolution = std::expected<records::SpaceUploadResolution, std::string>;

// One landing decision: the inputs, the canonical root, the skill and its target place.
struct Landing {
    // These references mean a Landing must not outlive the call whose arguments it holds.
    db::Connection& c;
    // The root as received, handed on to the two moves; every path joined here uses the canonical
    // `root` instead.
    const path& library_root;
    const UploadLandingRequest& request;
    const SpaceLandingMoves& moves;
    desktop::ThreadPool& pool;
    path root;
    records::LibrarySkillRecord skill;
    // Relative to the root, in the form the rows store as rel_path, so it can be compared and
    // looked up directly; `target` is the same place as a full path.
    std::string place;
    path target;

    Resolution ready_for(const records::LibrarySkillRecord& record, const path& folder, bool reused,
                         bool forked) const {
        return ready(load_skill_attribution_workspaces(c, record, folder, reused, forked, request.owner_user_id,
                                                       request.visible_workspace_ids));
    }
};

// The place is held by a library entity: reuse, overwrite or conflict answer here; an orphan is
// retired (when committing) and the decision goes on with a free place (nothing answered).
std::expected<std::optional<records::SpaceUploadResolution>, std::string> land_on_occupant(
    const Landing& l, const path& source, const records::LibrarySkillRecord& occupant) {
    TRY_ASSIGN(occupant_workspaces, attribution_workspaces(l.c, occupant.id));
    // Both folders are hashed before any case is chosen, even for an orphan, so a manifest failure
    // ends the call before anything is retired or overwritten.
    TRY_ASSIGN(source_manifest, sync::build_skill_manifest(source, l.pool));
    TRY_ASSIGN(target_manifest, sync::build_skill_manifest(l.target, l.pool));
    TRY_ASSIGN(deployments, db::list_skill_deployments(l.c, occupant.id));
    if (occupant_workspaces.empty() && deployments.empty()) {
        // Planning leaves the orphan where it is and goes on as if the place were free, so the
        // answer becomes a fork or a relocation.
        if (!l.request.commit_landing) return std::nullopt;
        TRY(retire_orphan_keeping_folder(l.c, l.root, l.target, occupant.id));
        // Recorded only after the retirement succeeded; the result is dropped, so a failed audit
        // entry does not stop the landing.
        const records::json::Value metadata = {{"relPath", occupant.rel_path}, {"workspaceId", l.request.workspace_id}};
        (void)db::record_audit_event(l.c, db::AuditOperation::LibraryRetireOrphanEntity, db::kAuditResourceLibrarySkill,
                                     occupant.id, db::kAuditResultSuccess, std::nullopt, metadata);
        return std::nullopt;
    }
    // Equal content needs no write, so the occupant is reused in planning and committing alike,
    // whatever overwrite_existing says.
    if (source_manifest.content_hash == target_manifest.content_hash)
        return l.ready_for(occupant, l.target, true, false);
    // A conflict is a regular answer, not an error, so the caller can tell it from a failure and
    // ask again with overwrite_existing set.
    if (!l.request.overwrite_existing)
        return records::SpaceUploadResolution{
            records::SpaceUploadConflict{occupant.id, occupant.title, occupant.rel_path, false}};
    if (l.request.commit_landing) TRY(stage_space_copy_folder(source, l.target, l.c, occupant, l.pool));
    // Carries the occupant's id and attributions, not those of the skill being uploaded.
    TRY_ASSIGN(answer, load_skill_attribution_workspaces(l.c, occupant, l.target, true, false, l.request.owner_user_id,
                                                         l.request.visible_workspace_ids));
    if (!l.request.commit_landing) answer.pending_landing = "overwrite";
    return records::SpaceUploadResolution{std::move(answer)};
}

// The place is free: the skill is relocated there, or forked when it speaks only for other
// workspaces.
Resolution land_on_free_place(const Landing& l) {
    TRY_ASSIGN(workspaces, attribution_workspaces(l.c, l.skill.id));
    // A skill attributed only to workspace A and uploaded to B is forked, which keeps A's entity
    // in place. One attributed to A and B, or to none, is relocated.
    const bool fork = !workspaces.empty() &&
                      std::find(workspaces.begin(), workspaces.end(), l.request.workspace_id) == workspaces.end();
    if (!l.request.commit_landing) {
        TRY_ASSIGN(answer, load_skill_attribution_workspaces(l.c, l.skill, l.target, false, fork,
                                                             l.request.owner_user_id, l.request.visible_workspace_ids));
        // The row still holds the old path while planning, so the future place is put in over it.
        answer.rel_path = l.place;
        answer.pending_landing = fork ? "fork" : "relocate";
        if (fork) {
            // The fork will be a new entity without any cloud identity.
            answer.cloud_skill_id.reset();
            answer.base_version.reset();
            answer.base_hash.reset();
            // These were the source skill's workspaces. library_skill_id still names the source,
            // since the new entity has no id before the commit.
            answer.attribution_workspace_ids.clear();
        }
        return ready(std::move(answer));
    }
    // A relocation keeps the skill's id; a fork replaces this with the id of the new entity.
    std::string landed_id = l.skill.id;
    if (fork) {
        TRY_ASSIGN(forked, l.moves.fork(l.c, l.library_root, l.skill.id, l.request.workspace_id));
        landed_id = forked.library_skill_id;
    } else {
        TRY(l.moves.relocate(l.c, l.library_root, l.skill.id, l.request.workspace_id));
    }
    // Loaded again because the move changed the rows: the record in `l.skill` still has the path
    // from before it.
    TRY_ASSIGN(landed, db::load_library_skill(l.c, landed_id));
    if (!landed) return std::unexpected(std::string(fork ? "分家后的实体丢失" : "迁移后的实体丢失"));
    TRY_ASSIGN(folder, join_library_rel_path(l.root, landed->rel_path));
    return l.ready_for(*landed, folder, false, fork);
}

}  // namespace

std::expected<records::SpaceUploadResolution, std::string> plan_space_upload_landing(
    db::Connection& c, const path& library_root, const UploadLandingRequest& request, const SpaceLandingMoves& moves,
    desktop::ThreadPool& pool) {
    TRY_ASSIGN(loaded, db::load_library_skill(c, request.library_skill_id));
    if (!loaded) return std::unexpected(std::string("待上传的库实体不存在"));
    auto root = fs::canonicalize(library_root);
    if (!root)
        return std::unexpected(fmt::format("库目录不可用 {}: {}", text::path_to_text_lossy(library_root),
                                           platform::os_error_text(root.error())));
    // The last two members, place and target, start empty because working them out can fail; they
    // are filled just below, before `l` is handed on.
    Landing l{c, library_root, request, moves, pool, *root, std::move(*loaded), {}, {}};
    TRY_ASSIGN(place, space_entity_rel_path(request.workspace_id, l.skill.slug));
    l.place = std::move(place);
    TRY_ASSIGN(target, join_library_rel_path(l.root, l.place));
    l.target = std::move(target);
    // Answers before the source folder is looked at, so a skill already in place is not checked
    // for existence here.
    if (l.skill.rel_path == l.place) {
        // A committed relocation that stopped after its row moved may have left links to the old place;
        // nothing else changes.
        if (l.request.commit_landing) {
            TRY_ASSIGN(relink, relink_dangling_deployments(c, l.skill.id, l.target));
            for (const auto& warning : relink.warnings)
                desktop::log::target("orvane_lib::library::upload_landing")->warn("{}", warning);
        }
        return l.ready_for(l.skill, l.target, false, false);
    }

    TRY_ASSIGN(source, join_library_rel_path(l.root, l.skill.rel_path));
    if (!fs::is_directory_followed(source))
        return std::unexpected(std::string("源实体不存在（可能已被外部删除，交由级联清理处理）"));
    // Whatever entry sits at the target blocks it, not only a folder. If no row claims it, the
    // call fails even with overwrite_existing set.
    if (fs::entry_type(l.target)) {
        TRY_ASSIGN(found, db::find_library_skill_by_rel_path(c, l.place));
        if (!found)
            return std::unexpected(
                fmt::format("目标空间目录被非库实体占用，请先移走后再上传: {}", text::path_to_text_lossy(l.target)));
        TRY_ASSIGN(answered, land_on_occupant(l, source, *found));
        // No answer means the occupant was an orphan, and the landing continues as on a free
        // place.
        if (answered) return std::move(*answered);
    }
    return land_on_free_place(l);
}

}  // namespace orvane_lib::library
