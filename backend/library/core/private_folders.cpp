/*
 * Turns a manifest and its content snapshot into skill folders on disk. A new library folder is
 * written under the staging folder, read back, synced and then renamed into place, while an
 * existing one and a copy outside the library go through sync::overwrite_dir_by_swap.
 * place_skill_copy builds the manifest and snapshot itself; the two library writers take them from
 * the caller. The functions share no state but the folders on disk. clean_library_staging deletes
 * whatever it finds in staging, so it must not run while stage_into_library is at work.
 */
#include "backend/library/core/private_folders.hpp"

#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/manifest_cache.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using std::filesystem::path;

namespace {

// Whether `stage` holds exactly the content `manifest` describes, read back from disk.
std::expected<void, std::string> stage_holds(const path& stage, const records::SkillManifest& manifest) {
    // A cache of its own: the stage's path is gone once it is renamed, and a later folder there
    // must not match it.
    sync::ManifestCache cache;
    desktop::ThreadPool pool("stage-check", 2);
    TRY_ASSIGN(staged, sync::build_skill_manifest(stage, cache, pool));
    // The keys are views into the paths held by `manifest`, so the map must not outlive it.
    std::unordered_map<std::string_view, const records::ManifestFile*> expected;
    for (const auto& file : manifest.files) expected.emplace(file.path, &file);
    // Equal counts together with a match for each staged file rule out both missing and extra
    // files. With a and b expected, a stage holding only a fails on the count, and one holding a
    // and c fails at the lookup of c.
    bool same = staged.files.size() == expected.size();
    for (std::size_t i = 0; same && i < staged.files.size(); ++i) {
        const auto& file = staged.files[i];
        const auto found = expected.find(file.path);
        same = found != expected.end() && found->second->size == file.size &&
               found->second->blob_hash == file.blob_hash;
    }
    if (!same) return std::unexpected(std::string("暂存副本与来源清单不符"));
    return {};
}

}  // namespace

// For a root of /home/u/.agents/skills this gives /home/u/.agents.
path library_private_parent(const path& library_root) { return fs::parent_of(library_root).value_or(library_root); }

path library_staging_dir(const path& library_root) {
    return library_private_parent(library_root) / std::string(library_staging_dir_name);
}

std::expected<path, std::string> stage_into_library(const path& library_root, std::string_view rel_path,
                                                    const records::SkillManifest& manifest,
                                                    const sync::ContentSnapshot& snapshot, const fs::FsSteps& steps) {
    // The root is made first so that on a first run there is a folder for the next step to
    // resolve.
    if (auto made = steps.create_directories(library_root); !made)
        return std::unexpected(fmt::format("无法创建库目录 {}: {}", shown(library_root), os_text(made.error())));
    auto root = fs::canonicalize(library_root);
    if (!root) return std::unexpected(fmt::format("无法解析库目录: {}", os_text(root.error())));

    TRY_ASSIGN(folder, join_library_rel_path(*root, rel_path));
    // `rel_path` may have several levels. For a/b/c the folders a and a/b are made here, while c
    // must stay absent because the final rename needs a free place.
    if (auto parent = fs::parent_of(folder); parent && !parent->empty()) {
        if (auto made = steps.create_directories(*parent); !made)
            return std::unexpected(fmt::format("无法创建落位目录 {}: {}", shown(*parent), os_text(made.error())));
    }
    // Anything at the place, a dangling link included, keeps it taken; a failed look counts as free.
    if (fs::entry_type(folder)) return std::unexpected(fmt::format("库目录已存在: {}", shown(folder)));

    // Staging is derived from the resolved root, so when `library_root` is a link it lies beside
    // the link's target. That keeps it near the final place, as a rename works only within one
    // file system.
    const path staging = library_staging_dir(*root);
    if (auto made = steps.create_directories(staging); !made)
        return std::unexpected(fmt::format("无法创建暂存目录 {}: {}", shown(staging), os_text(made.error())));
    // A fresh name for each call keeps two writes from mixing their files in one stage.
    const path stage = staging / platform::new_uuid_text();

    // Here and in the steps below the result of the clean-up is ignored, so the caller gets the
    // error that stopped the write.
    if (auto written = sync::write_manifest_into_stage(stage, manifest.files, snapshot, steps); !written) {
        (void)steps.remove_all(stage);
        return std::unexpected(fmt::format("落库暂存失败，已清理: {}", written.error()));
    }
    // The stage is checked as it stands on disk before it becomes the library folder: anything
    // that took files away from it meanwhile must fail the write, not commit a partial skill.
    if (auto checked = stage_holds(stage, manifest); !checked) {
        (void)steps.remove_all(stage);
        return std::unexpected(fmt::format("落库暂存失败，已清理: {}", checked.error()));
    }
    // Syncing comes before the rename, so that after a power loss the final name does not stand
    // for files whose content never reached the disk.
    if (auto synced = sync::sync_stage_to_disk(stage, manifest.files, steps); !synced) {
        (void)steps.remove_all(stage);
        return std::unexpected(fmt::format("落库暂存失败，已清理: {}", synced.error()));
    }
    // Something may have appeared at `folder` since the look above. The rename then fails instead
    // of replacing it, and the stage is dropped.
    if (auto placed = steps.rename_noreplace(stage, folder); !placed) {
        (void)steps.remove_all(stage);
        return std::unexpected(fmt::format("落库替换失败: {}", os_text(placed.error())));
    }
    return folder;
}

