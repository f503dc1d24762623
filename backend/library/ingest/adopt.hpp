// Taking what the skill scan finds in agents' skill folders under the library's management
// without asking: a directory link to a skill folder outside the library becomes a link to a
// library folder (an existing one with the same content, else a new copy), and a plain folder
// whose content equals a space copy is recorded as a copy deployment of it. Also the unsaved
// record of a folder that already lies inside the library, which registration reuses.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/library/core/library_entity_manifest.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/enums.hpp"
#include "backend/records/library.hpp"
#include "backend/records/scan.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

// One scan adopts at most this many plain folders; the next scan goes on with the rest.
inline constexpr std::size_t kContentCopyAdoptLimit = 500;

struct AdoptionOutcome {
    std::string library_skill_id;
    std::string slug;
    records::DeploymentMode mode = records::DeploymentMode::Symlink;
    bool already_registered = false;  // a row stood at the link already; nothing was done

    bool operator==(const AdoptionOutcome&) const = default;
};

// Replaces the link by a link to a library folder and records it as the owning agent's
// deployment. The outside folder is never changed; on failure the link leads to it again.
std::expected<AdoptionOutcome, std::string> adopt_foreign_link(
    db::Connection& c, const std::filesystem::path& library_root, const std::filesystem::path& link_path,
    const std::vector<records::AgentInstance>& agents, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Puts a link to the outside folder back at `link_path` (to `former_target` as the link stored it
// when known), clearing what the adoption put there; else a copy of the outside folder. Nothing
// when a link stands again, else why not.
std::optional<std::string> restore_directory_link(const std::filesystem::path& link_path,
                                                  const std::optional<std::filesystem::path>& former_target,
                                                  const std::filesystem::path& canonical_outside,
                                                  const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Records every plain agent folder whose scanned digest equals a space copy's as a copy
// deployment of it. Never fails as a whole: problems come back as issues, in the order they arose.
std::vector<records::ScanIssue> adopt_content_copy(db::Connection& c, const std::filesystem::path& library_root,
                                                   const std::vector<records::ScannedSkill>& candidates,
                                                   const std::vector<records::AgentInstance>& agents);

// Of several space copies with the same content: one already deployed to an agent, then one in a
// personal workspace, then the oldest, then the smallest id.
std::optional<records::LibrarySkillRecord> pick_best_adopt_candidate(
    db::Connection& c, const std::vector<records::LibrarySkillRecord>& candidates);

}  // namespace orvane_lib::library
