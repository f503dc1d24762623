/*
 * Assembles the library listing by joining the stored records with attributions, deployments,
 * folder times and derived cloud states. With refresh on, a record is first brought up to date
 * from its folder, and its new content hash then feeds the deployment health pass and the states.
 * With refresh off, the stored rows are used as they are and the folder is walked for its times
 * alone. An error passed up by one record ends the whole listing.
 */
#include "backend/library/core/library_listing.hpp"

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/row_write_batch.hpp"
#include "backend/library/core/declared_icon.hpp"
#include "backend/library/core/record_refresh.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_health.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/listing_digest.hpp"
#include "backend/sync/tree_times.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace {

using records::LibrarySkillAttribution;
using std::filesystem::path;

std::optional<std::string> declared_icon_of(const std::string& manifest_json) {
    auto projection = records::json::from_json_text<records::DeclaredIconProjection>(manifest_json);
    // Trimming only decides whether there is an icon to show; the text is returned as the manifest
    // holds it, surrounding white space included.
    if (!projection || !trim_optional_text(projection->declared_icon)) return std::nullopt;
    return std::move(projection->declared_icon);
}

}  // namespace

records::ListingSyncState listing_sync_state(const records::LibrarySkillRecord& record,
                                             const std::optional<LibrarySkillAttribution>& attribution) {
    if (!attribution) return records::ListingSyncState::NotUploaded;
    // Without a stored listing hash there is nothing to compare, and the skill counts as synced.
    if (!attribution->listing_hash) return records::ListingSyncState::Synced;
    return *attribution->listing_hash == sync::compute_listing_digest(record) ? records::ListingSyncState::Synced
                                                                              : records::ListingSyncState::Stale;
}

records::LibrarySkillSource listing_source(const std::optional<LibrarySkillAttribution>& attribution) {
    if (!attribution) return records::LibrarySkillSource::Local;
    return attribution->workspace_type == records::CloudWorkspaceType::Personal ? records::LibrarySkillSource::Personal
                                                                                : records::LibrarySkillSource::Team;
}

records::ListingActionState listing_action_state(const records::LibrarySkillRecord& record,
                                                 const std::optional<LibrarySkillAttribution>& attribution) {
    if (!attribution) return records::ListingActionState::CanUpload;
    // The base hash is the common point both sides are measured from. With base A, local B and
    // cloud A, only the local side changed and the skill can upload; local A and cloud B means it
    // can update; local B and cloud C is a conflict. Local B and cloud B also reads as a conflict,
    // because the two sides are not compared with each other.
    const bool local_changed = record.content_hash != attribution->base_hash;
    const bool cloud_moved = attribution->latest_cloud_hash != attribution->base_hash;
    if (local_changed)
        return cloud_moved ? records::ListingActionState::Conflict : records::ListingActionState::CanUpload;
    return cloud_moved ? records::ListingActionState::CanUpdate : records::ListingActionState::Idle;
}

std::expected<std::vector<records::LibrarySkillListItem>, std::string> list_library_skills_with_refresh(
    db::Connection& connection, const path& library_root, const std::optional<std::string>& owner_user_id,
    const std::optional<WorkspaceSet>& visible_workspaces, bool refresh, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(records, db::list_library_skill_records(connection));
    std::unordered_map<std::string, LibrarySkillAttribution> attributions;
    // Without an owner the map stays empty, so the lookup in the loop finds no attribution for any
    // record.
    if (owner_user_id) {
        TRY_ASSIGN(owned, db::list_owner_skill_attributions(connection, *owner_user_id));
        attributions.swap(owned);
    }
    TRY_ASSIGN(workspace_ids, db::list_attribution_workspace_ids(connection));

    // Only a refresh writes; its thousands of row writes share one commit, made also when a later
    // record fails the listing.
    std::optional<db::RowWriteBatch> batch;
    // The batch exists exactly when refresh is on, which is what lets the health pass below
    // dereference it under the same condition.
    if (refresh) batch.emplace(connection);

    std::vector<records::LibrarySkillListItem> items;
    items.reserve(records.size());
    for (auto& listed : records) {
        records::LibrarySkillListItem item;
        sync::TreeTimes times;
        if (refresh) {
            // The folder's times come from the same walk as its manifest.
            TRY_ASSIGN(refreshed, refresh_library_skill_record(connection, library_root, listed, pool, &times));
            item.record = std::move(refreshed);
        } else {
            item.record = std::move(listed);
        }
        // Both branches may have emptied the listed record by moving from it, so everything from
        // here on reads the item's own copy.
        const auto& record = item.record;

        TRY_ASSIGN(deployments, db::list_skill_deployments(connection, record.id));
        // The folder comes from the record's path joined to the library root, and a path that
        // cannot be joined fails the listing.
        TRY_ASSIGN(folder, join_library_rel_path(library_root, record.rel_path));
        if (refresh)
            item.deployments = run_deployment_health_pass(connection, *batch, folder, record.content_hash,
                                                          std::move(deployments), pool, steps);
        else item.deployments = std::move(deployments);

        std::optional<LibrarySkillAttribution> attribution;
        if (auto found = attributions.find(record.id); found != attributions.end()) attribution = found->second;
        // The source and both states below are derived from this filtered attribution, not from
        // the one found in the map, so they agree with what the item shows.
        item.attribution = sync::filter_attribution_by_workspaces(attribution, visible_workspaces);
        item.library_path = text::path_to_text_lossy(folder);
        item.declared_icon = declared_icon_of(record.manifest_json);
        // A refresh has already filled the times; walking the tree again would repeat that work.
        if (!refresh) times = sync::latest_tree_modified_ms(folder);
        item.created_at_ms = times.created_at;
        item.modified_at_ms = times.modified_at;
        item.listing_sync_state = listing_sync_state(record, item.attribution);
        item.source = listing_source(item.attribution);
        item.action_state = listing_action_state(record, item.attribution);
        // These ids come from their own query, which takes no owner, and do not pass through the
        // workspace filter. A record without an entry keeps the field's default.
        if (auto ids = workspace_ids.find(record.id); ids != workspace_ids.end())
            item.attribution_workspace_ids = ids->second;
        items.push_back(std::move(item));
    }
    // The result is discarded, so the assembled items are returned whatever the commit answers.
    if (batch) (void)batch->commit();
    return items;
}

}  // namespace orvane_lib::library
