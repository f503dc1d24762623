// Reading the space folders of given cloud workspaces (`.spaces/<workspace>` in the library root)
// as they are on disk: every skill folder with a freshly built, unsaved library record, the
// owner's claim from its identity index file and its modification time. Writes nothing; the
// cloud-claim reconciliation matches the result against the workspaces' cloud skills.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "backend/records/cloud.hpp"
#include "backend/records/index_file.hpp"
#include "backend/records/library.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

struct ScannedLibraryEntity {
    std::string rel_path;  // ".spaces/<workspace>/<folder name>"
    records::LibrarySkillRecord record;
    std::optional<records::IndexClaim> claim{};
    std::string modified_at;  // RFC 3339 UTC

    bool operator==(const ScannedLibraryEntity&) const = default;
};

struct WorkspaceEntityScan {
    std::string workspace_id;
    std::vector<ScannedLibraryEntity> entities;                      // by folder path
    std::map<std::string, records::CloudReclaimSkill> cloud_skills;  // by slug; a later one wins
    records::CloudWorkspaceType workspace_type{};

    bool operator==(const WorkspaceEntityScan&) const = default;
};

struct EntityScanError {
    std::string message;
    std::optional<std::string> path{};

    bool operator==(const EntityScanError&) const = default;
};

struct LibraryEntityScan {
    std::vector<WorkspaceEntityScan> workspaces;  // by workspace id, byte order
    std::vector<EntityScanError> errors;          // in the order they arose
    std::vector<std::string> missing_workspace_ids;

    bool operator==(const LibraryEntityScan&) const = default;
};

// The entry paths of one folder listing, unreadable entries left out; empty when the folder
// cannot be listed.
std::vector<std::filesystem::path> collect_library_skill_dirs(const std::filesystem::path& folder);

// Folders whose rel path is in `skip` are passed over unread. Per-workspace and per-folder
// problems go into the errors and the scan goes on. Error: "库目录不可用: {}" when the root cannot
// be resolved.
std::expected<LibraryEntityScan, std::string> scan_library_space_entities(
    const std::filesystem::path& library_root, std::vector<records::CloudReclaimWorkspace> workspaces,
    const std::unordered_set<std::string>& skip, std::string_view owner_user_id, desktop::ThreadPool& pool);

}  // namespace orvane_lib::library
