// Library commands: listing, ingesting, copying out and the display metadata of library skills.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/db/database_state.hpp"
#include "backend/lib/handlers.hpp"
#include "backend/lib/managed_states.hpp"
#include "backend/records/library.hpp"

namespace orvane_lib::commands {

using Texts = std::vector<std::string>;
constexpr std::string_view kLibrary = "the library";

CommandResult copy_skill_to_agents(CommandCall& call) {
    ORVANE_TRY(source_path, call.arg<std::string>("sourcePath"));
    ORVANE_TRY(agent_instance_ids, call.arg<Texts>("agentInstanceIds"));
    ORVANE_TRY(project_roots, call.arg<std::optional<Texts>>("projectRoots"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kLibrary));
}

CommandResult ingest_skill_into_library(CommandCall& call) {
    ORVANE_TRY(paths, call.arg<Texts>("paths"));
    ORVANE_TRY(project_roots, (call.arg<std::optional<std::map<std::string, std::string>>>("projectRoots")));
    ORVANE_TRY(overrides, call.arg<std::optional<records::IngestOverrides>>("overrides"));
    ORVANE_TRY(workspace_id, call.arg<std::string>("workspaceId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kLibrary));
}

CommandResult list_library_skills(CommandCall& call) {
    ORVANE_TRY(refresh_status, call.arg<bool>("refreshStatus"));
    ORVANE_TRY(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    ORVANE_TRY(visible_workspace_ids, call.arg<std::optional<Texts>>("visibleWorkspaceIds"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kLibrary));
}

CommandResult set_library_skill_display_metadata(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(display_name, call.arg<std::optional<std::string>>("displayName"));
    ORVANE_TRY(display_description, call.arg<std::optional<std::string>>("displayDescription"));
    ORVANE_TRY(display_version, call.arg<std::optional<std::string>>("displayVersion"));
    ORVANE_TRY(tags, call.arg<std::optional<Texts>>("tags"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kLibrary));
}

}  // namespace orvane_lib::commands
