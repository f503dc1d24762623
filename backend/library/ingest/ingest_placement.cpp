// The placing half of the ingest: the library folder, the rows in one transaction, the links at
// the agent places, and the way back when any of it fails.
#include <chrono>

#include <fmt/format.h>

#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/db/local_management/scan_state.hpp"
#include "backend/db/local_management/versions_repo.hpp"
#include "backend/library/core/declared_icon.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/private_folders.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/ingest/ingest.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/icon_tone.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/sync/links.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using records::DeploymentMode;
using std::filesystem::path;

namespace {

auto ingest_log() { return desktop::log::target("orvane_lib::library::ingest"); }

// The answer decides the whole treatment of a folder. An agent folder is moved or parked and its
// place gets a link or a copy of the library folder, while a project folder is only read, stays
// where it is and gets at most a row.
bool is_agent(const IngestCandidate& candidate) { return std::holds_alternative<AgentOwner>(candidate.origin); }

// The failure text, saying the places were put back only when they were.
std::string failure_text(std::string_view restored_form, std::string_view bare_form, std::string_view cause,
                         const std::optional<IngestRestoreFailure>& restore) {
    // The form arrives as an argument, so fmt cannot check it at compile time and needs
    // fmt::runtime. Each form passed in must hold exactly one placeholder, for the cause.
    if (!restore) return fmt::format(fmt::runtime(restored_form), cause);
    return fmt::format("{}: {}；原目录未能恢复，仍在 {}: {}", bare_form, cause, shown(restore->left_at),
                       restore->error);
}

// A failure whose own text says nothing about restoring: unchanged when the restore worked.
std::string plain_failure_text(std::string cause, const std::optional<IngestRestoreFailure>& restore) {
    if (!restore) return cause;
    return fmt::format("{}；原目录未能恢复，仍在 {}: {}", cause, shown(restore->left_at), restore->error);
}

// Clears whatever stands at a place this call filled; a place it cannot examine is left alone.
void clear_place(const path& place, const path& library_folder, const fs::FsSteps& steps) {
    auto occupancy = sync::probe_deploy_target(place, library_folder);
    // A failed removal is not reported from here. In the undo the parked original is then moved
    // back with a rename that refuses an occupied name, and that refusal is what reaches the user.
    if (!occupancy || *occupancy == sync::TargetOccupancy::Absent) return;
    (void)sync::remove_deploy_target(place, *occupancy, steps);
}

// Builds the row without writing it; the caller inserts it in its open transaction. The kind of
// origin picks the scope: an agent place carries the instance and tool, a project place uses the
// project root as its id as well as its root.
records::SkillDeploymentRecord deployment_row(const IngestCandidate& candidate, std::string_view library_skill_id,
                                              DeploymentMode mode, std::optional<std::string> fallback_reason) {
    records::SkillDeploymentRecord row;
    row.id = platform::new_uuid_text();
    row.library_skill_id = std::string(library_skill_id);
    row.target_path = shown(candidate.path);
    if (const auto* agent = std::get_if<AgentOwner>(&candidate.origin)) {
        row.scope = records::DeploymentScope::AgentGlobal;
        row.agent_instance_id = agent->instance_id;
        row.tool_type = agent->tool_type;
    } else {
        const auto& project = std::get<IngestProjectOrigin>(candidate.origin);
        row.scope = records::DeploymentScope::Project;
        row.project_id = project.project_root;
        row.project_root = project.project_root;
    }
    row.mode = mode;
    // The candidate's own hash equals the one stored on the library row, because the plan admits
    // only folders that share the primary's content hash.
    row.deployed_hash = candidate.manifest.content_hash;
    row.health_status = records::DeploymentHealth::Ok;
    row.fallback_reason = std::move(fallback_reason);
    row.last_checked_at = now_text();
    row.created_at = now_text();
    row.updated_at = now_text();
    return row;
}

// Works in the order park, log, link, insert. Each step on disk is put in the log, which the undo
// relies on, so an error at any point can be returned at once and the caller restores from what
// the log holds.
std::expected<void, std::string> register_agent_place(db::Connection& c, const IngestCandidate& candidate,
                                                      bool is_primary, const path& library_folder,
                                                      std::string_view library_skill_id, IngestPlacementLog& log,
                                                      const fs::FsSteps& steps) {
    auto parent = fs::parent_of(candidate.path);
    if (!parent) return std::unexpected(std::string("技能目录缺少父目录"));
    auto name = fs::last_component(candidate.path);
    if (!name || !text::is_valid_utf8(*name)) return std::unexpected(std::string("技能目录名无效"));

    // The primary's place was emptied by the move; any other place still holds an identical real
    // folder, which is parked rather than deleted so that a failure can put it back as it was.
    if (!is_primary) {
        // An error here returns before the place enters created_places. That matters because the
        // undo clears every place listed there, and this one may still hold the user's own folder.
        TRY_ASSIGN(parked, sync::stage_beside_target(candidate.path, ingest_stage_prefix, steps));
        if (parked) log.parked_places.emplace_back(candidate.path, *parked);
    }
    // Recorded before the link step: whatever stands here after a failed attempt is this call's.
    log.created_places.emplace_back(candidate.path, std::nullopt);
    TRY_ASSIGN(outcome, sync::deploy_skill_link(library_folder, *parent, *name, true,
                                                sync::ReplaceAuthority::adoption(), steps));
    // The mode comes from the outcome, not from an assumption that a link was made: the step may
    // have fallen back to a copy, and the row stores that mode together with the reason.
    log.created_places.back().second = outcome.mode;
    // A failure here comes after the link or copy already stands. The entry made in created_places
    // above is what lets the undo remove it.
    TRY(sync::check_copy_paths(library_folder, candidate.path));

    TRY(db::insert_skill_deployment(
        c, deployment_row(candidate, library_skill_id, outcome.mode, outcome.fallback_reason)));
    // Added only after the row is in. The list later drives the standalone unmarking, the version
    // path updates, the audit entry and the result, so it must name recorded places only.
    log.ingested_paths.push_back(shown(candidate.path));
    return {};
}

// Deletes the parked originals once the rows are committed; a leftover is only logged.
void drop_parked_places(const IngestPlacementLog& log, const fs::FsSteps& steps) {
    for (const auto& [place, parked] : log.parked_places) {
        if (auto removed = sync::remove_temp_snapshot(parked, steps); !removed)
            ingest_log()->warn("入库已提交，保留未清理的暂存目录: {}", removed.error());
    }
}

}  // namespace

