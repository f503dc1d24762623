/*
 * Copies, moves, replaces and stages whole folders so that a failing step reports a message and,
 * where it can, leaves the old content reachable. The copies collect the paths they write in a
 * `Written` and flush them in one go at the end. A replacement runs in a fixed order: fill a
 * stage, flush it, park the old entry, rename the stage into place, and rename the old entry back
 * if that last step fails. Staging for removal gives the caller a path that can later be deleted
 * or handed to the restore loop. Inspection calls `platform::fs` directly, while changes to the
 * disk go through the `steps` argument.
 */
#include "backend/sync/folder_ops.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::sync {
namespace fs = platform::fs;
using std::filesystem::path;

namespace {

// The conversion can lose characters, so the result belongs in messages only and must not be
// turned back into a path for a file operation.
std::string shown(const path& p) { return text::path_to_text_lossy(p); }
std::string os_text(const std::error_code& ec) { return platform::os_error_text(ec); }

// Where `target` would be with all links resolved, except a link at `target` itself; none when
// that cannot be told (no parent, no name, a parent that cannot be resolved).
std::optional<path> resolve_target_without_final_link(const path& target) {
    // Resolves the parent alone and appends the name unchanged, which also works for a target that
    // does not exist yet. With /a/link pointing to /b, the target /a/link/new becomes /b/new.
    auto in_parent = [&]() -> std::optional<path> {
        auto parent = fs::parent_of(target);
        auto name = fs::last_component(target);
        if (!parent || !name) return std::nullopt;
        auto canonical_parent = fs::canonicalize(*parent);
        if (!canonical_parent) return std::nullopt;
        return *canonical_parent / *name;
    };
    // A link standing at the target keeps its own location: following it would compare the place
    // it points to, not the place where the entry itself sits.
    if (fs::is_link(target)) return in_parent();
    if (auto canonical = fs::canonicalize(target)) return *canonical;
    return in_parent();
}

// True when moving the folder `source` to `target` would write inside `source`: when `target`
// resolves below it (the rename then fails with EINVAL and the copy would nest the folder in
// itself until the path grows too long), or when a missing ancestor of `target` would have to be
// created inside it.
bool move_writes_into_source(const path& source, const path& target) {
    // The type is that of the entry itself. A source that is missing or is no folder cannot
    // contain the target, so the answer is false and the caller's later steps deal with it.
    auto type = fs::entry_type(source);
    if (!type || *type != fs::EntryType::Directory) return false;  // a link is moved as the link
    auto canonical_source = fs::canonicalize(source);
    if (!canonical_source) return false;
    auto resolved = resolve_target_without_final_link(target);
    // The prefix test also holds for two equal paths, so equality is excluded here. A target that
    // is the source itself is left to the rename and its occupied-target check.
    if (resolved && fs::starts_with_components(*resolved, *canonical_source) &&
        !fs::same_path(*resolved, *canonical_source))
        return true;
    // Covers targets whose parent does not exist yet, which the check above cannot resolve. For
    // source /s/a and target /s/a/x/y with x missing, /s/a/x does not resolve, `missing` becomes
    // true, and the next ancestor /s/a resolves inside the source, so the answer is true.
    auto ancestor = fs::parent_of(target);
    for (bool missing = false; ancestor && !ancestor->empty(); ancestor = fs::parent_of(*ancestor), missing = true) {
        // The nearest existing ancestor decides. When that is the direct parent, `missing` is
        // still false and the answer is false, because the resolved target was already compared
        // above.
        if (auto canonical = fs::canonicalize(*ancestor))
            return missing && fs::starts_with_components(*canonical, *canonical_source);
    }
    return false;
}

// What a copy wrote, to be made durable before anything records it or deletes its source.
struct Written {
    // Both lists hold paths on the target side and grow across the whole recursion, so one sync
    // covers the complete tree.
    std::vector<path> files;
    std::vector<path> folders;
};

// The files and folders written, then the folder holding the top one (its name); the errors of a
// copy.
std::expected<void, std::string> sync_written(const path& top, Written& written, const fs::FsSteps& steps) {
    // The name of the top folder is stored in its parent, so flushing only the folder itself could
    // still lose the entry that leads to it. A bare relative name has an empty parent and adds
    // nothing.
    if (auto parent = fs::parent_of(top); parent && !parent->empty()) written.folders.push_back(*parent);
    if (auto synced = steps.sync_to_disk(written.files, written.folders); !synced)
        return std::unexpected(fmt::format("无法复制 {}: {}", shown(top), os_text(synced.error())));
    return {};
}

// The copy of a move's fallback: like copy_dir_recursive, but links are re-created with the
// target they store instead of being dropped.
std::expected<void, std::string> copy_tree_keeping_links(const path& source, const path& target,
                                                         const fs::FsSteps& steps, Written& written) {
    // The folder is created before its entries are listed, so an empty folder is carried over too.
    // Any error returns at once and leaves what was already written in place.
    if (auto made = steps.create_directories(target); !made)
        return std::unexpected(fmt::format("无法创建目录 {}: {}", shown(target), os_text(made.error())));
    written.folders.push_back(target);
    TRY_ASSIGN(entries, fs::list_dir(source));
    for (const auto& entry : entries.entries) {
        const path from = source / entry.name;
        const path to = target / entry.name;
        switch (entry.type) {
            case fs::EntryType::Link: {
                // The stored target text is reused without resolving it. A link sub/l that stores
                // ../b.md therefore finds the copied b.md in the new tree, not the one in the
                // source.
                auto stored = fs::read_link(from);
                if (!stored)
                    return std::unexpected(fmt::format("无法复制 {}: {}", shown(from), os_text(stored.error())));
                if (auto made = steps.create_symlink(*stored, to); !made)
                    return std::unexpected(fmt::format("无法复制 {}: {}", shown(from), os_text(made.error())));
                break;
            }
            case fs::EntryType::Directory: TRY(copy_tree_keeping_links(from, to, steps, written)); break;
            case fs::EntryType::File:
                if (auto copied = steps.copy_file(from, to); !copied)
                    return std::unexpected(fmt::format("无法复制 {}: {}", shown(from), os_text(copied.error())));
                written.files.push_back(to);
                break;
            case fs::EntryType::Other: break;
        }
    }
    // A listing can break off part way: the entries read until then are copied, and the call still
    // fails. Without this check a move would take the partial copy for complete and delete the
    // source.
    if (entries.read_error) return std::unexpected(os_text(*entries.read_error));
    return {};
}

// Paths must match exactly, byte for byte, and the first match wins if a path occurs twice. The
// pointer refers into `snapshot` and is valid only while that vector lives unchanged.
const StagedFileContent* find_content(const ContentSnapshot& snapshot, std::string_view file_path) {
    for (const auto& entry : snapshot)
        if (entry.path == file_path) return &entry;
    return nullptr;
}

// The length is tested first so that both characters can be read. "C:x" matches, "1:x" and "C" do
// not; the explicit ranges keep the answer independent of the locale.
bool starts_with_ascii_letter_colon(std::string_view text) {
    return text.size() >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
           text[1] == ':';
}

}  // namespace

