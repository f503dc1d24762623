// The front end keeps the cloud columns of the attributions current: observed cloud versions,
// cloud icons and covers copied onto the attributed library skill, and listings marked in step.
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/db/database_state.hpp"
#include "backend/library/spaces/cloud_listing.hpp"
#include "backend/records/cloud.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::commands::library {
namespace {

auto logger() { return desktop::log::target("orvane_lib::commands::library::cloud"); }

}  // namespace

Reply<void> observe_library_cloud_versions(CommandCall& call, const ObserveLibraryCloudVersionsRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    for (const auto& observation : request.observations) {
        TRY(orvane_lib::library::observe_latest_cloud_version(*connection, observation));
        // The base only moves forward where it can; a failure here leaves it for the next observation.
        if (auto rebased = orvane_lib::library::rebase_matching_attributions(*connection, observation); !rebased)
            logger()->warn("failed to rebase attributions of {}: {}", observation.cloud_skill_id, rebased.error());
    }
    return {};
}

Reply<bool> apply_cloud_skill_cover_to_library(CommandCall& call, const ApplyCloudSkillCoverToLibraryRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    return orvane_lib::library::apply_cloud_cover_to_library_skill(
        *connection, request.owner_user_id, request.cloud_skill_id, request.cover_blob_ref, request.display_style);
}

Reply<bool> apply_cloud_skill_icon_to_library(CommandCall& call, const ApplyCloudSkillIconToLibraryRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    return orvane_lib::library::apply_cloud_icon_to_library_skill(*connection, request.owner_user_id,
                                                                  request.cloud_skill_id, request.icon);
}

Reply<void> mark_library_skill_listing_synced(CommandCall& call, const MarkLibrarySkillListingSyncedRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY(orvane_lib::library::mark_listing_synced(*connection, request.library_skill_id, request.owner_user_id));
    return {};
}

}  // namespace orvane_lib::commands::library