std::optional<IngestRestoreFailure> restore_ingest_placement(const IngestCandidate& primary, const path& library_folder,
                                                             const fs::FsSteps& steps) {
    if (!is_agent(primary)) {
        // The project folder was only read; the library copy goes.
        (void)steps.remove_all(library_folder);
        return std::nullopt;
    }
    // The way back is the same move with the ends swapped. When it fails, the report names the
    // library folder as the place to look for the original.
    if (auto moved = sync::move_dir_with_copy_fallback(library_folder, primary.path, steps); !moved)
        return IngestRestoreFailure{library_folder, moved.error()};
    return std::nullopt;
}

std::optional<IngestRestoreFailure> restore_ingest_deployments(const IngestCandidate& primary,
                                                               const path& library_folder,
                                                               const IngestPlacementLog& log,
                                                               const fs::FsSteps& steps) {
    std::optional<IngestRestoreFailure> failure;
    // Created places are cleared before any parked folder is moved, since the rename below does
    // not replace what it finds. With the link still standing, the original could not return to
    // its name.
    for (const auto& [place, mode] : log.created_places) clear_place(place, library_folder, steps);
    for (const auto& [place, parked] : log.parked_places) {
        // One folder that cannot go back does not stop the rest. The first failure is kept for the
        // report, and its path is the parked folder, where the content still lies.
        if (auto moved = steps.rename_noreplace(parked, place); !moved && !failure)
            failure = IngestRestoreFailure{parked, platform::os_error_text(moved.error())};
    }
    // The primary has no parked original: its content is in the library folder. Its place must be
    // free before that folder is moved back, and when the loop above has already cleared it this
    // finds nothing and does nothing.
    if (is_agent(primary)) clear_place(primary.path, library_folder, steps);
    auto primary_failure = restore_ingest_placement(primary, library_folder, steps);
    // The primary is restored even after a parked folder failed, and the parked failure then takes
    // precedence in the report.
    return failure ? failure : primary_failure;
}

