// Library commands: listing, ingesting, copying out and the display metadata of library skills.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/command_call.hpp"
#include "backend/records/library.hpp"

namespace orvane_lib::commands::library {

// Request of copy_skill_to_agents. The source path is checked by the command itself, while the
// agent ids are passed on to be matched against the agents detected during the call.
struct CopySkillToAgentsRequest {
    std::string source_path;
    std::vector<std::string> agent_instance_ids;
    // When absent, the command substitutes an empty list. Here the roots are a plain list, unlike
    // the map of the ingest request.
    std::optional<std::vector<std::string>> project_roots;
};

// Request of ingest_skill_into_library. An empty `paths` is not refused by the command: it leaves
// the journal row's source path unset and still calls the ingest.
struct IngestSkillIntoLibraryRequest {
    std::vector<std::string> paths;
    // Text pairs rather than a list; absent becomes an empty map before the ingest sees it.
    std::optional<std::map<std::string, std::string>> project_roots;
    std::optional<records::IngestOverrides> overrides;
    std::string workspace_id;
};

// Request of list_library_skills, which passes the owner on as it came, absent or not.
struct ListLibrarySkillsRequest {
    // When true, the command first retires unavailable entities and so may write to the library;
    // the flag is then also passed to the listing itself.
    bool refresh_status;
    std::optional<std::string> owner_user_id;
    // Absent and empty mean the same to the command: no workspace set is passed to the listing.
    std::optional<std::vector<std::string>> visible_workspace_ids;
};

// Request of set_library_skill_display_metadata. The optional members reach the edit unchanged, so
// an absent value stays distinct from an empty text or an empty tag list.
struct SetLibrarySkillDisplayMetadataRequest {
    std::string library_skill_id;
    std::optional<std::string> display_name;
    std::optional<std::string> display_description;
    std::optional<std::string> display_version;
    std::optional<std::vector<std::string>> tags;
};

// Each command reports failure through its Reply, not through the request, which it takes as
// const.
Reply<records::CopyToAgentsResult> copy_skill_to_agents(CommandCall&, const CopySkillToAgentsRequest&);
Reply<records::IngestResult> ingest_skill_into_library(CommandCall&, const IngestSkillIntoLibraryRequest&);
Reply<std::vector<records::LibrarySkillListItem>> list_library_skills(CommandCall&, const ListLibrarySkillsRequest&);
Reply<void> set_library_skill_display_metadata(CommandCall&, const SetLibrarySkillDisplayMetadataRequest&);

}  // namespace orvane_lib::commands::library

namespace orvane_lib::records::json {

// The specialisations from here on pair each camelCase key with the struct member it stands for,
// by member pointer. Renaming a member is local to this code, but changing a key changes what
// callers must send.
template <>
struct RecordDef<commands::library::CopySkillToAgentsRequest> {
    using R = commands::library::CopySkillToAgentsRequest;
    static constexpr std::string_view name = "CopySkillToAgentsRequest";
    static inline const auto fields = std::make_tuple(field("sourcePath", &R::source_path),
                                                      field("agentInstanceIds", &R::agent_instance_ids),
                                                      field("projectRoots", &R::project_roots));
};

template <>
struct RecordDef<commands::library::IngestSkillIntoLibraryRequest> {
    using R = commands::library::IngestSkillIntoLibraryRequest;
    static constexpr std::string_view name = "IngestSkillIntoLibraryRequest";
    // A member added to the struct needs its own entry here, as nothing derives the tuple from the
    // struct.
    static inline const auto fields = std::make_tuple(
        field("paths", &R::paths), field("projectRoots", &R::project_roots), field("overrides", &R::overrides),
        field("workspaceId", &R::workspace_id));
};

template <>
struct RecordDef<commands::library::ListLibrarySkillsRequest> {
    using R = commands::library::ListLibrarySkillsRequest;
    static constexpr std::string_view name = "ListLibrarySkillsRequest";
    // The two optional members are listed just like the required bool; the difference lies in the
    // member's type, not in the entry.
    static inline const auto fields = std::make_tuple(field("refreshStatus", &R::refresh_status),
                                                      field("ownerUserId", &R::owner_user_id),
                                                      field("visibleWorkspaceIds", &R::visible_workspace_ids));
};

template <>
struct RecordDef<commands::library::SetLibrarySkillDisplayMetadataRequest> {
    using R = commands::library::SetLibrarySkillDisplayMetadataRequest;
    static constexpr std::string_view name = "SetLibrarySkillDisplayMetadataRequest";
    // The three display texts have the same type, so a key paired with the wrong member would
    // compile and put one text in another's place.
    static inline const auto fields = std::make_tuple(
        field("librarySkillId", &R::library_skill_id), field("displayName", &R::display_name),
        field("displayDescription", &R::display_description), field("displayVersion", &R::display_version),
        field("tags", &R::tags));
};

}  // namespace orvane_lib::records::json
