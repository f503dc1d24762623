/*
 * Resolves the library root, then walks the given workspaces in sorted order and turns each skill
 * folder into an entity with its claim, record and modification time. The cloud skills of a
 * workspace are moved into its result beside the local entities, keyed by slug, so that a caller
 * can match the two sides. Only an unresolvable root fails the scan; other problems are added to
 * the error list and the loop moves on. Claims come from the identity index, while records are
 * built from the folders themselves.
 */
#include "backend/library/spaces/entity_scan.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "backend/library/core/library_entity_manifest.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

// Seconds and nanoseconds are added before the cast to the clock's own resolution, so a coarser
// clock merely drops the digits it cannot hold.
std::optional<std::chrono::system_clock::time_point> modified_time(const path& p) {
    auto status = fs::status_followed(p);
    if (!status) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(status->modified.seconds) + std::chrono::nanoseconds(status->modified.nanoseconds)));
}

// The later write time of the folder and its SKILL.md; the record's own time when neither reads.
std::string entity_modified_at(const path& folder, const records::LibrarySkillRecord& record) {
    // Both times are needed: editing SKILL.md in place leaves the folder's time alone, while
    // adding or removing an entry changes only the folder's.
    auto a = modified_time(folder);
    auto b = modified_time(folder / "SKILL.md");
    if (!a && !b) return record.updated_at.stored;
    return rfc3339_utc(a && b ? std::max(*a, *b) : a ? *a : *b);
}

}  // namespace

std::vector<path> collect_library_skill_dirs(const path& folder) {
    std::vector<path> out;
    auto listing = fs::list_dir(folder);
    if (!listing) return out;
    for (const auto& entry : listing->entries) out.push_back(folder / entry.name);
    return out;
}

std::expected<LibraryEntityScan, std::string> scan_library_space_entities(
    const path& library_root, std::vector<records::CloudReclaimWorkspace> workspaces,
    const std::unordered_set<std::string>& skip, std::string_view owner_user_id, desktop::ThreadPool& pool) {
    auto root = fs::canonicalize(library_root);
    if (!root) return std::unexpected(fmt::format("库目录不可用: {}", platform::os_error_text(root.error())));
    // Ids compare as bytes, so "w10" comes before "w2"; workspaces with equal ids keep the
    // caller's order.
    std::stable_sort(workspaces.begin(), workspaces.end(),
                     [](const auto& a, const auto& b) { return a.workspace_id < b.workspace_id; });

    LibraryEntityScan scan;
    for (auto& workspace : workspaces) {
        // The fixed second segment lets the path rule judge the workspace id alone, before that id
        // is joined into a path on disk.
        if (auto checked = space_entity_rel_path(workspace.workspace_id, "placeholder"); !checked) {
            scan.errors.push_back({std::move(checked.error()), std::nullopt});
            continue;
        }
        const path space = *root / ".spaces" / workspace.workspace_id;
        if (!fs::is_directory_followed(space)) {
            scan.missing_workspace_ids.push_back(workspace.workspace_id);
            continue;
        }
        // Listed here only to report a failure, because collect_library_skill_dirs answers an
        // unreadable folder with an empty list, just like an empty one.
        if (auto listing = fs::list_dir(space); !listing) {
            scan.errors.push_back({fmt::format("无法读取空间目录 {}: {}", text::path_to_text_lossy(space),
                                               platform::os_error_text(listing.error())),
                                   std::nullopt});
            continue;
        }
        WorkspaceEntityScan result;
        result.workspace_id = workspace.workspace_id;
        result.workspace_type = workspace.workspace_type;
        auto entries = collect_library_skill_dirs(space);
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            auto name = fs::last_component(entry);
            // Hidden names and names that are not UTF-8 are passed over without an error, as are
            // folders lacking a SKILL.md below.
            if (!name || !text::is_valid_utf8(*name) || name->starts_with('.')) continue;
            if (!fs::is_directory_followed(entry) || !fs::is_file_followed(entry / "SKILL.md")) continue;
            auto rel_path = space_entity_rel_path(workspace.workspace_id, *name);
            if (!rel_path) {
                scan.errors.push_back({std::move(rel_path.error()), text::path_to_text_lossy(entry)});
                continue;
            }
            if (skip.contains(*rel_path)) continue;
            auto claim = read_owner_index_claim(*root, *rel_path, owner_user_id);
            auto record = read_library_entity_manifest(entry, *rel_path, *name, pool);
            if (!record) {
                scan.errors.push_back({std::move(record.error()), *rel_path});
                continue;
            }
            // Taken before the record is moved into the result, since it may fall back to the
            // record's own time.
            std::string modified_at = entity_modified_at(entry, *record);
            result.entities.push_back({*rel_path, std::move(*record), std::move(claim), std::move(modified_at)});
        }
        for (auto& skill : workspace.skills) {
            // The key is a copy, so the skill moved into the map keeps its own slug too.
            std::string slug = skill.slug;
            result.cloud_skills.insert_or_assign(std::move(slug), std::move(skill));
        }
        scan.workspaces.push_back(std::move(result));
    }
    return scan;
}

}  // namespace orvane_lib::library