std::expected<void, std::string> check_copy_paths(const path& source, const path& target) {
    // Comes before anything is resolved, so two equal paths get their own message instead of the
    // one about nesting.
    if (fs::same_path(source, target))
        return std::unexpected(fmt::format("源与目标为同一路径 {}，拒绝操作", shown(source)));
    auto canonical_source = fs::canonicalize(source);
    if (!canonical_source)
        return std::unexpected(
            fmt::format("源 {} 不存在或不可访问: {}", shown(source), os_text(canonical_source.error())));
    auto resolved_target = resolve_target_without_final_link(target);
    if (!resolved_target) return {};
    // Both sides are compared with links resolved, so a target that reaches into the source
    // through a linked folder is caught too. Two different spellings of one folder also end here,
    // since the prefix test holds for equal paths.
    if (fs::starts_with_components(*resolved_target, *canonical_source))
        return std::unexpected(
            fmt::format("目标 {} 位于源 {} 内部，拒绝操作以避免无限递归", shown(target), shown(source)));
    // The opposite nesting: with the source at /s/a/b and the target at /s/a, replacing the target
    // would take the source away with it.
    if (fs::starts_with_components(*canonical_source, *resolved_target))
        return std::unexpected(
            fmt::format("源 {} 位于目标 {} 内部，拒绝操作以避免误删源", shown(source), shown(target)));
    return {};
}