std::expected<void, std::string> swap_manifest_into_library_folder(const path& library_root, std::string_view rel_path,
                                                                   const records::SkillManifest& manifest,
                                                                   const sync::ContentSnapshot& snapshot,
                                                                   const fs::FsSteps& steps) {
    // The root is used as given here, neither created nor resolved, unlike in stage_into_library.
    TRY_ASSIGN(folder, join_library_rel_path(library_root, rel_path));
    const path private_parent = library_private_parent(library_root);
    const path staging = private_parent / std::string(library_staging_dir_name);
    const path backups = private_parent / std::string(library_backups_dir_name);
    // Both folders are made before the swap starts, so a failure here leaves the library folder
    // untouched.
    for (const path& dir : {staging, backups}) {
        if (auto made = steps.create_directories(dir); !made)
            return std::unexpected(fmt::format("无法创建库私有目录 {}: {}", shown(dir), os_text(made.error())));
    }
    return sync::overwrite_dir_by_swap(folder, staging, backups, manifest.files, snapshot, steps);
}

std::expected<path, std::string> place_skill_copy(const path& source, const path& destination, std::string_view name,
                                                  desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    // A source that cannot be read ends the call here, before even the destination folder is
    // created.
    TRY_ASSIGN(manifest, sync::build_skill_manifest(source, pool));
    TRY_ASSIGN(snapshot, sync::collect_manifest_file_contents(source, manifest));

    if (auto made = steps.create_directories(destination); !made)
        return std::unexpected(fmt::format("无法创建目标目录 {}: {}", shown(destination), os_text(made.error())));
    auto canonical_destination = fs::canonicalize(destination);
    if (!canonical_destination)
        return std::unexpected(fmt::format("无法解析目标目录: {}", os_text(canonical_destination.error())));

    // The target is built on the resolved destination, so the path check sees where the copy will
    // land even when the destination was given through a link.
    const path target = *canonical_destination / std::string(name);
    TRY(sync::check_copy_paths(source, target));
    auto parent = fs::parent_of(target);
    if (!parent) return std::unexpected(std::string("目标缺少父目录"));
    // The target's own parent serves for both staging and backup, which keeps the renames inside
    // one folder wherever the destination lies.
    TRY(sync::overwrite_dir_by_swap(target, *parent, *parent, manifest.files, snapshot, steps));
    return target;
}

std::expected<std::size_t, std::string> clean_library_staging(const path& library_root, const fs::FsSteps& steps) {
    const path staging = library_staging_dir(library_root);
    auto listing = fs::list_dir(staging);
    if (!listing) {
        // ENOTDIR counts as missing only when a parent is not a folder, not when the staging
        // path itself is a file.
        if (fs::is_not_found(listing.error()) && !fs::entry_type(staging)) return std::size_t{0};
        return std::unexpected(fmt::format("无法扫描暂存目录 {}: {}", shown(staging), os_text(listing.error())));
    }
    std::size_t removed_count = 0;
    for (const auto& entry : listing->entries) {
        const path item = staging / entry.name;
        // The type is that of the entry itself, so a link goes to remove_entry and what it points
        // to is left alone; remove_all is kept for real folders.
        auto type = fs::entry_type(item);
        if (!type) return std::unexpected(fmt::format("无法读取暂存目录 {}: {}", shown(item), os_text(type.error())));
        auto removed = *type == fs::EntryType::Directory ? steps.remove_all(item) : steps.remove_entry(item);
        if (!removed)
            return std::unexpected(fmt::format("无法清理暂存目录 {}: {}", shown(item), os_text(removed.error())));
        // Counts top-level entries: a leftover stage with ten files in it adds one.
        ++removed_count;
    }
    // A listing that broke off part-way still carries the entries read before the break. Those are
    // deleted first, then the error is returned in place of the count.
    if (listing->read_error) return std::unexpected(os_text(*listing->read_error));
    return removed_count;
}

}  // namespace orvane_lib::library
