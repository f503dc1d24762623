// Taking skill folders that agents and projects already hold into the library as one new library
// skill. The checking half refuses a request before anything is touched; the placing half moves
// or copies the first folder into the workspace's space, links the other agent places to it,
// records everything in one transaction and, when a step fails, puts every place back as it was.
//
// Agent places other than the first are parked beside themselves as
// `.orvane-ingest-<uuid>-<name>` before their link is made, so a failure can move the original
// folder back untouched; the parked folders are deleted only after the commit.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/library/core/agent_owner.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/enums.hpp"
#include "backend/records/library.hpp"
#include "backend/records/scan.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/front_matter.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::size_t kIngestMaxPaths = 32;
inline constexpr std::string_view ingest_stage_prefix = ".orvane-ingest-";

// A folder inside a project; the root is the canonical project root in its display form.
struct IngestProjectOrigin {
    std::string project_root;

    bool operator==(const IngestProjectOrigin&) const = default;
};
using IngestOrigin = std::variant<AgentOwner, IngestProjectOrigin>;

struct IngestCandidate {
    std::filesystem::path path;  // canonical
    IngestOrigin origin;
    records::SkillManifest manifest{};
};

struct IngestPlan {
    std::filesystem::path library_root;  // canonical
    std::string workspace_id;
    IngestCandidate primary;
    std::vector<IngestCandidate> ingest_set;  // the primary first; all share its content hash
    std::vector<std::string> frozen_paths;
    sync::SkillFrontMatter front_matter;
    std::string title;
    std::string slug;
    records::IngestOverrides overrides;  // display texts already normalised, tone and tags checked
    // The open journal row of this run, told the first folder and its library place before the move.
    std::optional<std::string> journal_id;
};

// What the deployment step did before it returned, so that a failure can be undone.
struct IngestPlacementLog {
    // Agent places emptied or filled by this call, in order; the mode once a link or copy stands.
    std::vector<std::pair<std::filesystem::path, std::optional<records::DeploymentMode>>> created_places;
    // (agent place, its parked original), in the order they were parked.
    sync::RestoreList parked_places;
    std::vector<std::string> ingested_paths;
};

// Where the original content was left when putting it back failed.
struct IngestRestoreFailure {
    std::filesystem::path left_at;
    std::string error;
};

// The whole ingest of one request: checks, then place_ingest_plan. `agents` in the order origins
// are searched; `last_scan_paths` and `project_roots` vouch for folders outside every agent.
std::expected<records::IngestResult, std::string> ingest_into_library(
    db::Connection& c, const std::filesystem::path& library_root, const std::vector<std::string>& paths,
    const std::vector<records::AgentInstance>& agents, const std::vector<std::string>& last_scan_paths,
    const records::ProjectRoots& project_roots, const records::IngestOverrides& overrides,
    std::string_view workspace_id, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps(),
    const std::optional<std::string>& journal_id = std::nullopt);

// True when `slug` cannot name the new folder in the workspace's space: an invalid name, a row at
// its rel path, or anything on disk there (links followed).
bool ingest_slug_taken(std::string_view workspace_id, db::Connection& c,
                       const std::filesystem::path& canonical_library_root, std::string_view slug);

// Places the checked plan; on failure the places and the database are as before the call.
std::expected<records::IngestResult, std::string> place_ingest_plan(
    db::Connection& c, const IngestPlan& plan, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Links every agent place to the library folder and inserts one row per place (one per project
// root), inside the caller's open transaction. On an error `log` holds what was done before it.
std::expected<void, std::string> register_ingest_deployments(
    db::Connection& c, const std::vector<IngestCandidate>& ingest_set, const std::filesystem::path& library_folder,
    std::string_view library_skill_id, IngestPlacementLog& log,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Undoes a placement before any link was made: the moved folder goes back, a library copy made
// from a project is deleted. Best effort; reports where the original stayed when it could not go
// back.
std::optional<IngestRestoreFailure> restore_ingest_placement(
    const IngestCandidate& primary, const std::filesystem::path& library_folder,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Undoes a placement after links may have been made: clears every created place, moves every
// parked original back, then restores the primary as restore_ingest_placement does.
std::optional<IngestRestoreFailure> restore_ingest_deployments(
    const IngestCandidate& primary, const std::filesystem::path& library_folder, const IngestPlacementLog& log,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
