#include "backend/commands/library/library_commands.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/library/library_listing.hpp"
#include "backend/library/retire_entities.hpp"
#include "backend/records/library.hpp"

namespace orvane_lib::commands::library {

using Texts = std::vector<std::string>;
constexpr std::string_view kLibrary = "the library";

CommandResult copy_skill_to_agents(CommandCall& call) {
    TRY_ASSIGN(source_path, call.arg<std::string>("sourcePath"));
    TRY_ASSIGN(agent_instance_ids, call.arg<Texts>("agentInstanceIds"));
    TRY_ASSIGN(project_roots, call.arg<std::optional<Texts>>("projectRoots"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kLibrary));
}

CommandResult ingest_skill_into_library(CommandCall& call) {
    TRY_ASSIGN(paths, call.arg<Texts>("paths"));
    TRY_ASSIGN(project_roots, (call.arg<std::optional<std::map<std::string, std::string>>>("projectRoots")));
    TRY_ASSIGN(overrides, call.arg<std::optional<records::IngestOverrides>>("overrides"));
    TRY_ASSIGN(workspace_id, call.arg<std::string>("workspaceId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kLibrary));
}

CommandResult list_library_skills(CommandCall& call) {
    TRY_ASSIGN(refresh_status, call.arg<bool>("refreshStatus"));
    TRY_ASSIGN(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    TRY_ASSIGN(visible_workspace_ids, call.arg<std::optional<Texts>>("visibleWorkspaceIds"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));

    std::optional<orvane_lib::library::WorkspaceSet> visible;
    if (visible_workspace_ids && !visible_workspace_ids->empty())
        visible.emplace(visible_workspace_ids->begin(), visible_workspace_ids->end());

    std::expected<std::vector<records::LibrarySkillListItem>, std::string> items;
    {
        TRY_ASSIGN(connection, db->connection.lock());
        if (refresh_status)
            TRY(orvane_lib::library::retire_unavailable_library_entities(*connection, library_root->path));
        items = orvane_lib::library::list_library_skills_with_refresh(
            *connection, library_root->path, owner_user_id, visible, refresh_status, call.app().tasks().compute());
    }
    if (!items) return std::unexpected(std::move(items.error()));
    return answer_json(*items);
}

CommandResult set_library_skill_display_metadata(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(display_name, call.arg<std::optional<std::string>>("displayName"));
    TRY_ASSIGN(display_description, call.arg<std::optional<std::string>>("displayDescription"));
    TRY_ASSIGN(display_version, call.arg<std::optional<std::string>>("displayVersion"));
    TRY_ASSIGN(tags, call.arg<std::optional<Texts>>("tags"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(not_available(call.name(), kLibrary));
}

}  // namespace orvane_lib::commands::library
