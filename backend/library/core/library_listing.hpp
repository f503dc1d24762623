// The whole local library as the front end shows it: every library skill with its record, the
// signed-in owner's cloud attribution and what it allows, the folder path and times, and all its
// deployments. With a refresh the records are first re-read from their folders and every
// deployment's health recomputed from disk (the one place that does so).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/library.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

using WorkspaceSet = std::unordered_set<std::string>;

// `visible_workspaces` hides attributions of other workspaces; none shows all. What a refreshing
// call writes (records, health words, updated copies, rebuilt links, deleted rows) is committed
// even when a later step fails the listing. Errors: the database's text, those of
// refresh_library_skill_record and join_library_rel_path.
std::expected<std::vector<records::LibrarySkillListItem>, std::string> list_library_skills_with_refresh(
    db::Connection& connection, const std::filesystem::path& library_root,
    const std::optional<std::string>& owner_user_id, const std::optional<WorkspaceSet>& visible_workspaces,
    bool refresh, desktop::ThreadPool& pool, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The listing's three states of an attribution (none: a local skill).
records::ListingSyncState listing_sync_state(const records::LibrarySkillRecord& record,
                                             const std::optional<records::LibrarySkillAttribution>& attribution);
records::LibrarySkillSource listing_source(const std::optional<records::LibrarySkillAttribution>& attribution);
records::ListingActionState listing_action_state(const records::LibrarySkillRecord& record,
                                                 const std::optional<records::LibrarySkillAttribution>& attribution);

}  // namespace orvane_lib::library
