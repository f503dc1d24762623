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

CommandResult observe_library_cloud_versions(CommandCall& call) {
    TRY_ASSIGN(observations, call.arg<std::vector<records::LibraryCloudObservation>>("observations"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    for (const auto& observation : observations) {
        TRY(orvane_lib::library::observe_latest_cloud_version(*connection, observation));
        // The base only moves forward where it can; a failure here leaves it for the next observation.
        if (auto rebased = orvane_lib::library::rebase_matching_attributions(*connection, observation); !rebased)
            logger()->warn("failed to rebase attributions of {}: {}", observation.cloud_skill_id, rebased.error());
    }
    return answer_null();
}

CommandResult apply_cloud_skill_cover_to_library(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    TRY_ASSIGN(cover_blob_ref, call.arg<std::optional<std::string>>("coverBlobRef"));
    TRY_ASSIGN(display_style, call.arg<std::optional<std::string>>("displayStyle"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY_ASSIGN(applied, orvane_lib::library::apply_cloud_cover_to_library_skill(
                            *connection, owner_user_id, cloud_skill_id, cover_blob_ref, display_style));
    return answer_json(applied);
}

CommandResult apply_cloud_skill_icon_to_library(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    TRY_ASSIGN(icon, call.arg<std::optional<std::string>>("icon"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY_ASSIGN(applied, orvane_lib::library::apply_cloud_icon_to_library_skill(*connection, owner_user_id,
                                                                               cloud_skill_id, icon));
    return answer_json(applied);
}

CommandResult mark_library_skill_listing_synced(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY(orvane_lib::library::mark_listing_synced(*connection, library_skill_id, owner_user_id));
    return answer_null();
}

}  // namespace orvane_lib::commands::library