std::expected<void, std::string> register_ingest_deployments(db::Connection& c,
                                                             const std::vector<IngestCandidate>& ingest_set,
                                                             const path& library_folder,
                                                             std::string_view library_skill_id, IngestPlacementLog& log,
                                                             const fs::FsSteps& steps) {
    std::vector<std::string> recorded_project_roots;
    for (std::size_t i = 0; i < ingest_set.size(); ++i) {
        const auto& candidate = ingest_set[i];
        if (is_agent(candidate)) {
            // Index 0 must be the primary, as the plan promises. Its place is already empty, so it
            // skips parking; another folder at index 0 would still hold real content when the link
            // step reached it.
            TRY(register_agent_place(c, candidate, i == 0, library_folder, library_skill_id, log, steps));
            continue;
        }
        // One project copy per project root is enough; the rest stay where they are, unrecorded.
        const auto& root = std::get<IngestProjectOrigin>(candidate.origin).project_root;
        // With two identical copies under one project root, the first gets a row and enters
        // ingested_paths, while the second gets neither. A copy under a different root gets its
        // own row.
        if (std::find(recorded_project_roots.begin(), recorded_project_roots.end(), root) !=
            recorded_project_roots.end())
            continue;
        // Nothing changes on disk for a project place. The folder already there is the deployment,
        // hence the Copy mode without a fallback reason.
        TRY(db::insert_skill_deployment(c, deployment_row(candidate, library_skill_id, DeploymentMode::Copy, {})));
        recorded_project_roots.push_back(root);
        log.ingested_paths.push_back(shown(candidate.path));
    }
    return {};
}

