/*
 * Replaces a deployed copy with new manifest content while keeping the entries a manifest does not
 * cover. The new folder is built in a stage beside the target, the kept entries are moved into it,
 * the old folder is parked as a backup, and the stage is renamed into place. Until that last
 * rename succeeds, a failure runs the moves backwards. The kept entries exist once, moved and not
 * copied, so the error paths must know which folder holds them.
 */
#include "backend/library/deployments/copy_update.hpp"

#include <fmt/format.h>

#include "backend/library/core/message_texts.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/manifest_walk.hpp"
#include "backend/text/display_path.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

// Gathers paths relative to the top folder by passing the prefix down: a link "ref" inside "docs"
// is listed as "docs/ref". An ignored or agent home folder is listed as one entry and not entered,
// so it later moves whole. Ordinary files are not listed, even when the new manifest lacks them;
// they leave with the old folder.
void collect(const path& folder, const std::string& prefix, std::vector<std::string>& out) {
    auto listing = fs::list_dir(folder);
    if (!listing) return;
    for (const auto& entry : listing->entries) {
        const std::string rel = prefix + entry.name;
        switch (entry.type) {
            case fs::EntryType::Directory:
                if (sync::is_ignored_dir_name(entry.name) || sync::is_agent_home_dir_name(entry.name))
                    out.push_back(rel);
                else collect(folder / entry.name, rel + "/", out);
                break;
            case fs::EntryType::File:
                if (sync::is_ignored_file_name(entry.name)) out.push_back(rel);
                break;
            case fs::EntryType::Link:
            case fs::EntryType::Other: out.push_back(rel); break;
        }
    }
}

// Moves each carried entry from one folder to the other, last first; the entries that could not
// be moved.
std::vector<std::string> move_back(const std::vector<std::string>& moved, const path& from, const path& to,
                                   const fs::FsSteps& steps) {
    std::vector<std::string> stuck;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        auto parent = fs::parent_of(to / *it);
        if (parent) (void)steps.create_directories(*parent);
        // Without replacing, an entry that finds its old place taken stays where it is and is
        // reported as stuck.
        if (!steps.rename_noreplace(from / *it, to / *it)) stuck.push_back(*it);
    }
    return stuck;
}

}  // namespace

std::vector<std::string> entries_outside_manifest(const path& folder) {
    std::vector<std::string> out;
    collect(folder, "", out);
    return out;
}

std::expected<void, std::string> update_copy_keeping_unlisted(const path& target,
                                                              const std::vector<records::ManifestFile>& files,
                                                              const sync::ContentSnapshot& snapshot,
                                                              const fs::FsSteps& steps) {
    auto parent = fs::parent_of(target);
    if (!parent || parent->empty()) return std::unexpected(std::string("目标缺少父目录"));
    // One id names both folders, so either name can be derived from the other by swapping the
    // prefix. Both stand in the target's parent, which keeps the swap to renames within one
    // folder.
    const std::string id = platform::new_uuid_text();
    const path stage = *parent / (std::string(sync::swap_stage_prefix) + id);
    const path backup = *parent / (std::string(sync::swap_backup_prefix) + id);

    if (auto staged = sync::materialize_manifest_into_stage(stage, files, snapshot, steps); !staged) {
        (void)steps.remove_all(stage);
        return std::unexpected(fmt::format("覆盖暂存失败，已清理临时目录: {}", staged.error()));
    }

    // Carried into the stage first, so the new folder is complete the moment it is put in place.
    std::vector<std::string> moved;
    // The list is complete before the first move, so the moves do not disturb the walk.
    for (const auto& rel : entries_outside_manifest(target)) {
        const path to = stage / rel;
        auto made = fs::parent_of(to).transform([&](const path& p) { return steps.create_directories(p); });
        // A failed parent folder passes its own error on and the rename is not tried.
        auto carried = made && !*made ? std::move(*made) : steps.rename_noreplace(target / rel, to);
        if (!carried) {
            (void)move_back(moved, stage, target, steps);
            (void)steps.remove_all(stage);
            return std::unexpected(
                fmt::format("无法保留清单外条目 {}: {}", shown(target / rel), os_text(carried.error())));
        }
        moved.push_back(rel);
    }

    const bool occupied = fs::entry_type(target).has_value();
    if (occupied) {
        if (auto parked = steps.rename_noreplace(target, backup); !parked) {
            (void)move_back(moved, stage, target, steps);
            (void)steps.remove_all(stage);
            return std::unexpected(fmt::format("无法创建覆盖前快照: {}", os_text(parked.error())));
        }
    }
    if (auto placed = steps.rename_noreplace(stage, target); !placed) {
        // With nothing at the target there was nothing to carry, so the stage holds just copied
        // content.
        if (!occupied) {
            (void)steps.remove_all(stage);
            return std::unexpected(fmt::format("覆盖替换失败，已恢复原目录: {}", os_text(placed.error())));
        }
        // The old folder goes back before the carried entries do. In the other order move_back
        // would create the target folder for them, and this rename would then find its place
        // taken.
        auto back = steps.rename_noreplace(backup, target);
        if (!back) {
            // The parked folder is then the one place that holds the whole old copy.
            if (move_back(moved, stage, backup, steps).empty()) (void)steps.remove_all(stage);
            return std::unexpected(fmt::format("覆盖替换失败: {}；原目录未能恢复，仍在 {}: {}", os_text(placed.error()),
                                               shown(backup), os_text(back.error())));
        }
        // The stage is deleted only when nothing carried is left in it.
        auto stuck = move_back(moved, stage, target, steps);
        if (!stuck.empty())
            return std::unexpected(fmt::format("覆盖替换失败: {}；原目录未能恢复，仍在 {}: {}", os_text(placed.error()),
                                               shown(stage / stuck.front()), "清单外条目未能放回"));
        (void)steps.remove_all(stage);
        return std::unexpected(fmt::format("覆盖替换失败，已恢复原目录: {}", os_text(placed.error())));
    }
    // The new folder is already in place, so a backup that cannot be deleted does not fail the
    // update.
    if (occupied) (void)steps.remove_all(backup);
    return {};
}

}  // namespace orvane_lib::library