namespace {

// Recursive half of copy_dir_recursive. It only records what it wrote in `written` and leaves the
// flush to the caller, so subfolders are not synced one by one.
std::expected<void, std::string> copy_dir_into(const path& source, const path& target, const fs::FsSteps& steps,
                                               Written& written) {
    if (auto made = steps.create_directories(target); !made)
        return std::unexpected(fmt::format("无法创建目录 {}: {}", shown(target), os_text(made.error())));
    written.folders.push_back(target);
    TRY_ASSIGN(entries, fs::list_dir(source));
    for (const auto& entry : entries.entries) {
        const path from = source / entry.name;
        switch (entry.type) {
            case fs::EntryType::Link: break;  // never copied, re-created or followed
            case fs::EntryType::Directory: TRY(copy_dir_into(from, target / entry.name, steps, written)); break;
            case fs::EntryType::File:
                if (auto copied = steps.copy_file(from, target / entry.name); !copied)
                    return std::unexpected(fmt::format("无法复制 {}: {}", shown(from), os_text(copied.error())));
                written.files.push_back(target / entry.name);
                break;
            case fs::EntryType::Other: break;  // FIFOs, sockets and devices are no skill content
        }
    }
    if (entries.read_error) return std::unexpected(os_text(*entries.read_error));
    return {};
}

}  // namespace

std::expected<void, std::string> copy_dir_recursive(const path& source, const path& target, const fs::FsSteps& steps) {
    Written written;
    // On failure this returns before the sync, so a partial copy stays on disk without having been
    // flushed.
    TRY(copy_dir_into(source, target, steps, written));
    return sync_written(target, written, steps);
}

std::expected<void, std::string> move_dir_with_copy_fallback(const path& source, const path& target,
                                                             const fs::FsSteps& steps) {
    // Must come before the parent folders are created, because that step could itself already
    // write inside the source.
    if (move_writes_into_source(source, target))
        return std::unexpected(
            fmt::format("目标 {} 位于源 {} 内部，拒绝操作以避免无限递归", shown(target), shown(source)));
    if (auto parent = fs::parent_of(target); parent && !parent->empty()) {
        if (auto made = steps.create_directories(*parent); !made)
            return std::unexpected(fmt::format("无法创建目录 {}: {}", shown(*parent), os_text(made.error())));
    }
    // The normal path ends here: a successful rename moves the entry in one step, with nothing to
    // copy or delete.
    auto renamed = steps.rename_noreplace(source, target);
    if (renamed) return {};
    // The extra look at the target catches an occupied place when the rename failed with some
    // other error. Without it the fallback would merge its copy into the existing folder, as
    // creating a folder that exists is no error there.
    if (renamed.error() == std::errc::file_exists || renamed.error() == std::errc::directory_not_empty ||
        fs::entry_type(target))
        return std::unexpected(fmt::format("移动目标已存在，拒绝覆盖: {}", shown(target)));

    // From here on the rename has failed and the target is free, for example because source and
    // target are on different file systems.
    auto source_type = fs::entry_type(source);
    if (source_type && *source_type == fs::EntryType::Link) {
        // A link is carried over as a link; what it points to is not copied.
        auto stored = fs::read_link(source);
        if (!stored) return std::unexpected(fmt::format("无法复制 {}: {}", shown(source), os_text(stored.error())));
        if (auto made = steps.create_symlink(*stored, target); !made)
            return std::unexpected(fmt::format("无法复制 {}: {}", shown(source), os_text(made.error())));
    } else {
        // The copy is on disk before the source goes, or a power cut could leave neither.
        Written written;
        TRY(copy_tree_keeping_links(source, target, steps, written));
        TRY(sync_written(target, written, steps));
    }
    // Reached only after the copy and its sync succeeded. If deleting fails, the complete copy
    // stays at the target beside whatever is left of the source, and the message says so.
    if (auto removed = steps.remove_all(source); !removed)
        return std::unexpected(fmt::format("复制完成但源目录删除失败 {}: {}", shown(source), os_text(removed.error())));
    return {};
}