// The library folder is put in place first, then the record is built, then one transaction covers
// the skill row, the links with their rows and the follow-up writes. Once the folder stands, each
// error return must go through a restore: the short one while no link has been tried, the one with
// the log afterwards. A plain TRY below that point would leave the user's folder in the library
// without a row.
std::expected<records::IngestResult, std::string> place_ingest_plan(db::Connection& c, const IngestPlan& plan,
                                                                    const fs::FsSteps& steps) {
    TRY_ASSIGN(rel_path, space_entity_rel_path(plan.workspace_id, plan.slug));
    TRY_ASSIGN(library_folder, join_library_rel_path(plan.library_root, rel_path));
    const auto& primary = plan.primary;
    // The recovery after a stopped run needs both paths to find the two halves. It gives up on a
    // row that lacks either, so a failed note ends the ingest while nothing has moved yet.
    if (plan.journal_id)
        TRY(db::note_library_operation_places(c, *plan.journal_id, text::path_to_display_string(primary.path),
                                              text::path_to_display_string(library_folder), std::nullopt));
    if (is_agent(primary)) {
        TRY(sync::move_dir_with_copy_fallback(primary.path, library_folder, steps));
    } else {
        // The files are read against the manifest from the check and staged from that snapshot, so
        // the library receives the content whose hash is recorded.
        TRY_ASSIGN(snapshot, sync::collect_manifest_file_contents(primary.path, primary.manifest));
        TRY(stage_into_library(plan.library_root, rel_path, primary.manifest, snapshot, steps));
    }
    // For failures before any agent place is touched. After the link step it would be too little,
    // as it knows nothing of the log and would leave links and parked folders behind.
    const auto undo_placement = [&](std::string cause) {
        return std::unexpected(
            plain_failure_text(std::move(cause), restore_ingest_placement(primary, library_folder, steps)));
    };

    records::LibrarySkillRecord record;
    if (auto icon = trim_optional_text(plan.overrides.icon)) {
        record.icon = std::move(icon);
        record.icon_source = records::IconSource::Custom;
    } else {
        // The declared icon is looked up in the library folder because an agent's original has
        // been moved away by now.
        auto projected = project_declared_icon(library_folder, plan.front_matter.icon);
        record.icon = std::move(projected.icon);
        record.icon_source = projected.source;
    }
    record.cover_blob_ref = trim_optional_text(plan.overrides.cover_blob_ref);
    if (auto style = trim_optional_text(plan.overrides.display_style)) {
        auto parsed = db::parse_display_style(*style);
        // The style text is parsed only after the folder was placed, so even this input error has
        // to undo the placement.
        if (!parsed) return undo_placement(parsed.error());
        record.display_style = *parsed;
    } else {
        // Without a chosen style the cover decides: a request with a cover and no style is stored
        // as Cover, one with neither as Icon.
        record.display_style = record.cover_blob_ref ? records::DisplayStyle::Cover : records::DisplayStyle::Icon;
    }
    record.id = platform::new_uuid_text();
    const std::string created = now_text();
    record.slug = plan.slug;
    record.rel_path = rel_path;
    record.title = plan.title;
    record.description = plan.front_matter.description;
    record.version = plan.front_matter.version;
    record.content_hash = primary.manifest.content_hash;
    record.manifest_json = records::json::to_json(primary.manifest);
    record.display_name = plan.overrides.display_name;
    record.display_description = plan.overrides.display_description;
    record.display_version = plan.overrides.display_version;
    record.tags = plan.overrides.tags;
    record.created_at = {created};
    record.updated_at = {created};

    auto transaction = db::Transaction::begin(c);
    if (!transaction) return undo_placement(transaction.error().to_string());
    // The default tone is derived from the hash and the slug, so both must be set on the record
    // before this line.
    record.icon_tone = plan.overrides.icon_tone.value_or(records::default_icon_tone(record.content_hash, record.slug));

    // No link has been made yet, so the short restore is enough. The transaction is left
    // uncommitted when the function returns.
    if (auto inserted = db::insert_library_skill(c, record); !inserted) {
        auto restore = restore_ingest_placement(primary, library_folder, steps);
        return std::unexpected(
            failure_text("库记录写入失败，已恢复原目录: {}", "库记录写入失败", inserted.error().to_string(), restore));
    }

    IngestPlacementLog log;
    // The log is filled even when this fails half way. With three agent places and an error at the
    // third, it still lists the first two, and the restore clears and refills them too.
    if (auto registered = register_ingest_deployments(c, plan.ingest_set, library_folder, record.id, log, steps);
        !registered) {
        auto restore = restore_ingest_deployments(primary, library_folder, log, steps);
        return std::unexpected(
            failure_text("部署登记失败，已恢复原目录: {}", "部署登记失败", registered.error(), restore));
    }
    // The writes that follow from the ingest share its commit, the one sync of the rows; a
    // failure of any of them is only logged, as it never undoes the ingest.
    // Uploading a standalone copy again is the user's word that it belongs to the library.
    if (auto unmarked = db::unmark_standalone_copies(c, log.ingested_paths); !unmarked)
        desktop::log::target("orvane_lib::library::ingest")->warn("{}", unmarked.error().to_string());

    const std::string library_folder_text = text::path_to_display_string(library_folder);
    // Versions kept under the old local paths are moved to the library path, so the skill's
    // history follows it. The outcome is ignored, as a failure here must not undo the ingest.
    for (const auto& ingested : log.ingested_paths)
        (void)db::rename_local_skill_versions_path(c, text::path_to_display_string(ingested), library_folder_text);

    records::json::Value metadata = records::json::Value::object();
    metadata["frozenPaths"] = plan.frozen_paths;
    metadata["ingestedPaths"] = log.ingested_paths;
    metadata["slug"] = plan.slug;
    (void)db::record_audit_event(c, db::AuditOperation::LibraryIngest, db::kAuditResourceLibrarySkill, record.id,
                                 db::kAuditResultSuccess, std::nullopt, metadata);

    // The parked originals still exist at this point, so a failed commit can be undone in full,
    // links included.
    if (auto committed = transaction->commit(); !committed) {
        auto restore = restore_ingest_deployments(primary, library_folder, log, steps);
        return std::unexpected(
            plain_failure_text(fmt::format("入库事务提交失败: {}", committed.error().to_string()), restore));
    }
    // This must stay behind the commit. Once the parked folders are deleted, the agents' own
    // copies cannot be brought back.
    drop_parked_places(log, steps);

    records::IngestResult result;
    result.library_skill_id = record.id;
    result.slug = record.slug;
    result.library_path = shown(library_folder);
    // The list is moved out of the log, so this has to come after its last reader, the audit
    // metadata above.
    result.ingested_paths = std::move(log.ingested_paths);
    result.frozen_paths = plan.frozen_paths;
    result.icon = record.icon;
    result.icon_source = record.icon_source;
    result.cover_blob_ref = record.cover_blob_ref;
    result.display_style = record.display_style;
    result.icon_tone = record.icon_tone;
    result.tags = record.tags;
    return result;
}

}  // namespace orvane_lib::library