std::expected<void, std::string> check_manifest_path_safe(std::string_view file_path) {
    auto refuse = [&] { return std::unexpected(fmt::format("Manifest 包含不安全路径: {}", file_path)); };
    // A leading separator of either kind would make the path start at a root instead of the folder
    // it is joined to. The backslash is refused on all platforms, not just where it separates
    // folders.
    if (file_path.starts_with("\\\\") || file_path.starts_with('\\') || file_path.starts_with('/')) return refuse();
    // Tested by hand because a POSIX path such as "C:/x" does not count as absolute in
    // std::filesystem.
    if (starts_with_ascii_letter_colon(file_path)) return refuse();
    std::size_t start = 0;
    for (;;) {
        // Walks the segments between separators of both kinds. For "a/../b" the first separator is
        // at 1, giving "a"; the next search starts at 2 and finds 4, giving "..", which is
        // refused. A name like "a..b" passes, because the whole segment must equal "..".
        const std::size_t sep = file_path.find_first_of("\\/", start);
        if (file_path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start) == "..")
            return refuse();
        if (sep == std::string_view::npos) break;
        start = sep + 1;
    }
    if (path(std::string(file_path)).is_absolute()) return refuse();
    return {};
}

std::expected<ContentSnapshot, std::string> collect_manifest_file_contents(const path& root,
                                                                           const records::SkillManifest& manifest) {
    ContentSnapshot snapshot;
    snapshot.reserve(manifest.files.size());
    for (const auto& file : manifest.files) {
        // The check precedes the join, so no file is read through a refused path. The first bad or
        // unreadable file ends the call and the snapshot gathered so far is dropped.
        TRY(check_manifest_path_safe(file.path));
        const path source = root / file.path;
        auto bytes = fs::read_file(source);
        if (!bytes) return std::unexpected(fmt::format("无法读取文件 {}: {}", shown(source), os_text(bytes.error())));
        // A mode that cannot be read is no error: the entry is kept without one.
        auto mode = fs::file_mode(source);
        snapshot.push_back(StagedFileContent{file.path, std::vector<std::uint8_t>(bytes->begin(), bytes->end()),
                                             mode ? std::optional<std::uint32_t>(*mode) : std::nullopt});
    }
    return snapshot;
}

std::expected<void, std::string> write_manifest_into_stage(const path& stage,
                                                           const std::vector<records::ManifestFile>& files,
                                                           const ContentSnapshot& snapshot, const fs::FsSteps& steps) {
    // Done even for an empty file list, so the result is then an empty folder and not a missing
    // one.
    if (auto made = steps.create_directories(stage); !made)
        return std::unexpected(fmt::format("无法创建暂存目录: {}", os_text(made.error())));
    for (const auto& file : files) {
        // Checked again here because `files` and `snapshot` are separate arguments, and nothing
        // ties this list to the one the snapshot was read from.
        TRY(check_manifest_path_safe(file.path));
        const path destination = stage / file.path;
        if (auto parent = fs::parent_of(destination); parent && !parent->empty()) {
            TRY(steps.create_directories(*parent));
        }
        // The list decides what is written. Snapshot entries it does not name are ignored, while a
        // listed file without content fails the call.
        const StagedFileContent* content = find_content(snapshot, file.path);
        if (!content) return std::unexpected(fmt::format("内容缺少文件: {}", file.path));
        TRY(steps.write_file(destination, content->bytes, content->mode));
    }
    return {};
}

std::expected<void, std::string> sync_stage_to_disk(const path& stage, const std::vector<records::ManifestFile>& files,
                                                    const fs::FsSteps& steps) {
    Written written;
    // Added by hand because the loop below stops before it reaches the stage.
    written.folders.push_back(stage);
    for (const auto& file : files) {
        TRY(check_manifest_path_safe(file.path));
        // The climb ends at the first folder already listed, since its own parents were added
        // along with it. For a/b/x.md and a/y.md, the first file adds a/b and a, and the second
        // finds a listed and adds no folder.
        const path destination = stage / file.path;
        // Every folder between the file and the stage holds a name to keep.
        for (auto folder = fs::parent_of(destination);
             folder && folder->native().size() > stage.native().size() &&
             std::find(written.folders.begin(), written.folders.end(), *folder) == written.folders.end();
             folder = fs::parent_of(*folder))
            written.folders.push_back(*folder);
        written.files.push_back(destination);
    }
    TRY(steps.sync_to_disk(written.files, written.folders));
    return {};
}

std::expected<void, std::string> materialize_manifest_into_stage(const path& stage,
                                                                 const std::vector<records::ManifestFile>& files,
                                                                 const ContentSnapshot& snapshot,
                                                                 const fs::FsSteps& steps) {
    TRY(write_manifest_into_stage(stage, files, snapshot, steps));
    // The stage becomes a recorded folder by a rename: its files are on disk before that.
    return sync_stage_to_disk(stage, files, steps);
}

std::expected<std::optional<path>, std::string> swap_dir_keeping_backup(const path& target, const path& stage_parent,
                                                                        const path& backup_parent,
                                                                        const std::vector<records::ManifestFile>& files,
                                                                        const ContentSnapshot& snapshot,
                                                                        std::string_view id, const fs::FsSteps& steps) {
    // The differing prefixes let both entries share one parent folder: the id 42 gives
    // .orvane-copy-42 and .orvane-copy-backup-42. Neither rename below has a copy fallback, so
    // both parents need to be on the target's file system.
    const path stage = stage_parent / (std::string(swap_stage_prefix) + std::string(id));
    const path backup = backup_parent / (std::string(swap_backup_prefix) + std::string(id));

    // The new content is complete and flushed before the target is touched, so a failure up to
    // here costs nothing but the stage.
    if (auto staged = materialize_manifest_into_stage(stage, files, snapshot, steps); !staged) {
        (void)steps.remove_all(stage);
        return std::unexpected(fmt::format("覆盖暂存失败，已清理临时目录: {}", staged.error()));
    }

    const bool occupied = fs::entry_type(target).has_value();
    if (occupied) {
        // The old entry has to leave first, because a rename that refuses to replace could not put
        // the stage in an occupied place. If parking fails, the target still stands where it was.
        if (auto parked = steps.rename_noreplace(target, backup); !parked) {
            (void)steps.remove_all(stage);
            return std::unexpected(fmt::format("无法创建覆盖前快照: {}", os_text(parked.error())));
        }
    }

    if (auto placed = steps.rename_noreplace(stage, target); !placed) {
        std::optional<std::error_code> restore_error;
        // Putting the old entry back also refuses to replace, so something new at the target makes
        // the restore fail, and the message then names the backup path where the old content
        // remains.
        if (occupied) {
            if (auto back = steps.rename_noreplace(backup, target); !back) restore_error = back.error();
        }
        (void)steps.remove_all(stage);
        if (restore_error)
            return std::unexpected(fmt::format("覆盖替换失败: {}；原目录未能恢复，仍在 {}: {}", os_text(placed.error()),
                                               shown(backup), os_text(*restore_error)));
        return std::unexpected(fmt::format("覆盖替换失败，已恢复原目录: {}", os_text(placed.error())));
    }
    // An empty answer means there was nothing to park, so the caller has no backup to delete or
    // record.
    return occupied ? std::optional<path>(backup) : std::nullopt;
}

std::expected<void, std::string> overwrite_dir_by_swap(const path& target, const path& stage_parent,
                                                       const path& backup_parent,
                                                       const std::vector<records::ManifestFile>& files,
                                                       const ContentSnapshot& snapshot, const fs::FsSteps& steps) {
    TRY_ASSIGN(parked, swap_dir_keeping_backup(target, stage_parent, backup_parent, files, snapshot,
                                               platform::new_uuid_text(), steps));
    // The new folder is already in place, so a failed delete does not turn the result into an
    // error; the parked entry is then left under its backup name.
    if (parked) (void)steps.remove_all(*parked);
    return {};
}

std::expected<void, std::string> overwrite_copy_or_refuse(const path& target, const records::SkillManifest& manifest,
                                                          const ContentSnapshot& snapshot, const fs::FsSteps& steps) {
    auto parent = fs::parent_of(target);
    if (!parent) return std::unexpected(std::string("目标缺少父目录"));
    // Stage and backup both go into the target's own parent, which keeps the renames within one
    // folder.
    return overwrite_dir_by_swap(target, *parent, *parent, manifest.files, snapshot, steps);
}

std::expected<std::optional<path>, std::string> stage_for_removal(const path& target, const path& backup_folder,
                                                                  std::string_view prefix, const fs::FsSteps& steps) {
    // A new id for each call keeps entries of the same name apart when they are staged into one
    // folder.
    return stage_for_removal_as(target, backup_folder, prefix, platform::new_uuid_text(), steps);
}

std::expected<std::optional<path>, std::string> stage_for_removal_as(const path& target, const path& backup_folder,
                                                                     std::string_view prefix, std::string_view id,
                                                                     const fs::FsSteps& steps) {
    if (auto type = fs::entry_type(target); !type) {
        // Only a missing target counts as nothing to do, and it is reported as success with an
        // empty optional. Other failures, such as a denied access, are errors, because the entry
        // may well exist.
        if (fs::is_not_found(type.error())) return std::optional<path>();
        return std::unexpected(fmt::format("无法读取待删除对象 {}: {}", shown(target), os_text(type.error())));
    }
    auto name = fs::last_component(target);
    if (!name) return std::unexpected(fmt::format("目标缺少目录名: {}", shown(target)));
    if (auto made = steps.create_directories(backup_folder); !made)
        return std::unexpected(fmt::format("无法创建备份目录 {}: {}", shown(backup_folder), os_text(made.error())));
    // With the prefix ".del-", the id 42 and the target /s/notes, the staged name is
    // .del-42-notes, so the original name stays readable.
    const path staged = backup_folder / (std::string(prefix) + std::string(id) + "-" + *name);
    if (auto moved = steps.rename_noreplace(target, staged); !moved)
        return std::unexpected(fmt::format("无法暂存待删除对象 {}: {}", shown(target), os_text(moved.error())));
    return std::optional<path>(staged);
}

std::expected<std::optional<path>, std::string> stage_beside_target(const path& target, std::string_view prefix,
                                                                    const fs::FsSteps& steps) {
    auto parent = fs::parent_of(target);
    if (!parent) return std::unexpected(fmt::format("目标缺少父目录: {}", shown(target)));
    return stage_for_removal(target, *parent, prefix, steps);
}

std::expected<void, std::string> remove_temp_snapshot(const path& staged, const fs::FsSteps& steps) {
    // The type is read from the entry itself, so a link to a folder is seen as a link and is
    // removed alone instead of through the recursive delete.
    auto type = fs::entry_type(staged);
    if (!type) return std::unexpected(fmt::format("无法读取临时快照 {}: {}", shown(staged), os_text(type.error())));
    auto removed = *type == fs::EntryType::Directory ? steps.remove_all(staged) : steps.remove_entry(staged);
    if (!removed)
        return std::unexpected(fmt::format("无法清理临时快照 {}: {}", shown(staged), os_text(removed.error())));
    return {};
}

void restore_staged_entries(const RestoreList& entries, const fs::FsSteps& steps) {
    // Undoes the staging in reverse order. If /s/a/x was staged first and /s/a second, /s/a has to
    // be back before /s/a/x has a folder to return to.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const auto& [former, staged] = *it;
        // An entry whose staged path is gone has nothing to move back, and the loop goes on with
        // the remaining pairs.
        if (!fs::entry_type(staged)) continue;
        (void)steps.rename_noreplace(staged, former);
    }
}

}  // namespace orvane_lib::sync
